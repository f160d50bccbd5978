#pragma once
// Controllers: entities that animate one parameter of another entity. The
// complex puts an edge from the animated entity to the controller, so the
// controller's Process runs first in every pass.
//
// CBKController<T> keeps the supported value types and the attached
// parameter. The concrete class computes a value per frame and hands it to
// the value writer chosen once at attach time (BKSelectNumericWriter), so the
// per-frame path holds no type tests; a parameter of an unsupported type
// gets no writer and is left unchanged.

#include <cmath>
#include <cstdint>
#include <limits>

#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKEntity.h"
#include "bkcode/DemoSys/BKKeyFrameable.h"

namespace Brakko::DemoSys {

class IController : public CBKEntity {
public:
    using CBKEntity::CBKEntity;

    bool IsController() override { return true; }

    virtual CBKArray<IType*>* GetSupportedTypes() = 0;
    // Animates the parameter from now on; null detaches. Either way the
    // parameter animated before is no longer written.
    virtual void AttachTo(CBKParam* param) = 0;
    void Detach() { AttachTo(nullptr); }
    // The attached parameter is being destroyed: forget it, write nothing more.
    virtual void OnParamDestroyed(CBKParam* param) = 0;
    // The attached parameter's value object, or null.
    virtual IObject* GetControlledObject() = 0;
    virtual bool IsKeyFrameable() { return GetKeyFrameable() != nullptr; }
    // The keyframe list, or null for controller classes without keyframes.
    virtual CBKKeyFrameable* GetKeyFrameable() = 0;
};

// Conversions of a computed value for integer targets: truncated toward
// zero, saturating at the range (NaN gives 0) where a plain cast would be
// undefined; unsigned targets take the low bits of the 64-bit value, so -1
// becomes 4294967295.
namespace BKValueConversion {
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

inline std::uint32_t Low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }
}  // namespace BKValueConversion

// Stores a computed value into the parameter's value object, converted to the
// object's class, and runs the parameter's change call-back, as setting the
// parameter from outside would.
using BKValueWriter = void (*)(CBKParam* param, float value);

namespace Detail {
template <class Target, class Stored>
void BKWriteValue(CBKParam* param, Stored value)
{
    static_cast<Target*>(param->GetObj())->Set(static_cast<typename Target::ValueType>(value));
    param->RunCallback();
}
inline void BKWriteFloat(CBKParam* param, float value) { BKWriteValue<Data::CBKFloat>(param, value); }
inline void BKWriteInt(CBKParam* param, float value)
{
    BKWriteValue<Data::CBKInt>(param, BKValueConversion::TruncToInt32(value));
}
inline void BKWriteUInt(CBKParam* param, float value)
{
    BKWriteValue<Data::CBKUInt>(param, BKValueConversion::Low32(BKValueConversion::TruncToInt64(value)));
}
inline void BKWriteByte(CBKParam* param, float value)
{
    BKWriteValue<Data::CBKByte>(param, BKValueConversion::Low32(BKValueConversion::TruncToInt64(value)));
}
inline void BKWriteWord(CBKParam* param, float value)
{
    BKWriteValue<Data::CBKWord>(param, BKValueConversion::Low32(BKValueConversion::TruncToInt64(value)));
}
inline void BKWriteInt64(CBKParam* param, float value)
{
    BKWriteValue<Data::CBKInt64>(param, BKValueConversion::TruncToInt64(value));
}
}  // namespace Detail

// The writer for the parameter's value class (float, int, unsigned int, byte,
// word, 64-bit), restricted to the supported types; null when none matches
// or there is no parameter. Chosen once, at attach time.
inline BKValueWriter BKSelectNumericWriter(CBKParam* param, const CBKArray<IType*>& supported)
{
    IObject* target = param ? param->GetObj() : nullptr;
    if (!target) return nullptr;
    IType* type = target->GetType();
    bool allowed = false;
    for (IType* candidate : supported)
        if (candidate && candidate->Equals(type)) allowed = true;
    if (!allowed) return nullptr;
    if (Data::CBKType<Data::CBKFloat>::Instance()->Equals(type)) return &Detail::BKWriteFloat;
    if (Data::CBKType<Data::CBKInt>::Instance()->Equals(type)) return &Detail::BKWriteInt;
    if (Data::CBKType<Data::CBKUInt>::Instance()->Equals(type)) return &Detail::BKWriteUInt;
    if (Data::CBKType<Data::CBKByte>::Instance()->Equals(type)) return &Detail::BKWriteByte;
    if (Data::CBKType<Data::CBKWord>::Instance()->Equals(type)) return &Detail::BKWriteWord;
    if (Data::CBKType<Data::CBKInt64>::Instance()->Equals(type)) return &Detail::BKWriteInt64;
    return nullptr;
}

template <class T>
class CBKController : public IController {
public:
    explicit CBKController(IEntityFactory* factory = nullptr) : IController(factory) {}
    // A deleted controller leaves no pointer to itself in the parameter.
    ~CBKController() override { Unlink(); }

    CBKString* GetTypeName() override
    {
        static CBKString name(BKClassNameOf<T>());
        return &name;
    }

    CBKArray<IType*>* GetSupportedTypes() override { return &m_aSupportedTypes; }

    // Records the parameter (a second attach keeps only the last one, and the
    // first forgets the controller) and lets the concrete class choose its
    // writer.
    void AttachTo(CBKParam* param) override
    {
        if (m_pParam != param) Unlink();
        m_pParam = param;
        if (param) param->AddController(this);
        OnAttach(param ? param->GetObj() : nullptr);
    }

    void OnParamDestroyed(CBKParam* param) override
    {
        if (m_pParam != param) return;
        m_pParam = nullptr;
        OnAttach(nullptr);
    }

    IObject* GetControlledObject() override { return m_pParam ? m_pParam->GetObj() : nullptr; }

    // A run-time cast: null for classes without keyframes.
    CBKKeyFrameable* GetKeyFrameable() override { return dynamic_cast<CBKKeyFrameable*>(this); }

    CBKParam* GetAttachedParam() const { return m_pParam; }

protected:
    // Chooses the value writer for the attached value object (null: detached).
    virtual void OnAttach(IObject* target) { (void)target; }

    CBKArray<IType*> m_aSupportedTypes;
    CBKParam* m_pParam = nullptr;

private:
    void Unlink()
    {
        if (m_pParam) m_pParam->RemoveController(this);
        m_pParam = nullptr;
    }
};

}  // namespace Brakko::DemoSys
