#pragma once
// Number conversions and value writers shared by the built-in controllers.
//
// Integer targets take a computed value truncated toward zero; an unsigned
// target takes the low 32 bits of that value as a 64-bit integer, so -1
// becomes 4294967295. Values outside the integer range (and NaN) would be
// undefined behaviour in a plain cast: they saturate (NaN gives 0).
//
// A writer is chosen once, when the controller is attached, from the exact
// class of the target value; it stores the value and runs the parameter's
// change notification.

#include <cmath>
#include <cstdint>
#include <limits>

#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKParam.h"

namespace Brakko::DemoSys::ControllerValues {

inline std::int64_t TruncToInt64(double value)
{
    if (std::isnan(value)) return 0;
    // 2^63 is exact in a double; everything below it converts.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

inline std::int32_t TruncToInt32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The low 32 bits, as the unsigned and the signed (two's complement) value.
inline std::uint32_t Low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }
inline std::int32_t Wrap32(std::int64_t value) { return static_cast<std::int32_t>(Low32(value)); }

// True when the object's class is exactly the one the descriptor names.
inline bool IsOfType(const Data::IObject* object, const Data::IType* type)
{
    return object && type && type->Equals(object->GetType());
}

template <class X>
bool IsOf(const Data::IObject* object)
{
    return IsOfType(object, Data::CBKType<X>::Instance());
}

// True when the type is in the list.
inline bool IsSupported(const Data::IObject* object, const CBKArray<IType*>& supported)
{
    for (IType* candidate : supported)
        if (IsOfType(object, candidate)) return true;
    return false;
}

// Writes v (a float result) with the int, unsigned int and float rules.
using FloatWriter = void (*)(CBKParam* param, float value);

inline void WriteFloat(CBKParam* param, float value)
{
    static_cast<Data::CBKFloat*>(param->GetObj())->Set(value);
    param->RunCallback();
}

inline void WriteInt(CBKParam* param, float value)
{
    static_cast<Data::CBKInt*>(param->GetObj())->Set(TruncToInt32(value));
    param->RunCallback();
}

inline void WriteUInt(CBKParam* param, float value)
{
    static_cast<Data::CBKUInt*>(param->GetObj())->Set(Low32(TruncToInt64(value)));
    param->RunCallback();
}

// The writer for the attached parameter, or null when its type is not supported.
inline FloatWriter SelectFloatWriter(CBKParam* param, const CBKArray<IType*>& supported)
{
    IObject* target = param ? param->GetObj() : nullptr;
    if (!IsSupported(target, supported)) return nullptr;
    if (IsOf<Data::CBKFloat>(target)) return &WriteFloat;
    if (IsOf<Data::CBKInt>(target)) return &WriteInt;
    if (IsOf<Data::CBKUInt>(target)) return &WriteUInt;
    return nullptr;
}

}  // namespace Brakko::DemoSys::ControllerValues
