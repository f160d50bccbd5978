// The golden image check on files of a scratch folder: what passes, what
// fails, what a failure leaves behind, and what approving writes.
#include "tests/support/GoldenImage.h"

#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace {

namespace fs = std::filesystem;
using fendrel::test::CompareWithGolden;
using fendrel::test::GoldenFiles;
using fendrel::test::GoldenTolerance;
using fendrel::test::RgbaImage;

// Every picture is 64x64 = 4096 pixels, of which the default 0.1% share lets 4 go beyond the
// channel tolerance.
constexpr uint32_t kSize = 64;

// A gradient with a square, so every pixel differs from its neighbours.
RgbaImage Picture()
{
    // Red is 4x and green 4y, reaching at most 252 without wrapping; blue is 200 inside the square
    // of x and y in 20..39 and 50 outside it.
    RgbaImage image;
    image.width = image.height = kSize;
    image.rgba.resize(size_t(kSize) * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            uint8_t* p = &image.rgba[(size_t(y) * kSize + x) * 4];
            const bool square = x >= 20 && x < 40 && y >= 20 && y < 40;
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = square ? 200 : 50;
            p[3] = 255;
        }
    return image;
}

void Shift(RgbaImage& image, uint32_t x, uint32_t y, int channel, int by)
{
    // The clamp keeps the channel in 0..255, so a shift near an end moves it less than `by`: red 0
    // shifted by -4 stays 0.
    uint8_t& c = image.rgba[(size_t(y) * image.width + x) * 4 + channel];
    c = uint8_t(std::clamp(int(c) + by, 0, 255));
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RgbaImage Decode(const fs::path& path)
{
    const std::string bytes = ReadBytes(path);
    const auto decoded = fendrel::image::decodeImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // A decode failure becomes a non-fatal failure and an empty image, so the comparisons that
    // follow fail rather than read past an empty buffer.
    if (!decoded) {
        ADD_FAILURE() << path << ": " << decoded.error;
        return {};
    }
    RgbaImage out;
    out.width = decoded.image->width;
    out.height = decoded.image->height;
    out.rgba = fendrel::image::toRgba8(*decoded.image);
    return out;
}

class GoldenImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the running test so tests share no files, and it is removed
        // and recreated so each test starts without kept, actual or difference files.
        dir = fs::path(FENDREL_BINARY_DIR) / "golden-selftest" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the scratch root exists now; the "out" folder is made by the check's own writing,
        // and the "kept" folder by Keep or by approving.
        files = {dir / "kept" / "picture.png", dir / "out" / "picture-actual.png", dir / "out" / "picture-diff.png"};
    }

    void Keep(const RgbaImage& image)
    {
        fs::create_directories(files.kept.parent_path());
        // A failed assertion here only leaves Keep; the calling test goes on.
        ASSERT_EQ(fendrel::image::writePngRgba(files.kept.string(), image.rgba.data(), image.width, image.height,
                                               image.width * 4),
                  "");
    }

    ::testing::AssertionResult Check(const RgbaImage& image, GoldenTolerance tolerance = {}, bool approve = false)
    {
        return CompareWithGolden(files, image, tolerance, approve);
    }

    fs::path dir;
    GoldenFiles files;
};

TEST_F(GoldenImage, SameOrWithinTheTolerancePassesAndLeavesNothing)
{
    const RgbaImage kept = Picture();
    Keep(kept);
    EXPECT_TRUE(Check(kept));

    // Every pixel off by the channel tolerance, in every channel.
    RgbaImage drifted = kept;
    // The signs alternate over x, y and channel, so each colour channel moves by 4, less where
    // clamped at 0, and alpha stays: every pixel sits on the tolerance and none beyond it.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                Shift(drifted, x, y, c, (x + y + c) % 2 ? fendrel::test::kGoldenChannelTolerance
                                                        : -fendrel::test::kGoldenChannelTolerance);
    EXPECT_TRUE(Check(drifted));

    // As many pixels beyond it as the share allows (4 of 4096 at 0.1%).
    RgbaImage few = kept;
    // Blue goes from 50 to 200 at four pixels of row 50, a difference of 150; floor(4.096) = 4 are
    // allowed, so this still passes.
    for (uint32_t i = 0; i < 4; ++i)
        Shift(few, 10 + i, 50, 2, 150);
    EXPECT_TRUE(Check(few));

    // Only passing checks have run so far, and each pass removes both output files.
    EXPECT_FALSE(fs::exists(files.actual));
    EXPECT_FALSE(fs::exists(files.diff));

    // A call's own tolerance replaces the defaults both ways.
    EXPECT_FALSE(Check(drifted, {0, 0.0}));
    // The four changed pixels are beyond a channel tolerance of 4, and a share of 0.0 allows none.
    EXPECT_FALSE(Check(few, {fendrel::test::kGoldenChannelTolerance, 0.0}));
    // A difference of 150 is within 200, so no pixel is beyond.
    EXPECT_TRUE(Check(few, {200, 0.0}));
}

TEST_F(GoldenImage, BeyondTheToleranceFailsAndLeavesTheActualAndADifferenceImage)
{
    const RgbaImage kept = Picture();
    Keep(kept);
    // Five pixels of the square one step beyond the tolerance: one more than 0.1% allows.
    RgbaImage changed = kept;
    // Green at y = 30 is 120 and becomes 125, a difference of 5, one above the tolerance; five
    // such pixels are one more than the four allowed.
    for (uint32_t i = 0; i < 5; ++i)
        Shift(changed, 22 + i, 30, 1, fendrel::test::kGoldenChannelTolerance + 1);

    const ::testing::AssertionResult result = Check(changed);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find(files.kept.string()), std::string::npos) << message;
    EXPECT_NE(message.find(files.actual.string()), std::string::npos) << message;
    EXPECT_NE(message.find(files.diff.string()), std::string::npos) << message;
    EXPECT_NE(message.find("5 of 4096 pixels"), std::string::npos) << message;
    EXPECT_NE(message.find("tolerance 4 of 255 per channel, at most 0.10% of the pixels"), std::string::npos)
        << message;
    EXPECT_NE(message.find("x 22..26, y 30..30"), std::string::npos) << message;
    EXPECT_NE(message.find("scripts/approve-goldens"), std::string::npos) << message;

    // The actual file must decode back to the exact bytes checked, so writing the PNG loses
    // nothing.
    const RgbaImage actual = Decode(files.actual);
    EXPECT_EQ(actual.rgba, changed.rgba) << "the actual image is the picture as rendered";
    const RgbaImage diff = Decode(files.diff);
    ASSERT_EQ(diff.width, kSize);
    ASSERT_EQ(diff.height, kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = diff.At(x, y);
            // Pixels beyond the tolerance are red; here no pixel differs within it, so every other
            // pixel is grey.
            const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
            EXPECT_EQ(red, y == 30 && x >= 22 && x < 27) << x << ", " << y;
        }
    EXPECT_EQ(Decode(files.kept).rgba, kept.rgba) << "the kept image stays";

    // A picture of another size fails without a difference image.
    RgbaImage smaller = Picture();
    // Keeps rows 0..31 and shrinks the buffer to match, so the picture passes the buffer check and
    // fails on the size comparison.
    smaller.height = 32;
    smaller.rgba.resize(size_t(kSize) * 32 * 4);
    const ::testing::AssertionResult resized = Check(smaller);
    EXPECT_FALSE(resized);
    EXPECT_NE(std::string(resized.message()).find("64x32, the golden image 64x64"), std::string::npos)
        << resized.message();
    EXPECT_TRUE(fs::exists(files.actual));
    // The size failure removed the difference image left by the failure before it.
    EXPECT_FALSE(fs::exists(files.diff));

    // Passing again clears what the failures left.
    EXPECT_TRUE(Check(kept));
    EXPECT_FALSE(fs::exists(files.actual));
}

TEST_F(GoldenImage, MissingGoldenFailsLeavesTheActualImageAndSaysHowToApprove)
{
    // The fresh scratch folder has no kept image, nor even its folder.
    const ::testing::AssertionResult result = Check(Picture());
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("no golden image yet\n  golden image: " + files.kept.string()), std::string::npos)
        << message;
    EXPECT_NE(message.find(files.actual.string()), std::string::npos) << message;
    EXPECT_NE(message.find("scripts/approve-goldens"), std::string::npos) << message;
    EXPECT_EQ(Decode(files.actual).rgba, Picture().rgba);
    EXPECT_FALSE(fs::exists(files.kept)) << "only approving writes a kept image";
}

TEST_F(GoldenImage, ApprovingWritesMissingOrChangedImagesAndLeavesMatchingOnes)
{
    const RgbaImage first = Picture();
    // Approving with no kept image creates its folder and file, and the check passes.
    EXPECT_TRUE(Check(first, {}, true));
    EXPECT_EQ(Decode(files.kept).rgba, first.rgba);

    // Within the tolerance: the kept file is not rewritten.
    fs::last_write_time(files.kept, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time(files.kept);
    RgbaImage drifted = first;
    // Red moves by 1 at one pixel, within the tolerance, so approving must not write.
    Shift(drifted, 5, 5, 0, 1);
    EXPECT_TRUE(Check(drifted, {}, true));
    EXPECT_EQ(fs::last_write_time(files.kept), stamp);
    EXPECT_EQ(Decode(files.kept).rgba, first.rgba);

    // A changed picture replaces it, and the check then passes without approving.
    RgbaImage changed = first;
    // Red goes up by 100 along row 40; clamping at 255 leaves the last pixel only 3 apart, but 63
    // pixels still exceed the 4 allowed.
    for (uint32_t x = 0; x < kSize; ++x)
        Shift(changed, x, 40, 0, 100);
    // Without approving, the check fails and writes the actual and difference images that the
    // approving call must remove.
    EXPECT_FALSE(Check(changed));
    EXPECT_TRUE(Check(changed, {}, true));
    EXPECT_EQ(Decode(files.kept).rgba, changed.rgba);
    EXPECT_FALSE(fs::exists(files.actual)) << "approving clears the failure's files";
    EXPECT_FALSE(fs::exists(files.diff));
    EXPECT_TRUE(Check(changed));
}

TEST(GoldenImageConversion, ArgbWordsBecomeRgbaBytesAndCropsKeepTheirRows)
{
    // A 2x2 picture in words with stride 3: row 0 is words 0 and 1, row 1 is words 3 and 4, and
    // words 2 and 5 are padding that must not appear.
    const uint32_t argb[] = {0x80102030u, 0xFF405060u, 0, 0x01A0B0C0u, 0x02D0E0F0u, 0};  // 2x2, stride 3
    const RgbaImage kept = fendrel::test::RgbaFromArgb(argb, 2, 2, 3, true);
    EXPECT_EQ(kept.rgba, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF, 0xA0, 0xB0, 0xC0,
                                               0x01, 0xD0, 0xE0, 0xF0, 0x02}));
    // Pixel (0, 1) has alpha 0x01 in its word, yet comes out 0xFF, while the colours stay as they
    // were.
    const RgbaImage opaque = fendrel::test::RgbaFromArgb(argb, 2, 2, 3, false);
    EXPECT_EQ(opaque.At(0, 1)[3], 0xFF);
    EXPECT_EQ(opaque.At(1, 0)[0], 0x40);

    // The 1x1 crop at (1, 1) is word 4, 0x02D0E0F0, as R, G, B, A.
    const RgbaImage corner = fendrel::test::Crop(kept, 1, 1, 1, 1);
    EXPECT_EQ(corner.rgba, (std::vector<uint8_t>{0xD0, 0xE0, 0xF0, 0x02}));
}

}  // namespace
