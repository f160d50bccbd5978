// Device front: Set*/Get* record state, resources and their locks, System
// (adapters, modes, checks, creation), textures from images.
#include "platform/gfx/DeviceImpl.h"

#include "platform/image/Image.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace fendrel::gfx {

// ------------------------------------------------------------- Resources
Resource::~Resource() = default;

namespace {
// Deletes one GL object through a glDelete*s(n, names) entry point and
// forgets its name (a device already gone has dropped it).
template <class DeleteNames>
void DropGlName(DeviceImpl* device, uint32_t& name, DeleteNames GlFunctions::*deleteNames)
{
    // A null device or a zero name skips the GL call, but the name is always reset to zero, so a
    // second DropGpu on the same object makes no call at all.
    if (device && name)
        (device->gl.*deleteNames)(1, &name);
    name = 0;
}

// Programs are deleted singly through DeleteProgram rather than a glDelete*s(n, names) entry
// point, so they get their own helper with the same rule as DropGlName: no call without a device
// or a name, and the name is zeroed either way.
void DropGlProgram(DeviceImpl* device, uint32_t& program)
{
    if (device && program)
        device->gl.DeleteProgram(program);
    program = 0;
}

// Only the Dynamic bit is looked at: dynamic buffers get GL_STREAM_DRAW and every other usage
// GL_STATIC_DRAW, both at creation and when a discard re-allocates the storage.
GLenum GlBufferUsage(uint32_t usage) { return (usage & Usage::Dynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW; }
} // namespace

// The count is decremented before the test, so the call that takes it from 1 to 0 frees the
// object. The device first hears of it through ForgetResource, then DropGpu deletes the GL names
// through m_device, then the resource is unregistered. A resource with no device skips all three
// steps and is only deleted.
uint32_t Resource::Release()
{
    const uint32_t left = --m_refs;
    if (left == 0) {
        if (m_device) {
            m_device->ForgetResource(this);
            DropGpu();
            m_device->Unregister(this);
        }
        // Nothing of the object may be touched after this, which is why the local `left` is
        // returned rather than m_refs.
        delete this;
    }
    return left;
}

// Vertex and index buffers both keep their single GL name in m_buffer and delete it through
// DeleteBuffers.
void VertexBuffer::DropGpu() { DropGlName(m_device, m_buffer, &GlFunctions::DeleteBuffers); }
void IndexBuffer::DropGpu() { DropGlName(m_device, m_buffer, &GlFunctions::DeleteBuffers); }

namespace {
// Shared lock logic of vertex and index buffers: the CPU copy is the lock
// target; unlock sends the locked range (or orphans the storage on discard).
template <class B>
Result LockBuffer(B& b, uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    // A null destination is refused before *data is written; any other refusal below leaves *data
    // null.
    if (!data)
        return Res::InvalidCall;
    *data = nullptr;
    // A buffer whose creation failed, or one already locked, is refused; locks are not nested or
    // counted.
    if (b.m_failed || b.m_locked)
        return Res::InvalidCall;
    // Size 0 means up to the end: offset 100 on a 256-byte buffer locks 156 bytes. An offset past
    // the end yields size 0 here and is then refused by the check below; an offset equal to the
    // size locks zero bytes.
    if (size == 0)
        size = offset <= b.m_size ? b.m_size - offset : 0;
    // The size is compared with m_size - offset rather than offset + size with m_size, so a huge
    // size cannot wrap the sum back into range.
    if (offset > b.m_size || size > b.m_size - offset)
        return Res::InvalidCall;
    // The range and flags are kept for UnlockBuffer, which sends only this range and reads the
    // flags to decide between an in-place update and a discard.
    b.m_lockOffset = offset, b.m_lockSize = size, b.m_lockFlags = flags, b.m_locked = true;
    *data = b.m_shadow.data() + offset;
    return Res::Ok;
}

template <class B>
Result UnlockBuffer(B& b, DeviceImpl* device)
{
    // Unlocking an unlocked buffer is refused. The locked flag is cleared before the early returns
    // below, so the next Lock works even when nothing is sent.
    if (!b.m_locked)
        return Res::InvalidCall;
    b.m_locked = false;
    // Nothing reaches GL when there is no device or GL name, when the lock was read-only, or when
    // the locked range was empty.
    if (!device || !b.m_buffer || (b.m_lockFlags & Lock::ReadOnly) || b.m_lockSize == 0)
        return Res::Ok;
    if (b.m_lockFlags & Lock::Discard) {
        // New storage: draws still reading the old contents keep them. What
        // lies outside the locked range is undefined after a discard, so only
        // the range is sent (a font locks 1 KB of a 295 KB buffer per line).
        device->gl.NamedBufferData(b.m_buffer, b.m_size, nullptr, GlBufferUsage(b.m_usage));
    }
    // Without Discard the locked range overwrites the existing storage in place; with it, this
    // writes into the fresh storage allocated just above.
    device->gl.NamedBufferSubData(b.m_buffer, b.m_lockOffset, b.m_lockSize, b.m_shadow.data() + b.m_lockOffset);
    return Res::Ok;
}
} // namespace

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return LockBuffer(*this, offset, size, data, flags);
}
Result VertexBuffer::Unlock() { return UnlockBuffer(*this, m_device); }
// Vertex buffers report the fixed format Fmt::VertexData and the FVF recorded at creation.
Result VertexBuffer::GetDesc(VertexBufferDesc* d) const
{
    if (!d)
        return Res::InvalidCall;
    *d = {Fmt::VertexData, ResourceType::VertexBuffer, m_usage, m_pool, m_size, m_fvf};
    return Res::Ok;
}
Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return LockBuffer(*this, offset, size, data, flags);
}
Result IndexBuffer::Unlock() { return UnlockBuffer(*this, m_device); }
// The index format is whatever CreateIndexBuffer accepted, Index16 or Index32.
Result IndexBuffer::GetDesc(IndexBufferDesc* d) const
{
    if (!d)
        return Res::InvalidCall;
    *d = {m_format, ResourceType::IndexBuffer, m_usage, m_pool, m_size};
    return Res::Ok;
}

// 2D and cube textures alike hold one GL texture name, deleted here.
void BaseTexture::DropGpu() { DropGlName(m_device, m_texture, &GlFunctions::DeleteTextures); }

// Level sizes halve per level and never fall below 1: a 256x64 texture is 4x1 at level 6 and 2x1
// at level 7.
Result BaseTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    if (!desc || level >= m_levels)
        return Res::InvalidCall;
    *desc = {m_format, ResourceType::Surface, m_usage, m_pool, 0, 0, std::max(1u, m_width >> level),
             std::max(1u, m_height >> level)};
    return Res::Ok;
}

Result BaseTexture::LockLevel(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags)
{
    // The face is checked against FaceCount and the level against the chain; a texture whose
    // creation failed cannot be locked.
    if (!out || face >= FaceCount() || level >= m_levels || m_failed)
        return Res::InvalidCall;
    if (m_pool == Pool::Default && !(m_usage & Usage::Dynamic))
        return Res::InvalidCall; // render targets are read back with GetRenderTargetData
    // The per-level arrays are face-major with m_levels entries per face: face 2, level 1 of a
    // 3-level cube is entry 7.
    const uint32_t index = face * m_levels + level;
    // Only one lock per face and level at a time; other levels of the same texture may be locked
    // meanwhile.
    if (m_lockedLevels[index])
        return Res::InvalidCall;
    const uint32_t w = std::max(1u, m_width >> level), h = std::max(1u, m_height >> level);
    const uint32_t pitch = FormatPitch(m_format, w);
    auto& data = m_levelData[index];
    // The CPU copy is made zero-filled on the first lock and then kept, so a later lock sees what
    // earlier ones wrote. Its size is pitch times FormatRows, which for block formats counts rows
    // of blocks.
    if (data.empty())
        data.assign(size_t(pitch) * FormatRows(m_format, h), 0);
    size_t offset = 0;
    if (rect) {
        if (!RectInside(*rect, w, h))
            return Res::InvalidCall;
        // Block-compressed formats are addressed in 4x4 blocks of 8 bytes (DXT1) or 16 bytes: left
        // 8, top 12 in a DXT5 level gives block row 3 and block column 2, so offset 3*pitch + 32.
        const bool block = FormatIsBlockCompressed(m_format);
        const uint32_t unit = block ? (m_format == Fmt::DXT1 ? 8 : 16) : FormatBytesPerTexel(m_format);
        offset = size_t(block ? rect->top / 4 : rect->top) * pitch + size_t(block ? rect->left / 4 : rect->left) * unit;
    }
    // 1 marks a writing lock and 2 a read-only one; UnlockLevel uploads only for 1.
    m_lockedLevels[index] = (flags & Lock::ReadOnly) ? 2 : 1;
    out->pitch = int32_t(pitch);
    // bits points into the kept copy at the rect's corner, while pitch stays that of the whole
    // level, so rows of a sub-rect are stepped with the full pitch.
    out->bits = data.data() + offset;
    return Res::Ok;
}

Result BaseTexture::UnlockLevel(uint32_t face, uint32_t level)
{
    if (face >= FaceCount() || level >= m_levels)
        return Res::InvalidCall;
    const uint32_t index = face * m_levels + level;
    if (!m_lockedLevels[index])
        return Res::InvalidCall;
    // Read before the lock state is cleared on the next line.
    const bool write = m_lockedLevels[index] == 1;
    m_lockedLevels[index] = 0;
    // The whole level is uploaded, not just the locked rect, since the CPU copy always holds the
    // complete level.
    if (write && m_device)
        m_device->UploadTextureLevel(this, face, level, m_levelData[index].data());
    return Res::Ok;
}

void DeviceImpl::UploadTextureLevel(BaseTexture* t, uint32_t face, uint32_t level, const void* data)
{
    GlFormat f;
    // Textures without a GL name, as after a failed creation, or in a format GetGlFormat does not
    // know are skipped without an error.
    if (!t->m_texture || !GetGlFormat(t->m_format, &f))
        return;
    const uint32_t w = std::max(1u, t->m_width >> level), h = std::max(1u, t->m_height >> level);
    // Cube faces are written as one layer of a 3D sub-image with depth 1 at z = face, the way the
    // direct-state-access texture calls address cube-map faces.
    const bool cube = t->GetType() == ResourceType::CubeTexture;
    if (f.compressed) {
        // Compressed uploads need the exact byte count, computed the same way LockLevel sized the
        // CPU copy.
        const GLsizei bytes = GLsizei(FormatPitch(t->m_format, w) * FormatRows(t->m_format, h));
        if (cube)
            gl.CompressedTextureSubImage3D(t->m_texture, GLint(level), 0, 0, GLint(face), GLsizei(w), GLsizei(h), 1,
                                           f.internal, bytes, data);
        else
            gl.CompressedTextureSubImage2D(t->m_texture, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.internal, bytes,
                                           data);
    } else if (cube) {
        gl.TextureSubImage3D(t->m_texture, GLint(level), 0, 0, GLint(face), GLsizei(w), GLsizei(h), 1, f.format, f.type,
                             data);
    } else {
        gl.TextureSubImage2D(t->m_texture, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.format, f.type, data);
    }
}

namespace {
// The surface of one face and level, made on first request and cached by
// the texture (not owning); the caller gets its own reference.
Result LevelSurface(BaseTexture& texture, uint32_t face, uint32_t level, Surface** out)
{
    // The same checks as LockLevel's for face and level, but a failed texture still gets a
    // surface, which carries the failed flag.
    if (!out || face >= texture.FaceCount() || level >= texture.m_levels)
        return Res::InvalidCall;
    // A reference to the cache entry itself, so a newly made surface is stored in place.
    Surface*& cached = texture.m_surfaces[face * texture.m_levels + level];
    // A cached surface gains one reference for this caller; a new one is handed out as created.
    if (cached) {
        cached->AddRef();
    } else {
        // The cache holds no reference of its own: ~Surface clears the entry, so the next request
        // after the last release builds a fresh surface.
        cached = new Surface(texture.m_device, Surface::Kind::TextureLevel);
        if (texture.m_device)
            texture.m_device->Register(cached);
        cached->m_owner = &texture;
        cached->m_face = face;
        cached->m_level = level;
        // The surface's description is copied from the level once and not refreshed afterwards.
        texture.GetLevelDesc(level, &cached->m_desc);
        cached->m_failed = texture.m_failed;
        // Each live level surface holds one reference to its texture, dropped in ~Surface, so the
        // texture outlives every surface handed out for it.
        texture.AddRef(); // a level keeps its texture alive
    }
    *out = cached;
    return Res::Ok;
}
} // namespace

Result Texture::GetSurfaceLevel(uint32_t level, Surface** out) { return LevelSurface(*this, 0, level, out); }

Result CubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, Surface** out)
{
    return LevelSurface(*this, face, level, out);
}

// Every cache entry pointing at this surface is cleared before the texture reference taken in
// LevelSurface is dropped; that Release may free the texture, so the cache must be cleaned first.
Surface::~Surface()
{
    if (m_owner) {
        for (auto& s : m_owner->m_surfaces)
            if (s == this)
                s = nullptr;
        m_owner->Release();
    }
}

// The renderbuffer name is deleted; a surface that never got one has name 0 and DropGlName makes
// no call.
void Surface::DropGpu() { DropGlName(m_device, m_renderbuffer, &GlFunctions::DeleteRenderbuffers); }

Result Surface::GetDesc(SurfaceDesc* desc) const
{
    if (!desc)
        return Res::InvalidCall;
    *desc = m_desc;
    return Res::Ok;
}

// Texture levels forward to their owner, which manages the CPU copy and the upload. Of the other
// kinds only system-memory surfaces lock here; the rest are refused.
Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags)
{
    if (m_kind == Kind::TextureLevel && m_owner)
        return m_owner->LockLevel(m_face, m_level, out, rect, flags);
    if (m_kind != Kind::SystemMemory || !out || m_locked)
        return Res::InvalidCall;
    const uint32_t pitch = FormatPitch(m_desc.format, m_desc.width);
    size_t offset = 0;
    if (rect) {
        if (!RectInside(*rect, m_desc.width, m_desc.height))
            return Res::InvalidCall;
        // Unlike LockLevel there is no block addressing here: offsets are texel rows times pitch
        // plus texels times bytes per texel.
        offset = size_t(rect->top) * pitch + size_t(rect->left) * FormatBytesPerTexel(m_desc.format);
    }
    m_locked = true;
    out->pitch = int32_t(pitch);
    out->bits = m_memory.data() + offset;
    return Res::Ok;
}

// For system-memory surfaces nothing is uploaded, since the memory is the surface; texture levels
// upload through UnlockLevel.
Result Surface::UnlockRect()
{
    if (m_kind == Kind::TextureLevel && m_owner)
        return m_owner->UnlockLevel(m_face, m_level);
    if (!m_locked)
        return Res::InvalidCall;
    m_locked = false;
    return Res::Ok;
}

// A declaration's GL object is its vertex array, deleted here.
void VertexDeclaration::DropGpu() { DropGlName(m_device, m_vao, &GlFunctions::DeleteVertexArrays); }

// Two-call pattern: with elements null only the count is written; with a buffer smaller than the
// count, nothing is. The count includes the end marker, so a 3-element declaration reports 4 with
// DeclEnd last.
Result VertexDeclaration::GetDeclaration(VertexElement* elements, uint32_t* count) const
{
    if (!count)
        return Res::InvalidCall;
    const uint32_t n = uint32_t(m_elements.size()) + 1;
    if (elements) {
        if (*count < n)
            return Res::InvalidCall;
        std::copy(m_elements.begin(), m_elements.end(), elements);
        elements[n - 1] = DeclEnd;
    }
    *count = n;
    return Res::Ok;
}

// Both shader kinds own one GL program, deleted through DropGlProgram.
void VertexShader::DropGpu() { DropGlProgram(m_device, m_program); }
void PixelShader::DropGpu() { DropGlProgram(m_device, m_program); }

// ---------------------------------------------------------------- Device
namespace {
// The entry of a fixed table of recorded state, or null outside it.
template <class T, size_t N>
T* Slot(T (&table)[N], uint32_t index)
{
    // The bound is the table's own size, so an out-of-range index yields null, which RecordState
    // and CopyOut turn into InvalidCall instead of indexing past the table.
    return index < N ? &table[index] : nullptr;
}
template <class T, size_t Rows, size_t Columns>
T* Slot(T (&table)[Rows][Columns], uint32_t row, uint32_t column)
{
    // Both indices are checked, e.g. a stage beyond the stage table or a state type beyond a row.
    return row < Rows && column < Columns ? &table[row][column] : nullptr;
}

// Set* of a recorded state value: no entry is refused; `changed` marks what
// a new value makes dirty.
template <class Changed>
Result RecordState(uint32_t* slot, uint32_t value, Changed changed)
{
    // A null slot means the index was out of range.
    if (!slot)
        return Res::InvalidCall;
    // Writing an equal value marks nothing dirty, so repeating a Set costs no re-validation.
    if (*slot != value) {
        *slot = value;
        changed();
    }
    return Res::Ok;
}

// Get* of a recorded value: no entry or no destination is refused.
template <class T>
Result CopyOut(const T* source, T* out)
{
    // No recorded entry and no destination both give InvalidCall with nothing written.
    if (!source || !out)
        return Res::InvalidCall;
    *out = *source;
    return Res::Ok;
}

// Get* of a bound object: the caller receives its own reference.
template <class T>
Result HandOut(T* object, T** out)
{
    // A null object is handed out as null with Ok; only a real object gains a reference.
    if (!out)
        return Res::InvalidCall;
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
    // Texture0 through Texture7 map to textureMatrices[0] through [7].
    if (state >= TS::Texture0 && state <= TS::Texture7)
        return &d.textureMatrices[state - TS::Texture0];
    return nullptr;
}
} // namespace

Device::~Device() { delete m_impl; }

uint32_t Device::AddRef() { return ++m_refs; }
// Reaching 0 deletes the device, and ~Device then deletes m_impl.
uint32_t Device::Release()
{
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

Result Device::BeginScene()
{
    // Scenes do not nest: a second BeginScene before EndScene is refused, as is EndScene outside a
    // scene.
    if (m_impl->inScene)
        return Res::InvalidCall;
    m_impl->inScene = true;
    return Res::Ok;
}

Result Device::EndScene()
{
    if (!m_impl->inScene)
        return Res::InvalidCall;
    m_impl->inScene = false;
    return Res::Ok;
}

// The source and destination rects are ignored; only the override window is passed on.
Result Device::Present(const Rect*, const Rect*, SDL_Window* overrideWindow)
{
    return m_impl->PresentImpl(overrideWindow);
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
{
    return m_impl->ClearImpl(rectCount, rects, flags, color, z, stencil);
}

Result Device::SetViewport(const Viewport& vp)
{
    // Checked against the size of the current target: with a width of 640, x 600 and width 40
    // pass, width 41 fails because 41 > 640 - 600, and width 0 is always refused.
    uint32_t w, h;
    m_impl->TargetSize(&w, &h);
    // Written so that a huge x or y cannot wrap the sum back inside the target.
    if (vp.width == 0 || vp.height == 0 || vp.x > w || vp.width > w - vp.x || vp.y > h || vp.height > h - vp.y)
        return Res::InvalidCall;
    m_impl->viewport = vp;
    m_impl->dirty |= DeviceImpl::DirtyViewport;
    return Res::Ok;
}

Result Device::GetViewport(Viewport* vp) const { return CopyOut(&m_impl->viewport, vp); }
Result Device::GetDeviceCaps(Caps* out) const { return CopyOut(&m_impl->caps, out); }

// The swap chain index is ignored; the back buffer's size and format are reported with a fixed
// refresh rate of 60.
Result Device::GetDisplayMode(uint32_t, DisplayMode* out) const
{
    if (!out)
        return Res::InvalidCall;
    *out = {m_impl->params.backBufferWidth, m_impl->params.backBufferHeight, 60, m_impl->params.backBufferFormat};
    return Res::Ok;
}

// Without a window the cursor counts as hidden and SDL is not called; otherwise the result is
// whether SDL reports the cursor enabled after the change.
bool Device::ShowCursor(bool show)
{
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

// Which dirty bits a state change sets is decided by DirtyForRenderState; states outside the
// renderStates table are refused.
Result Device::SetRenderState(uint32_t state, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    return RecordState(Slot(d.renderStates, state), value, [&] { d.dirty |= DeviceImpl::DirtyForRenderState(state); });
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const
{
    return CopyOut(Slot(m_impl->renderStates, state), value);
}

// TexCoordIndex affects the generated vertex program; the colour and alpha operations and
// arguments (types up to AlphaArg2, plus the two Arg0 types) affect the generated pixel program.
// Any other stage type is stored without marking anything.
Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    return RecordState(Slot(d.stageStates, stage, type), value, [&] {
        if (type == TSS::TexCoordIndex)
            d.dirty |= DeviceImpl::DirtyFfVertex;
        else if (type <= TSS::AlphaArg2 || type == TSS::ColorArg0 || type == TSS::AlphaArg0)
            d.dirty |= DeviceImpl::DirtyFfPixel;
    });
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const
{
    return CopyOut(Slot(m_impl->stageStates, stage, type), value);
}

// Sampler n has its own dirty bit, 1 << n; the bit is set only when a value really changes.
Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    DeviceImpl& d = *m_impl;
    return RecordState(Slot(d.samplerStates, sampler, type), value, [&] { d.dirtySamplers |= 1u << sampler; });
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const
{
    return CopyOut(Slot(m_impl->samplerStates, sampler, type), value);
}

Result Device::SetTexture(uint32_t stage, BaseTexture* texture)
{
    if (stage >= MaxSamplers)
        return Res::InvalidCall;
    DeviceImpl& d = *m_impl;
    BaseTexture*& slot = d.textures[stage];
    // Binding the texture already in the slot is a no-op and marks nothing.
    if (slot == texture)
        return Res::Ok;
    // The kind is 0 for no texture, otherwise the resource type. Switching between 2D and cube, or
    // to or from none, changes the generated pixel program; swapping two 2D textures only sets the
    // stage's texture bit.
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
        return Res::InvalidCall;
    return HandOut(m_impl->textures[stage], texture);
}

Result Device::SetTransform(uint32_t state, const Matrix& m)
{
    Matrix* target = TransformSlot(*m_impl, state);
    // Indices between World and World + 256, other than those TransformSlot knows, are the vertex
    // blending matrices: accepted and dropped. Everything else is refused.
    if (!target)
        return state > TS::World && state < TS::World + 256 ? Res::Ok // vertex blending matrices: not used
                                                            : Res::InvalidCall;
    *target = m;
    // All transforms share one uniform dirty bit.
    m_impl->dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetTransform(uint32_t state, Matrix* m) const
{
    // Asking for a blending matrix is refused here even though setting one returns Ok, since none
    // is kept.
    const Matrix* source = TransformSlot(*m_impl, state);
    if (!m || !source)
        return Res::InvalidCall;
    *m = *source;
    return Res::Ok;
}

Result Device::SetLight(uint32_t index, const Light& light)
{
    // Only the Point through Directional light types are accepted.
    if (index >= MaxLights || light.type < LightType::Point || light.type > LightType::Directional)
        return Res::InvalidCall;
    DeviceImpl& d = *m_impl;
    // A change of type changes the shape of the generated vertex program; any change at all
    // refreshes its uniforms.
    if (d.lights[index].type != light.type)
        d.dirty |= DeviceImpl::DirtyFfVertex;
    d.lights[index] = light;
    d.dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetLight(uint32_t index, Light* light) const { return CopyOut(Slot(m_impl->lights, index), light); }

Result Device::LightEnable(uint32_t index, bool enable)
{
    if (index >= MaxLights)
        return Res::InvalidCall;
    DeviceImpl& d = *m_impl;
    // A type of 0 marks a light slot never set.
    if (enable && d.lights[index].type == 0) {
        // Enabling a light never set gives Direct3D's default white directional light.
        Light def{};
        def.type = LightType::Directional;
        def.diffuse = {1, 1, 1, 0};
        def.direction = {0, 0, 1};
        d.lights[index] = def;
    }
    // Enabling or disabling changes which lights the generated vertex program contains, so both
    // the program and its uniforms are marked; enabling an already enabled light marks nothing.
    if (d.lightEnabled[index] != enable) {
        d.lightEnabled[index] = enable;
        d.dirty |= DeviceImpl::DirtyFfVertex | DeviceImpl::DirtyFfVertexUniforms;
    }
    return Res::Ok;
}

Result Device::GetLightEnable(uint32_t index, bool* enable) const
{
    return CopyOut(Slot(m_impl->lightEnabled, index), enable);
}

Result Device::SetMaterial(const Material& material)
{
    // Any material write marks the uniforms dirty, equal or not.
    m_impl->material = material;
    m_impl->dirty |= DeviceImpl::DirtyFfVertexUniforms;
    return Res::Ok;
}

Result Device::GetMaterial(Material* material) const { return CopyOut(&m_impl->material, material); }

namespace {
// Vertex and index buffers alike: a zeroed CPU copy (the lock target) and GL
// storage of the same size.
template <class B>
B* NewBuffer(DeviceImpl& d, uint32_t length, uint32_t usage, uint32_t pool)
{
    // The buffer is registered with the device before its GL storage is made, so Release can
    // unregister it in all cases.
    auto* b = new B(&d);
    d.Register(b);
    b->m_size = length, b->m_usage = usage, b->m_pool = pool;
    // The full-size zeroed CPU copy is the memory LockBuffer hands out.
    b->m_shadow.assign(length, 0);
    d.gl.CreateBuffers(1, &b->m_buffer);
    // The GL storage starts without data; only ranges sent by UnlockBuffer fill it, while the CPU
    // copy starts zeroed.
    d.gl.NamedBufferData(b->m_buffer, length, nullptr, GlBufferUsage(usage));
    return b;
}
} // namespace

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer** out)
{
    // out is cleared right after its own check, so any later refusal leaves a null pointer behind.
    if (!out)
        return Res::InvalidCall;
    *out = nullptr;
    if (length == 0)
        return Res::InvalidCall;
    VertexBuffer* vb = NewBuffer<VertexBuffer>(*m_impl, length, usage, pool);
    vb->m_fvf = fvf;
    *out = vb;
    return Res::Ok;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer** out)
{
    if (!out)
        return Res::InvalidCall;
    *out = nullptr;
    // Zero length and any index format other than Index16 or Index32 are refused.
    if (length == 0 || (format != Fmt::Index16 && format != Fmt::Index32))
        return Res::InvalidCall;
    IndexBuffer* ib = NewBuffer<IndexBuffer>(*m_impl, length, usage, pool);
    ib->m_format = format;
    *out = ib;
    return Res::Ok;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out)
{
    if (!elements || !out)
        return Res::InvalidCall;
    size_t n = 0;
    // Elements are counted up to the one with stream 0xFF, which is not passed on; a list reaching
    // 64 entries without it is refused.
    while (elements[n].stream != 0xFF && n < 64)
        ++n;
    if (n == 64)
        return Res::InvalidCall;
    return m_impl->CreateDeclaration(elements, n, out);
}

Result Device::SetVertexDeclaration(VertexDeclaration* decl)
{
    DeviceImpl& d = *m_impl;
    if (d.declaration != decl) {
        d.declaration = decl;
        d.dirty |= DeviceImpl::DirtyInput;
    }
    // The FVF is taken from the declaration (0 when none is bound) even when the declaration
    // itself is unchanged.
    d.fvf = decl ? decl->m_fvf : 0;
    return Res::Ok;
}

Result Device::GetVertexDeclaration(VertexDeclaration** decl) const { return HandOut(m_impl->declaration, decl); }

Result Device::SetFVF(uint32_t fvf)
{
    DeviceImpl& d = *m_impl;
    // FVF 0 is accepted and ignored, keeping the current declaration and FVF.
    if (fvf == 0)
        return Res::Ok;
    d.fvf = fvf;
    // The declaration for the FVF comes from DeclarationForFvf and replaces the bound one, marking
    // the input dirty only if it differs.
    VertexDeclaration* decl = d.DeclarationForFvf(fvf);
    if (d.declaration != decl) {
        d.declaration = decl;
        d.dirty |= DeviceImpl::DirtyInput;
    }
    return Res::Ok;
}

Result Device::GetFVF(uint32_t* fvf) const { return CopyOut(&m_impl->fvf, fvf); }

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride)
{
    // Only the index is checked; the buffer, offset and stride are stored as given.
    if (stream >= MaxStreams)
        return Res::InvalidCall;
    m_impl->streams[stream] = {vb, offset, stride};
    return Res::Ok;
}

Result Device::GetStreamSource(uint32_t stream, VertexBuffer** vb, uint32_t* offset, uint32_t* stride) const
{
    if (stream >= MaxStreams || !vb || !offset || !stride)
        return Res::InvalidCall;
    const auto& s = m_impl->streams[stream];
    *offset = s.offset, *stride = s.stride;
    // The offset and stride are written before the buffer is handed out with its own reference.
    return HandOut(s.buffer, vb);
}

Result Device::SetIndices(IndexBuffer* ib)
{
    m_impl->indices = ib;
    return Res::Ok;
}

Result Device::GetIndices(IndexBuffer** ib) const { return HandOut(m_impl->indices, ib); }

namespace {
// Counts levels until both sides reach 1, each side halving but staying at least 1, so the longer
// side decides: 256x64 gives 9 levels.
uint32_t FullChain(uint32_t w, uint32_t h)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}
} // namespace

static Result CreateTextureObject(DeviceImpl& d, BaseTexture* t, uint32_t width, uint32_t height, uint32_t levels,
                                  uint32_t usage, uint32_t format, uint32_t pool)
{
    const uint32_t full = FullChain(width, height);
    // 0 asks for the full chain, and more levels than the chain holds are cut to it: 12 on 256x256
    // gives 9.
    levels = levels == 0 ? full : std::min(levels, full);
    t->m_width = width, t->m_height = height, t->m_levels = levels, t->m_format = format;
    t->m_usage = usage, t->m_pool = pool;
    // The per-level arrays are sized before the checks below, so a texture that fails still has
    // arrays of the right length for the code that indexes them.
    const uint32_t faces = t->GetType() == ResourceType::CubeTexture ? 6 : 1;
    t->m_levelData.resize(size_t(faces) * levels);
    t->m_lockedLevels.assign(size_t(faces) * levels, 0);
    t->m_surfaces.assign(size_t(faces) * levels, nullptr);
    GlFormat f;
    // Refused: formats GetGlFormat lacks, compressed render targets, zero sizes and sizes above
    // the caps. The texture is marked failed and no GL name is made.
    if (!GetGlFormat(format, &f) || ((usage & Usage::RenderTarget) && f.compressed) || width == 0 || height == 0 ||
        width > d.caps.maxTextureWidth || height > d.caps.maxTextureHeight) {
        t->m_failed = true;
        return Res::InvalidCall;
    }
    // A cube is one GL cube-map texture; TextureStorage2D then allocates all six faces and every
    // level at once.
    d.gl.CreateTextures(faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &t->m_texture);
    d.gl.TextureStorage2D(t->m_texture, GLsizei(levels), f.internal, GLsizei(width), GLsizei(height));
    // The swizzle that GetGlFormat gives for the format is set once on the texture.
    d.gl.TextureParameteriv(t->m_texture, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    // Errors of the calls above, and any still pending in GL, are reported as out of video memory
    // with the texture marked failed.
    if (d.gl.GetError() != GL_NO_ERROR) {
        t->m_failed = true;
        return Res::OutOfVideoMemory;
    }
    return Res::Ok;
}

// 2D and cube textures alike; on failure nothing is handed out.
template <class T>
static Result NewTexture(DeviceImpl& d, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         uint32_t format, uint32_t pool, T** out)
{
    if (!out)
        return Res::InvalidCall;
    auto* t = new T(&d);
    d.Register(t);
    // Render targets always get a single level, whatever was asked for.
    if (usage & Usage::RenderTarget)
        levels = 1;
    Result r = CreateTextureObject(d, t, width, height, levels, usage, format, pool);
    if (Failed(r)) {
        // The texture is already registered, so it is freed through Release, which also
        // unregisters it; out is then set to null.
        t->Release();
        *out = nullptr;
        return r;
    }
    *out = t;
    return r;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, Texture** out)
{
    return NewTexture(*m_impl, width, height, levels, usage, format, pool, out);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 CubeTexture** out)
{
    // A cube takes its one edge for both width and height.
    return NewTexture(*m_impl, edge, edge, levels, usage, format, pool, out);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, bool, Surface** out)
{
    if (!out)
        return Res::InvalidCall;
    *out = nullptr;
    GLenum internal;
    // Formats map to GL depth formats: both D16 kinds to 16-bit, D24X8 to 24-bit, every stencil
    // format to 24/8, and both D32 kinds to 32-bit float. Any other format is refused.
    switch (format) {
    case Fmt::D16: case Fmt::D16Lockable: internal = GL_DEPTH_COMPONENT16; break;
    case Fmt::D24X8: internal = GL_DEPTH_COMPONENT24; break;
    case Fmt::D24S8: case Fmt::D24X4S4: case Fmt::D15S1: internal = GL_DEPTH24_STENCIL8; break;
    case Fmt::D32: case Fmt::D32FLockable: internal = GL_DEPTH_COMPONENT32F; break;
    default: return Res::InvalidCall;
    }
    if (width == 0 || height == 0)
        return Res::InvalidCall;
    DeviceImpl& d = *m_impl;
    auto* s = new Surface(&d, Surface::Kind::DepthStencil);
    d.Register(s);
    s->m_desc = {format, ResourceType::Surface, Usage::DepthStencil, Pool::Default, multiSample, quality, width, height};
    d.gl.CreateRenderbuffers(1, &s->m_renderbuffer);
    // A sample count below 2 gives a single-sampled renderbuffer.
    d.gl.NamedRenderbufferStorageMultisample(s->m_renderbuffer, multiSample >= 2 ? GLsizei(multiSample) : 0, internal,
                                             GLsizei(width), GLsizei(height));
    *out = s;
    return Res::Ok;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                          Surface** out)
{
    if (!out)
        return Res::InvalidCall;
    *out = nullptr;
    // A system-memory surface is just a zeroed CPU block of width times height times bytes per
    // texel, with no GL object; formats with no per-texel size are refused.
    const uint32_t bpp = FormatBytesPerTexel(format);
    if (width == 0 || height == 0 || bpp == 0 || width > 16384 || height > 16384)
        return Res::InvalidCall;
    auto* s = new Surface(m_impl, Surface::Kind::SystemMemory);
    m_impl->Register(s);
    s->m_desc = {format, ResourceType::Surface, 0, pool, 0, 0, width, height};
    s->m_memory.assign(size_t(width) * height * bpp, 0);
    *out = s;
    return Res::Ok;
}

Result Device::GetBackBuffer(uint32_t, uint32_t index, uint32_t, Surface** out)
{
    if (!out || index != 0)
        return Res::InvalidCall;
    *out = m_impl->backBuffer;
    (*out)->AddRef();
    return Res::Ok;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface)
{
    DeviceImpl& d = *m_impl;
    if (index != 0 || (!surface))
        return Res::InvalidCall;
    // Depth-stencil and system-memory surfaces cannot be drawn into; a texture level only if its
    // texture was made with RenderTarget usage.
    if (surface->m_kind == Surface::Kind::DepthStencil || surface->m_kind == Surface::Kind::SystemMemory)
        return Res::InvalidCall;
    if (surface->m_kind == Surface::Kind::TextureLevel &&
        (!surface->m_owner || !(surface->m_owner->m_usage & Usage::RenderTarget)))
        return Res::InvalidCall;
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
    if (!out || index != 0 || !m_impl->renderTarget)
        return Res::InvalidCall;
    *out = m_impl->renderTarget;
    (*out)->AddRef();
    return Res::Ok;
}

Result Device::SetDepthStencilSurface(Surface* surface)
{
    DeviceImpl& d = *m_impl;
    if (surface && surface->m_kind != Surface::Kind::DepthStencil)
        return Res::InvalidCall;
    // A null surface unbinds the depth buffer; as with the render target the new one is referenced
    // before the old is released.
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
        return Res::InvalidCall;
    *out = m_impl->depthStencil;
    // No bound depth buffer gives NotAvailable with out set to null.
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

namespace {
// Puts the register interface in front of the engine's source (after its
// #version line) and wraps main() so the half-pixel shift is always added.
std::string ComposeShader(const char* source, bool vertex)
{
    std::string body = source;
    std::string version = "#version 450 core\n";
    // Leading whitespace is skipped; if the source then starts with #version, that line is moved
    // to the front of the result, otherwise "#version 450 core" is used.
    size_t start = body.find_first_not_of(" \t\r\n");
    int bodyLine = 1;
    if (start != std::string::npos && body.compare(start, 8, "#version") == 0) {
        size_t eol = body.find('\n', start);
        version = body.substr(start, eol == std::string::npos ? std::string::npos : eol - start + 1);
        // A #version line at the very end of the source has no newline of its own, so one is added
        // before the prelude follows.
        if (version.back() != '\n')
            version += '\n';
        body = eol == std::string::npos ? std::string() : body.substr(eol + 1);
        bodyLine = 2;
    }
    // The prelude depends on the stage and on whether the body declares gl_PerVertex itself.
    std::string text = version + ShaderPrelude(vertex, body.find("gl_PerVertex") != std::string::npos);
    // For vertex shaders the user's main is renamed by macro to fendrel_user_main; after #undef
    // the epilogue supplies the real main.
    if (vertex)
        text += "#define main fendrel_user_main\n";
    text += "#line " + std::to_string(bodyLine) + "\n" + body + "\n";
    if (vertex)
        text += "#undef main\n" + VertexShaderEpilogue();
    return text;
}

int32_t ActiveArraySize(GlFunctions& gl, GLuint program, const char* name)
{
    // A uniform that is not active, for instance unused and removed by the linker, yields 0.
    GLuint index = gl.GetProgramResourceIndex(program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX)
        return 0;
    const GLenum prop = GL_ARRAY_SIZE;
    GLint size = 0;
    // Asking for "c[0]" gives the size GL reports for the active array c.
    gl.GetProgramResourceiv(program, GL_UNIFORM, index, 1, &prop, 1, nullptr, &size);
    return size;
}
} // namespace

template <class S>
static Result CreateShader(DeviceImpl& d, const char* source, bool vertex, S* shader, uint32_t floatLimit)
{
    // Registered before anything can fail, so even a shader without a program is a device resource
    // that Release unregisters.
    d.Register(shader);
    if (!source) {
        shader->m_failed = true;
        shader->m_log = "no source";
        return Res::InvalidCall;
    }
    shader->m_program = d.BuildProgram(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, ComposeShader(source, vertex),
                                       &shader->m_log);
    if (!shader->m_program) {
        shader->m_failed = true;
        return Res::Fail;
    }
    // Each register count is the active array size, capped at the bank's register count.
    shader->m_floatCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "c[0]"), int32_t(floatLimit));
    shader->m_intCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "i[0]"), IntRegisters);
    shader->m_boolCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "b[0]"), BoolRegisters);
    return Res::Ok;
}

Result Device::CreateVertexShader(const char* glslSource, VertexShader** out)
{
    if (!out)
        return Res::InvalidCall;
    auto* s = new VertexShader(m_impl);
    *out = s;
    return CreateShader(*m_impl, glslSource, true, s, VertexFloatRegisters);
}

Result Device::CreatePixelShader(const char* glslSource, PixelShader** out)
{
    if (!out)
        return Res::InvalidCall;
    auto* s = new PixelShader(m_impl);
    *out = s;
    return CreateShader(*m_impl, glslSource, false, s, PixelFloatRegisters);
}

namespace {
template <class S>
Result BindShader(DeviceImpl& d, S*& slot, S* shader)
{
    // Only a real change of program marks the programs dirty.
    if (slot != shader) {
        slot = shader;
        d.dirty |= DeviceImpl::DirtyPrograms;
    }
    return Res::Ok;
}
} // namespace

Result Device::SetVertexShader(VertexShader* shader) { return BindShader(*m_impl, m_impl->vertexShader, shader); }
Result Device::GetVertexShader(VertexShader** shader) const { return HandOut(m_impl->vertexShader, shader); }
Result Device::SetPixelShader(PixelShader* shader) { return BindShader(*m_impl, m_impl->pixelShader, shader); }
Result Device::GetPixelShader(PixelShader** shader) const { return HandOut(m_impl->pixelShader, shader); }

namespace {
// A register bank holds bankSize registers of `width` values each.
bool RegistersFit(uint32_t bankSize, uint32_t start, uint32_t count)
{
    // Written without the sum start + count, so it cannot overflow; start equal to the bank size
    // with count 0 passes.
    return start <= bankSize && count <= bankSize - start;
}

template <class T>
Result SetRegisters(T* bank, uint32_t bankSize, uint32_t width, uint32_t start, const T* data, uint32_t count,
                    uint64_t* gen)
{
    if (!data || !RegistersFit(bankSize, start, count))
        return Res::InvalidCall;
    // Registers are `width` values wide, so register 3 of a float bank begins at value 12. The
    // generation counter moves only when bytes really differ, so equal writes look unchanged to
    // anything comparing generations.
    if (std::memcmp(bank + size_t(start) * width, data, sizeof(T) * width * count) != 0) {
        std::memcpy(bank + size_t(start) * width, data, sizeof(T) * width * count);
        ++*gen;
    }
    return Res::Ok;
}

Result GetFloatRegisters(const float (*bank)[4], uint32_t bankSize, uint32_t start, float* data, uint32_t count)
{
    if (!data || !RegistersFit(bankSize, start, count))
        return Res::InvalidCall;
    // Float banks are always 4 wide, so register start is row `start` of the bank.
    std::memcpy(data, bank + start, sizeof(float) * 4 * count);
    return Res::Ok;
}
} // namespace

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return SetRegisters(&m_impl->vsFloat[0][0], VertexFloatRegisters, 4, start, data, count, &m_impl->vsFloatGen);
}
Result Device::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(&m_impl->vsInt[0][0], IntRegisters, 4, start, data, count, &m_impl->vsIntGen);
}
Result Device::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    // Bool registers are one value wide, int and float registers four.
    return SetRegisters(m_impl->vsBool, BoolRegisters, 1, start, data, count, &m_impl->vsBoolGen);
}
Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    return SetRegisters(&m_impl->psFloat[0][0], PixelFloatRegisters, 4, start, data, count, &m_impl->psFloatGen);
}
Result Device::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(&m_impl->psInt[0][0], IntRegisters, 4, start, data, count, &m_impl->psIntGen);
}
Result Device::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    return SetRegisters(m_impl->psBool, BoolRegisters, 1, start, data, count, &m_impl->psBoolGen);
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const
{
    return GetFloatRegisters(m_impl->vsFloat, VertexFloatRegisters, start, data, count);
}

Result Device::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const
{
    return GetFloatRegisters(m_impl->psFloat, PixelFloatRegisters, start, data, count);
}

const DeviceStats& Device::GetFrameStats() const { return m_impl->frameStats; }
const DeviceStats& Device::GetTotalStats() const { return m_impl->totalStats; }

// ---------------------------------------------------------------- System
std::unique_ptr<System> System::Create(Backend backend, uint32_t headlessWidth, uint32_t headlessHeight)
{
    std::unique_ptr<System> s(new System());
    // Auto picks the window backend whenever a window system is available, otherwise headless.
    if (backend == Backend::Auto)
        backend = WindowSystemAvailable() ? Backend::Window : Backend::Headless;
    s->m_backend = backend;
    // If the video subsystem starts, the desktop mode and every mode of display 0 are read, all
    // reported as X8R8G8B8, and the subsystem is shut down again.
    if (backend == Backend::Window && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            s->m_desktop = {uint32_t(desktop.w), uint32_t(desktop.h), uint32_t(desktop.refresh_rate), Fmt::X8R8G8B8};
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(0, i, &m) == 0)
                s->m_modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Fmt::X8R8G8B8});
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Without any mode (headless, or SDL failed), the headless size at 60 Hz becomes both the
    // desktop and the only mode.
    if (s->m_modes.empty()) {
        s->m_desktop = {headlessWidth, headlessHeight, 60, Fmt::X8R8G8B8};
        s->m_modes.push_back(s->m_desktop);
    }
    // A failed desktop query leaves width 0; the desktop then becomes the first mode SDL listed,
    // taken before the sort.
    if (s->m_desktop.width == 0)
        s->m_desktop = s->m_modes.front();
    // Sorted by width, then height, then refresh rate, ascending.
    std::sort(s->m_modes.begin(), s->m_modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return a.refreshRate < b.refreshRate;
    });
    // Equal modes sit next to each other after the sort, as std::unique requires; they are
    // compared byte for byte.
    s->m_modes.erase(std::unique(s->m_modes.begin(), s->m_modes.end(),
                                 [](const DisplayMode& a, const DisplayMode& b) {
                                     return std::memcmp(&a, &b, sizeof(a)) == 0;
                                 }),
                     s->m_modes.end());
    return s;
}

System::~System() = default;

Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) const
{
    if (adapter != 0 || !out)
        return Res::InvalidCall;
    // Only adapter 0 exists. The struct is zeroed, then fixed strings are written, which snprintf
    // truncates to each field.
    std::memset(out, 0, sizeof(*out));
    std::snprintf(out->driver, sizeof(out->driver), "%s",
                  m_backend == Backend::Window ? "OpenGL 4.5 (SDL2)" : "OpenGL 4.5 (EGL surfaceless)");
    std::snprintf(out->description, sizeof(out->description), "%s", "OpenGL 4.5 core device");
    std::snprintf(out->deviceName, sizeof(out->deviceName), "%s", "\\\\.\\DISPLAY1");
    return Res::Ok;
}

uint32_t System::GetAdapterModeCount(uint32_t adapter, uint32_t format) const
{
    // Modes are listed only for X8R8G8B8 on adapter 0; any other format or adapter has none.
    return adapter == 0 && format == Fmt::X8R8G8B8 ? uint32_t(m_modes.size()) : 0;
}

Result System::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const
{
    // The mode index runs over the sorted list without duplicates.
    if (!out || mode >= GetAdapterModeCount(adapter, format))
        return Res::InvalidCall;
    *out = m_modes[mode];
    return Res::Ok;
}

Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) const
{
    if (adapter != 0 || !out)
        return Res::InvalidCall;
    *out = m_desktop;
    return Res::Ok;
}

Result System::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) const
{
    if (adapter != 0 || !out)
        return Res::InvalidCall;
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // Only the Hal type has caps; they are fixed values, with every field not set here left zero.
    std::memset(out, 0, sizeof(*out));
    out->deviceType = DeviceType::Hal;
    out->devCaps = DevCaps::HwTransformAndLight | DevCaps::PureDevice;
    out->presentationIntervals = PresentInterval::Immediate | PresentInterval::One;
    out->maxTextureWidth = out->maxTextureHeight = 8192;
    out->maxSimultaneousTextures = out->maxTextureBlendStages = MaxTextureStages;
    out->maxActiveLights = MaxLights;
    out->maxStreams = MaxStreams;
    out->maxVertexIndex = out->maxPrimitiveCount = 0xFFFFFF;
    out->maxPointSize = 64;
    out->vertexShaderVersion = VertexShaderVersion(3, 0);
    out->pixelShaderVersion = PixelShaderVersion(3, 0);
    out->maxVertexShaderConst = VertexFloatRegisters;
    return Res::Ok;
}

Result System::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                               uint32_t backBufferFormat, bool) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal || adapterFormat != Fmt::X8R8G8B8)
        return Res::NotAvailable;
    // Only X8R8G8B8 adapter formats with an X8R8G8B8 or A8R8G8B8 back buffer pass.
    return backBufferFormat == Fmt::X8R8G8B8 || backBufferFormat == Fmt::A8R8G8B8 ? Res::Ok : Res::NotAvailable;
}

Result System::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage, uint32_t,
                                 uint32_t format) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // Four depth formats pass here, fewer than CreateDepthStencilSurface accepts.
    if (usage & Usage::DepthStencil)
        return format == Fmt::D16 || format == Fmt::D24S8 || format == Fmt::D24X8 || format == Fmt::D32
                   ? Res::Ok
                   : Res::NotAvailable;
    GlFormat f;
    if (!GetGlFormat(format, &f))
        return Res::NotAvailable;
    // Render targets must be one of the two 32-bit RGB formats; other usages need only a format
    // GetGlFormat knows.
    if ((usage & Usage::RenderTarget) && format != Fmt::A8R8G8B8 && format != Fmt::X8R8G8B8)
        return Res::NotAvailable;
    return Res::Ok;
}

Result System::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t renderTargetFormat,
                                      uint32_t depthStencilFormat) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    if (renderTargetFormat != Fmt::X8R8G8B8 && renderTargetFormat != Fmt::A8R8G8B8)
        return Res::NotAvailable;
    // The depth format is checked through CheckDeviceFormat with depth-stencil usage, so the same
    // four formats pass.
    return CheckDeviceFormat(adapter, deviceType, Fmt::X8R8G8B8, Usage::DepthStencil, ResourceType::Surface,
                             depthStencilFormat);
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool,
                                          uint32_t type, uint32_t* qualityLevels) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    const bool formatOk = surfaceFormat == Fmt::X8R8G8B8 || surfaceFormat == Fmt::A8R8G8B8 ||
                          surfaceFormat == Fmt::D24S8 || surfaceFormat == Fmt::D16;
    // Accepted types: none, nonmaskable, or a power of two from 2 up to m_maxSamples; with
    // m_maxSamples 8, type 4 passes and 6 never does.
    const bool typeOk = type == MultiSample::None || type == MultiSample::NonMaskable ||
                        (type >= 2 && type <= m_maxSamples && (type & (type - 1)) == 0);
    if (!formatOk || !typeOk)
        return Res::NotAvailable;
    // Every accepted type reports one quality level.
    if (qualityLevels)
        *qualityLevels = 1;
    return Res::Ok;
}

Result System::CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t, PresentParameters* params, Device** out)
{
    if (!out || !params || adapter != 0)
        return Res::InvalidCall;
    *out = nullptr;
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // A zero width or height fills both from the window's size (at least 1 each) or, without a
    // window, the desktop mode; the chosen values are written back into params.
    if (params->backBufferWidth == 0 || params->backBufferHeight == 0) {
        if (params->deviceWindow) {
            int w = 0, h = 0;
            SDL_GetWindowSize(params->deviceWindow, &w, &h);
            params->backBufferWidth = uint32_t(std::max(w, 1));
            params->backBufferHeight = uint32_t(std::max(h, 1));
        } else {
            params->backBufferWidth = m_desktop.width;
            params->backBufferHeight = m_desktop.height;
        }
    }
    if (params->backBufferFormat == Fmt::Unknown)
        params->backBufferFormat = Fmt::X8R8G8B8;
    std::string error;
    // The backend chosen in Create decides between a window and a headless presenter.
    std::unique_ptr<Presenter> presenter =
        m_backend == Backend::Window
            ? CreateWindowPresenter(params->deviceWindow, int(params->backBufferWidth), int(params->backBufferHeight), &error)
            : CreateHeadlessPresenter(&error);
    if (!presenter) {
        SDL_Log("graphics device: %s", error.c_str());
        return Res::NotAvailable;
    }
    // The device is created without an impl and gets it next, since DeviceImpl is built from the
    // device pointer and the presenter.
    auto* device = new Device(nullptr);
    device->m_impl = new DeviceImpl(device, std::move(presenter));
    if (!device->m_impl->Init(*params, &error)) {
        SDL_Log("graphics device: %s", error.c_str());
        // On a failed Init the device is released and nothing is handed out; the error goes to the
        // SDL log.
        device->Release();
        return Res::NotAvailable;
    }
    *out = device;
    return Res::Ok;
}

// ------------------------------------------------------------- Helpers
namespace {
template <class T>
Result UploadImage(T* texture, const fendrel::image::Image& image)
{
    // Every face and level is locked, filled row by row and unlocked, so UnlockLevel uploads each
    // level in turn.
    const uint32_t faces = texture->GetType() == ResourceType::CubeTexture ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            const auto& surface = image.surface(face, level);
            LockedRect locked{};
            Result r;
            // Cube and 2D textures take different LockRect and UnlockRect signatures, chosen at
            // compile time.
            if constexpr (std::is_same_v<T, CubeTexture>)
                r = texture->LockRect(face, level, &locked, nullptr, 0);
            else
                r = texture->LockRect(level, &locked, nullptr, 0);
            // A failed lock stops the upload, with the levels already done left uploaded.
            if (Failed(r))
                return r;
            // FormatRows counts rows of blocks for compressed formats. Each row copies the smaller
            // of the two pitches, so a wider source pitch never overruns the level.
            const uint32_t rows = FormatRows(uint32_t(image.format), surface.height);
            const uint32_t rowBytes = std::min<uint32_t>(surface.pitch, uint32_t(locked.pitch));
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch),
                            surface.bytes.data() + size_t(y) * surface.pitch, rowBytes);
            if constexpr (std::is_same_v<T, CubeTexture>)
                texture->UnlockRect(face, level);
            else
                texture->UnlockRect(level);
        }
    return Res::Ok;
}
} // namespace

namespace {
// Creates the texture with `create` (a managed one, so that it can be
// locked) and fills it from the image; nothing is handed out on failure.
template <class T, class Create>
Result CreateAndUpload(const fendrel::image::Image& image, T** out, Create create)
{
    T* t = nullptr;
    // A failed creation is passed on unchanged and out is left as it was.
    Result r = create(&t);
    if (Failed(r))
        return r;
    r = UploadImage(t, image);
    // A failed upload releases the new texture, so nothing is handed out.
    if (Failed(r)) {
        t->Release();
        return r;
    }
    *out = t;
    return Res::Ok;
}

// File bytes decoded by `load`, then made into a texture by `fromImage`.
template <class T>
Result CreateFromFileBytes(Device* device, const void* data, size_t size, uint32_t mipLevels, T** out,
                           std::string* errorOut,
                           fendrel::image::ImageResult (*load)(std::span<const uint8_t>, uint32_t),
                           Result (*fromImage)(Device*, const fendrel::image::Image&, T**))
{
    // out is cleared first whenever it is given, whichever way the call ends.
    if (out)
        *out = nullptr;
    if (!data || !out)
        return Res::InvalidCall;
    auto result = load({static_cast<const uint8_t*>(data), size}, mipLevels);
    if (!result) {
        if (errorOut)
            *errorOut = result.error;
        // A decode failure gives InvalidArg, with the loader's message going to errorOut when one
        // is given.
        return Res::InvalidArg;
    }
    return fromImage(device, *result.image, out);
}
} // namespace

Result CreateTextureFromImage(Device* device, const fendrel::image::Image& image, Texture** out)
{
    if (!device || !out)
        return Res::InvalidCall;
    *out = nullptr;
    // Zero sizes, levels or faces, and a surface list shorter than faces times levels, are refused
    // before any texture is made.
    if (image.width == 0 || image.height == 0 || image.mipLevels == 0 || image.faces == 0 ||
        image.surfaces.size() < size_t(image.faces) * image.mipLevels)
        return Res::InvalidArg;
    // Usage 0 in the managed pool, so LockLevel accepts every level during the upload; LockLevel
    // refuses default-pool textures that are not dynamic.
    return CreateAndUpload(image, out, [&](Texture** t) {
        return device->CreateTexture(image.width, image.height, image.mipLevels, 0, uint32_t(image.format),
                                     Pool::Managed, t);
    });
}

Result CreateCubeTextureFromImage(Device* device, const fendrel::image::Image& image, CubeTexture** out)
{
    if (!device || !out)
        return Res::InvalidCall;
    *out = nullptr;
    // A cube must be square and have six faces' worth of surfaces for every level.
    if (!image.isCube() || image.width == 0 || image.width != image.height || image.mipLevels == 0 ||
        image.surfaces.size() < size_t(6) * image.mipLevels)
        return Res::InvalidArg;
    return CreateAndUpload(image, out, [&](CubeTexture** t) {
        return device->CreateCubeTexture(image.width, image.mipLevels, 0, uint32_t(image.format), Pool::Managed, t);
    });
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                     Texture** out, std::string* errorOut)
{
    return CreateFromFileBytes(device, data, size, mipLevels, out, errorOut, fendrel::image::loadTexture,
                               CreateTextureFromImage);
}

Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                         CubeTexture** out, std::string* errorOut)
{
    return CreateFromFileBytes(device, data, size, mipLevels, out, errorOut, fendrel::image::loadCubeTexture,
                               CreateCubeTextureFromImage);
}

Result FillCubeTexture(CubeTexture* cube,
                       const std::function<ColorValue(const Vector3& direction, const Vector3& texelSize)>& fn)
{
    // Only A8R8G8B8 cubes are filled; a null cube or an empty function is refused.
    if (!cube || !fn || cube->GetFormat() != Fmt::A8R8G8B8)
        return Res::InvalidCall;
    SurfaceDesc desc{};
    cube->GetLevelDesc(0, &desc);
    // makeFilledCube builds a cube image with level 0's edge and the texture's level count from
    // fn's colours; the vectors and colours are only converted between the two libraries' types.
    auto filled = fendrel::image::makeFilledCube(
        desc.width, cube->GetLevelCount(), [&](const fendrel::image::Vec3& d, const fendrel::image::Vec3& t) {
            ColorValue c = fn({d.x, d.y, d.z}, {t.x, t.y, t.z});
            return fendrel::image::Color4{c.r, c.g, c.b, c.a};
        });
    // A failed build reports Fail; a successful one is uploaded through the same lock path as
    // textures loaded from images.
    if (!filled)
        return Res::Fail;
    return UploadImage(cube, *filled.image);
}

} // namespace fendrel::gfx
