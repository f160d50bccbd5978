// Device state: Set* records what the next draw needs (Flush in
// DeviceGl.cpp sends what changed), Get* reads it back.
//
// Contents
//   1. Lifetime and frame (references, scenes, present, clear, viewport, caps)
//   2. Render, texture-stage and sampler states; bound textures
//   3. Transforms, lights, material
//   4. Vertex input bindings
//   5. Render targets, depth-stencil, copies
//   6. Shaders, constant registers, counters
#include "platform/gfx/DeviceImpl.h"

#include <SDL.h>

#include <cstring>

namespace fendrel::gfx {

namespace {
// The entry of a fixed table of recorded state, or null outside it.
template <class T, size_t N>
T* Slot(T (&table)[N], uint32_t index)
{
    // The bounds come from the array type itself. An index past the end gives null, which
    // RecordState and CopyOut turn into a refusal.
    return index < N ? &table[index] : nullptr;
}
template <class T, size_t Rows, size_t Columns>
T* Slot(T (&table)[Rows][Columns], uint32_t row, uint32_t column)
{
    return row < Rows && column < Columns ? &table[row][column] : nullptr;
}

// Set* of a recorded state value: no entry is refused for reason `outside`;
// `changed` marks what a new value makes dirty.
template <class Changed>
Result RecordState(DeviceImpl& d, uint32_t* slot, Why outside, uint32_t value, Changed changed)
{
    // Setting the value a slot already holds marks nothing dirty, so a repeated Set call costs
    // nothing at the next draw.
    if (!slot)
        return Refuse(&d, outside);
    if (*slot != value) {
        *slot = value;
        changed();
    }
    return Res::Ok;
}

// Get* of a recorded value: no entry (reason `outside`) or no destination is
// refused.
template <class T>
Result CopyOut(DeviceImpl& d, const T* source, T* out, Why outside = Why::None)
{
    // The entry is checked before the output pointer, so an out-of-range index reports its own
    // reason even with a null destination.
    if (!source)
        return Refuse(&d, outside);
    if (!out)
        return Refuse(&d, Why::NoOutput);
    *out = *source;
    return Res::Ok;
}

// Get* of a bound object: the caller receives its own reference.
template <class T>
Result HandOut(DeviceImpl& d, T* object, T** out)
{
    // A null bound object is handed out as null with Ok, not refused.
    if (!out)
        return Refuse(&d, Why::NoOutput);
    *out = object;
    if (object)
        object->AddRef();
    return Res::Ok;
}

// The matrix a transform state names, or null (vertex blending matrices
// included: they are not kept).
Matrix* TransformSlot(DeviceImpl& d, uint32_t state)
{
    if (state == TS::World)
        return &d.world;
    if (state == TS::View)
        return &d.view;
    if (state == TS::Projection)
        return &d.projection;
    // Texture0 to Texture7 map in order onto textureMatrices[0] to [7].
    if (state >= TS::Texture0 && state <= TS::Texture7)
        return &d.textureMatrices[state - TS::Texture0];
    return nullptr;
}
} // namespace

// ----------------------------------------------------- 1. Lifetime and frame
Device::~Device() { delete m_impl; }

uint32_t Device::AddRef() { return ++m_refs; }
// At zero the Device deletes itself, and its destructor deletes the implementation with all
// recorded state.
uint32_t Device::Release()
{
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Begin and end only track nesting here, and are refused when they are out of balance.
Result Device::BeginScene()
{
    if (m_impl->inScene)
        return Refuse(m_impl, Why::SceneAlreadyBegun);
    m_impl->inScene = true;
    return Res::Ok;
}

Result Device::EndScene()
{
    if (!m_impl->inScene)
        return Refuse(m_impl, Why::SceneNotBegun);
    m_impl->inScene = false;
    return Res::Ok;
}

// The source and destination rects are ignored. Only the optional window is passed on.
Result Device::Present(const Rect*, const Rect*, SDL_Window* overrideWindow)
{
    return m_impl->PresentImpl(overrideWindow);
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
{
    return m_impl->ClearImpl(rectCount, rects, flags, color, z, stencil);
}

// The viewport is checked against the current target's size. With an 800 x 600 target, x 700 with
// width 200 is refused because 200 > 800 - 700.
Result Device::SetViewport(const Viewport& vp)
{
    uint32_t w, h;
    m_impl->TargetSize(&w, &h);
    // Written so that a huge x or y cannot wrap the sum back inside the target.
    if (vp.width == 0 || vp.height == 0 || vp.x > w || vp.width > w - vp.x || vp.y > h || vp.height > h - vp.y)
        return Refuse(m_impl, Why::ViewportOutsideTarget);
    m_impl->viewport = vp;
    m_impl->dirty |= DeviceImpl::DirtyViewport;
    return Res::Ok;
}

Result Device::GetViewport(Viewport* vp) const { return CopyOut(*m_impl, &m_impl->viewport, vp); }
Result Device::GetDeviceCaps(Caps* out) const { return CopyOut(*m_impl, &m_impl->caps, out); }

Result Device::GetDisplayMode(uint32_t, DisplayMode* out) const
{
    // Reports the back-buffer size and format with a fixed refresh rate of 60. The adapter
    // argument is ignored.
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = {m_impl->params.backBufferWidth, m_impl->params.backBufferHeight, 60, m_impl->params.backBufferFormat};
    return Res::Ok;
}

bool Device::ShowCursor(bool show)
{
    // Without a window the cursor is left alone and false is returned. Otherwise the result is
    // whether SDL reports the cursor as enabled.
    if (!m_impl->presenter->HasWindow())
        return false;
    return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) == SDL_ENABLE;
}

Result Device::SetNPatchMode(float segments)
{
    m_impl->npatch = segments; // recorded; patches are not tessellated
    return Res::Ok;
}
float Device::GetNPatchMode() const { return m_impl->npatch; }

// ----------------------------------------------------------------- 2. States
Result Device::SetRenderState(uint32_t state, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    // DirtyForRenderState decides which flags a changed render state raises.
    return RecordState(d, Slot(d.renderStates, state), Why::UnknownRenderState, value,
                       [&] { d.dirty |= DeviceImpl::DirtyForRenderState(state); });
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const
{
    return CopyOut(*m_impl, Slot(m_impl->renderStates, state), value, Why::UnknownRenderState);
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    // TexCoordIndex dirties the vertex-side program. Types up to AlphaArg2 and the two Arg0 types
    // dirty the pixel-side program. Other stage states are recorded without a flag.
    return RecordState(d, Slot(d.stageStates, stage, type), Why::UnknownStageState, value, [&] {
        if (type == TSS::TexCoordIndex)
            d.dirty |= DeviceImpl::DirtyFfVertex;
        else if (type <= TSS::AlphaArg2 || type == TSS::ColorArg0 || type == TSS::AlphaArg0)
            d.dirty |= DeviceImpl::DirtyFfPixel;
    });
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const
{
    return CopyOut(*m_impl, Slot(m_impl->stageStates, stage, type), value, Why::UnknownStageState);
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    // Each sampler has one dirty bit. The shift is in range because Slot has already refused a
    // sampler past the table.
    return RecordState(d, Slot(d.samplerStates, sampler, type), Why::UnknownSamplerState, value,
                       [&] { d.dirtySamplers |= 1u << sampler; });
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const
{
    return CopyOut(*m_impl, Slot(m_impl->samplerStates, sampler, type), value, Why::UnknownSamplerState);
}

Result Device::SetTexture(uint32_t stage, BaseTexture* texture)
{
    // The stage keeps the raw pointer, and no reference is taken here.
    if (stage >= MaxSamplers)
        return Refuse(m_impl, Why::TextureStageOutOfRange);
    DeviceImpl& d = *m_impl;
    BaseTexture*& slot = d.textures[stage];
    if (slot == texture)
        return Res::Ok;
    // A change of texture type, or between none and some, dirties the pixel program. Replacing a
    // texture with another of the same type only marks the stage's binding bit.
    auto kind = [](BaseTexture* t) { return !t ? 0u : t->GetType(); };
    if (kind(slot) != kind(texture))
        d.dirty |= DeviceImpl::DirtyFfPixel;
    slot = texture;
    d.dirtyTextures |= 1u << stage;
    return Res::Ok;
}

Result Device::GetTexture(uint32_t stage, BaseTexture** texture) const
{
    if (stage >= MaxSamplers)
        return Refuse(m_impl, Why::TextureStageOutOfRange);
    return HandOut(*m_impl, m_impl->textures[stage], texture);
}

// ------------------------------------------- 3. Transforms, lights, material
Result Device::SetTransform(uint32_t state, const Matrix& m)
{
    // Other states within 256 above World are blending matrices, which are accepted and dropped,
    // and any other state is refused. GetTransform refuses the blending matrices, since none is
    // kept.
    Matrix* target = TransformSlot(*m_impl, state);
    if (!target)
        return state > TS::World && state < TS::World + 256 ? Res::Ok // vertex blending matrices: not used
                                                            : Refuse(m_impl, Why::UnknownTransform);
    *target = m;
    m_impl->dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetTransform(uint32_t state, Matrix* m) const
{
    const Matrix* source = TransformSlot(*m_impl, state);
    if (!source)
        return Refuse(m_impl, Why::UnknownTransform);
    if (!m)
        return Refuse(m_impl, Why::NoOutput);
    *m = *source;
    return Res::Ok;
}

Result Device::SetLight(uint32_t index, const Light& light)
{
    if (index >= MaxLights)
        return Refuse(m_impl, Why::LightOutOfRange);
    if (light.type < LightType::Point || light.type > LightType::Directional)
        return Refuse(m_impl, Why::UnknownLightType);
    DeviceImpl& d = *m_impl;
    // A new light type dirties the generated vertex program as well. Other new values only dirty
    // its uniforms.
    if (d.lights[index].type != light.type)
        d.dirty |= DeviceImpl::DirtyFfVertex;
    d.lights[index] = light;
    d.dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetLight(uint32_t index, Light* light) const
{
    return CopyOut(*m_impl, Slot(m_impl->lights, index), light, Why::LightOutOfRange);
}

Result Device::LightEnable(uint32_t index, bool enable)
{
    if (index >= MaxLights)
        return Refuse(m_impl, Why::LightOutOfRange);
    DeviceImpl& d = *m_impl;
    if (enable && d.lights[index].type == 0) {
        // Enabling a light never set gives Direct3D's default white directional light.
        Light def{};
        def.type = LightType::Directional;
        def.diffuse = {1, 1, 1, 0};
        def.direction = {0, 0, 1};
        d.lights[index] = def;
    }
    // Enabling or disabling dirties both the vertex program and its uniforms. Repeating the
    // current state marks nothing.
    if (d.lightEnabled[index] != enable) {
        d.lightEnabled[index] = enable;
        d.dirty |= DeviceImpl::DirtyFfVertex | DeviceImpl::DirtyFfVertexUniforms;
    }
    return Res::Ok;
}

Result Device::GetLightEnable(uint32_t index, bool* enable) const
{
    return CopyOut(*m_impl, Slot(m_impl->lightEnabled, index), enable, Why::LightOutOfRange);
}

Result Device::SetMaterial(const Material& material)
{
    m_impl->material = material;
    m_impl->dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetMaterial(Material* material) const { return CopyOut(*m_impl, &m_impl->material, material); }

// ----------------------------------------------------------- 4. Vertex input
Result Device::SetVertexDeclaration(VertexDeclaration* decl)
{
    DeviceImpl& d = *m_impl;
    if (d.declaration != decl) {
        d.declaration = decl;
        d.dirty |= DeviceImpl::DirtyInput;
    }
    // The FVF is rewritten on every call, even when the declaration is unchanged, and a null
    // declaration clears it to 0.
    d.fvf = decl ? decl->m_fvf : 0;
    return Res::Ok;
}

Result Device::GetVertexDeclaration(VertexDeclaration** decl) const
{
    return HandOut(*m_impl, m_impl->declaration, decl);
}

Result Device::SetFVF(uint32_t fvf)
{
    DeviceImpl& d = *m_impl;
    // An FVF of 0 is ignored, leaving the current FVF and declaration in place.
    if (fvf == 0)
        return Res::Ok;
    d.fvf = fvf;
    // DeclarationForFvf supplies the declaration, and GetVertexDeclaration will then hand out that
    // one.
    VertexDeclaration* decl = d.DeclarationForFvf(fvf);
    if (d.declaration != decl) {
        d.declaration = decl;
        d.dirty |= DeviceImpl::DirtyInput;
    }
    return Res::Ok;
}

Result Device::GetFVF(uint32_t* fvf) const { return CopyOut(*m_impl, &m_impl->fvf, fvf); }

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride)
{
    if (stream >= MaxStreams)
        return Refuse(m_impl, Why::StreamOutOfRange);
    // A stream binding takes no reference on the buffer and sets no dirty flag.
    m_impl->streams[stream] = {vb, offset, stride};
    return Res::Ok;
}

Result Device::GetStreamSource(uint32_t stream, VertexBuffer** vb, uint32_t* offset, uint32_t* stride) const
{
    if (stream >= MaxStreams)
        return Refuse(m_impl, Why::StreamOutOfRange);
    // All three outputs are required. Offset and stride are written before the buffer is handed
    // out with a reference.
    if (!vb || !offset || !stride)
        return Refuse(m_impl, Why::NoOutput);
    const auto& s = m_impl->streams[stream];
    *offset = s.offset, *stride = s.stride;
    return HandOut(*m_impl, s.buffer, vb);
}

Result Device::SetIndices(IndexBuffer* ib)
{
    // The index buffer is stored without a reference being taken.
    m_impl->indices = ib;
    return Res::Ok;
}

Result Device::GetIndices(IndexBuffer** ib) const { return HandOut(*m_impl, m_impl->indices, ib); }

// ----------------------------------------------------- 5. Targets and copies
Result Device::GetBackBuffer(uint32_t, uint32_t index, uint32_t, Surface** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    // Only index 0 exists. The swap-chain and type arguments are ignored.
    if (index != 0)
        return Refuse(m_impl, Why::TargetIndexOutOfRange);
    *out = m_impl->backBuffer;
    (*out)->AddRef();
    return Res::Ok;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface)
{
    DeviceImpl& d = *m_impl;
    if (index != 0)
        return Refuse(&d, Why::TargetIndexOutOfRange);
    if (!surface)
        return Refuse(&d, Why::NoRenderTarget);
    // Depth-stencil and system-memory surfaces are never targets. A texture level qualifies only
    // when its texture was created with render-target usage.
    if (surface->m_kind == Surface::Kind::DepthStencil || surface->m_kind == Surface::Kind::SystemMemory)
        return Refuse(&d, Why::NotARenderTarget);
    if (surface->m_kind == Surface::Kind::TextureLevel &&
        (!surface->m_owner || !(surface->m_owner->m_usage & Usage::RenderTarget)))
        return Refuse(&d, Why::NotARenderTarget);
    // The new target is referenced before the old one is released, so setting the current target
    // again cannot free it in between.
    surface->AddRef();
    if (d.renderTarget)
        d.renderTarget->Release();
    d.renderTarget = surface;
    // As Direct3D: the viewport becomes the whole new target.
    d.viewport = {0, 0, surface->m_desc.width, surface->m_desc.height, 0.0f, 1.0f};
    d.dirty |= DeviceImpl::DirtyTarget | DeviceImpl::DirtyViewport;
    return Res::Ok;
}

Result Device::GetRenderTarget(uint32_t index, Surface** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    if (index != 0)
        return Refuse(m_impl, Why::TargetIndexOutOfRange);
    if (!m_impl->renderTarget)
        return Refuse(m_impl, Why::NoRenderTarget);
    *out = m_impl->renderTarget;
    (*out)->AddRef();
    return Res::Ok;
}

Result Device::SetDepthStencilSurface(Surface* surface)
{
    DeviceImpl& d = *m_impl;
    // Null unbinds the surface. Referencing before releasing, as in SetRenderTarget, keeps a
    // re-bind of the current surface from freeing it.
    if (surface && surface->m_kind != Surface::Kind::DepthStencil)
        return Refuse(&d, Why::NotADepthStencil);
    if (surface)
        surface->AddRef();
    if (d.depthStencil)
        d.depthStencil->Release();
    d.depthStencil = surface;
    d.dirty |= DeviceImpl::DirtyTarget;
    return Res::Ok;
}

Result Device::GetDepthStencilSurface(Surface** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = m_impl->depthStencil;
    // When no surface is bound, the call returns NotAvailable with *out null rather than a
    // refusal.
    if (!*out)
        return Res::NotAvailable;
    (*out)->AddRef();
    return Res::Ok;
}

Result Device::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                           uint32_t filter)
{
    return m_impl->StretchRectImpl(source, sourceRect, dest, destRect, filter);
}

Result Device::GetRenderTargetData(Surface* renderTarget, Surface* dest)
{
    return m_impl->ReadTarget(renderTarget, dest);
}

// -------------------------------------------------- 6. Shaders and constants
namespace {
// No reference is taken on the shader, and the programs are marked dirty only when the pointer
// changes.
template <class S>
Result BindShader(DeviceImpl& d, S*& slot, S* shader)
{
    if (slot != shader) {
        slot = shader;
        d.dirty |= DeviceImpl::DirtyPrograms;
    }
    return Res::Ok;
}
} // namespace

Result Device::SetVertexShader(VertexShader* shader) { return BindShader(*m_impl, m_impl->vertexShader, shader); }
Result Device::GetVertexShader(VertexShader** shader) const { return HandOut(*m_impl, m_impl->vertexShader, shader); }
Result Device::SetPixelShader(PixelShader* shader) { return BindShader(*m_impl, m_impl->pixelShader, shader); }
Result Device::GetPixelShader(PixelShader** shader) const { return HandOut(*m_impl, m_impl->pixelShader, shader); }

namespace {
// A register bank holds bankSize registers of `width` values each.
bool RegistersFit(uint32_t bankSize, uint32_t start, uint32_t count)
{
    // The subtraction keeps start + count from wrapping: in a bank of 256, start 250 with count 10
    // is refused, since 10 > 6.
    return start <= bankSize && count <= bankSize - start;
}

template <class T>
Result SetRegisters(DeviceImpl& d, T* bank, uint32_t bankSize, uint32_t width, uint32_t start, const T* data,
                    uint32_t count, uint64_t* gen)
{
    if (!data)
        return Refuse(&d, Why::NoInput);
    if (!RegistersFit(bankSize, start, count))
        return Refuse(&d, Why::RegistersOutOfRange);
    // Only changed contents bump the generation counter, so an identical upload leaves it as it
    // was.
    if (std::memcmp(bank + size_t(start) * width, data, sizeof(T) * width * count) != 0) {
        std::memcpy(bank + size_t(start) * width, data, sizeof(T) * width * count);
        ++*gen;
    }
    return Res::Ok;
}

Result GetFloatRegisters(DeviceImpl& d, const float (*bank)[4], uint32_t bankSize, uint32_t start, float* data,
                         uint32_t count)
{
    if (!data)
        return Refuse(&d, Why::NoOutput);
    if (!RegistersFit(bankSize, start, count))
        return Refuse(&d, Why::RegistersOutOfRange);
    // Each float register holds 4 values, so count registers copy count × 4 floats.
    std::memcpy(data, bank + start, sizeof(float) * 4 * count);
    return Res::Ok;
}
} // namespace

// Float and integer registers are 4 values wide and boolean registers 1. start and count are in
// registers, not values.
Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return SetRegisters(*m_impl, &m_impl->vsFloat[0][0], VertexFloatRegisters, 4, start, data, count,
                        &m_impl->vsFloatGen);
}
Result Device::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(*m_impl, &m_impl->vsInt[0][0], IntRegisters, 4, start, data, count, &m_impl->vsIntGen);
}
Result Device::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(*m_impl, m_impl->vsBool, BoolRegisters, 1, start, data, count, &m_impl->vsBoolGen);
}
Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return SetRegisters(*m_impl, &m_impl->psFloat[0][0], PixelFloatRegisters, 4, start, data, count,
                        &m_impl->psFloatGen);
}
Result Device::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(*m_impl, &m_impl->psInt[0][0], IntRegisters, 4, start, data, count, &m_impl->psIntGen);
}
Result Device::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(*m_impl, m_impl->psBool, BoolRegisters, 1, start, data, count, &m_impl->psBoolGen);
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const
{
    return GetFloatRegisters(*m_impl, m_impl->vsFloat, VertexFloatRegisters, start, data, count);
}

Result Device::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const
{
    return GetFloatRegisters(*m_impl, m_impl->psFloat, PixelFloatRegisters, start, data, count);
}

const DeviceStats& Device::GetFrameStats() const { return m_impl->frameStats; }
const DeviceStats& Device::GetTotalStats() const { return m_impl->totalStats; }
// Reads the last entry of the device's record of refused calls.
InvalidCallReason Device::LastInvalidCall() const { return m_impl->invalidCalls.Last(); }

} // namespace fendrel::gfx
