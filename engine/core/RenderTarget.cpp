#include "engine/core/RenderTarget.h"

#include "engine/fx/PublicRenderTargets.h"

namespace molvar {

RenderTarget::RenderTarget(const char* name, unsigned int width, unsigned int height, bool withDepth,
                           bool isPublic)
    : m_bPublic(isPublic)
{
    Create(name, width, height, withDepth);
    // Last: the registry's listeners may look the target up at once.
    if (m_bPublic) PublicRenderTargets::Instance().Register(this);
}

RenderTarget::~RenderTarget()
{
    Release();
    if (m_bPublic && PublicRenderTargets::IsAvailable()) PublicRenderTargets::Instance().Unregister(this);
}

const Brakko::Data::CBKString& RenderTarget::Create(const char* name, unsigned int width, unsigned int height,
                                                    bool withDepth)
{
    Release();
    m_CName = name ? name : "";
    m_uWidth = width;
    m_uHeight = height;
    m_bWithDepth = withDepth;
    return m_CName;
}

void RenderTarget::Release()
{
    // Nothing is held until the device side exists.
    m_iSlot = -1;
}

void RenderTarget::Resize(unsigned int width, unsigned int height)
{
    if (width == m_uWidth && height == m_uHeight) return;
    const Brakko::Data::CBKString name(m_CName);
    Create(name.c_str(), width, height, m_bWithDepth);
}

void RenderTarget::SetDepth(bool withDepth)
{
    if (withDepth == m_bWithDepth) return;
    const Brakko::Data::CBKString name(m_CName);
    Create(name.c_str(), m_uWidth, m_uHeight, withDepth);
}

}  // namespace molvar
