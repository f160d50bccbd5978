/*
 * Builds and draws the full-screen filters. The constructor makes the scratch target, the base
 * material, and the quad's vertex buffer and declaration, then fills the quad and checks the input
 * surface. ResizeScratch and MatchPrimarySize keep the scratch target at the back buffer's size.
 * Each frame EffectFilePostProcessor::Render takes a source (the input, or a viewport copy blitted
 * into the scratch target), binds the output, writes input sizes, camera and time into the effect,
 * and draws the quad once per pass.
 */
#include "engine/fx/PostProcessingFX.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/Material.h"
#include "engine/core/ShaderStage.h"
#include "engine/core/Texture.h"
#include "engine/fx/MatrixMath.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Vertex layout for XYZ, diffuse and one texture set at offsets 0, 12 and 16, matching the
// declaration below; the static_assert ties it to kQuadStride.
struct SQuadVertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(SQuadVertex) == PostProcessingFX::kQuadStride);

const char* kSurfaceError =
    "[molvar][postprocessingfx]: Couldn't get surface level 0 of one or more textures. Setting input failed.";

void LogPassFailure(const char* what, std::uint32_t pass)
{
    CBKLog::Write(
        CBKLog::Instance().ErrorLog(),
        CBKString::FromFormat("[molvar][effectfilepostproc]: %s for pass %d in effect renderqueue failed.\r\n", what,
                              static_cast<int>(pass))
            .c_str());
}

}  // namespace

// --- PostProcessingFX ------------------------------------------------------------

PostProcessingFX::PostProcessingFX(std::uint32_t width, std::uint32_t height)
{
    Core& core = Core::Instance();
    if (const TargetSlot* backBuffer = core.GetBackBuffer()) {
        width = backBuffer->m_dwWidth;
        height = backBuffer->m_dwHeight;
    }
    // Clamped to 1, as ResizeScratch also does, so a zero size still builds a target.
    m_pScratch = std::make_unique<RenderTarget>(kScratchName, std::max(width, 1u), std::max(height, 1u), false, false);
    // In a constructor only the base version would run anyway; EffectFilePostProcessor replaces
    // this material in its own constructor body.
    PostProcessingFX::CreateMaterial();
    // Without a device the quad buffer stays empty, and SetQuad then returns at once.
    if (gfx::Device* device = core.GetDevice()) {
        gfx::VertexBuffer* quad = nullptr;
        if (device->CreateVertexBuffer(4 * kQuadStride, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, kQuadFVF,
                                       gfx::Pool::Default, &quad) == gfx::Res::Ok)
            m_pQuad.reset(quad);
        const gfx::VertexElement elements[] = {{0, 0, gfx::DeclType::Float3, 0, gfx::DeclUsage::Position, 0},
                                               {0, 12, gfx::DeclType::Color, 0, gfx::DeclUsage::Color, 0},
                                               {0, 16, gfx::DeclType::Float2, 0, gfx::DeclUsage::TexCoord, 0},
                                               gfx::DeclEnd};
        gfx::VertexDeclaration* declaration = nullptr;
        if (device->CreateVertexDeclaration(elements, &declaration) == gfx::Res::Ok)
            m_pQuadDeclaration.reset(declaration);
    }
    PostProcessingFX::SetQuad(-1.0f, -1.0f, 2.0f, 2.0f);
    // The scratch target already has this size, so it is kept; with m_pInput still null, this call
    // checks the scratch surface.
    ResizeScratch(width, height);
    PostProcessingFX::SetInput(nullptr);
}

PostProcessingFX::~PostProcessingFX()
{
    if (Core::Instance().GetDevice()) {
        if (m_pQuad)
            Core::Instance().Forget(m_pQuad.get());
        if (m_pQuadDeclaration)
            Core::Instance().Forget(m_pQuadDeclaration.get());
    }
}

void PostProcessingFX::CreateMaterial()
{
    auto material = std::make_unique<Material>(kMaterialName);
    auto stage = std::make_unique<ShaderStage>();
    // Alpha is texture alpha times diffuse alpha; the quad's diffuse is opaque white, so the
    // texture's alpha passes through.
    stage->SetAlphaBlock(gfx::TOP::Modulate, gfx::TA::Texture, gfx::TA::Diffuse);
    material->SetStage(0, std::move(stage));
    m_pMaterial = std::move(material);
}

gfx::Surface* PostProcessingFX::SurfaceOf(RenderTarget* target)
{
    // A null at any step (target, texture or device texture) gives null instead of throwing.
    RenderTexture* texture = target ? target->GetTexture() : nullptr;
    gfx::Texture* deviceTexture = texture ? texture->GetTexture() : nullptr;
    gfx::Surface* surface = nullptr;
    if (!deviceTexture || deviceTexture->GetSurfaceLevel(0, &surface) != gfx::Res::Ok)
        return nullptr;
    return surface;
}

void PostProcessingFX::SetInput(RenderTarget* target)
{
    // The input is stored before any check, so it stays set even when a throw follows.
    m_pInput = target;
    if (target) {
        if (target->GetSlot() < 0)
            return;  // no texture yet: nothing to check
        if (ShaderStage* stage = m_pMaterial ? m_pMaterial->GetStage(0) : nullptr)
            stage->SetLayerTexture(0, target->GetName().c_str());
        // The surface is fetched only to prove that level 0 exists; the reference is not kept.
        gfx::Ref<gfx::Surface> surface(SurfaceOf(target));
        if (!surface)
            throw CBKException(kSurfaceError);
        return;
    }
    if (!m_pScratch || m_pScratch->GetSlot() < 0)
        return;  // no device: nothing to grab into
    gfx::Ref<gfx::Surface> surface(SurfaceOf(m_pScratch.get()));
    if (!surface)
        throw CBKException(kSurfaceError);
}

void PostProcessingFX::SetQuad(float x, float y, float w, float h)
{
    if (!m_pQuad)
        return;
    void* data = nullptr;
    if (m_pQuad->Lock(0, 0, &data, gfx::Lock::Discard) != gfx::Res::Ok)
        return;
    // Strip order is top-left, top-right, bottom-left, bottom-right in clip space with y up, and v
    // runs from 0 at the top to 1 at the bottom: for the default quad, vertex 0 is (-1, 1) with uv
    // (0, 0).
    const SQuadVertex quad[4] = {{x, y + h, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                 {x + w, y + h, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                 {x, y, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                 {x + w, y, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
    std::memcpy(data, quad, sizeof(quad));
    m_pQuad->Unlock();
}

void PostProcessingFX::ResizeScratch(std::uint32_t width, std::uint32_t height)
{
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (m_pScratch->GetWidth() != width || m_pScratch->GetHeight() != height) {
        m_pScratch.reset();  // its name is free again for the new one
        m_pScratch = std::make_unique<RenderTarget>(kScratchName, width, height, false, false);
    }
    // With no explicit input, the new scratch surface is checked at once, so a failure throws here
    // and not at draw time.
    if (!m_pInput)
        PostProcessingFX::SetInput(nullptr);
}

void PostProcessingFX::MatchPrimarySize()
{
    const TargetSlot* backBuffer = Core::Instance().GetBackBuffer();
    if (!backBuffer)
        return;
    if (m_pScratch->GetWidth() != backBuffer->m_dwWidth || m_pScratch->GetHeight() != backBuffer->m_dwHeight) {
        ResizeScratch(backBuffer->m_dwWidth, backBuffer->m_dwHeight);
        m_bSizeChanged = true;
    }
}

gfx::Surface* PostProcessingFX::CurrentColourSurface()
{
    // A target with a colour surface of its own returns that surface; one backed only by a texture
    // returns the texture's level 0.
    const TargetSlot* current = Core::Instance().GetCurrentTarget();
    if (!current)
        return nullptr;
    if (current->m_pColorSurface) {
        current->m_pColorSurface->AddRef();
        return current->m_pColorSurface;
    }
    gfx::Surface* surface = nullptr;
    if (!current->m_pTexture || current->m_pTexture->GetSurfaceLevel(0, &surface) != gfx::Res::Ok)
        return nullptr;
    return surface;
}

RenderTarget* PostProcessingFX::GetSourceTarget()
{
    if (m_pInput)
        return m_pInput;
    Core& core = Core::Instance();
    gfx::Ref<gfx::Surface> source(CurrentColourSurface());
    gfx::Ref<gfx::Surface> scratch(SurfaceOf(m_pScratch.get()));
    if (!source || !scratch)
        return nullptr;
    // The rectangle is the viewport in the current target's pixels: a viewport at (0, 0) of 800 x
    // 600 gives right 800 and bottom 600.
    const gfx::Viewport& viewport = core.GetViewport();
    const gfx::Rect rect{static_cast<std::int32_t>(viewport.x), static_cast<std::int32_t>(viewport.y),
                         static_cast<std::int32_t>(viewport.x + viewport.width),
                         static_cast<std::int32_t>(viewport.y + viewport.height)};
    // The Core logs a failed blit.
    core.BKStretchRect(source.get(), &rect, scratch.get());
    return m_pScratch.get();
}

void PostProcessingFX::DrawQuad()
{
    Core& core = Core::Instance();
    core.SetStreamSource(0, m_pQuad.get(), kQuadStride);
    core.SetFVF(kQuadFVF);
    core.BKFlushStates();
    if (gfx::Device* device = core.GetDevice())
        device->DrawPrimitive(gfx::Prim::TriangleStrip, 0, 2);
}

// --- EffectFilePostProcessor -------------------------------------------------------

EffectFilePostProcessor::EffectFilePostProcessor(std::uint32_t width, std::uint32_t height)
    : PostProcessingFX(width, height)
{
    // Replaces the base material made in the base constructor, where a virtual call could not
    // reach this override.
    EffectFilePostProcessor::CreateMaterial();
}

void EffectFilePostProcessor::CreateMaterial() { m_pMaterial = std::make_unique<fx::FXMaterial>(kMaterialName); }

bool EffectFilePostProcessor::SetTechniqueIndex(std::uint32_t index)
{
    fx::FXMaterial* material = GetFXMaterial();
    // With no loaded material the index is only stored and is checked later in Render; a loaded
    // material rejects an index outside its list here.
    if (material && material->IsLoaded() && !material->SetTechniqueIndex(index))
        return false;
    m_dwTechniqueIndex = index;
    return true;
}

void EffectFilePostProcessor::SetInput(RenderTarget* target)
{
    PostProcessingFX::SetInput(target);
    fx::FXMaterial* material = GetFXMaterial();
    // The base call has already stored the target, so returning here keeps it without touching the
    // effect.
    if (!target || !material || !material->IsLoaded() || !material->GetEffect())
        return;
    fendrel::fx::Effect* effect = material->GetEffect();
    const fendrel::fx::Handle input = effect->GetParameterByName(nullptr, "INPUT_TEXTURE");
    if (!input)
        throw CBKException("Unexpected: FX postprocessor could not find needed parameter \"INPUT TEXTURE\" on effect.");
    RenderTexture* texture = target->GetTexture();
    if (texture && texture->GetTexture())
        effect->SetTexture(input, texture->GetTexture());
}

void EffectFilePostProcessor::WriteInputValues(RenderTarget* source)
{
    fendrel::fx::Effect* effect = GetFXMaterial()->GetEffect();
    // A name the effect lacks is skipped, and the effect is left as it is.
    const auto set = [effect](const char* name, double value) {
        if (const fendrel::fx::Handle handle = effect->GetParameterByName(nullptr, name))
            effect->SetFloat(handle, static_cast<float>(value));
    };
    if (source) {
        if (const fendrel::fx::Handle handle = effect->GetParameterByName(nullptr, "INPUT_TEXTURE")) {
            RenderTexture* texture = source->GetTexture();
            if (texture && texture->GetTexture())
                effect->SetTexture(handle, texture->GetTexture());
        }
        const double width = source->GetWidth(), height = source->GetHeight();
        set("INPUT_TEXTURE_SIZE_X", width);
        set("INPUT_TEXTURE_SIZE_Y", height);
        // Offsets are reciprocals of the size: a 1024-wide source gives 1/1024, about 0.000977. A
        // zero size writes no offset instead of dividing by zero.
        if (width > 0)
            set("INPUT_TEXTURE_TEXEL_OFFSET_X", 1.0 / width);
        if (height > 0)
            set("INPUT_TEXTURE_TEXEL_OFFSET_Y", 1.0 / height);
    }
    const gfx::Viewport& viewport = Core::Instance().GetViewport();
    if (viewport.width > 0)
        set("VIEWPORT_OFFSET_X", 1.0 / viewport.width);
    if (viewport.height > 0)
        set("VIEWPORT_OFFSET_Y", 1.0 / viewport.height);
}

void EffectFilePostProcessor::Render(float time)
{
    fx::FXMaterial* material = GetFXMaterial();
    if (!material || !material->IsLoaded())
        return;
    // The source is taken before BindOutputTarget, so in grab mode the copy comes from the target
    // that was current on entry, not from the output.
    RenderTarget* source = GetSourceTarget();
    material->ApplyParameters();
    BindOutputTarget();
    if (!material->HasEffect())
        return;
    // An index outside the list draws nothing; no technique at all is logged once.
    if (!material->GetTechniques().empty() && !material->SetTechniqueIndex(m_dwTechniqueIndex))
        return;
    if (!material->SelectTechnique())
        return;

    Core& core = Core::Instance();
    core.SetVertexDeclaration(material->GetVertexDeclaration());
    WriteInputValues(source);
    // Depth writes are turned off so the full-screen quad at z 0 leaves the depth buffer
    // unchanged.
    core.SetRenderState(gfx::RS::ZWriteEnable, 0);
    std::uint32_t passes = 0;
    if (!material->BeginEffect(passes))
        return;
    // Row-vector matrices keep their translation in row 3, so row 3 of the inverse view is the
    // camera's world position.
    const gfx::Matrix inverseView = fx::Inverse(core.GetView());
    const gfx::Vector3 camera{inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]};
    material->SetSceneValues(nullptr, 0, &camera, time);
    const gfx::Matrix identity = gfx::Matrix::Identity();
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        // A failed BeginPass is logged, but the pass is still drawn and ended.
        if (!material->BeginPass(pass))
            LogPassFailure("BeginPass", pass);
        // With m_CProjection at its initial identity, the quad's corners reach clip space
        // unchanged.
        material->SetTransforms(identity, identity, m_CProjection);
        material->CommitChanges();
        DrawQuad();
        if (!material->EndPass())
            LogPassFailure("EndPass", pass);
    }
    material->EndEffect();
}

}  // namespace molvar
