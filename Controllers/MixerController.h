#pragma once
// "Mixer (...)": combines two operands into its target, whatever the time.
// Each operand is chosen from Src1, Src2, 0, 1 or Weight; the first is scaled
// by (1 - Weight), the second by Weight, and "Mixing Op" adds, subtracts,
// multiplies, divides or takes the smaller or larger one. A division by zero
// gives 0.
//
// T is the typed value class of the sources and of the target: the int mixer
// truncates the weight as an operand and each scaled operand toward zero and
// works in 32-bit two's complement (overflow wraps, never traps).

#include <string>

#include "Controllers/ControllerValues.h"
#include "Data/BKEnum.h"
#include "bkcode/DemoSys/BKController.h"

namespace Brakko::DemoSys {

template <class T>
class CMixerController : public CBKController<CMixerController<T>>, public CBKAnimatable {
public:
    using ValueType = typename T::ValueType;
    enum EOperand { eSourceVal = 0, eDstVal = 1, eZero = 2, eOne = 3, eWeight = 4 };
    enum EOperation { eAdd = 0, eSub = 1, eMul = 2, eDiv = 3, eMin = 4, eMax = 5 };

    explicit CMixerController(IEntityFactory* factory = nullptr) : CBKController<CMixerController<T>>(factory)
    {
        this->m_aSupportedTypes.Add(Data::CBKType<T>::Instance());
        m_CSrc1 = ValueType(0);
        m_CSrc2 = ValueType(0);
        m_CWeight = 0.0f;
        m_CWeight.SetRange("[0.0,1.0]");
        FillOperands(m_CSrc1Op);
        m_CSrc1Op.SetKey(eSourceVal);
        FillOperands(m_CSrc2Op);
        m_CSrc2Op.SetKey(eDstVal);
        m_COperation.AddItem(eAdd, "Add");
        m_COperation.AddItem(eSub, "Sub");
        m_COperation.AddItem(eMul, "Mul");
        m_COperation.AddItem(eDiv, "Div");
        m_COperation.AddItem(eMin, "Min");
        m_COperation.AddItem(eMax, "Max");
        m_COperation.SetKey(eAdd);

        auto* basic = AddGizmo("Basic Parameters");
        basic->AddParam(&m_CSrc1, "Src1");
        basic->AddParam(&m_CSrc2, "Src2");
        basic->AddParam(&m_CWeight, "Weight");
        auto* modes = AddGizmo("Modi");
        modes->AddParam(&m_CSrc1Op, "Src1 Op");
        modes->AddParam(&m_CSrc2Op, "Src2 Op");
        modes->AddParam(&m_COperation, "Mixing Op");
    }

    CBKString* GetTypeName() override
    {
        static CBKString name((std::string("Mixer (") + BKClassNameOf<T>() + ")").c_str());
        return &name;
    }

    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int*) override
    {
        if (!m_bWritable) return;
        static_cast<T*>(this->m_pParam->GetObj())->Set(Mix());
        this->m_pParam->RunCallback();
    }

    // The mixed value of the current parameters.
    ValueType Mix() const;

    T m_CSrc1;
    T m_CSrc2;
    Data::CBKFloat m_CWeight;
    Data::CBKEnum m_CSrc1Op;
    Data::CBKEnum m_CSrc2Op;
    Data::CBKEnum m_COperation;

protected:
    void OnAttach(IObject* target) override
    {
        m_bWritable = ControllerValues::IsSupported(target, this->m_aSupportedTypes);
    }

private:
    static void FillOperands(Data::CBKEnum& operand)
    {
        operand.AddItem(eSourceVal, "SourceVal");
        operand.AddItem(eDstVal, "DstVal");
        operand.AddItem(eZero, "Zero");
        operand.AddItem(eOne, "One");
        operand.AddItem(eWeight, "Weight");
    }

    ValueType Operand(int choice) const;

    bool m_bWritable = false;
};

using CIntMixerController = CMixerController<Data::CBKInt>;
using CFloatMixerController = CMixerController<Data::CBKFloat>;

extern template class CMixerController<Data::CBKInt>;
extern template class CMixerController<Data::CBKFloat>;

}  // namespace Brakko::DemoSys
