#pragma once
// The keyframe controllers: "Hold Controller" (steps from key to key),
// "Lin Interpol" (straight lines between keys) and "Catmull-Rom" (a cardinal
// spline through the keys).
//
// Keys are made from text as new objects of the attached parameter's class
// (a clone of the target filled with FromString), so an enumeration key knows
// its items; without an attached parameter no key can be made. A key whose
// class is not the target's (made before the controller was attached to a
// parameter of another type) is never written.
//
// Boundaries: no keys leaves the target alone; at or before the first key
// the first key's value holds; for the interpolators, at or after the last
// key (or with one key) the last key's value holds. Two keys at the same
// time have no interval between them: the interpolators take the earlier
// one of the pair in list order there.

#include "Controllers/ControllerValues.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKEntityFactory.h"

namespace Brakko::DemoSys {

template <class T>
class CBKKeyFrameController : public CBKController<T>, public CBKAnimatable, public CBKKeyFrameable {
public:
    explicit CBKKeyFrameController(IEntityFactory* factory) : CBKController<T>(factory)
    {
        SetKeyFrameMaker([this](int time, const char* text) { return MakeKey(time, text); });
    }

    IAnimatable* GetAnimatable() override { return this; }

protected:
    KeyFrame MakeKey(int time, const char* text);

    // The target, when a writer was chosen and the key has the target's class.
    IObject* WritableTarget(const IObject* key) const;
    // Assigns the key's value and runs the change notification.
    void AssignKey(const IObject* key);

    // Set by OnAttach of the concrete class.
    bool m_bAttachedSupported = false;
};

// "Hold Controller": the value of the key found for the time. With "Strict
// Updating" off the target is written only when its value differs.
//
// Render-target reference keys hold a target name; the key looks its target
// up in the public registry each time it is applied, so a target registered
// after the key was made (or registered again under the same name) is found.
class CHoldValueController : public CBKKeyFrameController<CHoldValueController> {
public:
    explicit CHoldValueController(IEntityFactory* factory = nullptr);
    CBKString* GetTypeName() override;
    void Process(const int* time) override;

    // Writes the key into the target (a key of the target's class) unless
    // strict is off and the target already equals it; true when written.
    using Applier = bool (*)(IObject* target, IObject* key, bool strict);

    Data::CBKBool m_CStrictUpdating;

protected:
    void OnAttach(IObject* target) override;

private:
    Applier m_pfnApply = nullptr;
};

// Interpolates from the key found for the time to the next one, with the
// fraction f of the way between their times.
template <class T>
class CBKInterpolatingController : public CBKKeyFrameController<T> {
public:
    using CBKKeyFrameController<T>::CBKKeyFrameController;
    void Process(const int* time) override;

protected:
    // Writes the value between k1 and k2 at fraction f (k0 before k1, k3
    // after k2, each repeating its neighbour at the ends of the list).
    virtual void Interpolate(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2,
                             const IObject* k3, float f) = 0;
};

// "Lin Interpol": y0 + (y1 - y0) * f for int, unsigned int, float and Color.
class CLinearInterpolatorController : public CBKInterpolatingController<CLinearInterpolatorController> {
public:
    explicit CLinearInterpolatorController(IEntityFactory* factory = nullptr);
    CBKString* GetTypeName() override;

    using Writer = void (*)(IObject* target, const IObject* y0, const IObject* y1, float f);

protected:
    void OnAttach(IObject* target) override;
    void Interpolate(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3,
                     float f) override;

private:
    Writer m_pfnWrite = nullptr;
};

// "Catmull-Rom": the cardinal spline with s = (1 - Tension) / 2.
class CCatmullRomController : public CBKInterpolatingController<CCatmullRomController> {
public:
    explicit CCatmullRomController(IEntityFactory* factory = nullptr);
    CBKString* GetTypeName() override;

    // The spline through p0..p3 between p1 and p2 at fraction f.
    static float Evaluate(float p0, float p1, float p2, float p3, float f, float tension);

    using Writer = void (*)(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2,
                            const IObject* k3, float f, float tension);

    Data::CBKFloat m_CTension;

protected:
    void OnAttach(IObject* target) override;
    void Interpolate(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3,
                     float f) override;

private:
    Writer m_pfnWrite = nullptr;
};

// The factory of the spline controller has a class of its own.
class CCatmullRomFactory : public CBKEntitityFactory<CCatmullRomController> {};

}  // namespace Brakko::DemoSys
