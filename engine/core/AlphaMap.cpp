/*
 * Builds one A8R8G8B8 texture from an alpha image and an optional diffuse image. CreateAlphaMap
 * first returns any texture already registered under the derived name, then loads the sources as
 * needed, with LoadedHere unloading those it loaded. It reaches level 0 of each device texture
 * through LockedLevel, which keeps the surface locked until scope exit. TexelReader turns each
 * source texel into 0xAARRGGBB, decoding DXT blocks one at a time, and the loop writes every
 * result texel before the texture is registered with the manager. Exceptions unlock the surfaces
 * through the LockedLevel destructors.
 */
#include "engine/core/AlphaMap.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Prefix of the info lines; the error lines and exception texts spell it out themselves.
constexpr const char* kTag = "[molvar][texture]: ";

template <class... Parts>
void LogInfo(const Parts&... parts)
{
    // Streams each part to the info log after the tag, in order, through the Write overload for
    // its type, then ends the line with CR LF.
    CBKLog::OutputStream& log = CBKLog::Instance().InfoLog();
    CBKLog::Write(log, kTag);
    (CBKLog::Write(log, parts), ...);
    CBKLog::Write(log, "\r\n");
}

// The 2D device texture of a texture, or null.
gfx::Texture* DeviceTexture2D(ITexture* texture)
{
    // Only a plain 2D texture qualifies; any other resource type, or a texture without a device
    // texture, gives null, which makes GetLevel fail.
    gfx::BaseTexture* base = texture ? texture->GetDeviceTexture() : nullptr;
    return base && base->GetType() == gfx::ResourceType::Texture ? static_cast<gfx::Texture*>(base) : nullptr;
}

// Level 0 of a texture, locked for as long as the object lives.
class LockedLevel {
public:
    LockedLevel() = default;
    ~LockedLevel()
    {
        // Unlocks only after a successful Lock; the destructor body runs before the Ref member
        // releases the surface.
        if (m_bLocked)
            m_pSurface->UnlockRect();
    }
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;

    bool GetLevel(gfx::Texture* texture)
    {
        gfx::Surface* surface = nullptr;
        // Any failure here, including a null texture, leaves the object unlocked and without a
        // surface.
        if (!texture || gfx::Failed(texture->GetSurfaceLevel(0, &surface)) || !surface)
            return false;
        m_pSurface.reset(surface);
        m_pSurface->GetDesc(&m_CDesc);
        return true;
    }
    bool Lock(std::uint32_t flags)
    {
        // A null bits pointer counts as failure as well.
        m_bLocked = gfx::Succeeded(m_pSurface->LockRect(&m_CLocked, nullptr, flags)) && m_CLocked.bits;
        return m_bLocked;
    }

    const gfx::SurfaceDesc& Desc() const { return m_CDesc; }
    std::uint8_t* Row(std::uint32_t y) const
    {
        // The offset is y times the pitch, computed in size_t so large levels do not overflow 32
        // bits.
        return static_cast<std::uint8_t*>(m_CLocked.bits) + std::size_t(y) * std::size_t(m_CLocked.pitch);
    }

private:
    gfx::Ref<gfx::Surface> m_pSurface;
    gfx::SurfaceDesc m_CDesc{};
    gfx::LockedRect m_CLocked{};
    bool m_bLocked = false;
};

// Reads texels of a locked level as 0xAARRGGBB, whatever the format's layout.
class TexelReader {
public:
    // Throws for a format the merge cannot read.
    TexelReader(const LockedLevel& level, const char* role) : m_rLevel(level), m_dwFormat(level.Desc().format)
    {
        // Checked once up front so Argb and Sample never meet an unknown format; the caller builds
        // the reader before locking, so this throws while nothing is locked.
        switch (m_dwFormat) {
        case gfx::Fmt::A8R8G8B8: case gfx::Fmt::X8R8G8B8: case gfx::Fmt::A8B8G8R8: case gfx::Fmt::X8B8G8R8:
        case gfx::Fmt::A8: case gfx::Fmt::L8: case gfx::Fmt::DXT1: case gfx::Fmt::DXT3: case gfx::Fmt::DXT5:
            return;
        default:
            throw CBKException(CBKString::FromFormat("[molvar][texture]: Unsupported format %d of %s texture (CreateAlphaMap)...",
                                                     static_cast<int>(m_dwFormat), role));
        }
    }

    bool IsOneByte() const { return m_dwFormat == gfx::Fmt::A8 || m_dwFormat == gfx::Fmt::L8; }

    std::uint32_t Argb(std::uint32_t x, std::uint32_t y)
    {
        const std::uint8_t* row = m_rLevel.Row(y);
        switch (m_dwFormat) {
        case gfx::Fmt::A8R8G8B8:
        case gfx::Fmt::X8R8G8B8:
            // Word reads little-endian, so bytes B, G, R, A in memory give 0xAARRGGBB directly.
            return Word(row + 4 * x);
        case gfx::Fmt::A8B8G8R8:
        case gfx::Fmt::X8B8G8R8: {
            const std::uint32_t abgr = Word(row + 4 * x);
            // Swaps red and blue: 0xFF0000FF (opaque red in this layout) gives 0xFF000000 |
            // 0xFF0000 | 0x00 = 0xFFFF0000.
            return (abgr & 0xFF00FF00u) | (abgr & 0xFFu) << 16 | (abgr >> 16 & 0xFFu);
        }
        case gfx::Fmt::A8:
            // An A8 texel has alpha only; its colour is black.
            return std::uint32_t(row[x]) << 24;
        case gfx::Fmt::L8:
            // Grey replicated to all three channels and made opaque: 0x80 gives 0xFF808080.
            return 0xFF000000u | std::uint32_t(row[x]) * 0x010101u;
        default:
            // Only the three DXT formats reach here, by the constructor's check.
            return BlockTexel(x, y);
        }
    }

    // The byte of a one-byte format, else the average of red, green and blue.
    std::uint32_t Sample(std::uint32_t x, std::uint32_t y)
    {
        if (IsOneByte())
            return m_rLevel.Row(y)[x];
        const std::uint32_t argb = Argb(x, y);
        // E.g. red 48, green 160, blue 96: 304 / 3 = 101, truncated; alpha plays no part.
        return ((argb >> 16 & 0xFFu) + (argb >> 8 & 0xFFu) + (argb & 0xFFu)) / 3;
    }

private:
    static std::uint32_t Word(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }

    std::uint32_t BlockTexel(std::uint32_t x, std::uint32_t y)
    {
        // DXT stores 4x4 texel blocks; the last decoded block is cached, so the four texels of one
        // block row are decoded once, and the next texel row decodes the block again.
        const std::uint32_t bx = x / 4, by = y / 4;
        if (!m_bBlockValid || bx != m_dwBlockX || by != m_dwBlockY) {
            // DXT1 blocks take 8 bytes, DXT3 and DXT5 16.
            const std::uint32_t blockBytes = m_dwFormat == gfx::Fmt::DXT1 ? 8 : 16;
            fendrel::image::decodeDxtBlock(static_cast<fendrel::image::Format>(m_dwFormat),
                                           m_rLevel.Row(by) + std::size_t(bx) * blockBytes, m_aBlock);
            m_dwBlockX = bx;
            m_dwBlockY = by;
            m_bBlockValid = true;
        }
        // Decoded texels are indexed row by row within the block.
        return m_aBlock[(y % 4) * 4 + x % 4];
    }

    const LockedLevel& m_rLevel;
    std::uint32_t m_dwFormat;
    std::uint32_t m_aBlock[16]{};
    std::uint32_t m_dwBlockX = 0, m_dwBlockY = 0;
    bool m_bBlockValid = false;
};

// Unloads on scope exit what the merge loaded itself.
class LoadedHere {
public:
    // Unloads only what Add recorded; textures loaded before the merge stay loaded.
    ~LoadedHere()
    {
        for (ITexture* texture : m_aTextures)
            if (texture)
                texture->Unload();
    }
    // Called at most twice: once for the alpha and once for a distinct diffuse, matching the two
    // slots.
    void Add(ITexture* texture) { m_aTextures[m_iCount++] = texture; }

private:
    ITexture* m_aTextures[2]{};
    int m_iCount = 0;
};

constexpr std::uint32_t ColorByte(float channel)
{
    const float scaled = channel * 255.0f;
    // Clamps to 0..255 and truncates: 0.5 gives 127.5, so 127; 1.2 gives 255; negative gives 0.
    return scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

}  // namespace

ITexture* CreateAlphaMap(ITexture* diffuse, ITexture* alpha, const gfx::ColorValue& color)
{
    // Without an alpha image nothing can be made; the message is the same as for the surface
    // failure below.
    if (!alpha)
        throw CBKException("[molvar][texture]: Failed to retrieve surface level from texture...");
    const CBKString alphaName = alpha->GetName();
    // E.g. alpha "a.png" with diffuse "d.png" gives "a.pngd.png_AUTOGENALPHA"; without a diffuse
    // the alpha name alone precedes the suffix.
    CBKString resultName = alphaName;
    if (diffuse)
        resultName += diffuse->GetName();
    resultName += "_AUTOGENALPHA";

    TextureManager& manager = TextureManager::Instance();
    // A registered result is returned without loading, locking or sampling anything.
    if (ITexture* existing = dynamic_cast<ITexture*>(manager.Find(resultName.c_str()))) {
        LogInfo("Alphamap with diffuse ", diffuse ? diffuse->GetName().c_str() : "<no diffuse>", " and alpha ",
                alphaName.c_str(), " has already been created. Fetching tex again.");
        return existing;
    }

    LoadedHere loadedHere;
    // Loads the alpha only when not yet loaded, and records it for unloading only if that load
    // succeeded.
    if (!alpha->IsLoaded() && alpha->Load())
        loadedHere.Add(alpha);
    if (diffuse && diffuse != alpha) {
        const bool wasLoaded = diffuse->IsLoaded();
        // Load is called even for a loaded diffuse and its result decides whether the diffuse is
        // used; only one not loaded before is recorded. A failure drops the diffuse, so the
        // no-diffuse rules apply from here on.
        if (!diffuse->Load()) {
            CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, kTag);
            CBKLog::Write(log, "Diffuse texture ");
            CBKLog::Write(log, diffuse->GetName().c_str());
            CBKLog::Write(log, " could not be loaded: the alpha map is made without it.\r\n");
            diffuse = nullptr;
        } else if (!wasLoaded) {
            loadedHere.Add(diffuse);
        }
    }
    // Possible only with a non-null diffuse, since alpha is non-null; then the colour comes from
    // color and only the alpha level is read.
    const bool sameTexture = diffuse == alpha;
    LogInfo("Trying to create alphamap with diffuse ", diffuse ? diffuse->GetName().c_str() : "<no diffuse>",
            " and alphamap ", alphaName.c_str());

    ITexture* sizeSource = diffuse ? diffuse : alpha;
    // One mip level in A8R8G8B8, sized by the diffuse when present, else by the alpha.
    auto result = std::make_unique<Texture>(resultName.c_str(), gfx::Fmt::A8R8G8B8, sizeSource->GetWidth(),
                                            sizeSource->GetHeight(), 1, 0);

    LockedLevel alphaLevel, diffuseLevel, resultLevel;
    // The diffuse level is fetched only when a diffuse exists and differs from the alpha.
    if (!alphaLevel.GetLevel(DeviceTexture2D(alpha)) ||
        (diffuse && !sameTexture && !diffuseLevel.GetLevel(DeviceTexture2D(diffuse))) ||
        !resultLevel.GetLevel(result->GetTexture()))
        throw CBKException("[molvar][texture]: Failed to retrieve surface level from texture...");
    LogInfo("Got all surface levels.");
    // A reader only keeps a reference to its level, so it sees the bits once Lock below succeeds.
    TexelReader alphaTexels(alphaLevel, "alpha");
    if (!alphaLevel.Lock(gfx::Lock::ReadOnly))
        throw CBKException("[molvar][texture]: Failed to lock src rect of alpha texture...");
    const bool readDiffuse = diffuse && !sameTexture;
    std::unique_ptr<TexelReader> diffuseTexels;
    if (readDiffuse) {
        diffuseTexels = std::make_unique<TexelReader>(diffuseLevel, "diffuse");
        if (!diffuseLevel.Lock(gfx::Lock::ReadOnly))
            throw CBKException("[molvar][texture]: Failed to lock dst rect of alpha texture...");
    }
    if (!resultLevel.Lock(0))
        throw CBKException("[molvar][texture]: Failed to lock rect of created result texture (CreateAlphaMap)...");
    LogInfo("Locked all textures.");
    LogInfo("Fetched FB ptrs.");

    // Loop bounds come from the result's own surface description, the step factors from the
    // texture sizes.
    const std::uint32_t alphaWidth = alphaLevel.Desc().width, alphaHeight = alphaLevel.Desc().height;
    const std::uint32_t width = resultLevel.Desc().width, height = resultLevel.Desc().height;
    float stepw = 1.0f, steph = 1.0f;
    if (diffuse) {
        // Alpha size over result size: alpha 256 wide with diffuse 512 gives 0.5, so result column
        // 511 reads alpha column 255 (255.5 truncated). Without a diffuse the step stays 1.
        stepw = static_cast<float>(alphaWidth) / static_cast<float>(sizeSource->GetWidth());
        steph = static_cast<float>(alphaHeight) / static_cast<float>(sizeSource->GetHeight());
    }
    LogInfo("stepw=", stepw, ", steph=", steph);
    LogInfo("alphawidth=", alphaWidth, ", alphaheight=", alphaHeight);
    if (diffuse)
        LogInfo("diffusewidth=", sizeSource->GetWidth(), ", diffuseheight=", sizeSource->GetHeight());

    const std::uint32_t colorRgb = ColorByte(color.r) << 16 | ColorByte(color.g) << 8 | ColorByte(color.b);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The clamp keeps a rounded-up product inside the alpha image's last row.
        const std::uint32_t alphaY =
            std::min(static_cast<std::uint32_t>(static_cast<float>(y) * steph), alphaHeight - 1);
        std::uint8_t* out = resultLevel.Row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t alphaX =
                std::min(static_cast<std::uint32_t>(static_cast<float>(x) * stepw), alphaWidth - 1);
            const std::uint32_t sample = alphaTexels.Sample(alphaX, alphaY);
            std::uint32_t argb;
            // Branches follow the header's rules in order: diffuse colour, then the given colour,
            // then black or the alpha's own colour with inverted alpha; e.g. sample 200 without a
            // diffuse gives alpha 55.
            if (readDiffuse)
                argb = (diffuseTexels->Argb(x, y) & 0xFFFFFFu) | sample << 24;
            else if (sameTexture)
                argb = colorRgb | sample << 24;
            else if (alphaTexels.IsOneByte())
                argb = (255u - sample) << 24;
            else
                argb = (alphaTexels.Argb(alphaX, alphaY) & 0xFFFFFFu) | (255u - sample) << 24;
            // Stored byte by byte as B, G, R, A, the memory layout of A8R8G8B8.
            out[4 * x + 0] = static_cast<std::uint8_t>(argb);
            out[4 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(argb >> 16);
            out[4 * x + 3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    LogInfo("Applied alpha, trying to unlock and release.");
    LogInfo("Releasing the surfaces of alpha ", alphaName.c_str(), " and diffuse ",
            readDiffuse ? diffuse->GetName().c_str() : "<none>", ".");
    ITexture* merged = result.get();
    // After a successful Register the manager holds the texture and the unique_ptr lets go of it.
    if (manager.Register(merged, false))
        result.release();
    return merged;
}

}  // namespace molvar
