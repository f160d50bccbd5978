#pragma once
// CBKEnum: a choice from a list of named integer keys. Its text is the name
// of the current key; its range is the comma-joined list of all names. A
// dynamic enumeration (fixed-set flag false) refills its items through an
// item provider before its list is read.

#include "Data/IObject.h"
#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"

namespace Brakko::Data {

class CBKEnum : public IObject {
public:
    using ItemMap = CBKMap<int, CBKString>;
    using ItemProvider = void (*)(void* context, ItemMap& items);

    CBKEnum();
    explicit CBKEnum(bool fixedSet);
    CBKEnum(const CBKEnum& other);
    CBKEnum& operator=(const CBKEnum& other);
    ~CBKEnum() override;

    // Inserts the key or renames it; the first item added becomes current.
    void AddItem(int key, const char* name);
    void RemoveItem(int key);
    void SetItemProvider(ItemProvider provider, void* context);

    int GetKey() const { return m_iKey; }
    void SetKey(int key) { m_iKey = key; }
    const ItemMap& GetItems() const { return m_CItems; }

    IType* GetType() const override;
    const char* ToString() const override;
    // Selects the first item (ascending keys) whose name matches, ignoring case;
    // "<N/A>" keeps the current key; anything else throws.
    void FromString(const char* text) override;
    void Assign(const IObject* source) override;
    bool Equals(const IObject* other) const override;
    bool IsNumeric() const override { return false; }
    CBKAny GetValue() const override { return CBKAny(m_iKey); }
    IObject* GetObject() override { return this; }
    const char* GetName() const override { return m_pName; }
    void SetName(const char* name) override;
    // The copy has the same items and current key; no name, range or provider.
    IObject* Clone() const override;
    const char* GetRange() const override;
    void SetRange(const char* range) override { m_CRange = range; }
    bool IsFixedSet() const override { return m_bFixedSet; }

private:
    static void NoItems(void*, ItemMap&) {}

    mutable ItemMap m_CItems;
    int m_iKey = -1;
    char* m_pName = nullptr;
    mutable CBKString m_CRange;
    ItemProvider m_pProvider = &NoItems;
    void* m_pContext = nullptr;
    bool m_bFixedSet = true;
};

BK_DECLARE_TYPE_NAME(CBKEnum, "class Brakko::Data::CBKEnum");

}  // namespace Brakko::Data
