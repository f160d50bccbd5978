// Live reload in the built player: a script from a folder, in editing mode,
// headless. An effect file saved while it runs is loaded again; a broken save
// is reported and the player goes on; -noreload watches nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/integration/player/PlayerProcess.h"
#include "tests/support/ScriptStream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 60-second demo with one post-processing modifier that reads fx.fx, with dumpfiles set and
// playing; it is long enough that only Stop ends it during a test.
const char* kScript = R"(setdemolength 60000
createmodifier Post "Effects\Post Processing"
setparam fx.fx Filename
renamecplx Post Post
ssc 1
nsi 60000 0 Post 0
selectentity __global__ $global
setparam true dumpfiles
play
)";

std::string Effect(const char* colour)
{
    return std::string(R"(texture INPUT_TEXTURE;
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vsQuad(float3 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = float4(p, 1); o.uv = uv; return o; }
float4 psFill(float2 uv : TEXCOORD0) : COLOR { return )") +
           colour + R"(; }
technique T { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 psFill(); } }
)";
}

void Write(const fs::path& path, const std::string& text)
{
    // trunc makes each save replace the whole file, as an editor's save would.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The player on the script in `dir` until it is stopped.
class CRunningPlayer {
public:
    CRunningPlayer(const fs::path& dir, const std::string& program, const std::string& options) : m_CDir(dir)
    {
        // The display variables are removed so the player runs headless. timeout kills it after 60
        // s, with a hard kill 5 s later, if Stop never comes. exec lets the shell's process become
        // env's and then timeout's, so the pid returned by fork is the process that Stop signals.
        const std::string command = "cd " + PlayerTest::Quote(dir.string()) +
                                    " && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 60 " +
                                    PlayerTest::Quote(program) + " -headless -s -w " + options +
                                    " >out.txt 2>err.txt </dev/null";
        // If fork fails, m_pid is -1, so Running reports false and Stop returns -1 without
        // signalling.
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit leaves the copied process without running its
            // exit handlers.
            _exit(127);
        }
    }
    ~CRunningPlayer() { Stop(); }

    // Waits up to `limit` for the log to hold the text.
    bool LogHas(const char* log, const std::string& text, std::chrono::milliseconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The do-while reads the log at least once, even with a zero limit.
        do {
            if (PlayerTest::ReadFile(m_CDir / log).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // With WNOHANG, waitpid returns 0 only while the child is still running.
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // A close request; the exit code.
    int Stop()
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, SIGTERM);
        int status = 0;
        // This blocks until the process ends. Resetting m_pid makes the destructor's second call
        // return -1 without sending a second signal.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A death by signal gives -1, so the tests' expected 0 means the player handled SIGTERM
        // and exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path m_CDir;
    pid_t m_pid = -1;
};

TEST(LiveReloadPlayer, EffectSavedWhileEditingIsReloadedAndABrokenSaveReported)
{
    if (!fs::exists(FENDREL_PLAYER))
        GTEST_SKIP() << "the player is not built";
    const fs::path dir = PlayerTest::ScratchDir("live-reload");
    // The effect starts red before the player starts, so the first load succeeds.
    Write(dir / "script.txt", TestSupport::CompileScript(kScript));
    Write(dir / "fx.fx", Effect("float4(1, 0, 0, 1)"));
    CRunningPlayer player(dir, FENDREL_PLAYER, "-i FILE script.txt");
    // The watching notice must appear before the core's start message is awaited; without it no
    // reload can follow.
    ASSERT_TRUE(player.LogHas("Info.log", "Live reload: files the demo opens are watched")) << "no watching";
    ASSERT_TRUE(player.LogHas("Info.log", "Initalization of core complete!"));
    std::this_thread::sleep_for(500ms);  // a few editing frames

    // A valid change of colour must be reported as a reload of the effect's full path.
    Write(dir / "fx.fx", Effect("float4(0, 1, 0, 1)"));
    EXPECT_TRUE(player.LogHas("Info.log", "Reloaded '" + (dir / "fx.fx").string() + "' in ")) << "no reload";

    Write(dir / "fx.fx", Effect("float4(0, 1, 0"));
    EXPECT_TRUE(player.LogHas("Error.log", "Reloading '" + (dir / "fx.fx").string() + "' failed: "));
    EXPECT_TRUE(player.LogHas("Error.log", "fx.fx(4): error"));
    std::this_thread::sleep_for(300ms);
    // The check waits 300 ms after the failure before asking whether the player still runs.
    EXPECT_TRUE(player.Running()) << "a broken save must not stop the demo";
    EXPECT_EQ(player.Stop(), 0);
}

// Nothing is watched with -noreload, nor by a finished demo (its archive
// appended to the player), which never reads the file system.
TEST(LiveReloadPlayer, NoReloadAndPackedDemosWatchNothing)
{
    const std::string packer = std::string(FENDREL_BINARY_DIR) + "/tools/fendrel-pack";
    if (!fs::exists(FENDREL_PLAYER) || !fs::exists(packer))
        GTEST_SKIP() << "the player or the packer is not built";
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "-noreload");
        const fs::path dir = PlayerTest::ScratchDir(packed ? "packed-no-reload" : "no-reload");
        fs::create_directories(dir / "demo");
        Write(dir / "demo" / "script.txt", TestSupport::CompileScript(kScript));
        Write(dir / "demo" / "fx.fx", Effect("float4(1, 0, 0, 1)"));
        // -noreload goes with the script read from the demo folder; the packed case replaces both
        // the program and its options.
        std::string program = FENDREL_PLAYER, options = "-i FILE demo/script.txt -noreload";
        if (packed) {
            // The packer adds the demo folder to a copy of the player named packed, inside dir;
            // its output is discarded, and only its exit code is checked.
            const std::string pack = "cd " + PlayerTest::Quote(dir.string()) + " && " + PlayerTest::Quote(packer) +
                                     " " + PlayerTest::Quote(FENDREL_PLAYER) + " --dir demo -o packed >/dev/null 2>&1";
            ASSERT_EQ(std::system(pack.c_str()), 0);
            program = (dir / "packed").string();
            // The packed player is started without options and plays the demo appended to it.
            options = "";
        }
        CRunningPlayer player(dir, program, options);
        ASSERT_TRUE(player.LogHas("Info.log", "Initalization of core complete!"));
        std::this_thread::sleep_for(500ms);
        // The effect is changed on disk after start-up, which would trigger a reload if anything
        // were watched.
        Write(dir / "demo" / "fx.fx", Effect("float4(0, 1, 0, 1)"));
        // A 1.5 s wait shows that no reload message appears.
        EXPECT_FALSE(player.LogHas("Info.log", "Reloaded", 1500ms));
        // Not even the watching notice may appear in the log.
        EXPECT_EQ(PlayerTest::ReadFile(dir / "Info.log").find("Live reload:"), std::string::npos);
        EXPECT_EQ(player.Stop(), 0);
    }
}

}  // namespace
