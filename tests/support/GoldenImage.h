// Golden images: a rendered picture compared with a PNG kept in the repository.
//
// Contents
//   1. RgbaImage      tightly packed RGBA8 rows; conversion from device read-backs
//   2. Tolerance      how far a channel may drift, and how many pixels may drift further
//   3. Comparing      MatchesGolden (kept images of the source tree), CompareWithGolden (any paths)
//
// A kept image is tests/goldens/<name>.png, <name> being "<suite>/<picture>".
// A picture that differs from it by more than the tolerance fails the check and
// leaves two files in <build>/golden-out/: <name>-actual.png (what was
// rendered) and <name>-diff.png (where it differs); the failure message names
// them, the kept image and the tolerance. A missing kept image fails too and
// leaves the actual image. A check that passes removes its old files there,
// so the folder holds only the current failures.
//
// With FENDREL_APPROVE_GOLDENS=1 in the environment (scripts/approve-goldens
// sets it) a picture that is missing or differs is written over the kept image
// and the check passes; a picture within the tolerance leaves its kept image
// untouched, so unchanged pictures do not churn in the history.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fendrel::test {

// --- 1. RgbaImage ----------------------------------------------------------------------

struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes: R, G, B, A; row 0 at the top

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// From 0xAARRGGBB words, the way an A8R8G8B8 surface reads back; `stride` is
// in words. A back buffer's alpha means nothing (and would hide the picture in
// an image viewer): pass keepAlpha = false to store it opaque, as -shot does.
RgbaImage RgbaFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t stride, bool keepAlpha);
// The rectangle at (x, y) of size w x h, which must lie inside the image.
RgbaImage Crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// --- 2. Tolerance -----------------------------------------------------------------------

// The renderer here is Mesa's llvmpipe, which gives the same pixels on every
// run; the tolerance is for a rounding step in a filter or a blend of a later
// driver, not for noise. 4 of 255 in a channel is under what anyone sees, yet
// any wrong colour is more. A share of 0.1% lets four pixels of a 64x64
// picture tip over (an edge pixel whose centre sits on a triangle edge), while
// a glyph or a quad shifted by one pixel changes far more than that.
constexpr int kGoldenChannelTolerance = 4;
constexpr double kGoldenPixelShare = 0.001;

struct GoldenTolerance {
    int channel = kGoldenChannelTolerance;  // largest accepted |actual - kept| of a channel
    double share = kGoldenPixelShare;       // share of pixels (0..1) allowed beyond `channel`
};

// --- 3. Comparing -----------------------------------------------------------------------

// Compares with tests/goldens/<name>.png of the source tree, writing failures
// under <build>/golden-out/; FENDREL_APPROVE_GOLDENS=1 approves instead.
::testing::AssertionResult MatchesGolden(const std::string& name, const RgbaImage& actual,
                                         GoldenTolerance tolerance = {});

struct GoldenFiles {
    std::filesystem::path kept;    // the golden image
    std::filesystem::path actual;  // written when the check fails
    std::filesystem::path diff;    // written when both images have the same size and differ
};

// The same check on explicit files; `approve` writes `actual` over a kept
// image that is missing or differs.
::testing::AssertionResult CompareWithGolden(const GoldenFiles& files, const RgbaImage& actual,
                                             GoldenTolerance tolerance, bool approve);

// True when FENDREL_APPROVE_GOLDENS is set to 1.
bool ApprovingGoldens();

}  // namespace fendrel::test
