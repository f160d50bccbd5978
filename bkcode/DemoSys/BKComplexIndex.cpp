/*
 * Keeps two structures in step for the complexes of one list: a map from the case-folded name to
 * its complexes sorted by list order, and a count of complexes per "Complex n" number together
 * with the smallest unused n. Add stamps each complex with the next list order before indexing it.
 * Renamed must get the old name, because Erase looks the entry up under the old key.
 */
#include "bkcode/DemoSys/BKComplexIndex.h"

#include <algorithm>

#include "bkcode/DemoSys/BKComplex.h"

namespace Brakko::DemoSys {

CBKComplexIndex::~CBKComplexIndex()
{
    // Complexes that outlive the index must not call back into it.
    for (auto& [key, entries] : m_CByName)
        for (const SEntry& entry : entries)
            entry.m_pComplex->m_pIndex = nullptr;
}

std::string CBKComplexIndex::Key(const CBKString& name)
{
    // The same folding as CBKString's comparison: ASCII letters as lower case.
    std::string key(name.c_str(), name.GetLength());
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

long long CBKComplexIndex::ComplexNumber(const CBKString& name)
{
    static const char prefix[] = "complex ";
    const char* text = name.c_str();
    // Setting bit 0x20 folds upper-case letters to lower case; the space in the prefix is
    // unchanged by it.
    for (size_t i = 0; prefix[i]; ++i, ++text)
        if (*text == 0 || (*text | 0x20) != prefix[i])
            return -1;
    // "Complex 0" is accepted, "Complex 07" and "Complex " are refused.
    if (*text < '0' || *text > '9' || (text[0] == '0' && text[1] != 0))
        return -1;
    long long number = 0;
    for (; *text; ++text) {
        // Checking before multiplying keeps number within long long: "Complex 2147483648" passes
        // this check on its last digit, then the return below gives -1.
        if (*text < '0' || *text > '9' || number > 0x7fffffff)
            return -1;
        number = number * 10 + (*text - '0');
    }
    return number > 0x7fffffff ? -1 : number;
}

void CBKComplexIndex::Insert(CBKComplex* complex, const CBKString& name)
{
    Entries& entries = m_CByName[Key(name)];
    const std::uint64_t order = complex->m_uListOrder;
    auto at = std::upper_bound(entries.begin(), entries.end(), order,
                               [](std::uint64_t o, const SEntry& e) { return o < e.m_uOrder; });
    entries.insert(at, SEntry{order, complex});

    const long long number = ComplexNumber(name);
    if (number < 0)
        return;
    auto used = m_CNumbers.emplace(number, 0).first;
    ++used->second;
    // Step past the run of numbers in use that starts at the free one.
    if (number == m_iSmallestFree)
        for (auto it = used; it != m_CNumbers.end() && it->first == m_iSmallestFree; ++it)
            ++m_iSmallestFree;
}

void CBKComplexIndex::Erase(CBKComplex* complex, const CBKString& name)
{
    auto found = m_CByName.find(Key(name));
    if (found != m_CByName.end()) {
        Entries& entries = found->second;
        const std::uint64_t order = complex->m_uListOrder;
        auto at = std::lower_bound(entries.begin(), entries.end(), order,
                                   [](const SEntry& e, std::uint64_t o) { return e.m_uOrder < o; });
        // Nothing is erased unless the entry at this order is this complex.
        if (at != entries.end() && at->m_pComplex == complex)
            entries.erase(at);
        if (entries.empty())
            m_CByName.erase(found);
    }
    const long long number = ComplexNumber(name);
    if (number < 0)
        return;
    auto used = m_CNumbers.find(number);
    // The number stays in use while another complex still carries it.
    if (used == m_CNumbers.end() || --used->second > 0)
        return;
    m_CNumbers.erase(used);
    // A freed number below the current free one becomes the new smallest free number.
    m_iSmallestFree = std::min(m_iSmallestFree, number);
}

void CBKComplexIndex::Add(CBKComplex* complex)
{
    complex->m_pIndex = this;
    complex->m_uListOrder = m_uNextOrder++;
    Insert(complex, complex->GetName());
}

void CBKComplexIndex::Remove(CBKComplex* complex)
{
    if (complex->m_pIndex != this)
        return;
    Erase(complex, complex->GetName());
    complex->m_pIndex = nullptr;
}

void CBKComplexIndex::Renamed(CBKComplex* complex, const CBKString& oldName)
{
    Erase(complex, oldName);
    Insert(complex, complex->GetName());
}

CBKComplex* CBKComplexIndex::FindFirst(const CBKString& name) const
{
    auto found = m_CByName.find(Key(name));
    // Lists are never empty, because Erase drops the key with its last entry.
    return found == m_CByName.end() ? nullptr : found->second.front().m_pComplex;
}

CBKComplex* CBKComplexIndex::FindLast(const CBKString& name) const
{
    auto found = m_CByName.find(Key(name));
    return found == m_CByName.end() ? nullptr : found->second.back().m_pComplex;
}

CBKString CBKComplexIndex::GetFreeName() const
{
    return CBKString("Complex %d", static_cast<int>(m_iSmallestFree));
}

}  // namespace Brakko::DemoSys
