// The application's window on a real X display. The test re-runs itself
// under xvfb-run so that it has one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Fendrel.h"
#include "app/MessageBox.h"
#include "sound/BKMusicPlayer.h"

namespace AppTest {
namespace {

constexpr const char* kChildFlag = "FENDREL_APP_WINDOW_CHILD";

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Window, ClosingTheWindowEndsTheFrameLoop)
{
    if (!std::getenv(kChildFlag)) {
        if (!HaveTool("xvfb-run"))
            GTEST_SKIP() << "xvfb-run not installed";
        // The child's own gtest result decides. No leak check at its exit in
        // the sanitizer build: now and then the GL driver its window loaded is
        // unmapped before the checker walks its stacks, and such reports
        // cannot be told apart by name.
        const int status = std::system(("cd . && " + std::string(kChildFlag) +
                                        "=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" timeout 120 xvfb-run -a -n 160 -s '-screen 0 640x480x24' '" +
                                        std::string(std::filesystem::canonical("/proc/self/exe")) +
                                        "' --gtest_filter=Window.ClosingTheWindowEndsTheFrameLoop >window_child.txt 2>&1")
                                           .c_str());
        EXPECT_EQ(status, 0) << "see window_child.txt";
        return;
    }
    Brakko::GUI::SetHeadless(false);
    g_bFullScreen = false;
    g_wRenderWidth = 160;
    g_wRenderHeight = 120;
    CFendrel app;
    app.m_bHeadless = false;
    app.m_bShowSettings = false;  // -s: no settings dialog to answer
    app.StartEngine(false);
    ASSERT_NE(app.GetEngine(), nullptr);
    ASSERT_TRUE(app.GetWindow().IsCreated());
    app.GetCurrentTimeline()->SetPaused(false);
    Brakko::Sound::CBKMusicPlayer::Instance().Play();
    Brakko::Sound::CBKMusicPlayer::Instance().SetPos(0);

    std::thread closer([&app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app.GetWindow().RequestClose();
    });
    const auto start = std::chrono::steady_clock::now();
    app.FrameLoop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    closer.join();
    EXPECT_LT(ms, 5000);  // ended by the close, long before the demo's end
    EXPECT_TRUE(app.GetWindow().IsClosed());
    EXPECT_FALSE(app.IsRunning());
    EXPECT_GT(app.GetEngine()->GetFrameCount(), 0u);
    EXPECT_EQ(app.GetWindow().GetExitCode(), 0);
    Brakko::Sound::CBKMusicPlayer::Instance().Stop();
}

}  // namespace
}  // namespace AppTest
