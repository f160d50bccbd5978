/*
 * Converts a CBKEnum between its current key and its item names, and also copies, compares and
 * builds the comma-joined range. For a dynamic enumeration, ToString calls the item provider only
 * while the item map is empty, whereas GetRange calls it on every read. Both are const methods and
 * rely on the mutable map and range text.
 */
#include "Data/BKEnum.h"

#include "bkcode/common/BKException.h"

namespace Brakko::Data {

CBKEnum::CBKEnum() = default;

CBKEnum::CBKEnum(bool fixedSet) : m_bFixedSet(fixedSet) {}

CBKEnum::CBKEnum(const CBKEnum& other)
    : IObject(),
      m_CItems(other.m_CItems),
      m_iKey(other.m_iKey),
      m_pName(Detail::BKDuplicateText(other.m_pName)),
      m_CRange(other.m_CRange),
      m_pProvider(other.m_pProvider),
      m_pContext(other.m_pContext),
      m_bFixedSet(other.m_bFixedSet) {}

// Copies only the items and the current key. The target's name, range text, provider, context and
// fixed-set flag stay as they were.
CBKEnum& CBKEnum::operator=(const CBKEnum& other)
{
    if (this != &other) {
        m_CItems = other.m_CItems;
        m_iKey = other.m_iKey;
    }
    return *this;
}

CBKEnum::~CBKEnum()
{
    delete[] m_pName;
}

void CBKEnum::AddItem(int key, const char* name)
{
    m_CItems[key] = name;
    // The size is checked after insertion. So AddItem(5, "A") on an empty map makes 5 current, and
    // a later AddItem(2, "B") leaves it at 5.
    if (m_CItems.GetSize() == 1) m_iKey = key;
}

void CBKEnum::RemoveItem(int key)
{
    // The current key is not touched, even when it is the removed one. ToString then shows "<N/A>"
    // when Find yields no entry for it.
    m_CItems.Erase(key);
}

void CBKEnum::SetItemProvider(ItemProvider provider, void* context)
{
    // A null provider is replaced by the no-op, so ToString and GetRange can call it unchecked.
    m_pProvider = provider ? provider : &NoItems;
    m_pContext = context;
}

IType* CBKEnum::GetType() const
{
    return CBKType<CBKEnum>::Instance();
}

const char* CBKEnum::ToString() const
{
    if (!m_bFixedSet && m_CItems.IsEmpty()) m_pProvider(m_pContext, m_CItems);
    const CBKString* name = m_CItems.Find(m_iKey);
    return name ? name->c_str() : "<N/A>";
}

void CBKEnum::FromString(const char* text)
{
    if (!text) text = "";
    for (const auto& item : m_CItems) {
        if (item.value == text) {
            m_iKey = item.key;
            return;
        }
    }
    // Lets the "<N/A>" that ToString gives for a missing key be read back without error, keeping
    // the current key.
    if (BKCompareNoCase(text, "<N/A>") == 0) return;
    throw Exceptions::CBKException(
        CBKString::FromFormat("Couldn't create enum from string '%s': unkown specifier", text));
}

void CBKEnum::Assign(const IObject* source)
{
    // Goes through text, so the source's text must match an item name of this enumeration, or
    // FromString throws.
    if (source && source != this) FromString(source->ToString());
}

bool CBKEnum::Equals(const IObject* other) const
{
    if (!other || !GetType()->Equals(other->GetType())) return false;
    auto* choice = dynamic_cast<const CBKEnum*>(other);
    return choice && choice->m_iKey == m_iKey;
}

void CBKEnum::SetName(const char* name)
{
    char* copy = Detail::BKDuplicateText(name);
    delete[] m_pName;
    m_pName = copy;
}

IObject* CBKEnum::Clone() const
{
    CBKEnum* copy = new CBKEnum();
    copy->m_CItems = m_CItems;
    copy->m_iKey = m_iKey;
    return copy;
}

const char* CBKEnum::GetRange() const
{
    if (!m_bFixedSet) m_pProvider(m_pContext, m_CItems);
    // Rebuilt on each call, so any text given to SetRange is overwritten here. For example, items
    // 1 "Low" and 2 "High" give "Low,High" in map order.
    m_CRange.Clear();
    bool first = true;
    for (const auto& item : m_CItems) {
        if (!first) m_CRange += ",";
        m_CRange += item.value;
        first = false;
    }
    return m_CRange.c_str();
}

}  // namespace Brakko::Data
