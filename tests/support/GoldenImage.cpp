// Golden image checks: decode the kept PNG with the player's own decoder,
// count the pixels beyond the tolerance, and on failure leave the actual and a
// difference image for a person to look at.
#include "tests/support/GoldenImage.h"

#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

namespace fendrel::test {

namespace fs = std::filesystem;

// Reads row y starting at argb + y * stride words, so stride may be larger than width and the
// words past width in each row are skipped, while the output rows are tightly packed. Example:
// 0x80102030 becomes R 0x10, G 0x20, B 0x30 and A 0x80, or A 0xFF when keepAlpha is false.
RgbaImage RgbaFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t stride, bool keepAlpha)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * height * 4);
    uint8_t* out = image.rgba.data();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint32_t p = argb[size_t(y) * stride + x];
            out[0] = uint8_t(p >> 16);
            out[1] = uint8_t(p >> 8);
            out[2] = uint8_t(p);
            out[3] = keepAlpha ? uint8_t(p >> 24) : 0xFF;
        }
    return image;
}

// A rectangle that does not fit records a non-fatal test failure and gives an empty 0x0 image, so
// the test goes on and a later comparison fails on the empty picture. Otherwise each row is one
// copy of w * 4 bytes taken from image.At(x, y + row).
RgbaImage Crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    RgbaImage out;
    if (x + w > image.width || y + h > image.height) {
        ADD_FAILURE() << "crop " << w << "x" << h << " at (" << x << ", " << y << ") leaves the " << image.width
                      << "x" << image.height << " image";
        return out;
    }
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * h * 4);
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(&out.rgba[size_t(row) * w * 4], image.At(x, y + row), size_t(w) * 4);
    return out;
}

// Only the exact text "1" approves; an unset variable or any other value, such as "true", leaves
// every check comparing.
bool ApprovingGoldens()
{
    const char* value = std::getenv("FENDREL_APPROVE_GOLDENS");
    return value && std::strcmp(value, "1") == 0;
}

namespace {

// Reads a kept image; empty with `error` set when it cannot be read.
RgbaImage ReadPng(const fs::path& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open it";
        return {};
    }
    // The whole file is read into memory for the player's decoder, and the result is turned into
    // RGBA8 so it compares byte for byte with an RgbaImage; callers detect failure by the empty
    // rgba.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const image::ImageResult decoded = image::decodeImage(std::span<const uint8_t>(bytes.data(), bytes.size()));
    if (!decoded) {
        error = decoded.error;
        return {};
    }
    RgbaImage out;
    out.width = decoded.image->width;
    out.height = decoded.image->height;
    out.rgba = image::toRgba8(*decoded.image);
    return out;
}

// Writes a PNG, creating its folder; returns an empty string or the error text.
std::string WritePng(const fs::path& path, const RgbaImage& image)
{
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, and a folder that already
    // exists is not an error.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return "cannot create " + path.parent_path().string() + ": " + ec.message();
    // The rows are tight, so the stride passed is width * 4 bytes; the writer's text is empty on
    // success and is handed back as it is.
    return image::writePngRgba(path.string(), image.rgba.data(), image.width, image.height, image.width * 4);
}

void RemoveIfThere(const fs::path& path)
{
    std::error_code ec;
    // A file that is not there is not an error, and any other failure is ignored too, because
    // removing only keeps golden-out down to the current failures.
    fs::remove(path, ec);
}

std::string Percent(double share)
{
    char text[32];
    // The share is a fraction, so 0.001 prints as "0.10%".
    std::snprintf(text, sizeof text, "%.2f%%", share * 100.0);
    return text;
}

std::string ToleranceText(const GoldenTolerance& tolerance)
{
    return "tolerance " + std::to_string(tolerance.channel) + " of 255 per channel, at most " +
           Percent(tolerance.share) + " of the pixels beyond it";
}

const char* const kApproveHint =
    "Look at the actual image; if it is right, run scripts/approve-goldens "
    "(it re-renders with FENDREL_APPROVE_GOLDENS=1 and writes the kept images).";

struct Difference {
    // left and top start at UINT32_MAX and right and bottom at 0, so the box means something only
    // when beyond is above zero; CompareWithGolden reads it only on failure, where at least one
    // pixel is beyond.
    size_t beyond = 0;  // pixels with a channel beyond the tolerance
    // The largest channel difference over all pixels, including those within the tolerance;
    // largestX and largestY name where it was first found.
    int largest = 0;
    uint32_t largestX = 0, largestY = 0;
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;  // box of the pixels beyond
    RgbaImage picture;
};

// The difference picture: the kept image dimmed to grey where the pixels are
// equal, yellow where they differ within the tolerance, red beyond it.
Difference Compare(const RgbaImage& kept, const RgbaImage& actual, int tolerance)
{
    Difference d;
    d.picture.width = kept.width;
    d.picture.height = kept.height;
    d.picture.rgba.resize(kept.rgba.size());
    for (uint32_t y = 0; y < kept.height; ++y)
        for (uint32_t x = 0; x < kept.width; ++x) {
            // actual must have kept's size; CompareWithGolden checks both dimensions before
            // calling.
            const uint8_t* k = kept.At(x, y);
            const uint8_t* a = actual.At(x, y);
            int worst = 0;
            // Alpha counts as well, so a pixel differs by its worst channel of all four.
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(k[c]) - int(a[c])));
            uint8_t* out = &d.picture.rgba[(size_t(y) * kept.width + x) * 4];
            // The strict comparison keeps the first pixel in row order when several share the
            // largest difference.
            if (worst > d.largest) {
                d.largest = worst;
                d.largestX = x;
                d.largestY = y;
            }
            if (worst > tolerance) {
                ++d.beyond;
                d.left = std::min(d.left, x);
                d.top = std::min(d.top, y);
                d.right = std::max(d.right, x);
                d.bottom = std::max(d.bottom, y);
                out[0] = 255, out[1] = 0, out[2] = 0;
            } else if (worst > 0) {
                out[0] = 255, out[1] = 220, out[2] = 0;
            } else {
                // Weights 3:6:1 over 30 keep the grey between 40 and 125: black gives 40 and white
                // 40 + 2550 / 30 = 125, so the background stays dim and the red and yellow stand
                // out.
                const uint8_t grey = uint8_t(40 + (int(k[0]) * 3 + int(k[1]) * 6 + int(k[2])) / 30);
                out[0] = out[1] = out[2] = grey;
            }
            // Every difference pixel is opaque, so an image viewer shows it regardless of the kept
            // image's alpha.
            out[3] = 255;
        }
    return d;
}

}  // namespace

::testing::AssertionResult CompareWithGolden(const GoldenFiles& files, const RgbaImage& actual,
                                             GoldenTolerance tolerance, bool approve)
{
    const std::string keptName = files.kept.string();
    // A buffer whose size does not match width * height * 4 would let At read past its end, so it
    // is rejected before any file is touched.
    if (actual.width == 0 || actual.height == 0 || actual.rgba.size() != size_t(actual.width) * actual.height * 4)
        return ::testing::AssertionFailure() << "no picture to compare with " << keptName << " ("
                                             << actual.width << "x" << actual.height << ", " << actual.rgba.size()
                                             << " bytes)";

    // Writes the actual picture over the kept image, then deletes this picture's failure files, so
    // approving leaves nothing of an earlier failure behind.
    auto approveIt = [&](const std::string& why) -> ::testing::AssertionResult {
        const std::string error = WritePng(files.kept, actual);
        if (!error.empty())
            return ::testing::AssertionFailure() << "cannot approve " << keptName << ": " << error;
        RemoveIfThere(files.actual);
        RemoveIfThere(files.diff);
        std::printf("[golden] approved %s (%s)\n", keptName.c_str(), why.c_str());
        return ::testing::AssertionSuccess();
    };
    // Gives the text for the message; the actual image is written as a side effect while the
    // message is being built.
    auto writeActual = [&]() -> std::string {
        const std::string error = WritePng(files.actual, actual);
        return error.empty() ? "\n  actual image: " + files.actual.string()
                             : "\n  (the actual image could not be written: " + error + ")";
    };

    // The checks run in order: missing, unreadable, other size, then pixels. The first three give
    // no difference image, so each removes a stale one from an earlier failure that would no
    // longer match.
    if (!fs::exists(files.kept)) {
        if (approve)
            return approveIt("new");
        RemoveIfThere(files.diff);
        return ::testing::AssertionFailure() << "no golden image yet\n  golden image: " << keptName << writeActual()
                                             << "\n" << kApproveHint;
    }
    std::string readError;
    const RgbaImage kept = ReadPng(files.kept, readError);
    // An empty rgba is how ReadPng signals that the kept file could not be opened or decoded.
    if (kept.rgba.empty()) {
        if (approve)
            return approveIt("the old one was unreadable");
        RemoveIfThere(files.diff);
        return ::testing::AssertionFailure() << "cannot read the golden image: " << readError
                                             << "\n  golden image: " << keptName << writeActual() << "\n"
                                             << kApproveHint;
    }
    if (kept.width != actual.width || kept.height != actual.height) {
        if (approve)
            return approveIt("new size");
        RemoveIfThere(files.diff);
        return ::testing::AssertionFailure() << "the picture is " << actual.width << "x" << actual.height
                                             << ", the golden image " << kept.width << "x" << kept.height
                                             << "\n  golden image: " << keptName << writeActual() << "\n"
                                             << kApproveHint;
    }

    Difference d = Compare(kept, actual, tolerance.channel);
    const size_t pixels = size_t(kept.width) * kept.height;
    // Example: 0.001 of 64x64 pixels is 4.096, so 4 pixels are allowed. The 1e-9 keeps a product
    // meant to be whole from flooring one lower through rounding.
    const auto allowed = size_t(std::floor(tolerance.share * double(pixels) + 1e-9));
    // A pass removes both output files and leaves the kept image untouched even when approving.
    if (d.beyond <= allowed) {
        RemoveIfThere(files.actual);
        RemoveIfThere(files.diff);
        return ::testing::AssertionSuccess();
    }
    // Approval is reached only when more pixels than allowed are beyond the tolerance, so a
    // picture within it never rewrites the kept image.
    if (approve)
        return approveIt(std::to_string(d.beyond) + " pixels changed");

    // The difference image is written before the message so the message can say whether writing it
    // worked.
    const std::string diffError = WritePng(files.diff, d.picture);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << d.beyond << " of " << pixels << " pixels (" << Percent(double(d.beyond) / double(pixels))
            << ") differ from the golden image by more than " << tolerance.channel << " in a channel; "
            << ToleranceText(tolerance) << " (" << allowed << " pixels here)"
            << "\n  largest difference " << d.largest << " at (" << d.largestX << ", " << d.largestY
            << "); pixels beyond the tolerance lie in x " << d.left << ".." << d.right << ", y " << d.top << ".."
            << d.bottom << "\n  golden image: " << keptName << writeActual();
    if (diffError.empty())
        failure << "\n  difference:   " << files.diff.string() << " (red: beyond the tolerance, yellow: within it)";
    else
        failure << "\n  (the difference image could not be written: " << diffError << ")";
    return failure << "\n" << kApproveHint;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const RgbaImage& actual, GoldenTolerance tolerance)
{
    // A name such as "suite/picture" puts its folder into out's parent path, which WritePng
    // creates, so the actual image becomes <build>/golden-out/suite/picture-actual.png.
    const fs::path out = fs::path(FENDREL_BINARY_DIR) / "golden-out" / name;
    GoldenFiles files;
    files.kept = fs::path(FENDREL_SOURCE_DIR) / "tests" / "goldens" / (name + ".png");
    files.actual = out.parent_path() / (out.filename().string() + "-actual.png");
    files.diff = out.parent_path() / (out.filename().string() + "-diff.png");
    return CompareWithGolden(files, actual, tolerance, ApprovingGoldens());
}

}  // namespace fendrel::test
