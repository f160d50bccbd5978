// DDS reader: any bytes give an image or an error text. A decoded image must
// hold exactly the surfaces its description promises, and every texel of it
// must be readable, convertible and filterable.
#include "platform/image/Image.h"

#include <cstdlib>

using namespace fendrel::image;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

static void exercise(const Image& image)
{
    check(image.faces == 1 || image.faces == 6);
    check(image.mipLevels >= 1 && image.mipLevels <= fullMipCount(image.width, image.height));
    check(image.surfaces.size() == size_t(image.faces) * image.mipLevels);
    for (uint32_t face = 0; face < image.faces; ++face) {
        for (uint32_t level = 0; level < image.mipLevels; ++level) {
            const Surface& s = image.surface(face, level);
            check(s.bytes.size() == size_t(s.pitch) * rowCount(image.format, s.height));
            volatile uint32_t sink = texelArgb(image, face, level, s.width - 1, s.height - 1);
            sink = texelArgb(image, face, level, 0, 0);
            (void)sink;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    ImageResult result = decodeDds(bytes);
    if (!result) {
        check(!result.error.empty());
        return 0;
    }
    Image& image = *result.image;
    exercise(image);
    if (size_t(image.width) * image.height <= 256 * 256) {
        exercise(toA8R8G8B8(image));
        check(generateMips(image, 0).empty());
        exercise(image);
        if (ImageResult cube = loadCubeTexture(bytes))
            exercise(*cube.image);
    }
    return 0;
}
