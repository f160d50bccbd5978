#pragma once
// CBKModifier<T>: the slot bookkeeping every modifier shares. T is the
// concrete modifier class, which also derives from CBKAnimatable when it has
// parameters. Its constructor appends one new type object per input slot to
// m_aInputSlotTypes (owned here), one null per type to m_aInputSlots, its
// output data objects to m_COutput (owned by the concrete class) and its
// parameters to its block.
//
// Slot indexes are validated by the callers (the complex's connect); the
// assertion sites below are compiled but only evaluated in asserting builds.

#include "bkcode/DemoSys/BKEntity.h"
#include "bkcode/common/BKAssert.h"

namespace Brakko::DemoSys {

template <class T>
class CBKModifier : public IModifier {
public:
    explicit CBKModifier(IEntityFactory* factory = nullptr) : IModifier(factory) {}
    ~CBKModifier() override
    {
        for (IModifierDataType* type : m_aInputSlotTypes) delete type;
    }

    // The class name of T; concrete classes normally answer a name of their own.
    CBKString* GetTypeName() override
    {
        static CBKString name(BKClassNameOf<T>());
        return &name;
    }

    CBKArray<IModifierDataType*>* GetInputSlotTypes() override { return &m_aInputSlotTypes; }

    bool IsInputTypeAllowed(IModifierDataType* type) override
    {
        return type && IsInputTypeAllowed(CBKString(type->GetName()));
    }

    bool IsInputTypeAllowed(const CBKString& name) override
    {
        for (IModifierDataType* type : m_aInputSlotTypes)
            if (type && name == type->GetName()) return true;
        return false;
    }

    size_t GetInputSlotAmount() override { return m_aInputSlotTypes.GetSize(); }

    IModifierDataType* GetInputSlotType(size_t slot) override
    {
        BK_ASSERT_MSG(slot < GetInputSlotAmount(), "slot out of bounds");
        IModifierDataType* res = m_aInputSlotTypes[slot];
        BK_ASSERT_MSG(res != NULL, "Input slot types must always be set!");
        return res;
    }

    IModifierData* GetInputSlot(size_t slot) override
    {
        BK_ASSERT_MSG(slot < GetInputSlotAmount(), "slot out of bounds");
        return slot < m_aInputSlots.GetSize() ? m_aInputSlots[slot] : nullptr;
    }

    void SetInputSlot(size_t slot, IModifierData* md) override
    {
        BK_ASSERT(md == nullptr || IsInputTypeAllowed(md->GetType()));
        if (slot < m_aInputSlots.GetSize() && m_aInputSlots[slot] != nullptr) ClearInputSlot(slot);
        if (slot >= m_aInputSlots.GetSize()) m_aInputSlots.Resize(slot + 1);
        m_aInputSlots[slot] = md;
    }

    void ClearInputSlot(size_t slot) override
    {
        BK_ASSERT_MSG(slot < GetInputSlotAmount(), "slot out of bounds");
        if (slot < m_aInputSlots.GetSize()) m_aInputSlots[slot] = nullptr;
    }

    size_t GetOutputSlotAmount() override { return m_COutput.GetSize(); }

    IModifierData* GetOutputSlot(size_t slot) override
    {
        BK_ASSERT_MSG(slot < m_COutput.GetSize(), "index out of bounds");
        return slot < m_COutput.GetSize() ? m_COutput[slot] : nullptr;
    }

protected:
    // For constructors: declare an input slot of slot data type D.
    template <class D>
    void AddInputSlot()
    {
        m_aInputSlotTypes.Add(new CBKModifierDataType<D>());
        m_aInputSlots.Add(nullptr);
    }

    CBKArray<IModifierData*> m_aInputSlots;
    CBKArray<IModifierDataType*> m_aInputSlotTypes;
    CBKArray<IModifierData*> m_COutput;
};

}  // namespace Brakko::DemoSys
