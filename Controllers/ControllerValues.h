#pragma once
// Number conversions and type tests shared by the built-in controllers. The
// conversion rules (truncation, saturation, low bits for unsigned targets)
// and the value writer every controller uses are in
// bkcode/DemoSys/BKController.h; controllers with writers of their own
// (keyframes, Syncher) follow the same rules and also run the parameter's
// change call-back.

#include <cstdint>

#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKParam.h"

namespace Brakko::DemoSys::ControllerValues {

using BKValueConversion::Low32;
using BKValueConversion::TruncToInt32;
using BKValueConversion::TruncToInt64;
// The low 32 bits as a signed (two's complement) value.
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

}  // namespace Brakko::DemoSys::ControllerValues
