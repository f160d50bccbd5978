#pragma once
// Controllers: entities that animate one parameter of another entity. The
// complex puts an edge from the animated entity to the controller, so the
// controller's Process runs first in every pass.
//
// CBKController<T> keeps the supported value types and the attached
// parameter. The concrete class computes a value per frame and hands it to
// the value writer chosen once at attach time (BKSelectValueWriter), so the
// per-frame path holds no type tests; a parameter of an unsupported type
// gets no writer and is left unchanged.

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

// Stores a computed value of type V into a value object of one concrete class.
template <class V>
using BKValueWriter = void (*)(IObject* target, const V& value);

namespace Detail {
template <class Target, class V>
void BKWriteConverted(IObject* target, const V& value)
{
    static_cast<Target*>(target)->Set(static_cast<typename Target::ValueType>(value));
}
}  // namespace Detail

// The writer of a numeric value V for the target's class (float, int,
// unsigned int, byte, word, 64-bit), restricted to the supported types; null
// when none matches.
template <class V>
BKValueWriter<V> BKSelectNumericWriter(IObject* target, const CBKArray<IType*>& supported)
{
    if (!target) return nullptr;
    IType* type = target->GetType();
    bool allowed = false;
    for (IType* candidate : supported)
        if (candidate && candidate->Equals(type)) allowed = true;
    if (!allowed) return nullptr;
    if (Data::CBKType<Data::CBKFloat>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKFloat, V>;
    if (Data::CBKType<Data::CBKInt>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKInt, V>;
    if (Data::CBKType<Data::CBKUInt>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKUInt, V>;
    if (Data::CBKType<Data::CBKByte>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKByte, V>;
    if (Data::CBKType<Data::CBKWord>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKWord, V>;
    if (Data::CBKType<Data::CBKInt64>::Instance()->Equals(type)) return &Detail::BKWriteConverted<Data::CBKInt64, V>;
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
