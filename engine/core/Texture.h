// The engine's textures: ITexture and its kinds.
//
//   Texture        a 2D texture: from an image file (opened by name through
//                  the stream dispatcher) or blank
//   CubeTexture    a cube texture: from a cube DDS file, custom (blank), or the
//                  normalization cube map
//   RenderTexture  the texture of a render-target slot, which the Core's
//                  slot owns: loading always succeeds, unloading does nothing
//
// Textures are shared by name through the TextureManager; an ITexture also
// travels through modifier slots as typed data ("class molvar::ITexture").
// The device textures are created and released on the main thread; a
// texture the Core may have bound is forgotten by the Core first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Data/BKObject.h"
#include "engine/core/Ressource.h"
#include "platform/gfx/Device.h"

namespace molvar {

class ITexture : public Ressource {
public:
    explicit ITexture(const char* name) : Ressource(name) {}

    // The device texture; null while unloaded.
    virtual fendrel::gfx::BaseTexture* GetDeviceTexture() const = 0;

    std::uint32_t GetWidth() const { return m_dwWidth; }
    std::uint32_t GetHeight() const { return m_dwHeight; }
    std::uint32_t GetLevels() const { return m_dwLevels; }
    std::uint32_t GetFormat() const { return m_dwFormat; }
    std::uint32_t GetPool() const { return m_dwPool; }
    bool IsCube() const { return m_bCube; }
    std::uint32_t GetUsage() const { return m_dwUsage; }
    // Texture address mode, used for U and V.
    std::uint32_t GetAddressMode() const { return m_dwAddressMode; }
    void SetAddressMode(std::uint32_t mode) { m_dwAddressMode = mode; }
    // Texture filters (gfx::Filter): minification, magnification, mip.
    std::uint32_t GetMinFilter() const { return m_dwMinFilter; }
    std::uint32_t GetMagFilter() const { return m_dwMagFilter; }
    std::uint32_t GetMipFilter() const { return m_dwMipFilter; }
    void SetFilters(std::uint32_t minFilter, std::uint32_t magFilter, std::uint32_t mipFilter)
    {
        m_dwMinFilter = minFilter;
        m_dwMagFilter = magFilter;
        m_dwMipFilter = mipFilter;
    }

protected:
    // Width, height, format and pool of level 0, and the level count.
    void TakeDescription(const fendrel::gfx::BaseTexture& texture);

    std::uint32_t m_dwWidth = 0;
    std::uint32_t m_dwHeight = 0;
    std::uint32_t m_dwLevels = 1;
    std::uint32_t m_dwFormat = fendrel::gfx::Fmt::A8R8G8B8;
    std::uint32_t m_dwPool = fendrel::gfx::Pool::Managed;
    bool m_bCube = false;
    std::uint32_t m_dwAddressMode = fendrel::gfx::Address::Wrap;
    std::uint32_t m_dwUsage = 0;
    std::uint32_t m_dwMinFilter = fendrel::gfx::Filter::Anisotropic;
    std::uint32_t m_dwMagFilter = fendrel::gfx::Filter::Linear;
    std::uint32_t m_dwMipFilter = fendrel::gfx::Filter::Linear;
};

class Texture : public ITexture {
public:
    // The mip levels a texture loaded from a file gets (fewer for small images).
    static constexpr std::uint32_t kFileMipLevels = 5;

    // Nothing loaded yet.
    explicit Texture(const char* name);
    // Blank, created at once through the Core (managed pool); counts as
    // loaded, even when the creation failed (the texture is then null).
    Texture(const char* name, std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
            std::uint32_t usage);
    ~Texture() override;

    // Opens the file of the texture's name through the stream dispatcher and
    // decodes it. False on any failure (no device, missing file, bad image),
    // leaving the texture unloaded.
    bool Load() override;
    // The same from a file's bytes already in memory.
    bool LoadFromFileInMemory(const void* data, std::size_t size);
    // Loads the file again into this object, so that every material and
    // slot pointing at it sees the new pixels; keeps the old ones and says
    // why when the file cannot be read.
    bool Reload(std::string& error);
    void Unload() override;

    fendrel::gfx::BaseTexture* GetDeviceTexture() const override { return m_pTexture; }
    fendrel::gfx::Texture* GetTexture() const { return m_pTexture; }

private:
    fendrel::gfx::Texture* m_pTexture = nullptr;
};

class CubeTexture : public ITexture {
public:
    // The name the normalization cube map is registered under.
    static constexpr const char* kNormalizationCubeMapName = "MolVarNormalizationCuBemap";
    static constexpr std::uint32_t kNormalizationCubeMapEdge = 256;

    // Loaded from the file of that name on Load.
    explicit CubeTexture(const char* name);
    // Custom: an A8R8G8B8 cube of edge texels and the levels (0: full
    // chain), created at once through the Core. Throws CBKException
    // "[molvar][cubetexture]: Error while creating custom cube map." when it
    // cannot be created.
    CubeTexture(const char* name, std::uint32_t edge, std::uint32_t levels);
    ~CubeTexture() override;

    // A cube DDS (or a square image on all faces) with its full mip chain.
    bool Load() override;
    // Failures log "Failed to create cube texture from file <name>." and
    // return Res::Fail.
    fendrel::gfx::Result LoadFromFileInMemory(const void* data, std::size_t size);
    // As Texture::Reload.
    bool Reload(std::string& error);
    void Unload() override;

    fendrel::gfx::BaseTexture* GetDeviceTexture() const override { return m_pTexture; }
    fendrel::gfx::CubeTexture* GetCubeTexture() const { return m_pTexture; }

    // 256 texels, full chain, A8R8G8B8: each texel is its direction
    // normalised, as colour n * 0.5 + 0.5, alpha 1. Throws CBKException
    // "[molvar][texture]: Cubemap creation failed (MakeNormalizationCubeMap(..))."
    // when the device cannot make it.
    static std::unique_ptr<CubeTexture> MakeNormalizationCubeMap();

private:
    fendrel::gfx::CubeTexture* m_pTexture = nullptr;
};

class RenderTexture : public ITexture {
public:
    explicit RenderTexture(const char* name);

    bool Load() override;
    void Unload() override {}
    // Points at a render-target slot's texture (not owned), null to forget it.
    void SetTexture(fendrel::gfx::Texture* texture);

    fendrel::gfx::BaseTexture* GetDeviceTexture() const override { return m_pTexture; }
    fendrel::gfx::Texture* GetTexture() const { return m_pTexture; }

private:
    fendrel::gfx::Texture* m_pTexture = nullptr;
};

// Makes the normalization cube map and registers it with the texture manager
// under CubeTexture::kNormalizationCubeMapName (a texture already there
// stays). Throws as MakeNormalizationCubeMap does.
void RegisterNormalizationCubeMap();

// Loads the texture if needed and draws one degenerate triangle with it, so
// that the driver makes it resident before the first frame needs it. Opens
// and ends a scene of its own when none is open. False when it cannot be
// loaded or there is no device.
bool Preload(ITexture& texture);

// True when the bytes are a DDS file holding a cube map.
bool IsCubeMapDds(const void* data, std::size_t size);

}  // namespace molvar

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::ITexture, "class molvar::ITexture");
}
