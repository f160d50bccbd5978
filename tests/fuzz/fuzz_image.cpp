// Image front end (type detection, stb_image formats, DDS): any bytes give an
// image or an error text; a decoded image is walked, filtered and re-encoded.
#include "platform/image/Image.h"

#include <cstdlib>

using namespace fendrel::image;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    ImageResult result = loadTexture(bytes, 5);
    if (!result) {
        check(!result.error.empty());
        return 0;
    }
    const Image& image = *result.image;
    check(image.faces == 1 && image.mipLevels >= 1 && image.mipLevels <= 5);
    check(image.surfaces.size() == image.mipLevels);
    for (uint32_t level = 0; level < image.mipLevels; ++level) {
        const Surface& s = image.surface(0, level);
        check(s.bytes.size() == size_t(s.pitch) * rowCount(image.format, s.height));
        volatile uint32_t sink = texelArgb(image, 0, level, s.width - 1, s.height - 1);
        (void)sink;
    }
    if (size_t(image.width) * image.height <= 64 * 64) {
        const std::vector<uint8_t> rgba = toRgba8(image);
        const std::vector<uint8_t> png = encodePngRgba(rgba.data(), image.width, image.height, image.width * 4);
        const ImageResult back = decodeImage(png);
        check(back && toRgba8(*back.image) == rgba);
    }
    return 0;
}
