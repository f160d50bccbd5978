// Textures from decoded images and from image file bytes in memory, and the
// cube fill; built on the public device calls (refusals go to the device's
// log like its own).
#include "platform/gfx/DeviceImpl.h"

#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace fendrel::gfx {

namespace {
template <class T>
Result UploadImage(T* texture, const fendrel::image::Image& image)
{
    const uint32_t faces = texture->GetType() == ResourceType::CubeTexture ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            const auto& surface = image.surface(face, level);
            LockedRect locked{};
            Result r;
            if constexpr (std::is_same_v<T, CubeTexture>)
                r = texture->LockRect(face, level, &locked, nullptr, 0);
            else
                r = texture->LockRect(level, &locked, nullptr, 0);
            if (Failed(r))
                return r;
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

// The device a refusal is recorded for; null when there is none.
DeviceImpl* ImplOf(Device* device) { return device ? device->Impl() : nullptr; }

// Creates the texture with `create` (a managed one, so that it can be
// locked) and fills it from the image; nothing is handed out on failure.
template <class T, class Create>
Result CreateAndUpload(const fendrel::image::Image& image, T** out, Create create)
{
    T* t = nullptr;
    Result r = create(&t);
    if (Failed(r))
        return r;
    r = UploadImage(t, image);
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
    return fromImage(device, *result.image, out);
}
} // namespace

Result CreateTextureFromImage(Device* device, const fendrel::image::Image& image, Texture** out)
{
    if (!device)
        return Refuse(nullptr, Why::NoDevice);
    if (!out)
        return Refuse(device->Impl(), Why::NoOutput);
    *out = nullptr;
    if (image.width == 0 || image.height == 0 || image.mipLevels == 0 || image.faces == 0 ||
        image.surfaces.size() < size_t(image.faces) * image.mipLevels)
        return Res::InvalidArg;
    return CreateAndUpload(image, out, [&](Texture** t) {
        return device->CreateTexture(image.width, image.height, image.mipLevels, 0, uint32_t(image.format),
                                     Pool::Managed, t);
    });
}

Result CreateCubeTextureFromImage(Device* device, const fendrel::image::Image& image, CubeTexture** out)
{
    if (!device)
        return Refuse(nullptr, Why::NoDevice);
    if (!out)
        return Refuse(device->Impl(), Why::NoOutput);
    *out = nullptr;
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
    return UploadImage(cube, *filled.image);
}

} // namespace fendrel::gfx
