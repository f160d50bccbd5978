// Textures from decoded images and from image file bytes in memory, and the
// cube fill; built on the public device calls (refusals go to the device's
// log like its own). Levels decoded from file bytes are moved into the
// texture as its CPU copy rather than copied.
#include "platform/gfx/DeviceImpl.h"

#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace fendrel::gfx {

namespace {
using fendrel::image::Image;

template <class T>
Result CopyLevel(T* texture, uint32_t face, uint32_t level, const fendrel::image::Surface& surface, uint32_t format)
{
    LockedRect locked{};
    Result r;
    if constexpr (std::is_same_v<T, CubeTexture>)
        r = texture->LockRect(face, level, &locked, nullptr, 0);
    else
        r = texture->LockRect(level, &locked, nullptr, 0);
    if (Failed(r))
        return r;
    const uint32_t rows = FormatRows(format, surface.height);
    const uint32_t rowBytes = std::min<uint32_t>(surface.pitch, uint32_t(locked.pitch));
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch),
                    surface.bytes.data() + size_t(y) * surface.pitch, rowBytes);
    if constexpr (std::is_same_v<T, CubeTexture>)
        texture->UnlockRect(face, level);
    else
        texture->UnlockRect(level);
    return Res::Ok;
}

// What a lock, a copy of the whole level and an unlock would do, without
// the copy: the surface's bytes become the texture's CPU copy of the level
// and are uploaded from there. False, the surface untouched, when the
// level could not be locked or is laid out otherwise.
bool AdoptLevel(BaseTexture* texture, uint32_t face, uint32_t level, fendrel::image::Surface& surface)
{
    const uint32_t index = face * texture->m_levels + level;
    const uint32_t width = std::max(1u, texture->m_width >> level), height = std::max(1u, texture->m_height >> level);
    const uint32_t pitch = FormatPitch(texture->m_format, width);
    if (texture->IsFailed() || texture->m_pool != Pool::Managed || texture->m_lockedLevels[index] ||
        !texture->m_levelData[index].empty() || surface.width != width || surface.height != height ||
        surface.pitch != pitch || surface.bytes.size() != size_t(pitch) * FormatRows(texture->m_format, height))
        return false;
    texture->m_levelData[index] = std::move(surface.bytes);
    if (texture->m_device)
        texture->m_device->UploadTextureLevel(texture, face, level, texture->m_levelData[index].data());
    return true;
}

// Fills every face and level from the image. With `owned` (the same image,
// which the caller gives up) level bytes are moved into the texture
// instead of copied.
template <class T>
Result UploadImage(T* texture, const Image& image, Image* owned = nullptr)
{
    const uint32_t faces = texture->GetType() == ResourceType::CubeTexture ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            if (owned && AdoptLevel(texture, face, level, owned->surface(face, level)))
                continue;
            if (Result r = CopyLevel(texture, face, level, image.surface(face, level), uint32_t(image.format));
                Failed(r))
                return r;
        }
    return Res::Ok;
}

// The device a refusal is recorded for; null when there is none.
DeviceImpl* ImplOf(Device* device) { return device ? device->Impl() : nullptr; }

// Creates the texture with `create` (a managed one, so that it can be
// locked) and fills it from the image; nothing is handed out on failure.
template <class T, class Create>
Result CreateAndUpload(const Image& image, Image* owned, T** out, Create create)
{
    T* t = nullptr;
    Result r = create(&t);
    if (Failed(r))
        return r;
    r = UploadImage(t, image, owned);
    if (Failed(r)) {
        t->Release();
        return r;
    }
    *out = t;
    return Res::Ok;
}

Result TextureFromImage(Device* device, const Image& image, Image* owned, Texture** out)
{
    if (!device)
        return Refuse(nullptr, Why::NoDevice);
    if (!out)
        return Refuse(device->Impl(), Why::NoOutput);
    *out = nullptr;
    if (image.width == 0 || image.height == 0 || image.mipLevels == 0 || image.faces == 0 ||
        image.surfaces.size() < size_t(image.faces) * image.mipLevels)
        return Res::InvalidArg;
    return CreateAndUpload(image, owned, out, [&](Texture** t) {
        return device->CreateTexture(image.width, image.height, image.mipLevels, 0, uint32_t(image.format),
                                     Pool::Managed, t);
    });
}

Result CubeTextureFromImage(Device* device, const Image& image, Image* owned, CubeTexture** out)
{
    if (!device)
        return Refuse(nullptr, Why::NoDevice);
    if (!out)
        return Refuse(device->Impl(), Why::NoOutput);
    *out = nullptr;
    if (!image.isCube() || image.width == 0 || image.width != image.height || image.mipLevels == 0 ||
        image.surfaces.size() < size_t(6) * image.mipLevels)
        return Res::InvalidArg;
    return CreateAndUpload(image, owned, out, [&](CubeTexture** t) {
        return device->CreateCubeTexture(image.width, image.mipLevels, 0, uint32_t(image.format), Pool::Managed, t);
    });
}

// File bytes decoded by `load`, then made into a texture by `fromImage`,
// which may take the decoded levels over.
template <class T>
Result CreateFromFileBytes(Device* device, const void* data, size_t size, uint32_t mipLevels, T** out,
                           std::string* errorOut,
                           fendrel::image::ImageResult (*load)(std::span<const uint8_t>, uint32_t),
                           Result (*fromImage)(Device*, const Image&, Image*, T**))
{
    if (out)
        *out = nullptr;
    if (!data)
        return Refuse(ImplOf(device), Why::NoInput);
    if (!out)
        return Refuse(ImplOf(device), Why::NoOutput);
    auto result = load({static_cast<const uint8_t*>(data), size}, mipLevels);
    if (!result) {
        if (errorOut)
            *errorOut = result.error;
        return Res::InvalidArg;
    }
    return fromImage(device, *result.image, &*result.image, out);
}
} // namespace

Result CreateTextureFromImage(Device* device, const Image& image, Texture** out)
{
    return TextureFromImage(device, image, nullptr, out);
}

Result CreateCubeTextureFromImage(Device* device, const Image& image, CubeTexture** out)
{
    return CubeTextureFromImage(device, image, nullptr, out);
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                     Texture** out, std::string* errorOut)
{
    return CreateFromFileBytes(device, data, size, mipLevels, out, errorOut, fendrel::image::loadTexture,
                               TextureFromImage);
}

Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                         CubeTexture** out, std::string* errorOut)
{
    return CreateFromFileBytes(device, data, size, mipLevels, out, errorOut, fendrel::image::loadCubeTexture,
                               CubeTextureFromImage);
}

Result FillCubeTexture(CubeTexture* cube,
                       const std::function<ColorValue(const Vector3& direction, const Vector3& texelSize)>& fn)
{
    if (!cube)
        return Refuse(nullptr, Why::NoInput);
    if (!fn)
        return Refuse(cube->m_device, Why::NoInput);
    if (cube->GetFormat() != Fmt::A8R8G8B8)
        return Refuse(cube->m_device, Why::UnsupportedFormat);
    SurfaceDesc desc{};
    cube->GetLevelDesc(0, &desc);
    auto filled = fendrel::image::makeFilledCube(
        desc.width, cube->GetLevelCount(), [&](const fendrel::image::Vec3& d, const fendrel::image::Vec3& t) {
            ColorValue c = fn({d.x, d.y, d.z}, {t.x, t.y, t.z});
            return fendrel::image::Color4{c.r, c.g, c.b, c.a};
        });
    if (!filled)
        return Res::Fail;
    return UploadImage(cube, *filled.image, &*filled.image);
}

} // namespace fendrel::gfx
