// Resources: reference counting, the locks and descriptions of buffers,
// textures, surfaces and declarations, and the Device calls that create
// each kind.
//
// Contents
//   1. Lifetime (release, dropping GL names)
//   2. Vertex and index buffers
//   3. Textures and their level surfaces
//   4. Surfaces (depth-stencil, system memory)
//   5. Vertex declarations
//   6. Shaders
#include "platform/gfx/DeviceImpl.h"

#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fendrel::gfx {

// --------------------------------------------------------------- 1. Lifetime
Resource::~Resource() = default;

namespace {
// Deletes one GL object through a glDelete*s(n, names) entry point and
// forgets its name (a device already gone has dropped it).
template <class DeleteNames>
void DropGlName(DeviceImpl* device, uint32_t& name, DeleteNames GlFunctions::*deleteNames)
{
    // One template serves every glDelete*s(n, names) entry point through a member pointer. A zero
    // name is never passed to GL, and the name is cleared either way, so a second DropGpu on the
    // same object does nothing.
    if (device && name)
        (device->gl.*deleteNames)(1, &name);
    name = 0;
}

// Programs are deleted one at a time, so they cannot use DropGlName's (n, names) form. The
// null-device and zero-name rules are the same, and the name is cleared afterwards.
void DropGlProgram(DeviceImpl* device, uint32_t& program)
{
    if (device && program)
        device->gl.DeleteProgram(program);
    program = 0;
}

// Dynamic usage gets a streaming hint and anything else a static one. It is used both at creation
// and when a discard lock reallocates, so orphaned storage keeps the hint it was made with.
GLenum GlBufferUsage(uint32_t usage) { return (usage & Usage::Dynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW; }
} // namespace

// At zero the teardown runs in a fixed order: ForgetResource first, then DropGpu while m_device is
// still set, then Unregister, then deletion. A resource with no device is only deleted. The
// returned count is what is left, so 0 means the object no longer exists.
uint32_t Resource::Release()
{
    const uint32_t left = --m_refs;
    if (left == 0) {
        if (m_device) {
            m_device->ForgetResource(this);
            DropGpu();
            m_device->Unregister(this);
        }
        // Destructors run here, and ~Surface may release its owning texture in turn, so nothing of
        // this object may be read after this line.
        delete this;
    }
    return left;
}

// ---------------------------------------------------------------- 2. Buffers
void VertexBuffer::DropGpu() { DropGlName(m_device, m_buffer, &GlFunctions::DeleteBuffers); }
void IndexBuffer::DropGpu() { DropGlName(m_device, m_buffer, &GlFunctions::DeleteBuffers); }

namespace {
// Shared lock logic of vertex and index buffers: the CPU copy is the lock
// target; unlock sends the locked range (or orphans the storage on discard).
template <class B>
Result LockBuffer(B& b, uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    // Checks run in a fixed order: output pointer, failed resource, already locked, then range.
    // *data is nulled before the later checks, so every refusal after the first leaves the caller
    // with a null pointer.
    if (!data)
        return Refuse(b.m_device, Why::NoOutput);
    *data = nullptr;
    if (b.m_failed)
        return Refuse(b.m_device, Why::FailedResource);
    if (b.m_locked)
        return Refuse(b.m_device, Why::AlreadyLocked);
    // A size of 0 means from offset to the end. With m_size 1024 and offset 1000 the lock covers
    // 24 bytes. An offset past the end gives 0 here and is refused below.
    if (size == 0)
        size = offset <= b.m_size ? b.m_size - offset : 0;
    // The check is written as size > m_size - offset so a large offset plus size cannot wrap
    // round. Offset == m_size with size 0 passes and gives an empty lock that UnlockBuffer skips.
    if (offset > b.m_size || size > b.m_size - offset)
        return Refuse(b.m_device, Why::LockRangeOutsideBuffer);
    // The range and flags are kept for UnlockBuffer, which uploads exactly this span of the CPU
    // copy.
    b.m_lockOffset = offset, b.m_lockSize = size, b.m_lockFlags = flags, b.m_locked = true;
    *data = b.m_shadow.data() + offset;
    return Res::Ok;
}

template <class B>
Result UnlockBuffer(B& b, DeviceImpl* device)
{
    // An unlock without a lock is refused. Otherwise the lock is always cleared, even when nothing
    // is uploaded below.
    if (!b.m_locked)
        return Refuse(device, Why::NotLocked);
    b.m_locked = false;
    // No upload happens for a read-only lock, an empty range, a buffer without GL storage or a
    // missing device. Writes still stay in the CPU copy and go up with the next writing lock that
    // covers them.
    if (!device || !b.m_buffer || (b.m_lockFlags & Lock::ReadOnly) || b.m_lockSize == 0)
        return Res::Ok;
    if (b.m_lockFlags & Lock::Discard) {
        // New storage: draws still reading the old contents keep them. What
        // lies outside the locked range is undefined after a discard, so only
        // the range is sent (a font locks 1 KB of a 295 KB buffer per line).
        device->gl.NamedBufferData(b.m_buffer, b.m_size, nullptr, GlBufferUsage(b.m_usage));
    }
    // The upload reads the CPU copy at the same offset, so both sides agree on the range. For
    // example, offset 256 and size 1024 upload bytes 256 to 1279.
    device->gl.NamedBufferSubData(b.m_buffer, b.m_lockOffset, b.m_lockSize, b.m_shadow.data() + b.m_lockOffset);
    return Res::Ok;
}

// Vertex and index buffers alike: a zeroed CPU copy (the lock target) and GL
// storage of the same size.
template <class B>
B* NewBuffer(DeviceImpl& d, uint32_t length, uint32_t usage, uint32_t pool)
{
    // The buffer is registered with the device before any of its storage exists.
    auto* b = new B(&d);
    d.Register(b);
    b->m_size = length, b->m_usage = usage, b->m_pool = pool;
    // The CPU copy holds exactly m_size bytes, which LockBuffer's range check relies on when it
    // hands out pointers into it.
    b->m_shadow.assign(length, 0);
    d.gl.CreateBuffers(1, &b->m_buffer);
    // GL storage is sized but left undefined (null data). Nothing uploads the zeroed CPU copy
    // until a writing unlock.
    d.gl.NamedBufferData(b->m_buffer, length, nullptr, GlBufferUsage(usage));
    return b;
}
} // namespace

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return LockBuffer(*this, offset, size, data, flags);
}
Result VertexBuffer::Unlock() { return UnlockBuffer(*this, m_device); }
// The format field is always the generic vertex-data format, because a vertex buffer stores no
// format of its own. The FVF is the one given at creation.
Result VertexBuffer::GetDesc(VertexBufferDesc* d) const
{
    if (!d)
        return Refuse(m_device, Why::NoOutput);
    *d = {Fmt::VertexData, ResourceType::VertexBuffer, m_usage, m_pool, m_size, m_fvf};
    return Res::Ok;
}
Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return LockBuffer(*this, offset, size, data, flags);
}
Result IndexBuffer::Unlock() { return UnlockBuffer(*this, m_device); }
Result IndexBuffer::GetDesc(IndexBufferDesc* d) const
{
    if (!d)
        return Refuse(m_device, Why::NoOutput);
    *d = {m_format, ResourceType::IndexBuffer, m_usage, m_pool, m_size};
    return Res::Ok;
}

// Every refusal leaves *out null and creates nothing. A zero length is refused before allocation,
// and the FVF is stored only for GetDesc to report.
Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = nullptr;
    if (length == 0)
        return Refuse(m_impl, Why::ZeroSize);
    VertexBuffer* vb = NewBuffer<VertexBuffer>(*m_impl, length, usage, pool);
    vb->m_fvf = fvf;
    *out = vb;
    return Res::Ok;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = nullptr;
    if (length == 0)
        return Refuse(m_impl, Why::ZeroSize);
    // Only 16- and 32-bit index formats pass. Any other format is refused before anything is
    // allocated or registered.
    if (format != Fmt::Index16 && format != Fmt::Index32)
        return Refuse(m_impl, Why::UnknownIndexFormat);
    IndexBuffer* ib = NewBuffer<IndexBuffer>(*m_impl, length, usage, pool);
    ib->m_format = format;
    *out = ib;
    return Res::Ok;
}

// --------------------------------------------------------------- 3. Textures
void BaseTexture::DropGpu() { DropGlName(m_device, m_texture, &GlFunctions::DeleteTextures); }

// Each level halves width and height, clamped to 1: a 256 x 64 texture reports 2 x 1 at level 7.
// The two zeros are the multisample type and quality, which textures do not have.
Result BaseTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    if (!desc)
        return Refuse(m_device, Why::NoOutput);
    if (level >= m_levels)
        return Refuse(m_device, Why::LevelOutOfRange);
    *desc = {m_format, ResourceType::Surface, m_usage, m_pool, 0, 0, std::max(1u, m_width >> level),
             std::max(1u, m_height >> level)};
    return Res::Ok;
}

// Locks target the CPU copy in m_levelData. The GL texture sees the texels only when UnlockLevel
// uploads them.
Result BaseTexture::LockLevel(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags)
{
    if (!out)
        return Refuse(m_device, Why::NoOutput);
    if (face >= FaceCount())
        return Refuse(m_device, Why::FaceOutOfRange);
    if (level >= m_levels)
        return Refuse(m_device, Why::LevelOutOfRange);
    if (m_failed)
        return Refuse(m_device, Why::FailedResource);
    // Default-pool textures can be locked only when dynamic. Textures of any other pool pass this
    // check.
    if (m_pool == Pool::Default && !(m_usage & Usage::Dynamic))
        return Refuse(m_device, Why::TextureNotLockable);
    // Faces are stored one after another, each with m_levels entries. Face 2, level 1 of a 5-level
    // cube is index 2 * 5 + 1 = 11.
    const uint32_t index = face * m_levels + level;
    if (m_lockedLevels[index])
        return Refuse(m_device, Why::AlreadyLocked);
    const uint32_t w = std::max(1u, m_width >> level), h = std::max(1u, m_height >> level);
    const uint32_t pitch = FormatPitch(m_format, w);
    auto& data = m_levelData[index];
    // The CPU copy is allocated zeroed on the first lock and kept, so a later lock sees earlier
    // writes. Its size is pitch × rows × depth slices, for example a 256-byte pitch and 64 rows of
    // a 2D level give 16384 bytes.
    if (data.empty())
        data.assign(size_t(pitch) * FormatRows(m_format, h) * std::max(1u, m_depth >> level), 0);
    size_t offset = 0;
    if (rect) {
        if (!RectInside(*rect, w, h))
            return Refuse(m_device, Why::LockRectOutsideSurface);
        // For block-compressed formats the offset counts 4 x 4 blocks of 8 bytes (DXT1) or 16
        // bytes. A DXT1 rect at left 8, top 12 starts at 3 * pitch + 2 * 8 bytes. A coordinate
        // that is not a multiple of 4 rounds down to its block.
        const bool block = FormatIsBlockCompressed(m_format);
        const uint32_t unit = block ? (m_format == Fmt::DXT1 ? 8 : 16) : FormatBytesPerTexel(m_format);
        offset = size_t(block ? rect->top / 4 : rect->top) * pitch + size_t(block ? rect->left / 4 : rect->left) * unit;
    }
    // 1 marks a writing lock and 2 a read-only one. UnlockLevel uploads only after a 1.
    m_lockedLevels[index] = (flags & Lock::ReadOnly) ? 2 : 1;
    out->pitch = int32_t(pitch);
    // The pitch is that of the whole level even when a rect is given, so stepping rows from the
    // returned pointer walks the full level width.
    out->bits = data.data() + offset;
    return Res::Ok;
}

Result BaseTexture::UnlockLevel(uint32_t face, uint32_t level)
{
    if (face >= FaceCount())
        return Refuse(m_device, Why::FaceOutOfRange);
    if (level >= m_levels)
        return Refuse(m_device, Why::LevelOutOfRange);
    const uint32_t index = face * m_levels + level;
    if (!m_lockedLevels[index])
        return Refuse(m_device, Why::NotLocked);
    // The lock kind is read before it is cleared. A read-only lock ends without an upload, and a
    // texture with no device keeps its data only in the CPU copy.
    const bool write = m_lockedLevels[index] == 1;
    m_lockedLevels[index] = 0;
    // The whole level is uploaded, not only a locked rect.
    if (write && m_device)
        m_device->UploadTextureLevel(this, face, level, m_levelData[index].data());
    return Res::Ok;
}

namespace {
// Rows of 8-bit BGRA texels go to GL as RGBA, in bands swapped here: Mesa
// converts BGRA to its RGBA8 storage about four times slower than the swap
// (a 1024 x 1024 chain: 1.5 ms against 0.5), and RGBA it copies as it is.
// A band of this many bytes stays in the cache between swap and copy.
constexpr size_t kSwapBandBytes = 256 * 1024;

template <class UploadRows>
void UploadBgraAsRgba(const uint8_t* data, uint32_t width, uint32_t height, UploadRows uploadRows)
{
    // The band buffer is per thread and keeps its capacity across calls, so repeated uploads do
    // not reallocate.
    thread_local std::vector<uint8_t> band;
    const size_t rowBytes = size_t(width) * 4;
    // Rows per band are 256 KB divided by the row size, at least 1 and at most the height. A
    // 1024-wide level has 4096-byte rows and gets 64 rows per band; a 16 x 16 level fits in one
    // band of 16 rows.
    const uint32_t bandRows = uint32_t(std::clamp<size_t>(kSwapBandBytes / rowBytes, 1, height));
    band.resize(rowBytes * bandRows);
    for (uint32_t y = 0; y < height; y += bandRows) {
        // The last band may be short: a height of 100 with 64-row bands sends 64 rows, then 36.
        const uint32_t rows = std::min(bandRows, height - y);
        // Red and blue are swapped into the band for width × rows texels. The caller's data is
        // left as it is.
        fendrel::image::swapRedBlue(data + y * rowBytes, band.data(), size_t(width) * rows);
        uploadRows(y, rows, band.data());
    }
}
} // namespace

// When out is null, LockLevel is given a null pointer too, so the refusal comes from there and out
// is never written.
Result VolumeTexture::LockBox(uint32_t level, LockedBox* out, uint32_t flags)
{
    LockedRect rect{};
    Result r = LockLevel(0, level, out ? &rect : nullptr, nullptr, flags);
    if (Succeeded(r)) {
        out->rowPitch = rect.pitch;
        // A slice spans all rows of the level, so pitch 64 with 16 rows from FormatRows gives a
        // slicePitch of 1024.
        out->slicePitch = rect.pitch * int32_t(FormatRows(m_format, std::max(1u, m_height >> level)));
        out->bits = rect.bits;
    }
    return r;
}

// Nothing happens when the texture has no GL object or its format has no GL mapping, as for a
// texture whose creation was refused.
void DeviceImpl::UploadTextureLevel(BaseTexture* t, uint32_t face, uint32_t level, const void* data)
{
    GlFormat f;
    if (!t->m_texture || !GetGlFormat(t->m_format, &f))
        return;
    const uint32_t w = std::max(1u, t->m_width >> level), h = std::max(1u, t->m_height >> level);
    // A volume level goes up whole, with depth halved per level like width and height. The
    // BGRA-swap and compressed paths are not reached, since creation refuses compressed volume
    // formats.
    if (t->GetType() == ResourceType::VolumeTexture) {
        gl.TextureSubImage3D(t->m_texture, GLint(level), 0, 0, 0, GLsizei(w), GLsizei(h),
                             GLsizei(std::max(1u, t->m_depth >> level)), f.format, f.type, data);
        return;
    }
    const bool cube = t->GetType() == ResourceType::CubeTexture;
    // Only uncompressed 8-bit BGRA data takes the swapped path. A cube face is addressed as the z
    // offset of a 3D sub-image with depth 1.
    if (!f.compressed && f.format == GL_BGRA && f.type == GL_UNSIGNED_BYTE) {
        UploadBgraAsRgba(static_cast<const uint8_t*>(data), w, h, [&](uint32_t y, uint32_t rows, const void* rgba) {
            if (cube)
                gl.TextureSubImage3D(t->m_texture, GLint(level), 0, GLint(y), GLint(face), GLsizei(w), GLsizei(rows), 1,
                                     GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            else
                gl.TextureSubImage2D(t->m_texture, GLint(level), 0, GLint(y), GLsizei(w), GLsizei(rows), GL_RGBA,
                                     GL_UNSIGNED_BYTE, rgba);
        });
        return;
    }
    if (f.compressed) {
        // A compressed upload needs the exact byte size of the level, taken from pitch × rows.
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
    if (!out)
        return Refuse(texture.m_device, Why::NoOutput);
    if (face >= texture.FaceCount())
        return Refuse(texture.m_device, Why::FaceOutOfRange);
    if (level >= texture.m_levels)
        return Refuse(texture.m_device, Why::LevelOutOfRange);
    // The slot is a reference into m_surfaces, so assigning to it stores the new surface in the
    // texture's cache.
    Surface*& cached = texture.m_surfaces[face * texture.m_levels + level];
    if (cached) {
        // A cached surface gains a reference for this caller, and the texture's reference is not
        // taken again.
        cached->AddRef();
    } else {
        cached = new Surface(texture.m_device, Surface::Kind::TextureLevel);
        if (texture.m_device)
            texture.m_device->Register(cached);
        cached->m_owner = &texture;
        cached->m_face = face;
        cached->m_level = level;
        // The surface copies the level description once, at creation, and so does the failed flag.
        texture.GetLevelDesc(level, &cached->m_desc);
        cached->m_failed = texture.m_failed;
        // ~Surface drops this reference and clears this cache slot, so the next request for the
        // level makes a new surface.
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

namespace {
// Levels are counted until every dimension reaches 1, so the largest side decides. 256 x 64 gives
// 9 levels (256, 128, … 1).
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d = 1)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1 || d > 1) {
        w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2);
        ++levels;
    }
    return levels;
}

Result CreateTextureObject(DeviceImpl& d, BaseTexture* t, uint32_t width, uint32_t height, uint32_t levels,
                           uint32_t usage, uint32_t format, uint32_t pool)
{
    const uint32_t full = FullChain(width, height, t->m_depth);
    // 0 asks for the full chain, and more than the full chain is cut to it: 12 levels asked of a
    // 256 x 256 texture become 9.
    levels = levels == 0 ? full : std::min(levels, full);
    t->m_width = width, t->m_height = height, t->m_levels = levels, t->m_format = format;
    t->m_usage = usage, t->m_pool = pool;
    // The per-face tables are sized before any check, so a refused texture and later calls on it
    // index valid arrays.
    const uint32_t faces = t->GetType() == ResourceType::CubeTexture ? 6 : 1;
    t->m_levelData.resize(size_t(faces) * levels);
    t->m_lockedLevels.assign(size_t(faces) * levels, 0);
    t->m_surfaces.assign(size_t(faces) * levels, nullptr);
    GlFormat f;
    Why refused = Why::None;
    // The first matching reason wins, in this order: format mapping, compressed render target,
    // volume limits, zero size, then the device caps on width and height. Depth has no cap check.
    if (!GetGlFormat(format, &f))
        refused = Why::UnsupportedFormat;
    else if ((usage & Usage::RenderTarget) && f.compressed)
        refused = Why::CompressedRenderTarget;
    else if (t->GetType() == ResourceType::VolumeTexture && (f.compressed || (usage & Usage::RenderTarget)))
        refused = Why::UnsupportedFormat;
    else if (width == 0 || height == 0 || t->m_depth == 0)
        refused = Why::ZeroSize;
    else if (width > d.caps.maxTextureWidth || height > d.caps.maxTextureHeight)
        refused = Why::SizeTooLarge;
    // A refused texture is marked failed and gets no GL object, and NewTexture releases it.
    if (refused != Why::None) {
        t->m_failed = true;
        return Refuse(&d, refused);
    }
    if (t->GetType() == ResourceType::VolumeTexture) {
        d.gl.CreateTextures(GL_TEXTURE_3D, 1, &t->m_texture);
        d.gl.TextureStorage3D(t->m_texture, GLsizei(levels), f.internal, GLsizei(width), GLsizei(height),
                              GLsizei(t->m_depth));
    } else {
        d.gl.CreateTextures(faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &t->m_texture);
        d.gl.TextureStorage2D(t->m_texture, GLsizei(levels), f.internal, GLsizei(width), GLsizei(height));
    }
    d.gl.TextureParameteriv(t->m_texture, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    // Any GL error after storage and swizzle setup is reported as out of video memory, and the
    // texture is marked failed.
    if (d.gl.GetError() != GL_NO_ERROR) {
        t->m_failed = true;
        return Res::OutOfVideoMemory;
    }
    return Res::Ok;
}

// 2D and cube textures alike; on failure nothing is handed out.
template <class T>
Result NewTexture(DeviceImpl& d, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                  uint32_t pool, T** out, uint32_t depth = 1)
{
    if (!out)
        return Refuse(&d, Why::NoOutput);
    auto* t = new T(&d);
    t->m_depth = depth;
    d.Register(t);
    // A render-target texture always gets a single level, whatever count was asked for.
    if (usage & Usage::RenderTarget)
        levels = 1;
    Result r = CreateTextureObject(d, t, width, height, levels, usage, format, pool);
    if (Failed(r)) {
        // On failure the texture is released here instead of being returned marked failed.
        t->Release();
        *out = nullptr;
        return r;
    }
    *out = t;
    return r;
}
} // namespace

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, Texture** out)
{
    return NewTexture(*m_impl, width, height, levels, usage, format, pool, out);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 CubeTexture** out)
{
    // A cube's edge is used as both width and height.
    return NewTexture(*m_impl, edge, edge, levels, usage, format, pool, out);
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, VolumeTexture** out)
{
    // Depth is set on the object before CreateTextureObject, which reads it for the chain length
    // and the zero-size check.
    return NewTexture(*m_impl, width, height, levels, usage, format, pool, out, depth);
}

// --------------------------------------------------------------- 4. Surfaces
Surface::~Surface()
{
    // A level surface removes itself from its owner's cache, so LevelSurface never returns this
    // pointer again. It then drops the texture reference it took.
    if (m_owner) {
        for (auto& s : m_owner->m_surfaces)
            if (s == this)
                s = nullptr;
        m_owner->Release();
    }
}

void Surface::DropGpu() { DropGlName(m_device, m_renderbuffer, &GlFunctions::DeleteRenderbuffers); }

Result Surface::GetDesc(SurfaceDesc* desc) const
{
    if (!desc)
        return Refuse(m_device, Why::NoOutput);
    *desc = m_desc;
    return Res::Ok;
}

// Texture levels lock through their owner's CPU copy and lock state. System-memory surfaces lock
// their own memory, and other kinds are refused.
Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags)
{
    if (m_kind == Kind::TextureLevel && m_owner)
        return m_owner->LockLevel(m_face, m_level, out, rect, flags);
    if (m_kind != Kind::SystemMemory)
        return Refuse(m_device, Why::SurfaceNotLockable);
    if (!out)
        return Refuse(m_device, Why::NoOutput);
    if (m_locked)
        return Refuse(m_device, Why::AlreadyLocked);
    const uint32_t pitch = FormatPitch(m_desc.format, m_desc.width);
    size_t offset = 0;
    if (rect) {
        if (!RectInside(*rect, m_desc.width, m_desc.height))
            return Refuse(m_device, Why::LockRectOutsideSurface);
        // With a pitch of 400 and 4-byte texels, a rect at left 10, top 2 starts at 2 * 400 + 10 *
        // 4 = 840 bytes.
        offset = size_t(rect->top) * pitch + size_t(rect->left) * FormatBytesPerTexel(m_desc.format);
    }
    m_locked = true;
    out->pitch = int32_t(pitch);
    out->bits = m_memory.data() + offset;
    return Res::Ok;
}

Result Surface::UnlockRect()
{
    if (m_kind == Kind::TextureLevel && m_owner)
        return m_owner->UnlockLevel(m_face, m_level);
    if (!m_locked)
        return Refuse(m_device, Why::NotLocked);
    // Nothing is uploaded, because a system-memory surface has no GL object behind its memory.
    m_locked = false;
    return Res::Ok;
}

// Formats without an exact GL match get the nearest storage: D24X4S4 and D15S1 become 24-bit depth
// with 8-bit stencil, and D32 becomes float depth. The unnamed bool argument is not used.
Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, bool, Surface** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = nullptr;
    GLenum internal;
    switch (format) {
    case Fmt::D16: case Fmt::D16Lockable: internal = GL_DEPTH_COMPONENT16; break;
    case Fmt::D24X8: internal = GL_DEPTH_COMPONENT24; break;
    case Fmt::D24S8: case Fmt::D24X4S4: case Fmt::D15S1: internal = GL_DEPTH24_STENCIL8; break;
    case Fmt::D32: case Fmt::D32FLockable: internal = GL_DEPTH_COMPONENT32F; break;
    default: return Refuse(m_impl, Why::UnsupportedFormat);
    }
    if (width == 0 || height == 0)
        return Refuse(m_impl, Why::ZeroSize);
    DeviceImpl& d = *m_impl;
    auto* s = new Surface(&d, Surface::Kind::DepthStencil);
    d.Register(s);
    s->m_desc = {format, ResourceType::Surface, Usage::DepthStencil, Pool::Default, multiSample, quality, width, height};
    d.gl.CreateRenderbuffers(1, &s->m_renderbuffer);
    // A sample count below 2 asks for a single-sampled renderbuffer.
    d.gl.NamedRenderbufferStorageMultisample(s->m_renderbuffer, multiSample >= 2 ? GLsizei(multiSample) : 0, internal,
                                             GLsizei(width), GLsizei(height));
    *out = s;
    return Res::Ok;
}

// The surface exists only in CPU memory, with no GL object. Its 16384 side limit is fixed here and
// does not come from the device caps.
Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                          Surface** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    *out = nullptr;
    const uint32_t bpp = FormatBytesPerTexel(format);
    if (width == 0 || height == 0)
        return Refuse(m_impl, Why::ZeroSize);
    if (bpp == 0)
        return Refuse(m_impl, Why::UnsupportedFormat);
    if (width > 16384 || height > 16384)
        return Refuse(m_impl, Why::SizeTooLarge);
    auto* s = new Surface(m_impl, Surface::Kind::SystemMemory);
    m_impl->Register(s);
    s->m_desc = {format, ResourceType::Surface, 0, pool, 0, 0, width, height};
    // The memory is width × height × bytes per texel, zeroed: 640 x 480 at 4 bytes is 1228800
    // bytes.
    s->m_memory.assign(size_t(width) * height * bpp, 0);
    *out = s;
    return Res::Ok;
}

// ---------------------------------------------------- 5. Vertex declarations
void VertexDeclaration::DropGpu() { DropGlName(m_device, m_vao, &GlFunctions::DeleteVertexArrays); }

// With null elements only the count is written, so a caller can size its array first. The count
// includes the end marker, so 3 elements report 4.
Result VertexDeclaration::GetDeclaration(VertexElement* elements, uint32_t* count) const
{
    if (!count)
        return Refuse(m_device, Why::NoOutput);
    const uint32_t n = uint32_t(m_elements.size()) + 1;
    if (elements) {
        if (*count < n)
            return Refuse(m_device, Why::DeclarationArrayTooSmall);
        std::copy(m_elements.begin(), m_elements.end(), elements);
        elements[n - 1] = DeclEnd;
    }
    *count = n;
    return Res::Ok;
}

// The list ends at the first element whose stream is 0xFF. At most 63 elements come before it, and
// a list with no end in its first 64 entries is refused.
Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out)
{
    if (!elements)
        return Refuse(m_impl, Why::NoInput);
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    size_t n = 0;
    while (elements[n].stream != 0xFF && n < 64)
        ++n;
    if (n == 64)
        return Refuse(m_impl, Why::DeclarationWithoutEnd);
    // n counts the elements without the end marker.
    return m_impl->CreateDeclaration(elements, n, out);
}

// ---------------------------------------------------------------- 6. Shaders
void VertexShader::DropGpu() { DropGlProgram(m_device, m_program); }

// Each entry adds its location, usage and usage-index bytes in that order, so equal lists give
// equal keys and 0 stays reserved for the empty list.
void VertexShader::SetInputLocations(const std::vector<InputLocation>& inputs)
{
    m_inputs = inputs;
    // A key that tells lists apart (FNV-1a over the entries), never 0 for a
    // non-empty list.
    uint64_t key = 1469598103934665603ull;
    for (const InputLocation& in : inputs)
        for (uint8_t byte : {in.location, in.usage, in.usageIndex})
            key = (key ^ byte) * 1099511628211ull;
    m_inputsKey = inputs.empty() ? 0 : (key ? key : 1);
}
void PixelShader::DropGpu() { DropGlProgram(m_device, m_program); }

// Puts the register interface in front of the engine's source (after its
// #version line) and wraps main() so the half-pixel shift is always added.
std::string ComposeShader(const char* source, bool vertex)
{
    std::string body = source;
    std::string version = "#version 450 core\n";
    size_t start = body.find_first_not_of(" \t\r\n");
    int bodyLine = 1;
    // Leading whitespace before #version is skipped. A source that holds only the #version line
    // gives an empty body.
    if (start != std::string::npos && body.compare(start, 8, "#version") == 0) {
        size_t eol = body.find('\n', start);
        version = body.substr(start, eol == std::string::npos ? std::string::npos : eol - start + 1);
        // A #version on the last line without a newline gets one, so the prelude starts on a line
        // of its own.
        if (version.back() != '\n')
            version += '\n';
        body = eol == std::string::npos ? std::string() : body.substr(eol + 1);
        bodyLine = 2;
    }
    // The prelude is told whether the body mentions gl_PerVertex.
    std::string text = version + ShaderPrelude(vertex, body.find("gl_PerVertex") != std::string::npos);
    // The macro renames the engine's main to fendrel_user_main, so the epilogue added after #undef
    // can define the real main around it.
    if (vertex)
        text += "#define main fendrel_user_main\n";
    text += "#line " + std::to_string(bodyLine) + "\n" + body + "\n";
    if (vertex)
        text += "#undef main\n" + VertexShaderEpilogue();
    return text;
}

namespace {

// Returns the declared size of a uniform array, or 0 when the name is not an active uniform of the
// program.
int32_t ActiveArraySize(GlFunctions& gl, GLuint program, const char* name)
{
    GLuint index = gl.GetProgramResourceIndex(program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX)
        return 0;
    const GLenum prop = GL_ARRAY_SIZE;
    GLint size = 0;
    gl.GetProgramResourceiv(program, GL_UNIFORM, index, 1, &prop, 1, nullptr, &size);
    return size;
}

// The shader is registered before anything can fail. A shader with no source or a failed build is
// still a tracked resource, marked failed, with its reason in m_log.
template <class S>
Result CreateShader(DeviceImpl& d, const char* source, bool vertex, S* shader, uint32_t floatLimit)
{
    d.Register(shader);
    if (!source) {
        shader->m_failed = true;
        shader->m_log = "no source";
        return Refuse(&d, Why::NoInput);
    }
    shader->m_program = d.BuildProgram(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, ComposeShader(source, vertex),
                                       &shader->m_log);
    if (!shader->m_program) {
        shader->m_failed = true;
        return Res::Fail;
    }
    // The register counts are the active array sizes, clamped to the bank sizes. A bank the
    // program does not use gets 0.
    shader->m_floatCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "c[0]"), int32_t(floatLimit));
    shader->m_intCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "i[0]"), IntRegisters);
    shader->m_boolCount = std::min<int32_t>(ActiveArraySize(d.gl, shader->m_program, "b[0]"), BoolRegisters);
    return Res::Ok;
}
} // namespace

// *out is set before compiling, so the caller receives the shader object even when CreateShader
// reports failure, and owns it in that case as well.
Result Device::CreateVertexShader(const char* glslSource, VertexShader** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    auto* s = new VertexShader(m_impl);
    *out = s;
    return CreateShader(*m_impl, glslSource, true, s, VertexFloatRegisters);
}

Result Device::CreatePixelShader(const char* glslSource, PixelShader** out)
{
    if (!out)
        return Refuse(m_impl, Why::NoOutput);
    auto* s = new PixelShader(m_impl);
    *out = s;
    return CreateShader(*m_impl, glslSource, false, s, PixelFloatRegisters);
}

} // namespace fendrel::gfx
