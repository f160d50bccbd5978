/*
 * Supplies the default draw of an indexed geometry range through the Core, and the reference
 * counting of its index buffer and vertex declaration. The Core is told to forget a bound index
 * buffer before the buffer's reference is dropped. Without an owner, the world matrix is the
 * identity.
 */
#include "engine/core/Renderable.h"

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/RenderOwner.h"
#include "engine/core/ShaderManager.h"
#include "platform/gfx/Device.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

// Drops the Core's cached binding before the reference goes, so that a new
// object made at the same address is not taken for this one.
template <class T>
void ReleaseBound(T*& resource)
{
    if (!resource)
        return;
    // Forget runs before Release, while the pointer still names the live object.
    Core::Instance().Forget(resource);
    resource->Release();
    resource = nullptr;
}

}  // namespace

Renderable::~Renderable()
{
    // The declaration is released without Forget; only the index buffer goes through the Core's
    // cache.
    ReleaseBound(m_pIndices);
    if (m_pDeclaration)
        m_pDeclaration->Release();
}

void Renderable::SetVertexDeclaration(gfx::VertexDeclaration* declaration)
{
    // The AddRef comes before any release, so setting the pointer already held cannot drop its
    // last reference.
    if (declaration)
        declaration->AddRef();
    if (m_pDeclaration)
        m_pDeclaration->Release();
    m_pDeclaration = declaration;
}

void Renderable::SetIndexBuffer(gfx::IndexBuffer* indices)
{
    if (indices)
        indices->AddRef();
    // Setting the same buffer again only balances the extra AddRef; the Core's binding of it is
    // kept.
    if (m_pIndices != indices)
        ReleaseBound(m_pIndices);
    else if (m_pIndices)
        m_pIndices->Release();
    m_pIndices = indices;
}

void Renderable::Render(float)
{
    // The throw comes before any Core state is changed.
    if (!m_pIndices)
        throw Brakko::Data::Exceptions::CBKException(
            "No index buffer! Only indexed primitives please (graphic cards are optimized for that)");
    Core& core = Core::Instance();
    core.SetVertexDeclaration(m_pDeclaration);
    core.SetRenderState(gfx::RS::FillMode, GetFillMode());
    core.BKSelectStreamSet(m_eStreamSet);
    core.SetIndices(m_pIndices);
    core.BKDrawIndexed(m_iFirstVertex, m_dwVertexCount, 0, m_dwPrimitiveCount, 0);
}

Shader* Renderable::GetShader(int request, int lightCount)
{
    switch (request) {
    case eShaderAmbient: return ShaderManager::Instance().GetShader("ambient.vsh");
    case eShaderPerLight:
    // Per-light and alpha requests both use the diffuse shader chosen by light count.
    case eShaderAlpha: return ShaderManager::Instance().GetDiffuseShader(lightCount);
    default: return nullptr;
    }
}

const gfx::Matrix& Renderable::GetWorldMatrix() const
{
    // A function-local static, because the function returns a reference that must outlive the
    // call.
    static const gfx::Matrix s_CIdentity = gfx::Matrix::Identity();
    return m_pOwner ? m_pOwner->GetWorldMatrix() : s_CIdentity;
}

}  // namespace molvar
