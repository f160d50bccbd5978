/*
 * Computes the mixer's output. Operand maps each operand selector to a source value or a constant,
 * and Mix scales both operands, applies the chosen operation and returns the value that Process
 * writes into the target. The int and float instantiations share the selector logic but split at
 * compile time for conversion and overflow handling.
 */
#include "Controllers/MixerController.h"

#include <type_traits>

namespace Brakko::DemoSys {

using namespace ControllerValues;

template <class T>
typename CMixerController<T>::ValueType CMixerController<T>::Operand(int choice) const
{
    switch (choice) {
        case eSourceVal: return m_CSrc1.Get();
        case eDstVal: return m_CSrc2.Get();
        case eZero: return ValueType(0);
        case eOne: return ValueType(1);
        case eWeight:
            // Weight lies in [0, 1], so as an int operand it truncates to 0 for anything below
            // 1.0; e.g. 0.7 becomes 0.
            if constexpr (std::is_same_v<ValueType, int>)
                return TruncToInt32(m_CWeight.Get());
            else
                return m_CWeight.Get();
        // An unknown selector key yields 0.
        default: return ValueType(0);
    }
}

template <class T>
typename CMixerController<T>::ValueType CMixerController<T>::Mix() const
{
    const float weight = m_CWeight.Get();
    const ValueType a = Operand(m_CSrc1Op.GetKey());
    const ValueType b = Operand(m_CSrc2Op.GetKey());
    if constexpr (std::is_same_v<ValueType, int>) {
        // 64-bit arithmetic cut to 32 bits: overflow wraps as the hardware would.
        const std::int64_t x = TruncToInt32((1.0f - weight) * static_cast<float>(a));
        const std::int64_t y = TruncToInt32(weight * static_cast<float>(b));
        switch (m_COperation.GetKey()) {
            case eAdd: return Wrap32(x + y);
            case eSub: return Wrap32(x - y);
            case eMul: return Wrap32(x * y);
            // Integer division truncates toward zero; the zero test on y comes before the
            // division.
            case eDiv: return y == 0 ? 0 : Wrap32(x / y);
            case eMin: return static_cast<int>(x < y ? x : y);
            case eMax: return static_cast<int>(x > y ? x : y);
            default: return 0;
        }
    } else {
        const float x = (1.0f - weight) * a;
        const float y = weight * b;
        switch (m_COperation.GetKey()) {
            case eAdd: return x + y;
            case eSub: return x - y;
            case eMul: return x * y;
            case eDiv: return y == 0.0f ? 0.0f : x / y;
            case eMin: return x < y ? x : y;
            case eMax: return x > y ? x : y;
            default: return 0.0f;
        }
    }
}

template class CMixerController<Data::CBKInt>;
template class CMixerController<Data::CBKFloat>;

}  // namespace Brakko::DemoSys
