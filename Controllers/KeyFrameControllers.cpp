/*
 * Implements the keyframe controllers: a shared base that builds keys from text and writes them
 * into the attached parameter, a hold controller that copies the key in force, and an
 * interpolating base that picks the keys around the time and hands them to a per-type writer for
 * linear or spline blending. Each concrete OnAttach picks a plain function pointer for the
 * target's exact class and sets m_bAttachedSupported, and Process relies on that choice, so
 * attaching must come before keys take effect. Each write first checks that the keys have the
 * target's class and then runs the parameter's change call-back. The explicit instantiations at
 * the end supply the template code that the header only declares.
 */
#include "Controllers/KeyFrameControllers.h"

#include <memory>

#include "Data/BKEnum.h"
#include "Data/BKVectors.h"
#include "bkcode/common/BKException.h"
#include "engine/fx/RenderTargetRef.h"

namespace Brakko::DemoSys {

using Brakko::Data::Exceptions::CBKException;
using namespace ControllerValues;

namespace {

// True only for two non-null objects of the same class. The pointer comparison settles identical
// descriptors without calling Equals.
bool SameClass(const IObject* a, const IObject* b)
{
    if (!a || !b) return false;
    IType* typeA = a->GetType();
    IType* typeB = b->GetType();
    return typeA == typeB || typeA->Equals(typeB);
}

}  // namespace

// --- Keyframe controller base -------------------------------------------------

// The return type is named through the base that declares it: clang takes
// `typename CBKKeyFrameController<T>::KeyFrame` for a type other than the
// declaration's and refuses the definition.
template <class T>
CBKKeyFrameable::KeyFrame CBKKeyFrameController<T>::MakeKey(int time, const char* text)
{
    // The key starts as a clone of the current target, so it has the target's class (and, for an
    // enumeration, its items), and is then overwritten from the text. The unique_ptr frees the
    // clone should FromString throw, and release hands ownership to the KeyFrame only once the key
    // is complete.
    IObject* target = this->GetControlledObject();
    if (!target) throw CBKException("Couldn't create keyframe!");
    std::unique_ptr<IObject> value(target->Clone());
    if (!value) throw CBKException("Couldn't create keyframe!");
    value->FromString(text);
    return KeyFrame(time, value.release());
}

template <class T>
IObject* CBKKeyFrameController<T>::WritableTarget(const IObject* key) const
{
    // Null when OnAttach chose no writer, when no parameter is attached, or when the key's class
    // is not the target's, e.g. an int key kept after re-attaching to a float parameter.
    if (!m_bAttachedSupported || !this->m_pParam) return nullptr;
    IObject* target = this->m_pParam->GetObj();
    return SameClass(target, key) ? target : nullptr;
}

template <class T>
void CBKKeyFrameController<T>::AssignKey(const IObject* key)
{
    // Rejected keys make this a no-op, so the call-back runs only after an actual write.
    IObject* target = WritableTarget(key);
    if (!target) return;
    target->Assign(key);
    this->m_pParam->RunCallback();
}

// --- Hold ---------------------------------------------------------------------

namespace {

bool ApplyValue(IObject* target, IObject* key, bool strict)
{
    // With strict off, a target that already equals the key is left alone and false is returned,
    // so Process skips the call-back; with strict on, every call writes and returns true.
    if (!strict && target->Equals(key)) return false;
    target->Assign(key);
    return true;
}

bool ApplyRenderTargetRef(IObject* target, IObject* key, bool strict)
{
    // The cast holds because OnAttach installs this applier only for render-target-reference
    // targets and Process passes only keys of the target's class; resolving before the comparison
    // makes the key carry the target registered under its name right now.
    static_cast<molvar::Data::CBKRenderTargetRef*>(key)->Resolve();
    return ApplyValue(target, key, strict);
}

}  // namespace

CHoldValueController::CHoldValueController(IEntityFactory* factory) : CBKKeyFrameController(factory)
{
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKBool>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKUInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKFloat>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKEnum>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<molvar::Data::CBKRenderTargetRef>::Instance());
    // Strict updating starts on, so by default every Process writes and notifies even when the
    // value has not changed.
    m_CStrictUpdating = true;
    auto* params = AddGizmo("params");
    params->AddParam(&m_CStrictUpdating, "Strict Updating");
}

CBKString* CHoldValueController::GetTypeName()
{
    static CBKString name("Hold Controller");
    return &name;
}

void CHoldValueController::OnAttach(IObject* target)
{
    // Reset first so that re-attaching to an unsupported type leaves the controller inert instead
    // of keeping the previous type's applier.
    m_pfnApply = nullptr;
    if (IsSupported(target, m_aSupportedTypes))
        m_pfnApply = IsOf<molvar::Data::CBKRenderTargetRef>(target) ? &ApplyRenderTargetRef : &ApplyValue;
    m_bAttachedSupported = m_pfnApply != nullptr;
}

void CHoldValueController::Process(const int* time)
{
    if (!m_bAttachedSupported || !time || GetKeyFrameCount() == 0) return;
    const KeyFrame& first = GetKeyFrame(0);
    IObject* value = nullptr;
    // Times at or before the first key use that key directly rather than the key FindKeyFrame
    // would return for them.
    if (*time <= first.first) {
        value = first.second;
        FindKeyFrame(first.first);  // brings the cursor back to the start
    } else {
        value = FindKeyFrame(*time).second;
    }
    IObject* target = WritableTarget(value);
    if (!target) return;
    // The applier's result decides whether the call-back runs, so with strict updating off an
    // unchanged value sends no notification.
    if (m_pfnApply(target, value, m_CStrictUpdating.Get())) m_pParam->RunCallback();
}

// --- Interpolation ------------------------------------------------------------

template <class T>
void CBKInterpolatingController<T>::Process(const int* time)
{
    if (!this->m_bAttachedSupported || !time) return;
    const size_t count = this->GetKeyFrameCount();
    if (count == 0) return;
    const int t = *time;
    const auto& first = this->GetKeyFrame(0);
    const auto& last = this->GetKeyFrame(count - 1);
    // Tested before the first-key case, so when all keys share one time and t equals it, the last
    // key wins.
    if (t >= last.first || count == 1) {
        this->AssignKey(last.second);
        this->FindKeyFrame(last.first);  // the cursor goes to the end
        return;
    }
    if (t <= first.first) {
        this->AssignKey(first.second);
        this->FindKeyFrame(first.first);  // the cursor goes back to the start
        return;
    }
    // first < t < last: the key found is followed by another one.
    const auto& k1 = this->FindKeyFrame(t);
    // The cursor is read after FindKeyFrame so that it gives k1's position, from which the
    // neighbours are taken.
    const size_t index = this->GetCursor();
    const auto& k2 = this->GetKeyFrame(index + 1);
    // A missing outer neighbour repeats the inner key: with four keys, k1 at index 0 gives k0 =
    // k1, and k1 at index 2 gives k3 = k2 (the key at index 3).
    const IObject* k0 = index > 0 ? this->GetKeyFrame(index - 1).second : k1.second;
    const IObject* k3 = index + 2 < count ? this->GetKeyFrame(index + 2).second : k2.second;
    IObject* target = this->WritableTarget(k1.second);
    // All four keys must have the target's class because the writers cast each one to it; a single
    // mismatch skips the whole write.
    if (!target || !SameClass(target, k0) || !SameClass(target, k2.second) || !SameClass(target, k3)) return;
    // Keys of equal time leave no interval: the first of them holds.
    const long long span = static_cast<long long>(k2.first) - k1.first;
    const float f = span > 0 ? static_cast<float>(static_cast<double>(static_cast<long long>(t) - k1.first) /
                                                  static_cast<double>(span))
                             : 0.0f;
    Interpolate(target, k0, k1.second, k2.second, k3, f);
    this->m_pParam->RunCallback();
}

// --- Linear -------------------------------------------------------------------

namespace {

// The cast does no check; callers pass only objects whose class was matched by OnAttach and
// SameClass.
template <class Obj>
const typename Obj::ValueType& ValueOf(const IObject* object)
{
    return static_cast<const Obj*>(object)->Get();
}

// The difference is taken in 64 bits, scaled in float, truncated and added back, then wrapped to
// 32 bits. E.g. a = 10, b = 0, f = 0.25: step -2.5 truncates to -2, giving 8.
void LerpInt(IObject* target, const IObject* y0, const IObject* y1, float f)
{
    const std::int64_t a = ValueOf<Data::CBKInt>(y0);
    const std::int64_t b = ValueOf<Data::CBKInt>(y1);
    const float step = static_cast<float>(b - a) * f;
    static_cast<Data::CBKInt*>(target)->Set(Wrap32(TruncToInt64(step) + a));
}

void LerpUInt(IObject* target, const IObject* y0, const IObject* y1, float f)
{
    // The difference is signed: 10 down to 0 is a step of -10.
    const std::int64_t a = ValueOf<Data::CBKUInt>(y0);
    const std::int64_t b = ValueOf<Data::CBKUInt>(y1);
    const float step = static_cast<float>(b - a) * f;
    // Only the low 32 bits of the truncated sum are stored.
    static_cast<Data::CBKUInt*>(target)->Set(Low32(TruncToInt64(step) + a));
}

void LerpFloat(IObject* target, const IObject* y0, const IObject* y1, float f)
{
    const float a = ValueOf<Data::CBKFloat>(y0);
    const float b = ValueOf<Data::CBKFloat>(y1);
    static_cast<Data::CBKFloat*>(target)->Set(a + (b - a) * f);
}

// Each channel, alpha included, is blended separately with the same fraction.
void LerpColor(IObject* target, const IObject* y0, const IObject* y1, float f)
{
    const auto* a = static_cast<const molvar::Color*>(y0);
    const auto* b = static_cast<const molvar::Color*>(y1);
    auto lerp = [f](float from, float to) { return from + (to - from) * f; };
    static_cast<molvar::Color*>(target)->SetRGBA(lerp(a->GetR(), b->GetR()), lerp(a->GetG(), b->GetG()),
                                                 lerp(a->GetB(), b->GetB()), lerp(a->GetA(), b->GetA()));
}

}  // namespace

CLinearInterpolatorController::CLinearInterpolatorController(IEntityFactory* factory)
    : CBKInterpolatingController(factory)
{
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKUInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKFloat>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<molvar::Color>::Instance());
}

CBKString* CLinearInterpolatorController::GetTypeName()
{
    static CBKString name("Lin Interpol");
    return &name;
}

void CLinearInterpolatorController::OnAttach(IObject* target)
{
    m_pfnWrite = nullptr;
    if (IsSupported(target, m_aSupportedTypes)) {
        if (IsOf<Data::CBKInt>(target)) m_pfnWrite = &LerpInt;
        else if (IsOf<Data::CBKUInt>(target)) m_pfnWrite = &LerpUInt;
        else if (IsOf<Data::CBKFloat>(target)) m_pfnWrite = &LerpFloat;
        else if (IsOf<molvar::Color>(target)) m_pfnWrite = &LerpColor;
    }
    m_bAttachedSupported = m_pfnWrite != nullptr;
}

// Linear blending needs only the two keys around the time; the outer neighbours are ignored.
void CLinearInterpolatorController::Interpolate(IObject* target, const IObject*, const IObject* k1,
                                                const IObject* k2, const IObject*, float f)
{
    m_pfnWrite(target, k1, k2, f);
}

// --- Catmull-Rom --------------------------------------------------------------

namespace {

template <class Obj>
float KeyAsFloat(const IObject* key)
{
    // Integer keys above 2^24 in magnitude lose precision in this conversion.
    return static_cast<float>(ValueOf<Obj>(key));
}

template <class Obj>
float SplineOf(const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3, float f, float tension)
{
    return CCatmullRomController::Evaluate(KeyAsFloat<Obj>(k0), KeyAsFloat<Obj>(k1), KeyAsFloat<Obj>(k2),
                                           KeyAsFloat<Obj>(k3), f, tension);
}

void SplineInt(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3, float f,
               float tension)
{
    // The spline can overshoot the key values between keys, and the float result is truncated
    // toward zero.
    static_cast<Data::CBKInt*>(target)->Set(TruncToInt32(SplineOf<Data::CBKInt>(k0, k1, k2, k3, f, tension)));
}

void SplineUInt(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3, float f,
                float tension)
{
    // Goes through a signed 64-bit value, so a value below zero wraps: -1.5 truncates to -1, whose
    // low 32 bits are 4294967295.
    const float value = SplineOf<Data::CBKUInt>(k0, k1, k2, k3, f, tension);
    static_cast<Data::CBKUInt*>(target)->Set(Low32(TruncToInt64(value)));
}

void SplineFloat(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2, const IObject* k3, float f,
                 float tension)
{
    static_cast<Data::CBKFloat*>(target)->Set(SplineOf<Data::CBKFloat>(k0, k1, k2, k3, f, tension));
}

}  // namespace

CCatmullRomController::CCatmullRomController(IEntityFactory* factory) : CBKInterpolatingController(factory)
{
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKUInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKFloat>::Instance());
    // Tension 0 gives s = 0.5, the usual Catmull-Rom curve; tension 1 gives s = 0.
    m_CTension = 0.0f;
    auto* params = AddGizmo("params");
    params->AddParam(&m_CTension, "Tension");
}

CBKString* CCatmullRomController::GetTypeName()
{
    static CBKString name("Catmull-Rom");
    return &name;
}

float CCatmullRomController::Evaluate(float p0, float p1, float p2, float p3, float f, float tension)
{
    // The four weights sum to 1 for any f, and they give p1 at f = 0 and p2 at f = 1, so
    // neighbouring segments meet at the keys. E.g. s = 0.5 and f = 0.5 give weights -0.0625,
    // 0.5625, 0.5625 and -0.0625, so keys 0, 0, 10, 10 yield 5.
    const float s = (1.0f - tension) / 2.0f;
    const float f2 = f * f;
    const float f3 = f2 * f;
    return p0 * (-s * f3 + 2.0f * s * f2 - s * f) + p1 * ((2.0f - s) * f3 + (s - 3.0f) * f2 + 1.0f) +
           p2 * ((s - 2.0f) * f3 + (3.0f - 2.0f * s) * f2 + s * f) + p3 * (s * f3 - s * f2);
}

void CCatmullRomController::OnAttach(IObject* target)
{
    // Reset first, as in the other controllers, so an unsupported target leaves no stale writer
    // behind.
    m_pfnWrite = nullptr;
    if (IsSupported(target, m_aSupportedTypes)) {
        if (IsOf<Data::CBKInt>(target)) m_pfnWrite = &SplineInt;
        else if (IsOf<Data::CBKUInt>(target)) m_pfnWrite = &SplineUInt;
        else if (IsOf<Data::CBKFloat>(target)) m_pfnWrite = &SplineFloat;
    }
    m_bAttachedSupported = m_pfnWrite != nullptr;
}

void CCatmullRomController::Interpolate(IObject* target, const IObject* k0, const IObject* k1, const IObject* k2,
                                        const IObject* k3, float f)
{
    // The tension is read on every call, so a change applies from the next frame.
    m_pfnWrite(target, k0, k1, k2, k3, f, m_CTension.Get());
}

// These instantiations provide the base-class code for the three controllers, whose method bodies
// live only in this file.
template class CBKKeyFrameController<CHoldValueController>;
template class CBKKeyFrameController<CLinearInterpolatorController>;
template class CBKKeyFrameController<CCatmullRomController>;
template class CBKInterpolatingController<CLinearInterpolatorController>;
template class CBKInterpolatingController<CCatmullRomController>;

}  // namespace Brakko::DemoSys
