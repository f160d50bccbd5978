/*
 * Binds names to value objects as parameters, groups them in blocks that own and search them, and
 * describes them as text records. A parameter keeps a list of the controllers writing it and, when
 * it is destroyed, tells each one, so that no controller is left holding it. Gizmos are blocks
 * that are also parameters, so searches and descriptions recurse through them. CBKParamContainer
 * is a typed value whose content is a shared list of parameters, copied by pointer on assign and
 * clone.
 */
#include "bkcode/DemoSys/BKParam.h"

#include "bkcode/DemoSys/BKController.h"
#include "bkcode/common/BKException.h"

namespace Brakko::DemoSys {

using Brakko::Data::CBKParamContainer;
using Brakko::Data::Exceptions::CBKException;

// --- CBKParam ----------------------------------------------------------------

CBKParam::CBKParam(IObject* value, const char* name) : m_pObject(value)
{
    // A null value leaves the parameter nameless, and GetName then answers "".
    if (m_pObject) m_pObject->SetName(name);
}

CBKParam::CBKParam(IObject* value, const char* name, CBKSmartPtr<IMethodPtr> callback)
    : m_pObject(value), m_pCallback(callback)
{
    if (m_pObject) m_pObject->SetName(name);
}

CBKParam::~CBKParam()
{
    // Each controller is popped before it is told, and emptiness is checked again on every pass,
    // so a controller that calls back into RemoveController finds nothing left to remove.
    while (!m_aControllers.IsEmpty()) {
        IController* controller = m_aControllers.GetLast();
        m_aControllers.RemoveLast();
        controller->OnParamDestroyed(this);
    }
}

void CBKParam::AddController(IController* controller)
{
    if (!controller) return;
    // Duplicates are ignored, so each controller is listed once and notified once.
    for (IController* known : m_aControllers)
        if (known == controller) return;
    m_aControllers.Add(controller);
}

void CBKParam::RemoveController(IController* controller)
{
    for (size_t i = 0; i < m_aControllers.GetSize(); ++i)
        if (m_aControllers[i] == controller) {
            // With duplicates refused on add, the first match is the only one.
            m_aControllers.RemoveAt(i);
            return;
        }
}

const char* CBKParam::GetName() const
{
    const char* name = m_pObject ? m_pObject->GetName() : nullptr;
    return name ? name : "";
}

void CBKParam::RunCallback()
{
    if (!m_pCallback.IsNull()) m_pCallback->Invoke();
}

void CBKParam::SetFromString(const char* text)
{
    // Requires a value object; if FromString throws, the call-back does not run.
    m_pObject->FromString(text);
    RunCallback();
}

// --- CBKParamBlock -----------------------------------------------------------

CBKParamBlock::~CBKParamBlock()
{
    // Parameters are owned by the block; their value objects are not freed here.
    for (CBKParam* param : m_aParams) delete param;
}

void CBKParamBlock::Append(CBKParam* param)
{
    // A null parameter is dropped silently.
    if (param) m_aParams.Add(param);
}

CBKParam* CBKParamBlock::AddParam(IObject* value, const char* name)
{
    auto* param = new CBKParam(value, name);
    Append(param);
    return param;
}

CBKParam* CBKParamBlock::AddParam(IObject* value, const char* name, CBKSmartPtr<IMethodPtr> callback)
{
    auto* param = new CBKParam(value, name, callback);
    Append(param);
    return param;
}

CBKGizmo* CBKParamBlock::AddGizmo(const char* name)
{
    // The gizmo is appended as a parameter and later deleted through CBKParam*, which has a
    // virtual destructor.
    auto* gizmo = new CBKGizmo(name);
    Append(gizmo);
    return gizmo;
}

namespace {
bool NameEquals(const IObject* object, const CBKString& name)
{
    const char* own = object ? object->GetName() : nullptr;
    // A null object or a null name both compare as "".
    return name == (own ? own : "");
}
}  // namespace

CBKParam* CBKParamBlock::GetByName(const CBKString& name, bool throwIfMissing) const
{
    // Per parameter, the order is: its own name, then a nested block depth-first, then one level
    // into a container value. Example: a gizmo "Fog" holding "Color" yields that inner parameter
    // unless an earlier entry already matched.
    for (CBKParam* param : m_aParams) {
        IObject* value = param->GetObj();
        if (NameEquals(value, name)) return param;
        if (auto* nested = dynamic_cast<CBKParamBlock*>(param)) {
            try {
                // Searched without throwing, so a miss deeper down returns null and the scan goes
                // on.
                if (CBKParam* hit = nested->GetByName(name, false)) return hit;
            } catch (const CBKException&) {
                // A broken nested block does not stop the search.
            }
        }
        if (auto* container = dynamic_cast<CBKParamContainer*>(value)) {
            for (CBKParam* inner : container->GetParams())
                if (inner && NameEquals(inner->GetObj(), name)) return inner;
        }
    }
    // The name is passed as an object for the %o format.
    if (throwIfMissing)
        throw CBKException(
            CBKString("CBKParamBlock::GetByName failed: Could not find object with name '%o'!",
                      static_cast<const IObject*>(&name)));
    return nullptr;
}

// Example: name "Speed", type name T, value "2" and range R on a non-fixed set give
// "Speed;T;2;NONFIXEDSET;R;". A given rangeText must carry its own trailing ';'. The value object
// must not be null.
void BKAppendParamRecord(CBKString& out, const CBKParam& param, const char* rangeText)
{
    IObject* value = param.GetObj();
    out += param.GetName();
    out += ";";
    out += value->GetType()->GetName();
    out += ";";
    out += value->ToString();
    out += value->IsFixedSet() ? ";FIXEDSET;" : ";NONFIXEDSET;";
    if (rangeText) {
        out += rangeText;
    } else {
        out += value->GetRange();
        out += ";";
    }
}

namespace {
void DescribeBlock(const CBKParamBlock& block, CBKString& out)
{
    for (CBKParam* param : block.GetParams()) {
        // A container gets "<N/A>;" in place of its own range, which would be the records of its
        // listed parameters.
        bool isContainer = dynamic_cast<CBKParamContainer*>(param->GetObj()) != nullptr;
        BKAppendParamRecord(out, *param, isContainer ? "<N/A>;" : nullptr);
        // A gizmo's record comes first, then its children, recursing to any depth.
        if (auto* nested = dynamic_cast<CBKParamBlock*>(param)) DescribeBlock(*nested, out);
    }
}
}  // namespace

CBKString CBKParamBlock::Describe() const
{
    CBKString out;
    DescribeBlock(*this, out);
    return out;
}

// --- CBKGizmo ----------------------------------------------------------------

CBKGizmo::CBKGizmo(const char* name)
    : CBKParam(static_cast<Data::CBKObject<Data::_, CBKGizmo>*>(this), name)
{
}

}  // namespace Brakko::DemoSys

namespace Brakko::Data {

using Exceptions::CBKException;

IType* CBKParamContainer::GetType() const { return CBKType<CBKParamContainer>::Instance(); }

// Text assignment is refused, so SetFromString on a container parameter throws before its
// call-back.
void CBKParamContainer::FromString(const char*) { throw CBKException("Not supported!"); }

void CBKParamContainer::SetRange(const char*) { throw CBKException("Not supported!"); }

void CBKParamContainer::Assign(const IObject* source)
{
    auto* other = dynamic_cast<const CBKParamContainer*>(source);
    if (!other) throw CBKException("Assign failed!");
    if (other == this) return;
    // Copies parameter pointers only; both containers then list the same unowned parameters.
    m_aParams = other->m_aParams;
    m_CRange = other->m_CRange;
    m_CName = other->m_CName;
}

bool CBKParamContainer::Equals(const IObject* other) const
{
    auto* same = dynamic_cast<const CBKParamContainer*>(other);
    // Equal means the same parameter pointers in the same order; names and ranges are not
    // compared.
    if (!same || same->m_aParams.GetSize() != m_aParams.GetSize()) return false;
    for (size_t i = 0; i < m_aParams.GetSize(); ++i)
        if (same->m_aParams[i] != m_aParams[i]) return false;
    return true;
}

IObject* CBKParamContainer::Clone() const
{
    // The clone shares the parameters; it does not copy them.
    auto* copy = new CBKParamContainer(m_aParams);
    copy->m_CRange = m_CRange;
    copy->m_CName = m_CName;
    return copy;
}

const char* CBKParamContainer::GetRange() const
{
    // Rebuilt on every call into the mutable member, so the returned pointer is only good until
    // the next GetRange on this container; blocks are expanded only one level.
    m_CRange.Clear();
    for (Brakko::DemoSys::CBKParam* param : m_aParams) {
        if (!param) continue;
        Brakko::DemoSys::BKAppendParamRecord(m_CRange, *param);
        if (auto* block = dynamic_cast<Brakko::DemoSys::CBKParamBlock*>(param))
            for (Brakko::DemoSys::CBKParam* inner : block->GetParams())
                Brakko::DemoSys::BKAppendParamRecord(m_CRange, *inner);
    }
    return m_CRange.c_str();
}

}  // namespace Brakko::Data
