// stb-backed formats: each decodes to the pixels that were written, PNG
// writing round-trips, bad files give an error and no image.
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <turbojpeg.h>

namespace fendrel::image {
namespace {

// Three by two, with alphas 255, 128, 0 and 64 mixed in, so opaque, half, clear and partial alpha
// are all checked per texel.
constexpr uint32_t kW = 3, kH = 2;
// R, G, B, A per texel, row 0 first.
const uint8_t kPixels[kW * kH][4] = {
    {255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
    {10, 20, 30, 255}, {255, 255, 255, 64}, {0, 0, 0, 255},
};

// The test picture with `channels` channels (1: grey from red, 2: grey + alpha).
std::vector<uint8_t> sourcePixels(int channels)
{
    // One channel keeps red only and two keep red plus alpha; any count other than 1 to 3 writes
    // all four bytes.
    std::vector<uint8_t> out;
    for (const auto& p : kPixels) {
        switch (channels) {
        case 1: out.push_back(p[0]); break;
        case 2: out.insert(out.end(), {p[0], p[3]}); break;
        case 3: out.insert(out.end(), {p[0], p[1], p[2]}); break;
        default: out.insert(out.end(), {p[0], p[1], p[2], p[3]}); break;
        }
    }
    return out;
}

uint32_t expectedArgb(int channels, uint32_t index)
{
    const auto& p = kPixels[index];
    // Grey sources copy the red byte into green and blue; alpha comes through only when the source
    // had it (2 or 4 channels), else 255. Texel 1 gives 0xFF000000 for grey and 0x8000FF00 for
    // RGBA.
    const uint32_t r = p[0], g = channels < 3 ? p[0] : p[1], b = channels < 3 ? p[0] : p[2];
    const uint32_t a = (channels == 2 || channels == 4) ? p[3] : 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// The stb write callback: context is the vector handed to each *_to_func call, and every chunk is
// appended in the order it arrives.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

enum class Writer { Png, Bmp, Tga, TgaUncompressed };

std::vector<uint8_t> encode(Writer writer, int channels)
{
    std::vector<uint8_t> file;
    const std::vector<uint8_t> pixels = sourcePixels(channels);
    switch (writer) {
    case Writer::Png: stbi_write_png_to_func(append, &file, kW, kH, channels, pixels.data(), 0); break;
    case Writer::Bmp: stbi_write_bmp_to_func(append, &file, kW, kH, channels, pixels.data()); break;
    case Writer::Tga:
    case Writer::TgaUncompressed:
        // stbi_write_tga_with_rle is a global of stb_image_write, so it is switched only around
        // this call and put back to 1 for later encodes.
        stbi_write_tga_with_rle = writer == Writer::Tga;
        stbi_write_tga_to_func(append, &file, kW, kH, channels, pixels.data());
        stbi_write_tga_with_rle = 1;
        break;
    }
    return file;
}

struct LosslessCase {
    const char* name;
    Writer writer;
    int channels;
    FileType type;
    Format format;
};

TEST(ImageDecode, LosslessFormatsGiveTheWrittenPixels)
{
    // Expected formats follow the source's alpha: sources with an alpha channel give A8R8G8B8 and
    // the others X8R8G8B8, grey included.
    const LosslessCase cases[] = {
        {"png rgba", Writer::Png, 4, FileType::Png, Format::A8R8G8B8},
        {"png rgb", Writer::Png, 3, FileType::Png, Format::X8R8G8B8},
        {"png grey", Writer::Png, 1, FileType::Png, Format::X8R8G8B8},
        {"png grey+alpha", Writer::Png, 2, FileType::Png, Format::A8R8G8B8},
        {"bmp rgb", Writer::Bmp, 3, FileType::Bmp, Format::X8R8G8B8},
        {"bmp rgba", Writer::Bmp, 4, FileType::Bmp, Format::A8R8G8B8},
        {"tga rgba rle", Writer::Tga, 4, FileType::Tga, Format::A8R8G8B8},
        {"tga rgb raw", Writer::TgaUncompressed, 3, FileType::Tga, Format::X8R8G8B8},
    };
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = encode(c.writer, c.channels);
        ASSERT_FALSE(file.empty());
        // detectFileType must name the writer's format before the decoded pixels are checked.
        EXPECT_EQ(detectFileType(file), c.type);
        const ImageResult result = decodeImage(file);
        ASSERT_TRUE(result) << result.error;
        const Image& image = *result.image;
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.faces, 1u);
        EXPECT_EQ(image.mipLevels, 1u);
        // i walks the texels in row order: i = 4 is column 1 of row 1.
        for (uint32_t i = 0; i < kW * kH; ++i)
            EXPECT_EQ(texelArgb(image, 0, 0, i % kW, i / kW), expectedArgb(c.channels, i)) << "texel " << i;
    }
}

TEST(ImageDecode, JpgDecodesCloseToTheWrittenColours)
{
    // Left half red, right half blue; JPEG is lossy, so compare away from the edge.
    constexpr int size = 16;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            rgb.insert(rgb.end(), {uint8_t(x < size / 2 ? 230 : 20), 40, uint8_t(x < size / 2 ? 20 : 230)});
    std::vector<uint8_t> file;
    // The write returns zero on failure; quality 95 keeps the lossy error well inside the
    // tolerance below.
    ASSERT_TRUE(stbi_write_jpg_to_func(append, &file, size, size, 3, rgb.data(), 95));
    EXPECT_EQ(detectFileType(file), FileType::Jpg);

    const ImageResult result = decodeImage(file);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.image->format, Format::X8R8G8B8);
    const auto near = [](uint32_t argb, uint32_t r, uint32_t g, uint32_t b) {
        const auto diff = [](uint32_t a, uint32_t e) { return a > e ? a - e : e - a; };
        return argb >> 24 == 255 && diff((argb >> 16) & 255, r) <= 12 && diff((argb >> 8) & 255, g) <= 12 &&
               diff(argb & 255, b) <= 12;
    };
    // Columns 2 and 13 on row 8 lie six and five texels from the colour edge at x = 8; each
    // channel may differ by 12, but alpha must be exactly 255.
    EXPECT_TRUE(near(texelArgb(*result.image, 0, 0, 2, 8), 230, 40, 20));
    EXPECT_TRUE(near(texelArgb(*result.image, 0, 0, 13, 8), 20, 40, 230));
}

TEST(ImageDecode, BadFilesGiveAnErrorAndNoImage)
{
    const std::vector<uint8_t> png = encode(Writer::Png, 4);
    const std::vector<uint8_t> bmp = encode(Writer::Bmp, 3);
    std::vector<uint8_t> corruptPng = png;
    // The 8-byte signature, the IHDR length and type, width, height and bit depth put the colour
    // type at byte 25.
    corruptPng[25] = 7;  // IHDR colour type that does not exist
    std::vector<uint8_t> jpg;
    stbi_write_jpg_to_func(append, &jpg, kW, kH, 3, sourcePixels(3).data(), 90);
    // A Huffman table whose 16 code counts add up to 512, more than a table holds.
    std::vector<uint8_t> hugeHuffmanJpg = jpg;
    // Finds the first DHT marker; its 16 code counts start 5 bytes in, after the two marker bytes,
    // two length bytes and the table class/id byte, and 16 counts of 32 add up to 512.
    for (size_t i = 0; i + 1 < hugeHuffmanJpg.size(); ++i) {
        if (hugeHuffmanJpg[i] == 0xFF && hugeHuffmanJpg[i + 1] == 0xC4) {
            std::fill_n(hugeHuffmanJpg.begin() + long(i) + 5, 16, uint8_t(32));
            break;
        }
    }
    std::vector<uint8_t> hugeBmp = bmp;
    // A BMP's width is the 32-bit field at byte 18, after the 14-byte file header and the 4-byte
    // info-header size; these three bytes make it 0x0FFFFF.
    hugeBmp[18] = 0xFF, hugeBmp[19] = 0xFF, hugeBmp[20] = 0x0F;  // width 1 048 575

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // Defaults to empty, and find("") returns 0, so cases without a message only check that
        // some error is given.
        const char* error = "";
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"png header damaged", corruptPng},
        {"bmp cut short", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 40)},
        {"bmp too wide", hugeBmp},
        {"jpg huffman table too large", hugeHuffmanJpg, "Huffman table of 512 codes"},
        {"jpg without image data", std::vector<uint8_t>{0xFF, 0xFF, 0xD8, 0xFF, 0xD9}, "before any image data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageResult result = decodeImage(c.bytes);
        // Each bad file must be falsy, hold no image and carry a non-empty message.
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.image.has_value());
        EXPECT_FALSE(result.error.empty());
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

// A 16x16 colour gradient through libjpeg-turbo (4:2:0).
std::vector<uint8_t> turboJpeg(int flags)
{
    constexpr int size = 16;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            rgb.insert(rgb.end(), {uint8_t(x * 16), uint8_t(y * 16), uint8_t(255 - x * 8 - y * 8)});
    tjhandle encoder = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    std::vector<uint8_t> file;
    // Pitch 0 tells TurboJPEG the rows are packed at width times 3 bytes; on any failure file
    // stays empty, which the caller asserts against.
    if (encoder && tjCompress2(encoder, rgb.data(), size, 0, size, TJPF_RGB, &out, &length, TJSAMP_420, 90, flags) == 0)
        file.assign(out, out + length);
    // tjFree releases the buffer tjCompress2 allocated; the encoder handle is destroyed only if it
    // was created.
    tjFree(out);
    if (encoder)
        tjDestroy(encoder);
    return file;
}

// Offsets of the segments with this marker. Entropy-coded data never holds
// 0xFF before a marker code, so a byte search finds only real markers.
std::vector<size_t> segments(const std::vector<uint8_t>& file, uint8_t marker)
{
    std::vector<size_t> found;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker)
            found.push_back(i);
    return found;
}

struct Scan {
    size_t tables;  // offset of the first component's table byte (DC table << 4 | AC table)
    uint32_t components, spectralStart, approximationHigh;
};
std::vector<Scan> scans(const std::vector<uint8_t>& file)
{
    std::vector<Scan> found;
    for (size_t at : segments(file, 0xDA)) {
        // SOS layout: marker and length take 4 bytes, so the component count is at +4 and the
        // (component id, table byte) pairs start at +5, the first table byte at +6; after the n
        // pairs, spectral start is at +5+2n and the approximation byte, high nibble Ah, at +7+2n.
        // With n = 3, spectral start sits at +11.
        const uint32_t n = file[at + 4];
        found.push_back({at + 6, n, file[at + 5 + 2 * n], uint32_t(file[at + 7 + 2 * n]) >> 4});
    }
    return found;
}

TEST(ImageDecode, JpgScanUsesOnlyHuffmanTablesDefinedBeforeIt)
{
    // stb_image's tables start uninitialised: a scan naming a table that no
    // DHT segment defined would decode from garbage.
    std::vector<uint8_t> baseline;
    stbi_write_jpg_to_func(append, &baseline, kW, kH, 3, sourcePixels(3).data(), 90);
    const std::vector<uint8_t> progressive = turboJpeg(TJFLAG_PROGRESSIVE);
    ASSERT_FALSE(progressive.empty());
    // Both unedited files must decode first, so each refusal below comes from its edit alone.
    ASSERT_TRUE(decodeImage(baseline));
    const ImageResult decoded = decodeImage(progressive);
    ASSERT_TRUE(decoded) << decoded.error;

    std::vector<uint8_t> noTables = baseline;
    for (size_t at : segments(noTables, 0xC4))
        noTables[at + 1] = 0xFE;  // a comment now
    std::vector<uint8_t> otherDcTable = baseline, otherAcTable = baseline;
    // The table byte holds the DC table in its high nibble and the AC table in its low one: 0x20
    // names DC 2 with AC 0, and 0x03 names DC 0 with AC 3.
    otherDcTable[scans(baseline)[0].tables] = 0x20;
    otherAcTable[scans(baseline)[0].tables] = 0x03;
    // The progressive file defines each AC table just before its first AC scan.
    std::vector<uint8_t> acScanFirst = progressive;
    const std::vector<Scan> progressiveScans = scans(progressive);
    // The first scan with a non-zero spectral start is the first AC scan.
    const auto firstAc = std::find_if(progressiveScans.begin(), progressiveScans.end(),
                                      [](const Scan& scan) { return scan.spectralStart != 0; });
    ASSERT_NE(firstAc, progressiveScans.end());
    // Only DHT segments between the previous scan's header and this scan are hidden, so the tables
    // the earlier DC scans use stay defined.
    const size_t previousScan = std::prev(firstAc)->tables;
    for (size_t at : segments(acScanFirst, 0xC4))
        if (at > previousScan && at < firstAc->tables)
            acScanFirst[at + 1] = 0xFE;

    const struct {
        const char* name;
        // A reference to the vectors built above, so the cases are not copied.
        const std::vector<uint8_t>& bytes;
        const char* error;
    } refused[] = {
        {"no DHT segment", noTables, "a scan uses DC Huffman table 0, which is not defined"},
        {"scan names DC table 2", otherDcTable, "DC Huffman table 2, which is not defined"},
        {"scan names AC table 3", otherAcTable, "AC Huffman table 3, which is not defined"},
        {"progressive AC scan before its table", acScanFirst, "AC Huffman table 0, which is not defined"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ImageResult result = decodeImage(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }

    // A progressive scan's table fields that it does not decode with may name
    // any table: the AC field of DC scans, both fields of DC refinements, the
    // DC field of AC scans.
    std::vector<uint8_t> unusedFields = progressive;
    // AC scans get DC nibble 3, first DC scans (Ah = 0) get AC nibble 3, and DC refinements get
    // 0x33; pairs are 2 bytes apart, hence scan.tables + 2 * c.
    for (const Scan& scan : progressiveScans) {
        for (uint32_t c = 0; c < scan.components; ++c) {
            uint8_t& tables = unusedFields[scan.tables + 2 * c];
            if (scan.spectralStart != 0)
                tables = 0x30 | (tables & 15);
            else
                tables = (scan.approximationHigh == 0 ? tables & 0xF0 : 0x30) | 3;
        }
    }
    const ImageResult same = decodeImage(unusedFields);
    ASSERT_TRUE(same) << same.error;
    // The result must match the unedited progressive decode byte for byte.
    EXPECT_EQ(same.image->surfaces[0].bytes, decoded.image->surfaces[0].bytes);
}

TEST(ImageDecode, EveryCutOffFileIsRefused)
{
    // Files missing their tail would otherwise decode with the missing pixels zeroed.
    std::vector<std::vector<uint8_t>> files = {encode(Writer::Png, 4), encode(Writer::Bmp, 3), encode(Writer::Bmp, 4),
                                               encode(Writer::Tga, 4), encode(Writer::TgaUncompressed, 3)};
    const std::vector<uint8_t> rgb = sourcePixels(3);
    files.emplace_back();
    // The JPEG is written into a fresh empty element, so all six files go through the same loop.
    stbi_write_jpg_to_func(append, &files.back(), kW, kH, 3, rgb.data(), 90);
    for (const std::vector<uint8_t>& file : files) {
        // Traces the detected file type as an integer to tell the files apart in failures.
        SCOPED_TRACE(int(detectFileType(file)));
        ASSERT_TRUE(decodeImage(file));
        // Lengths run from 0, the empty input, up to one byte short of the whole file.
        for (size_t length = 0; length < file.size(); ++length) {
            const ImageResult result = decodeImage(std::span(file.data(), length));
            EXPECT_FALSE(result) << "length " << length << " of " << file.size();
            EXPECT_FALSE(result.error.empty());
        }
    }
}

TEST(ImagePng, WrittenFileDecodesToTheSamePixels)
{
    const ImageResult source = decodeImage(encode(Writer::Png, 4));
    ASSERT_TRUE(source);
    // A random number in the file name keeps concurrent runs from sharing one temp file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("fendrel_image_" + std::to_string(std::random_device{}()) + ".png")).string();
    // An empty string means success; anything else is the error text.
    ASSERT_EQ(writePng(path, *source.image), "");

    std::vector<uint8_t> bytes;
    // If the file cannot be opened, bytes stays empty and the decode below fails the test.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    // Removed before the assertions, so a failing check leaves no temp file behind.
    std::filesystem::remove(path);
    const ImageResult back = decodeImage(bytes);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.image->surfaces[0].bytes, source.image->surfaces[0].bytes);

    EXPECT_NE(writePng("/nonexistent-dir/x.png", *source.image), "");
    // Extra arguments 0 and 3 must also be rejected with a message; the PNG-decoded source has a
    // single face and a single level.
    EXPECT_NE(writePng(path, *source.image, 0, 3), "");
}

TEST(ImagePng, EncodeHonoursTheRowStride)
{
    // Two rows of 2 RGBA texels, each row padded by 8 bytes of junk.
    const uint8_t rows[2 * 16] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 99, 99, 99, 99,
                                  9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99, 99, 99, 99, 99};
    // Stride 16 is 8 bytes of two RGBA texels plus 8 padding bytes of 99, none of which may reach
    // the decoded image.
    const ImageResult back = decodeImage(encodePngRgba(rows, 2, 2, 16));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(toRgba8(*back.image), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // A 2-texel RGBA row needs 8 bytes, and the encoder reports the failure as an empty vector.
    EXPECT_TRUE(encodePngRgba(rows, 2, 2, 4).empty());  // stride shorter than a row
}

}  // namespace
}  // namespace fendrel::image
