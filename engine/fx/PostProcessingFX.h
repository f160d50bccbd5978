#pragma once
// Post-processing: a full-screen pass over a picture already drawn, into
// whatever target BindOutputTarget() makes current.
//
//   PostProcessingFX          the base of the image filters: a scratch render
//                             target "<post_fx_scratch_tex>" (no depth, not
//                             public), a full-screen quad (four vertices,
//                             position, white diffuse and one coordinate set,
//                             24 bytes each; from (-1,-1) to (1,1), so with
//                             identity matrices it fills the viewport), a
//                             pass material "<post_fx_mat>", and its input:
//   - an input render target (SetInput(target)): the source is that target;
//   - none (SetInput(null), grab mode): the source is a copy of the current
//     target's viewport, blitted into the scratch target when drawing, so an
//     effect works on everything drawn before it.
//   The input's texture and surface are taken from the target each time
//   they are used: a resized target has a new texture.
//
//   EffectFilePostProcessor   a PostProcessingFX whose pass is an effect file
//                             (an FXMaterial, loaded by its owner). Before
//                             each draw it writes the effect's parameters of
//                             these exact names, where the effect has them:
//                               INPUT_TEXTURE                 the source's texture
//                               INPUT_TEXTURE_SIZE_X / _Y     its size
//                               INPUT_TEXTURE_TEXEL_OFFSET_X / _Y   1 / size
//                               VIEWPORT_OFFSET_X / _Y        1 / viewport size
//                             and sets TIME and the camera position (the
//                             translation of the inverse view matrix).
//
// The base material's stage is one layer, the input texture, colour and
// alpha MODULATE(TEXTURE, DIFFUSE): with the quad's opaque white it copies
// its input. Sizes come from the back buffer when the Core has one.
// Main thread only; nothing is allocated per frame.

#include <cstdint>
#include <memory>

#include "engine/fx/FXMaterial.h"
#include "engine/fx/IEffect.h"
#include "platform/gfx/Device.h"

namespace molvar {

class Material;

class PostProcessingFX : public IEffect {
public:
    static constexpr const char* kScratchName = "<post_fx_scratch_tex>";
    static constexpr const char* kMaterialName = "<post_fx_mat>";
    static constexpr std::uint32_t kQuadFVF =
        fendrel::gfx::FVF::XYZ | fendrel::gfx::FVF::Diffuse | fendrel::gfx::FVF::Tex1;
    static constexpr std::uint32_t kQuadStride = 24;

    // The back buffer's size replaces width x height when the Core has one.
    PostProcessingFX(std::uint32_t width, std::uint32_t height);
    ~PostProcessingFX() override;

    // Null selects grab mode. Throws CBKException "[molvar][postprocessingfx]:
    // Couldn't get surface level 0 of one or more textures. Setting input
    // failed." when the input's (or, in grab mode, the scratch target's)
    // level 0 cannot be had; the effect is then left without that surface.
    virtual void SetInput(RenderTarget* target);
    // Rewrites the quad (clip-space corner and size).
    virtual void SetQuad(float x, float y, float w, float h);
    virtual void CreateMaterial();

    // Replaces the scratch target by one of that size (same name); sizes are
    // at least 1.
    void ResizeScratch(std::uint32_t width, std::uint32_t height);
    // Resizes the scratch target to the back buffer's size when it differs,
    // and sets the size-changed flag.
    void MatchPrimarySize();
    // The input target, or (grab mode) the scratch target holding a copy of
    // the current target's viewport. Null when neither can be had.
    RenderTarget* GetSourceTarget();

    RenderTarget* GetInput() const { return m_pInput; }
    RenderTarget* GetScratch() const { return m_pScratch.get(); }
    bool GetSizeChanged() const { return m_bSizeChanged; }
    void ClearSizeChanged() { m_bSizeChanged = false; }
    const fendrel::gfx::Matrix& GetProjection() const { return m_CProjection; }

    // Renderable: the pass material; effects are not filed in queues.
    void Update(float) override {}
    Material* GetMaterial() override { return m_pMaterial.get(); }
    void SetMaterial(Material*) override {}
    // The base filter draws nothing of its own.
    void Render(float) override {}

protected:
    // Level 0 of a target's texture; null when it cannot be had.
    static fendrel::gfx::Surface* SurfaceOf(RenderTarget* target);
    // The current target's colour surface (a new reference); null if none.
    static fendrel::gfx::Surface* CurrentColourSurface();
    // Binds the quad as stream 0 with its FVF (after any declaration, so the
    // FVF is what draws), and draws it as a strip of two triangles.
    void DrawQuad();

    RenderTarget* m_pInput = nullptr;  // not owned
    std::unique_ptr<Material> m_pMaterial;
    std::unique_ptr<RenderTarget> m_pScratch;
    fendrel::gfx::Matrix m_CWorld = fendrel::gfx::Matrix::Identity();
    fendrel::gfx::Matrix m_CProjection = fendrel::gfx::Matrix::Identity();
    fendrel::gfx::Ref<fendrel::gfx::VertexBuffer> m_pQuad;
    fendrel::gfx::Ref<fendrel::gfx::VertexDeclaration> m_pQuadDeclaration;
    bool m_bSizeChanged = true;
};

class EffectFilePostProcessor : public PostProcessingFX {
public:
    EffectFilePostProcessor(std::uint32_t width, std::uint32_t height);

    fx::FXMaterial* GetFXMaterial() const { return static_cast<fx::FXMaterial*>(m_pMaterial.get()); }
    // False (nothing changes) for an index outside the material's list.
    bool SetTechniqueIndex(std::uint32_t index);
    std::uint32_t GetTechniqueIndex() const { return m_dwTechniqueIndex; }

    // The base operation; then, with a target and a loaded material, the
    // effect must have "INPUT_TEXTURE", else CBKException "Unexpected: FX
    // postprocessor could not find needed parameter \"INPUT TEXTURE\" on
    // effect." (the input stays set).
    void SetInput(RenderTarget* target) override;
    void CreateMaterial() override;
    // Nothing without a loaded effect or a technique at the index. Failed
    // passes are logged and drawing goes on.
    void Render(float time) override;

private:
    void WriteInputValues(RenderTarget* source);

    std::uint32_t m_dwTechniqueIndex = 0;
};

}  // namespace molvar
