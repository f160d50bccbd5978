// What the player draws, seen in its -shot frames: the example plugin's fills
// and target display drawn through the engine core, a nested timeline
// rendered into its texture, and the bundled demo.
//
// The player runs off screen at 160 x 120 on a 4:3 monitor: its picture is
// letter-boxed to 16:10, 160 x 100 between bars of 10 rows above and below.
// Probes stay two rows away from the bars' edges, so they hold whichever
// way a rounding goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ScriptStream.h"

namespace {

namespace fs = std::filesystem;
using fendrel::test::RgbaImage;

constexpr int kWidth = 160, kHeight = 120;
// Rows inside the bars and inside the picture.
constexpr int kBarRows[] = {2, 7, 112, 117};
constexpr int kPictureRows[] = {12, 60, 107};

constexpr std::uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path WorkDir(const std::string& name)
{
    const fs::path dir = fs::path(FENDREL_BINARY_DIR) / "tests" / "integration" / ("drawing-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs `program` off screen in dir with the arguments; its exit code.
int RunPlayer(const fs::path& dir, const std::string& program, const std::string& arguments, int width = kWidth,
              int height = kHeight)
{
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 120 '" +
                             program + "' -headless -w -dim " + std::to_string(width) + " " + std::to_string(height) +
                             " " + arguments + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RgbaImage ReadShot(const fs::path& path)
{
    const std::string png = ReadText(path);
    const fendrel::image::ImageResult decoded = fendrel::image::decodeImage(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    RgbaImage image;
    if (!decoded) {
        ADD_FAILURE() << path << ": " << decoded.error;
        return image;
    }
    const fendrel::image::Surface& surface = decoded.image->surface(0, 0);
    image.width = surface.width;
    image.height = surface.height;
    for (std::uint32_t y = 0; y < surface.height; ++y)
        for (std::uint32_t x = 0; x < surface.width; ++x) {
            const std::uint8_t* bgra = &surface.bytes[size_t(y) * surface.pitch + size_t(x) * 4];
            image.rgba.insert(image.rgba.end(), {bgra[2], bgra[1], bgra[0], 255});
        }
    return image;
}

// The error log's lines besides the framing ones of each run.
std::string ErrorLines(const fs::path& dir)
{
    std::string lines;
    std::istringstream log(ReadText(dir / "Error.log"));
    for (std::string line; std::getline(log, line);)
        if (!line.empty() && line != "\r" && line.rfind("***", 0) != 0)
            lines += line + "\n";
    return lines;
}

// The script with the example plugin, shot at 500 ms; the frame.
RgbaImage Shot(const std::string& name, const std::string& script, int width = kWidth, int height = kHeight)
{
    const fs::path dir = WorkDir(name);
    std::ofstream(dir / "script.txt", std::ios::binary) << TestSupport::CompileScript(script);
    const int code = RunPlayer(
        dir, FENDREL_PLAYER, "-pl '" + std::string(FENDREL_EXAMPLE_PLUGINS) + "' -i FILE script.txt -shot 500 shot.png",
        width, height);
    EXPECT_EQ(code, 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(ErrorLines(dir), "");
    return ReadShot(dir / "shot.png");
}

std::string Hex(std::uint32_t argb)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", argb & 0xFFFFFFu);
    return text;
}

std::uint32_t At(const RgbaImage& image, int x, int y)
{
    const std::uint8_t* p = image.At(std::uint32_t(x), std::uint32_t(y));
    return 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

// Every probe of the rows has the colour: the left and right edge columns and the middle.
::testing::AssertionResult RowsAre(const RgbaImage& image, std::span<const int> rows, std::uint32_t argb)
{
    if (image.width != std::uint32_t(kWidth) || image.height != std::uint32_t(kHeight))
        return ::testing::AssertionFailure() << "the shot is " << image.width << " x " << image.height;
    for (int y : rows)
        for (int x : {0, kWidth / 2, kWidth - 1})
            if (At(image, x, y) != argb)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << Hex(At(image, x, y)) << ", not " << Hex(argb);
    return ::testing::AssertionSuccess();
}

bool Built()
{
    return fs::exists(FENDREL_PLAYER) && fs::exists(std::string(FENDREL_EXAMPLE_PLUGINS) + "/ExamplePlugin.so");
}

}  // namespace

// A clear colours the whole back buffer, bars included; a quad only the
// letter-boxed picture, leaving the frame's black in the bars.
TEST(PlayerDrawing, FillClearsTheTargetOrFillsTheViewportWithAQuad)
{
    if (!Built())
        GTEST_SKIP() << "the player or the example plugin is not built";
    struct Case {
        const char* name;
        const char* quad;
        std::uint32_t bars;
    } cases[] = {{"clear", "false", kGreen}, {"quad", "true", kBlack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage shot = Shot(std::string("fill-") + c.name, std::string(R"(setdemolength 1000
createmodifier Paint "Example\Fill"
setparam 4278255360 Color
setparam )") + c.quad + R"( Quad
ssc 1
nsi 1000 0 "Complex 0" 0
)");
        EXPECT_TRUE(RowsAre(shot, kPictureRows, kGreen));
        EXPECT_TRUE(RowsAre(shot, kBarRows, c.bars));
    }
}

// The nested timeline fills its target "<TIMELINE_RT> " red while the main
// timeline fills the back buffer blue; Show Target then draws the target over
// the picture. A name no target has draws nothing.
TEST(PlayerDrawing, NestedTimelineRendersIntoItsTargetAndShowTargetDrawsIt)
{
    if (!Built())
        GTEST_SKIP() << "the player or the example plugin is not built";
    const auto script = [](const std::string& targetName) {
        std::string text = R"(setdemolength 1000
createmodifier Back "Example\Fill"
setparam 4278190335 Color
renamecplx Back Back
createmodifier Nested "Misc\TimeLine"
setparam 1000 "End Time"
setparam true "Render To Texture"
renamecplx Nested Nested
createmodifier Red "Example\Fill"
setparam 4294901760 Color
renamecplx Red Red
createmodifier Show "Example\Show Target"
setparam "TARGET" Target
renamecplx Show Show
ssc 3
nsi 1000 0 Back 0
nsi 1000 0 Nested 1
nsi 1000 0 Show 2
selectentity __global__ $global
setparam 1 curtl
ssc 1
nsi 1000 0 Red 0
setparam 0 curtl
)";
        return text.replace(text.find("TARGET"), 6, targetName);
    };
    const RgbaImage shown = Shot("show-target", script("<TIMELINE_RT> "));
    EXPECT_TRUE(RowsAre(shown, kPictureRows, kRed)) << "the target's texture over the picture";
    EXPECT_TRUE(RowsAre(shown, kBarRows, kBlue)) << "the red fill went into the target, not the back buffer";

    const RgbaImage unknown = Shot("show-no-target", script("<NO SUCH TARGET>"));
    EXPECT_TRUE(RowsAre(unknown, kPictureRows, kBlue));
    EXPECT_TRUE(RowsAre(unknown, kBarRows, kBlue));
}

// Timeline targets take the Core's render-target slots 1 to 99; the 100th
// gets none. Its timeline still plays, into the back buffer, through every
// frame from 0 to 500 ms, and the error log says so once.
TEST(PlayerDrawing, TimelineTargetWithoutASlotDrawsInPlaceAndIsReportedOnce)
{
    if (!Built())
        GTEST_SKIP() << "the player or the example plugin is not built";
    std::string script = "setdemolength 1000\n";
    for (int i = 1; i <= 99; ++i)
        script += "createmodifier T" + std::to_string(i) + " \"Misc\\TimeLine\"\n";
    script += R"(createmodifier Last "Misc\TimeLine"
setparam 1000 "End Time"
setparam true "Render To Texture"
renamecplx Last Last
createmodifier Red "Example\Fill"
setparam 4294901760 Color
renamecplx Red Red
ssc 1
nsi 1000 0 Last 0
selectentity __global__ $global
setparam 100 curtl
ssc 1
nsi 1000 0 Red 0
setparam 0 curtl
)";
    const fs::path dir = WorkDir("no-slot");
    std::ofstream(dir / "script.txt", std::ios::binary) << TestSupport::CompileScript(script);
    ASSERT_EQ(RunPlayer(dir, FENDREL_PLAYER,
                        "-pl '" + std::string(FENDREL_EXAMPLE_PLUGINS) +
                            "' -i FILE script.txt -shotfrom 0 -shot 500 shot.png"),
              0)
        << ReadText(dir / "err.txt");
    EXPECT_EQ(ErrorLines(dir),
              "Misc\\TimeLine 'Last': render target '<TIMELINE_RT> ' has no slot; the nested "
              "timeline draws into the current target.\r\n");
    const RgbaImage shot = ReadShot(dir / "shot.png");
    EXPECT_TRUE(RowsAre(shot, kPictureRows, kRed));
    EXPECT_TRUE(RowsAre(shot, kBarRows, kRed));
}

// Editing frames draw the time and the frame rate over whatever the demo drew,
// whatever states its drawing left behind: here a blue clear and a green
// quad. At 640 x 480 (the font's size follows the height) the picture is
// 640 x 400 between bars of 40 rows; the texts are placed in the viewport.
TEST(PlayerDrawing, EditingDisplaysAppearOverAFilledPicture)
{
    if (!Built())
        GTEST_SKIP() << "the player or the example plugin is not built";
    const RgbaImage shot = Shot("editing", R"(setdemolength 1000
createmodifier Back "Example\Fill"
setparam 4278190335 Color
renamecplx Back Back
createmodifier Paint "Example\Fill"
setparam 4278255360 Color
setparam true Quad
renamecplx Paint Paint
ssc 2
nsi 1000 0 Back 0
nsi 1000 0 Paint 1
selectentity __global__ $global
setparam true dumpfiles
)",
                                640, 480);
    ASSERT_EQ(shot.width, 640u);
    // Light pixels (neither blue nor green) of the time, at the top right,
    // and of the rate, at the top left.
    int timePixels = 0, ratePixels = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t c = At(shot, x, y);
            const bool light = ((c >> 16) & 0xFF) > 128 && ((c >> 8) & 0xFF) > 128;
            timePixels += light && x >= 500 ? 1 : 0;
            ratePixels += light && x < 200 ? 1 : 0;
        }
    EXPECT_GT(timePixels, 15);
    EXPECT_GT(ratePixels, 15);
    EXPECT_EQ(At(shot, 320, 2), kBlue);
    EXPECT_EQ(At(shot, 320, 240), kGreen);
}

// The bundled demo in its middle part: the backdrop in the bars, the nested
// timeline's red target shown over the picture. Kept as a golden frame.
TEST(PlayerDrawing, BundledDemoShowsItsNestedTimelineThroughItsTarget)
{
    const fs::path demo = fs::path(FENDREL_BINARY_DIR) / "examples" / "hello" / "fendrel-hello";
    if (!fs::exists(demo))
        GTEST_SKIP() << "the hello demo is not built";
    const fs::path dir = WorkDir("hello");
    ASSERT_EQ(RunPlayer(dir, demo.string(), "-shot 2500 shot.png"), 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(ErrorLines(dir), "");
    const RgbaImage shot = ReadShot(dir / "shot.png");
    // The colours the script sets: the backdrop 0xFF1A2238, the red 0xFFC3272A.
    EXPECT_TRUE(RowsAre(shot, kBarRows, 0xFF1A2238u));
    EXPECT_TRUE(RowsAre(shot, kPictureRows, 0xFFC3272Au));
    EXPECT_TRUE(fendrel::test::MatchesGolden("player/hello-middle", shot));
}

// The bundled demo's last part: its effect file (lens.fx, packed with it)
// over the violet picture, darker towards the corners, the bars untouched.
TEST(PlayerDrawing, BundledDemoDrawsItsEffectFileOverTheOutro)
{
    const fs::path demo = fs::path(FENDREL_BINARY_DIR) / "examples" / "hello" / "fendrel-hello";
    if (!fs::exists(demo))
        GTEST_SKIP() << "the hello demo is not built";
    const fs::path dir = WorkDir("hello-lens");
    ASSERT_EQ(RunPlayer(dir, demo.string(), "-shot 5000 shot.png"), 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(ErrorLines(dir), "");
    const RgbaImage shot = ReadShot(dir / "shot.png");
    EXPECT_TRUE(RowsAre(shot, kBarRows, 0xFF1A2238u));
    const auto brightness = [&](int x, int y) {
        const std::uint32_t c = At(shot, x, y);
        return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
    };
    // Violet 0x6B3F9B in the middle (a scan line there takes a fifth at most),
    // much darker in the picture's corners.
    const int middle = brightness(kWidth / 2, kHeight / 2);
    EXPECT_GT(middle, (0x6B + 0x3F + 0x9B) * 7 / 10);
    EXPECT_LE(middle, 0x6B + 0x3F + 0x9B + 3);
    EXPECT_LT(brightness(1, 12), middle / 2);
    EXPECT_TRUE(fendrel::test::MatchesGolden("player/hello-lens", shot));
}
