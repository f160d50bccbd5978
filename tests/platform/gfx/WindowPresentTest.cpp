// The device presenting into an SDL2 window on an X server (Xvfb). The test
// re-runs itself under xvfb-run and grabs the screen with ffmpeg to see the
// frame really reached the window.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "platform/image/Image.h"
#include "tests/platform/gfx/GfxTestUtil.h"

// SDL's video start-up on X opens a D-Bus connection whose buffers the
// system library keeps until exit (SDL video stays up for the process), so
// the sanitizer build reports them at exit. They are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace fendrel::gfx::test {
namespace {

constexpr const char* kChildFlag = "FENDREL_GFX_XVFB_CHILD";

bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

TEST(WindowPresentTest, FramesReachAnSdlWindowUnderXvfb)
{
    const char* child = std::getenv(kChildFlag);
    if (!child) {
        if (!HaveTool("xvfb-run") || !HaveTool("ffmpeg"))
            GTEST_SKIP() << "xvfb-run or ffmpeg not installed";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // Leak checking is off in the child: now and then the GL driver the
        // window loaded is already unmapped when the checker walks the stacks
        // at exit, and such reports cannot be told apart by name. Our device
        // code is leak-checked by the off-screen suites.
        const std::string log = std::filesystem::temp_directory_path() /
                                ("fendrel-gfx-window-" + std::to_string(getpid()) + ".log");
        const std::string command = std::string(kChildFlag) + "=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
                                    "xvfb-run -a -n 140 -s '-screen 0 320x240x24' '" + self +
                                    "' --gtest_filter=WindowPresentTest.* > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        const std::string output((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(log);
        EXPECT_EQ(status, 0) << command << "\n" << output;
        return;
    }

    auto system = System::Create(Backend::Window);
    ASSERT_EQ(system->GetBackend(), Backend::Window);
    ASSERT_GE(system->GetAdapterModeCount(0, Fmt::X8R8G8B8), 1u);
    DisplayMode desktop{};
    ASSERT_EQ(system->GetAdapterDisplayMode(0, &desktop), Res::Ok);
    EXPECT_EQ(desktop.width, 320u);
    PresentParameters pp;
    pp.backBufferWidth = 160;
    pp.backBufferHeight = 120;
    pp.presentationInterval = PresentInterval::Immediate;
    Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, CreateFlags::HardwareVertexProcessing, &pp, &device), Res::Ok);
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const std::string shot = std::filesystem::temp_directory_path() / ("fendrel-gfx-window-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".png");
    const std::string grab = std::string("ffmpeg -loglevel error -y -f x11grab -video_size 320x240 -i ") + display +
                             " -frames:v 1 '" + shot + "'";
    // The X server shows the window some time after it is created (there is
    // no window manager to wait for, and the machine may be busy): present
    // and grab again until the frame is seen, for up to thirty seconds (a
    // machine busy with builds has needed more than ten).
    const int windowBlue = 160 * 100 * 9 / 10; // 90% of the blue body, 160 x 100
    int blue = 0, yellowAboveBlue = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        for (int frame = 0; frame < 3; ++frame) {
            device->BeginScene();
            device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF3366CCu, 1.0f, 0);
            Rect top{0, 0, 160, 20};
            device->Clear(1, &top, ClearFlags::Target, 0xFFFFFF00u, 1.0f, 0);
            device->EndScene();
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr), Res::Ok);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(std::system(grab.c_str()), 0);
        std::ifstream in(shot, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(shot);
        auto decoded = fendrel::image::decodeImage(bytes);
        ASSERT_TRUE(decoded) << decoded.error;
        const auto& img = *decoded.image;
        // Find the window by its colours: blue body with the yellow band above it.
        blue = yellowAboveBlue = 0;
        for (uint32_t y = 0; y < img.height; ++y)
            for (uint32_t x = 0; x < img.width; ++x) {
                const uint32_t c = fendrel::image::texelArgb(img, 0, 0, x, y) & 0xFFFFFFu;
                if (Near(c, 0x3366CC, 2)) {
                    ++blue;
                    if (y >= 25 && Near(fendrel::image::texelArgb(img, 0, 0, x, y - 25) & 0xFFFFFFu, 0xFFFF00, 2))
                        ++yellowAboveBlue;
                }
            }
    } while (blue <= windowBlue && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(blue, windowBlue);
    EXPECT_GT(yellowAboveBlue, 0); // upright: the band drawn at row 0 is at the top of the window
    device->Release();
}

} // namespace
} // namespace fendrel::gfx::test
