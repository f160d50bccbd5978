/*
 * Loads, reloads and releases the engine's device textures. File-backed textures get their bytes
 * through the stream dispatcher inside a reload scope, decode them with the gfx library and copy
 * level 0's description into the ITexture fields. Reload swaps in a new device texture only once
 * it has loaded, so objects pointing at the texture keep working. Every release goes through the
 * Core's Forget before Release. Preload touches a texture with a draw that covers no pixel, and
 * IsCubeMapDds reads a DDS header's cube-map bit.
 */
#include "engine/core/Texture.h"

#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/TextureManager.h"
#include "io/BKLiveReload.h"
#include "io/BKStreamDispatcher.h"
#include "platform/image/Image.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Writes prefix, name and suffix to the error log as one line ended by CR LF.
void LogErrorLine(const char* prefix, const char* name, const char* suffix)
{
    CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
    CBKLog::Write(log, prefix);
    CBKLog::Write(log, name);
    CBKLog::Write(log, suffix);
    CBKLog::Write(log, "\r\n");
}

// Null does nothing; otherwise the Core forgets the texture before its reference is released, and
// the caller's pointer is nulled so a second call does nothing.
template <class T>
void ForgetAndRelease(T*& texture)
{
    if (!texture)
        return;
    Core::Instance().Forget(texture);
    texture->Release();
    texture = nullptr;
}

// Opens the file through the dispatcher and closes it when done. Empty
// (IsOpen false) when the file is missing: the dispatcher's exception has
// logged why.
class DispatchedFile {
public:
    // A throwing Open leaves m_bOpened false, so the destructor never closes a file this object
    // did not open.
    explicit DispatchedFile(const char* name)
    {
        auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
        try {
            dispatcher.Open(name);
        } catch (CBKException&) {
            return;
        }
        m_pData = dispatcher.GetDataAddress();
        // A negative or zero size becomes 0, which HasData treats as no data.
        m_size = dispatcher.GetDataSize() > 0 ? static_cast<std::size_t>(dispatcher.GetDataSize()) : 0;
        m_bOpened = true;
    }
    ~DispatchedFile()
    {
        if (!m_bOpened)
            return;
        // Close errors are swallowed: an exception leaving a destructor would end the program,
        // since destructors are noexcept by default.
        try {
            Brakko::DemoSys::CBKStreamDispatcher::Instance().Close();
        } catch (CBKException&) {
        }
    }
    DispatchedFile(const DispatchedFile&) = delete;
    DispatchedFile& operator=(const DispatchedFile&) = delete;

    // A missing archive entry opens as no data.
    bool HasData() const { return m_pData && m_size > 0; }
    const char* GetData() const { return m_pData; }
    std::size_t GetSize() const { return m_size; }

private:
    const char* m_pData = nullptr;
    std::size_t m_size = 0;
    bool m_bOpened = false;
};

// Loads a texture anew into the same object; the old device texture goes
// only once the new one exists.
template <class Owner, class DeviceTexture>
bool ReloadInPlace(Owner& texture, DeviceTexture*& device, bool& loaded, std::string& error)
{
    DeviceTexture* previous = device;
    const bool wasLoaded = loaded;
    // Load returns at once while loaded is true, and it writes device, so both are cleared first;
    // the old texture waits in previous.
    device = nullptr;
    loaded = false;
    if (texture.Load()) {
        // The new texture stays in device; only now is the old one forgotten and released.
        ForgetAndRelease(previous);
        return true;
    }
    // On failure the old texture and flag go back, so users keep drawing the previous pixels.
    device = previous;
    loaded = wasLoaded;
    error = std::string("'") + texture.GetName().c_str() + "' could not be loaded as a texture";
    return false;
}

}  // namespace

// --- ITexture ---------------------------------------------------------------

void ITexture::TakeDescription(const gfx::BaseTexture& texture)
{
    gfx::SurfaceDesc desc{};
    texture.GetLevelDesc(0, &desc);
    m_dwWidth = desc.width;
    m_dwHeight = desc.height;
    m_dwFormat = desc.format;
    m_dwPool = desc.pool;
    m_dwLevels = texture.GetLevelCount();
}

// --- Texture ----------------------------------------------------------------

Texture::Texture(const char* name) : ITexture(name) {}

Texture::Texture(const char* name, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t levels, std::uint32_t usage)
    : ITexture(name)
{
    m_dwFormat = format;
    m_dwWidth = width;
    m_dwHeight = height;
    m_dwLevels = levels;
    m_dwUsage = usage;
    // The requested levels stay when creation fails; m_bLoaded is set either way, so Load never
    // tries a file for this name.
    m_pTexture = Core::Instance().CreateTexture(width, height, levels, format);
    if (m_pTexture)
        m_dwLevels = m_pTexture->GetLevelCount();
    m_bLoaded = true;
}

Texture::~Texture() { Unload(); }

bool Texture::Load()
{
    // A texture already loaded, from a file or created blank, returns true without touching the
    // device.
    if (m_bLoaded)
        return true;
    // Without a device nothing is opened and the texture stays unloaded, so a later call can try
    // again.
    if (!Core::Instance().GetDevice())
        return false;
    Brakko::DemoSys::CBKReloadScope reloading(this, [this](std::string& error) { return Reload(error); });
    // The file is declared after the reload scope, so it is closed before the scope ends.
    DispatchedFile file(m_CName.c_str());
    // The && skips decoding when the file is missing or empty.
    return file.HasData() && LoadFromFileInMemory(file.GetData(), file.GetSize());
}

bool Texture::Reload(std::string& error) { return ReloadInPlace(*this, m_pTexture, m_bLoaded, error); }

bool Texture::LoadFromFileInMemory(const void* data, std::size_t size)
{
    // A second load never replaces a loaded texture; Reload clears m_bLoaded first to get past
    // this.
    if (m_bLoaded)
        return true;
    gfx::Device* device = Core::Instance().GetDevice();
    if (!device || !data || size == 0)
        return false;
    gfx::Texture* texture = nullptr;
    std::string error;
    // The decoder's error text is not read; a failed result or a null texture both leave the
    // object unloaded.
    if (gfx::Failed(gfx::CreateTextureFromFileInMemory(device, data, size, kFileMipLevels, &texture, &error)) ||
        !texture)
        return false;
    m_pTexture = texture;
    TakeDescription(*texture);
    m_bLoaded = true;
    return true;
}

void Texture::Unload()
{
    // Live reload forgets this object before the device texture goes, and m_bLoaded is cleared so
    // a later Load reads the file again.
    Brakko::DemoSys::CBKLiveReload::Instance().Forget(this);
    ForgetAndRelease(m_pTexture);
    m_bLoaded = false;
}

// --- CubeTexture ------------------------------------------------------------

CubeTexture::CubeTexture(const char* name) : ITexture(name) { m_bCube = true; }

CubeTexture::CubeTexture(const char* name, std::uint32_t edge, std::uint32_t levels) : ITexture(name)
{
    m_bCube = true;
    m_dwWidth = m_dwHeight = edge;
    m_pTexture = Core::Instance().CreateCubeTexture(edge, levels);
    // Unlike the blank Texture, a failed creation throws, so a custom cube holds a device texture
    // when construction returns.
    if (!m_pTexture)
        throw CBKException("[molvar][cubetexture]: Error while creating custom cube map.");
    m_dwLevels = m_pTexture->GetLevelCount();
    m_bLoaded = true;
}

CubeTexture::~CubeTexture() { Unload(); }

bool CubeTexture::Load()
{
    if (m_bLoaded)
        return true;
    if (!Core::Instance().GetDevice())
        return false;
    Brakko::DemoSys::CBKReloadScope reloading(this, [this](std::string& error) { return Reload(error); });
    DispatchedFile file(m_CName.c_str());
    // A missing file is logged here; decoding failures are logged inside LoadFromFileInMemory.
    if (!file.HasData()) {
        LogErrorLine("Failed to create cube texture from file ", m_CName.c_str(), ".");
        return false;
    }
    // The gfx result becomes the bool that Load must return.
    return gfx::Succeeded(LoadFromFileInMemory(file.GetData(), file.GetSize()));
}

gfx::Result CubeTexture::LoadFromFileInMemory(const void* data, std::size_t size)
{
    if (m_bLoaded)
        return gfx::Res::Ok;
    gfx::Device* device = Core::Instance().GetDevice();
    gfx::CubeTexture* texture = nullptr;
    std::string error;
    // Unlike Texture::LoadFromFileInMemory, null data or an empty size is left to the decoder, and
    // every failure is logged.
    if (!device || gfx::Failed(gfx::CreateCubeTextureFromFileInMemory(device, data, size, 0, &texture, &error)) ||
        !texture) {
        LogErrorLine("Failed to create cube texture from file ", m_CName.c_str(), ".");
        return gfx::Res::Fail;
    }
    gfx::SurfaceDesc desc{};
    // The texture is kept only when level 0 can be described; otherwise it is released here, since
    // nothing else holds it yet.
    if (gfx::Failed(texture->GetLevelDesc(0, &desc))) {
        LogErrorLine("Failed to retrieve descriptor of cube texture ", m_CName.c_str(), ".");
        texture->Release();
        return gfx::Res::Fail;
    }
    m_pTexture = texture;
    TakeDescription(*texture);
    m_bLoaded = true;
    return gfx::Res::Ok;
}

bool CubeTexture::Reload(std::string& error) { return ReloadInPlace(*this, m_pTexture, m_bLoaded, error); }

void CubeTexture::Unload()
{
    Brakko::DemoSys::CBKLiveReload::Instance().Forget(this);
    ForgetAndRelease(m_pTexture);
    m_bLoaded = false;
}

std::unique_ptr<CubeTexture> CubeTexture::MakeNormalizationCubeMap()
{
    gfx::Device* device = Core::Instance().GetDevice();
    gfx::CubeTexture* texture = nullptr;
    // Created on the device directly rather than through Core::CreateCubeTexture, in the managed
    // pool as A8R8G8B8.
    if (!device ||
        gfx::Failed(device->CreateCubeTexture(kNormalizationCubeMapEdge, 0, 0, gfx::Fmt::A8R8G8B8,
                                              gfx::Pool::Managed, &texture)) ||
        !texture)
        throw CBKException("[molvar][texture]: Cubemap creation failed (MakeNormalizationCubeMap(..)).");
    // Built by name only, then handed the device texture and marked loaded, so its Load never
    // looks for a file of that name.
    auto cube = std::make_unique<CubeTexture>(kNormalizationCubeMapName);
    cube->m_pTexture = texture;
    cube->TakeDescription(*texture);
    cube->m_bLoaded = true;
    // The lambda maps a texel direction to its colour and ignores its second argument.
    gfx::FillCubeTexture(texture, [](const gfx::Vector3& direction, const gfx::Vector3&) {
        const fendrel::image::Color4 c = fendrel::image::normalizationTexel({direction.x, direction.y, direction.z});
        return gfx::ColorValue{c.r, c.g, c.b, c.a};
    });
    return cube;
}

void RegisterNormalizationCubeMap()
{
    TextureManager& manager = TextureManager::Instance();
    // An existing entry of that name wins, and no cube map is built.
    if (manager.Contains(CubeTexture::kNormalizationCubeMapName))
        return;
    std::unique_ptr<CubeTexture> cube = CubeTexture::MakeNormalizationCubeMap();
    // Ownership passes to the manager only when Register accepts; otherwise the unique_ptr
    // destroys the cube, whose Unload releases the device texture.
    if (manager.Register(cube.get(), false))
        cube.release();
}

// --- RenderTexture ----------------------------------------------------------

RenderTexture::RenderTexture(const char* name) : ITexture(name)
{
    // Width and height stay 0 until SetTexture copies the slot texture's description.
    m_dwPool = gfx::Pool::Default;
    m_dwUsage = gfx::Usage::RenderTarget;
}

bool RenderTexture::Load()
{
    m_bLoaded = true;
    return true;
}

void RenderTexture::SetTexture(gfx::Texture* texture)
{
    // The pointer is not owned and Unload is empty, so the slot's texture is never released here;
    // null keeps the previous description but still counts as loaded.
    m_pTexture = texture;
    if (texture)
        TakeDescription(*texture);
    m_bLoaded = true;
}

// --- Preload and helpers ----------------------------------------------------

bool Preload(ITexture& texture)
{
    Core& core = Core::Instance();
    gfx::Device* device = core.GetDevice();
    // Load runs first; a texture that loads yet has no device texture, such as a RenderTexture
    // without a slot texture, fails too.
    if (!device || !texture.Load() || !texture.GetDeviceTexture())
        return false;
    // An open scene is used and left open; otherwise one is begun here and ended before returning.
    const bool openedScene = !core.IsInScene();
    if (openedScene && gfx::Failed(core.BKBeginRender(false)))
        return false;
    // No shaders, and a format of position, colour and one texture coordinate that matches SVertex
    // below.
    core.BKSetVertexShader(nullptr);
    core.BKSetPixelShader(nullptr);
    core.SetTexture(0, texture.GetDeviceTexture());
    core.SetFVF(gfx::FVF::XYZ | gfx::FVF::Diffuse | gfx::FVF::Tex1);
    // A draw from memory leaves stream 0 unset on the device. Unset in the
    // cache too, then asked for again: the next flush binds it anew.
    core.BKFlushStates();
    gfx::VertexBuffer* boundStream = nullptr;
    std::uint32_t boundOffset = 0, boundStride = 0;
    device->GetStreamSource(0, &boundStream, &boundOffset, &boundStride);
    // stream0 keeps the buffer the device reported until it is bound again.
    const gfx::Ref<gfx::VertexBuffer> stream0(boundStream);
    core.SetStreamSource(0, nullptr, 0);
    core.BKFlushStates();
    struct SVertex {
        float x, y, z;
        std::uint32_t color;
        float u, v;
    };
    // Three floats, one colour word and two floats: 12 + 4 + 8 = 24 bytes, the stride the draw
    // uses.
    static_assert(sizeof(SVertex) == 24);
    // All three at one point: the triangle references the texture and covers
    // no pixel.
    const SVertex triangle[3] = {{0, 0, 0.5f, 0xFFFFFFFFu, 0, 0}, {0, 0, 0.5f, 0xFFFFFFFFu, 0, 0},
                                 {0, 0, 0.5f, 0xFFFFFFFFu, 0, 0}};
    // One triangle-strip primitive uses three vertices.
    device->DrawPrimitiveUP(gfx::Prim::TriangleStrip, 1, triangle, sizeof(SVertex));
    // The earlier binding goes back through the cache with its stride, so the next flush binds it
    // again.
    core.SetStreamSource(0, stream0.get(), boundStride);
    if (openedScene)
        core.BKEndRender(nullptr, false);
    return true;
}

bool IsCubeMapDds(const void* data, std::size_t size)
{
    // "DDS " then the 124-byte header, whose second caps word (at file
    // offset 112) carries the cube-map bit.
    constexpr std::size_t kCaps2Offset = 112;
    constexpr std::uint32_t kCubeMap = 0x200;
    // The caps word ends at byte 116, so shorter data, or data not starting with the "DDS " magic,
    // is not a cube map.
    if (!data || size < kCaps2Offset + 4 || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data) + kCaps2Offset;
    // Read little-endian byte by byte, independent of host byte order and alignment: bytes 00 02
    // 00 00 give 0x200, the cube-map bit.
    const std::uint32_t caps2 = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return (caps2 & kCubeMap) != 0;
}

}  // namespace molvar
