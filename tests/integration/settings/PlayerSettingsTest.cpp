// The built player started without -s on a virtual X display: its settings
// dialog comes first, and what a person chooses there is what the player
// starts with, or that it does not start at all.
//
// The demo fills the whole back buffer blue, then red over the letter-boxed
// picture only (the example plugin's "Example\Fill"), so bars show blue.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/integration/settings/DialogDriver.h"
#include "tests/support/ScriptStream.h"

namespace SettingsTest {
namespace {

constexpr const char* kPlayerTitle = "^Fendrel\\.W32";
const std::string kExamplePlugins = FENDREL_EXAMPLE_PLUGINS;

// The demo, LENGTH milliseconds long.
const char* kScript = R"(setdemolength LENGTH
createmodifier Backdrop "Example\Fill"
setparam 4278190335 Color
renamecplx Backdrop Backdrop
createmodifier Picture "Example\Fill"
setparam 4294901760 Color
setparam true Quad
renamecplx Picture Picture
ssc 2
nsi LENGTH 0 Backdrop 0
nsi LENGTH 0 Picture 1
play
)";

bool IsRed(const std::uint8_t* p) { return p[0] > 200 && p[1] < 50 && p[2] < 50; }
bool IsBlue(const std::uint8_t* p) { return p[0] < 50 && p[1] < 50 && p[2] > 200; }

// The player in a scratch folder with the demo above, until it ends.
class CPlayer {
public:
    CPlayer(const std::string& name, const std::string& options, int demoLengthMs = 60000)
        : m_CDir(fs::current_path() / "settings_scratch" / name)
    {
        fs::remove_all(m_CDir);
        fs::create_directories(m_CDir);
        std::string text = kScript;
        for (auto at = text.find("LENGTH"); at != std::string::npos; at = text.find("LENGTH", at))
            text.replace(at, 6, std::to_string(demoLengthMs));
        std::ofstream(m_CDir / "script.txt", std::ios::binary) << TestSupport::CompileScript(text);
        // No leak check at exit in the sanitizer build: now and then the GL
        // driver the window loaded is unmapped before the checker walks its
        // stacks, and such reports cannot be told apart by name. The device
        // code is leak-checked by the off-screen suites.
        const std::string command = "cd '" + m_CDir.string() +
                                    "' && export ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" && exec timeout -k 5 60 '" +
                                    FENDREL_PLAYER +
                                    "' -pl '" + kExamplePlugins + "' -i FILE script.txt " + options +
                                    " >out.txt 2>err.txt </dev/null";
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CPlayer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // True once the player has ended, with its exit code (-1 for a signal).
    bool Ended(int& exitCode)
    {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (m_pid > 0)
            return false;
        exitCode = m_iExitCode;
        return true;
    }
    // The exit code once the player has ended, within seconds; -2 when it
    // is still running then.
    int Wait(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int exitCode = -2;
        while (!Ended(exitCode) && std::chrono::steady_clock::now() < deadline)
            Pause(50);
        return m_pid > 0 ? -2 : exitCode;
    }
    // A close request, as the desktop sends one.
    int Stop()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        return Wait(10);
    }
    const fs::path& Dir() const { return m_CDir; }
    std::string InfoLog() const
    {
        std::ifstream in(m_CDir / "Info.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path m_CDir;
    pid_t m_pid = -1;
    int m_iExitCode = -1;
};

class PlayerSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!HaveDisplay(why))
            GTEST_SKIP() << why;
        if (!fs::exists(FENDREL_PLAYER) || !fs::exists(kExamplePlugins + "/ExamplePlugin.so"))
            GTEST_SKIP() << "the player or the example plugin is not built";
        MovePointerAway();
    }

    // The dialog of the player, with the keyboard; null geometry when it did not open.
    static std::optional<SGeometry> Dialog()
    {
        const std::string window = FindWindow(kDialogTitle);
        if (window.empty())
            return std::nullopt;
        Focus(window);
        return Geometry(window);
    }

    // The player's window after a few frames.
    static std::optional<fendrel::test::RgbaImage> PlayerPicture(SGeometry& geometry)
    {
        const std::string window = FindWindow(kPlayerTitle);
        if (window.empty())
            return std::nullopt;
        Pause(1000);
        const auto found = Geometry(window);
        if (!found)
            return std::nullopt;
        geometry = *found;
        return Grab(geometry);
    }
};

// A window (the only size Xvfb offers: the screen's) at 16:10 without
// multisampling: the picture fills it, no bars.
TEST_F(PlayerSettings, SixteenToTenWithoutMultisamplingShowsNoBars)
{
    CPlayer player("sixteen_ten", "-w");
    const auto dialog = Dialog();
    ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
    const CDialogDriver driver(*dialog);
    driver.Choose(kAspectRatio, 3);    // 4:3, 5:4, 16:9, [16:10], ...
    driver.Choose(kMultisampling, 0);  // [None], ...
    Key("Return");
    SGeometry window;
    const auto picture = PlayerPicture(window);
    ASSERT_TRUE(picture.has_value()) << "no player window";
    for (const auto& [x, y] : {std::pair{window.width / 2, 0},
                               {window.width / 2, window.height - 1},
                               {0, window.height / 2},
                               {window.width - 1, window.height / 2}})
        EXPECT_TRUE(IsRed(picture->At(x, y))) << x << "," << y;
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_NE(player.InfoLog().find("[molvar][core]: Not using multisampling."), std::string::npos);
    EXPECT_EQ(player.InfoLog().find("Fullscreen in"), std::string::npos) << "a window";
}

// Fullscreen at the 4:3 the dialog opens with: the window covers the screen,
// and the picture is 1024 x 640 between bars of 64 rows.
TEST_F(PlayerSettings, FullscreenCoversTheScreenWithBarsAtFourToThree)
{
    CPlayer player("fullscreen", "-w");
    const auto dialog = Dialog();
    ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
    CDialogDriver(*dialog).ClickMark(kFullscreen);
    Key("Return");
    SGeometry window;
    const auto picture = PlayerPicture(window);
    ASSERT_TRUE(picture.has_value()) << "no player window";
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.width, VirtualDisplay::kWidth);
    EXPECT_EQ(window.height, VirtualDisplay::kHeight);
    // The device made the window fullscreen in that mode: not just a
    // borderless window as large as the screen.
    EXPECT_NE(player.InfoLog().find("Fullscreen in 1024 x 768 at"), std::string::npos) << player.InfoLog();
    const int mid = window.width / 2;
    for (const int y : {0, 63, 704, 767})
        EXPECT_TRUE(IsBlue(picture->At(mid, y))) << "bar row " << y;
    for (const auto& [x, y] : {std::pair{mid, 64}, {mid, 703}, {0, 384}, {1023, 384}})
        EXPECT_TRUE(IsRed(picture->At(x, y))) << x << "," << y;
    EXPECT_EQ(player.Stop(), 0);
}

// Nobody is asked off screen or for -shot, even on a display: -shot writes
// its picture and ends; a headless player runs the demo until told to stop.
TEST_F(PlayerSettings, NoDialogForShotOrHeadless)
{
    struct {
        const char* options;
        bool endsByItself;
    } cases[] = {{"-w -shot 100 shot.png", true}, {"-headless -w", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        CPlayer player(c.options[1] == 'h' ? "headless" : "shot", c.options);
        bool dialogSeen = false;
        int exitCode = -2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.endsByItself ? 30 : 3);
        while (!player.Ended(exitCode) && std::chrono::steady_clock::now() < deadline)
            dialogSeen = dialogSeen || WindowExists(kDialogTitle);
        EXPECT_FALSE(dialogSeen);
        if (c.endsByItself) {
            EXPECT_EQ(exitCode, 0);
            EXPECT_TRUE(fs::exists(player.Dir() / "shot.png"));
        } else {
            EXPECT_EQ(exitCode, -2) << "ended early";
            EXPECT_EQ(player.Stop(), 0);
        }
    }
}

// "Loop Demo" and Start: a half-second demo plays on past its end.
TEST_F(PlayerSettings, LoopDemoKeepsAShortDemoPlaying)
{
    CPlayer player("loop", "-w", 500);
    const auto dialog = Dialog();
    ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
    CDialogDriver(*dialog).ClickMark(kLoopDemo);
    Key("Return");
    ASSERT_FALSE(FindWindow(kPlayerTitle).empty()) << "no player window";
    EXPECT_EQ(player.Wait(2), -2) << "ended at the demo's end";
    EXPECT_EQ(player.Stop(), 0);
}

// Cancel, or closing the dialog's window, ends the player before its window
// exists, "Loop Demo" or not.
TEST_F(PlayerSettings, CancelOrCloseEndsWithoutAPlayerWindow)
{
    for (const bool byCloseButton : {false, true}) {
        SCOPED_TRACE(byCloseButton ? "window closed" : "Cancel");
        CPlayer player(byCloseButton ? "close" : "cancel", "");
        const auto dialog = Dialog();
        ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
        const CDialogDriver driver(*dialog);
        driver.ClickMark(kLoopDemo);
        if (byCloseButton)
            ASSERT_TRUE(CloseWindow(FindWindow(kDialogTitle)));
        else
            driver.ClickButton(kCancel);
        // Watched until it ends: a window shown only for a moment counts too.
        bool windowSeen = false;
        int exitCode = -2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!player.Ended(exitCode) && std::chrono::steady_clock::now() < deadline)
            windowSeen = windowSeen || WindowExists(kPlayerTitle);
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(windowSeen);
        EXPECT_EQ(player.InfoLog().find("Initalization of core complete!"), std::string::npos);
    }
}

}  // namespace
}  // namespace SettingsTest
