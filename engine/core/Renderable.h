// Renderables: everything the engine files into a render queue or draws on
// request (sub-mesh instances, effects, particle systems, ribbons,
// billboards, fonts).
//
//   IAbstractRenderable  a render target to draw into (null: the current
//                        one) and a tag; Render(time) draws it
//   Renderable           adds what the render queue needs: queue group,
//                        material, fill mode, visible and enabled flags, the
//                        owner that supplies the world matrix, and a default
//                        Render of an indexed triangle list from the Core's
//                        vertex stream pool
//
// A Renderable is also the alpha sorter's instance (IAlphaInstance): its
// world matrix is its owner's, it counts as visible while both its visible
// and enabled flags are set, and a sub-mesh instance with translucent
// geometry overrides GetAlphaGeometry.
//
// Times are seconds. Main thread only, like the Core.
#pragma once

#include <cstdint>

#include "engine/core/AlphaGeometry.h"
#include "engine/core/RenderQueueGroupKey.h"
#include "engine/core/VertexStreamPool.h"
#include "platform/gfx/GfxTypes.h"

namespace fendrel::gfx {
class IndexBuffer;
class VertexDeclaration;
}  // namespace fendrel::gfx

namespace molvar {

class IRenderOwner;
class Material;
class RenderTarget;
class Shader;

class IAbstractRenderable {
public:
    virtual ~IAbstractRenderable() = default;

    virtual void SetTag(std::uint32_t tag) { m_dwTag = tag; }
    // Not owned; null draws into the current target.
    virtual void SetTarget(RenderTarget* target) { m_pTarget = target; }
    virtual void Render(float time) = 0;

    std::uint32_t GetTag() const { return m_dwTag; }
    RenderTarget* GetTarget() const { return m_pTarget; }

protected:
    RenderTarget* m_pTarget = nullptr;
    std::uint32_t m_dwTag = 0;
};

class Renderable : public IAbstractRenderable, public IAlphaInstance {
public:
    // The shader requests of the material system (GetShader).
    enum EShaderRequest : int { eShaderAmbient = 0, eShaderPerLight = 1, eShaderAlpha = 6 };

    Renderable() = default;
    // Releases the index buffer and the vertex declaration; the Core's
    // caches forget them first.
    ~Renderable() override;
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;

    // Sets the vertex declaration and the fill mode through the Core, binds
    // the stream pool's set and the index buffer, and draws vertexCount
    // vertices from the first vertex as primitiveCount triangles. Without an
    // index buffer throws CBKException "No index buffer! Only indexed
    // primitives please (graphic cards are optimized for that)".
    void Render(float time) override;
    virtual void Update(float time) = 0;
    // A fixed-function Material or an effect material; null when it has none
    // (the render queue then refuses it).
    virtual Material* GetMaterial() = 0;
    virtual void SetMaterial(Material* material) = 0;
    virtual std::uint32_t GetFillMode() const { return m_dwFillMode; }
    virtual RenderQueueGroupKey GetQueueGroupKey() const { return m_eQueueGroup; }
    // Request 0: "ambient.vsh"; requests 1 and 6: the shader manager's
    // diffuse shader for lightCount lights (null for 0; throws as
    // ShaderManager::GetDiffuseShader above 5); other requests: null.
    virtual Shader* GetShader(int request, int lightCount);

    // IAlphaInstance. Null: the renderable has no translucent geometry.
    IAlphaGeometry* GetAlphaGeometry() override { return nullptr; }
    // The owner's world matrix; the identity without an owner.
    const fendrel::gfx::Matrix& GetWorldMatrix() const override;
    // Whether the queue draws it now: both the visible and the enabled flag.
    bool IsVisible() const override { return m_bVisible && m_bEnabled; }

    void SetQueueGroupKey(RenderQueueGroupKey key) { m_eQueueGroup = key; }
    void SetFillMode(std::uint32_t fillMode) { m_dwFillMode = fillMode; }
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool GetVisibleFlag() const { return m_bVisible; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // The two further flags: kept for the owners, read by nothing here.
    void SetFurtherFlags(bool first, bool second)
    {
        m_bFurther1 = first;
        m_bFurther2 = second;
    }
    bool GetFurtherFlag1() const { return m_bFurther1; }
    bool GetFurtherFlag2() const { return m_bFurther2; }
    // Not owned; null: the identity world matrix.
    void SetOwner(IRenderOwner* owner) { m_pOwner = owner; }
    IRenderOwner* GetOwner() const { return m_pOwner; }

    // The geometry the default Render draws: where its vertices start in the
    // stream pool's set and how many there are, and its triangles.
    void SetGeometry(EStreamSet set, int firstVertex, std::uint32_t vertexCount, std::uint32_t primitiveCount)
    {
        m_eStreamSet = set;
        m_iFirstVertex = firstVertex;
        m_dwVertexCount = vertexCount;
        m_dwPrimitiveCount = primitiveCount;
    }
    EStreamSet GetStreamSet() const { return m_eStreamSet; }
    int GetFirstVertex() const { return m_iFirstVertex; }
    std::uint32_t GetVertexCount() const { return m_dwVertexCount; }
    std::uint32_t GetPrimitiveCount() const { return m_dwPrimitiveCount; }
    void SetStride(std::uint32_t stride) { m_dwStride = stride; }
    std::uint32_t GetStride() const { return m_dwStride; }
    // Each takes a reference of its own (null clears) and releases the one
    // held before.
    void SetVertexDeclaration(fendrel::gfx::VertexDeclaration* declaration);
    fendrel::gfx::VertexDeclaration* GetVertexDeclaration() const { return m_pDeclaration; }
    void SetIndexBuffer(fendrel::gfx::IndexBuffer* indices);
    fendrel::gfx::IndexBuffer* GetIndexBuffer() const { return m_pIndices; }

protected:
    RenderQueueGroupKey m_eQueueGroup = SOLID;
    std::uint32_t m_dwFillMode = fendrel::gfx::Fill::Solid;
    std::uint32_t m_dwVertexCount = 0;
    std::uint32_t m_dwPrimitiveCount = 0;
    std::uint32_t m_dwStride = 24;
    fendrel::gfx::VertexDeclaration* m_pDeclaration = nullptr;
    fendrel::gfx::IndexBuffer* m_pIndices = nullptr;
    bool m_bVisible = true;
    bool m_bEnabled = true;
    bool m_bFurther1 = false;
    bool m_bFurther2 = false;
    IRenderOwner* m_pOwner = nullptr;
    EStreamSet m_eStreamSet = EStreamSet::eStatic;
    int m_iFirstVertex = 0;
};

}  // namespace molvar
