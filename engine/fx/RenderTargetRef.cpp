/*
 * Keeps a render target's name and, once resolved, the registered target under it. Every
 * constructor watches PublicRenderTargets, so an unregistered target's pointer is cleared. The
 * destructor stops watching and frees the parameter name it owns. Copies, assignment and Clone
 * carry the target and its name along. GetRange asks the registry for the current names on each
 * call.
 */
#include "engine/fx/RenderTargetRef.h"

#include <cstring>

#include "bkcode/common/BKException.h"

namespace molvar::Data {

using Brakko::Data::CBKString;
using Brakko::Data::IObject;

CBKRenderTargetRef::CBKRenderTargetRef()
{
    PublicRenderTargets::Instance().Watch(this);
}

CBKRenderTargetRef::CBKRenderTargetRef(const char* targetName) : m_CTargetName(targetName ? targetName : "")
{
    PublicRenderTargets::Instance().Watch(this);
}

// The copy watches on its own and owns a separate duplicate of the parameter name, since each
// destructor deletes its own.
CBKRenderTargetRef::CBKRenderTargetRef(const CBKRenderTargetRef& other)
    : IObject(),
      IRenderTargetWatcher(),
      m_pTarget(other.m_pTarget),
      m_CTargetName(other.m_CTargetName),
      m_pName(Brakko::Data::Detail::BKDuplicateText(other.m_pName))
{
    PublicRenderTargets::Instance().Watch(this);
}

CBKRenderTargetRef& CBKRenderTargetRef::operator=(const CBKRenderTargetRef& other)
{
    if (this != &other) {
        m_pTarget = other.m_pTarget;
        m_CTargetName = other.m_CTargetName;
    }
    return *this;
}

CBKRenderTargetRef::~CBKRenderTargetRef()
{
    // The registry may already be gone at exit, or never made; then there is nothing to unwatch.
    if (PublicRenderTargets::IsAvailable()) PublicRenderTargets::Instance().Unwatch(this);
    delete[] m_pName;
}

void CBKRenderTargetRef::Resolve()
{
    m_pTarget = PublicRenderTargets::Instance().Find(m_CTargetName.c_str());
}

Brakko::Data::IType* CBKRenderTargetRef::GetType() const
{
    return Brakko::Data::CBKType<CBKRenderTargetRef>::Instance();
}

void CBKRenderTargetRef::FromString(const char* text)
{
    if (!text) text = "";
    // Only a changed name drops the target: "Glow" to "Glow" keeps it, "Glow" to "glow" clears it.
    if (std::strcmp(m_CTargetName.c_str(), text) != 0) m_pTarget = nullptr;  // it was another name's target
    m_CTargetName = CBKString(text);
}

void CBKRenderTargetRef::Assign(const IObject* source)
{
    if (!source || source == this) return;
    if (auto* other = dynamic_cast<const CBKRenderTargetRef*>(source))
        *this = *other;
    else
        FromString(source->ToString());
}

bool CBKRenderTargetRef::Equals(const IObject* other) const
{
    if (!other || !GetType()->Equals(other->GetType())) return false;
    auto* ref = dynamic_cast<const CBKRenderTargetRef*>(other);
    if (!ref || ref->m_pTarget != m_pTarget) return false;
    // Without targets the names tell two references apart.
    return m_pTarget != nullptr || std::strcmp(ref->m_CTargetName.c_str(), m_CTargetName.c_str()) == 0;
}

void CBKRenderTargetRef::SetName(const char* name)
{
    char* copy = Brakko::Data::Detail::BKDuplicateText(name);
    delete[] m_pName;
    m_pName = copy;
}

IObject* CBKRenderTargetRef::Clone() const
{
    // Built through the naming constructor, so the clone watches the registry too.
    auto* copy = new CBKRenderTargetRef(m_CTargetName.c_str());
    copy->m_pTarget = m_pTarget;
    return copy;
}

const char* CBKRenderTargetRef::GetRange() const
{
    // Kept in a member so the returned text stays valid after the call, until the next GetRange or
    // the reference's end.
    m_CChoices = PublicRenderTargets::Instance().GetNames();
    return m_CChoices.c_str();
}

void CBKRenderTargetRef::SetRange(const char*)
{
    throw Brakko::Data::Exceptions::CBKException("Not supported!");
}

void CBKRenderTargetRef::OnRenderTargetGone(RenderTarget* target)
{
    if (m_pTarget == target) m_pTarget = nullptr;
}

}  // namespace molvar::Data
