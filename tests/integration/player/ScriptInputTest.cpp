// The built player driven as a user drives it: scripts from a file, a .rar
// file and a packed player, and the editing port, headless.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/BKMessage.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"
#include "tests/app/listener/ListenerTestStreams.h"

namespace fs = std::filesystem;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;

namespace {

// Paths are built from the build tree, and HaveTools only checks that these two files exist before
// a test runs them.
const std::string kPlayer = std::string(FENDREL_BINARY_DIR) + "/app/fendrel";
const std::string kPacker = std::string(FENDREL_BINARY_DIR) + "/tools/fendrel-pack";

// Encodes one message with the library's own CBKMessage writer, so scripts and socket traffic
// carry exactly the bytes the player's reader expects; the type number is passed through
// unchanged.
std::string Msg(const std::string& text, int type)
{
    ListenerTest::StringOutput out;
    CBKMessage(CBKString(text.c_str()), type).Write(out);
    return out.m_CText;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh working folder per test (the player writes its logs there).
fs::path WorkDir(const std::string& name)
{
    // The folder is removed and recreated, so a Debug.log or Error.log left by an earlier run
    // cannot satisfy this run's checks.
    const fs::path dir = fs::path(FENDREL_BINARY_DIR) / "tests" / "listener" / ("work-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One run of a program in `dir`, in the background; standard error and the
// exit code are kept in files there.
class ProgramRun {
public:
    ProgramRun(const fs::path& dir, const std::string& program, const std::string& args) : m_CDir(dir)
    {
        // The program is single-quoted but args are pasted as raw shell words; timeout kills after
        // 60 s (and again 2 s later), and "echo $?" follows ";" so rc.txt is written even when the
        // program fails or times out.
        const std::string command = "cd '" + dir.string() + "' && timeout -k 2 60 '" + program + "' " + args +
                                    " >stdout.txt 2>stderr.txt; echo $? >rc.txt";
        // std::system runs on its own thread so the constructor returns at once, letting a test
        // talk to the player over a socket while it runs.
        m_CThread = std::thread([command] { (void)std::system(command.c_str()); });
    }
    // Joining here when Wait was not called keeps a joinable std::thread from being destroyed,
    // which would call std::terminate.
    ~ProgramRun()
    {
        if (m_CThread.joinable())
            m_CThread.join();
    }
    // Call at most once: a second join on the finished thread throws; the code is read from rc.txt
    // with atoi, which yields 0 for text that is not a number.
    int Wait()
    {
        m_CThread.join();
        return std::atoi(ReadText(m_CDir / "rc.txt").c_str());
    }
    std::string Stderr() const { return ReadText(m_CDir / "stderr.txt"); }

private:
    fs::path m_CDir;
    std::thread m_CThread;
};

bool HaveTools()
{
    return fs::exists(kPlayer) && fs::exists(kPacker);
}

}  // namespace

TEST(Player, SameScriptFromFileZeroBytesArchiveAndPackedPlayer)
{
    if (!HaveTools())
        GTEST_SKIP() << "the player and the packer are not built";
    // Type-3 messages come before the type-1 commands that use them; "left" is never consumed, so
    // it stays on the argument stack until quit.
    const std::vector<std::string> parts = {Msg("left", 3), Msg("hello", 3), Msg("msg", 1), Msg("nosuch", 1),
                                            Msg("box", 2),  Msg("PUSH", 1),  Msg("quit", 1)};
    // The same messages are separated by CRLF in one copy and by NUL bytes in the other; both must
    // run identically.
    std::string plain, zeroed;
    for (const std::string& p : parts) {
        plain += p + "\r\n";
        zeroed += p + std::string(1, '\0');
    }
    struct Case {
        const char* m_szName;
        std::string m_CDebugLine;
    };
    // Each case names its input route and the line that route writes to Debug.log.
    const Case cases[] = {
        {"file", "Input has been set to file stream. Reading from script.txt"},
        {"zeroed", "Input has been set to file stream. Reading from zeroed.txt"},
        {"rar", "Input has been set to rar streams. Reading from Demo.Rar.v1"},
        {"packed", "Input has been set to memory rar stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const fs::path dir = WorkDir(std::string("script-") + c.m_szName);
        // Every case writes all inputs, so the script is in demo/ for the packer and in the folder
        // for the file cases.
        fs::create_directories(dir / "demo");
        WriteText(dir / "demo" / "script.txt", plain);
        WriteText(dir / "script.txt", plain);
        WriteText(dir / "zeroed.txt", zeroed);
        std::string program = kPlayer;
        std::string args;
        if (std::string(c.m_szName) == "file") {
            args = "-headless -dbg -i FILE script.txt";
        } else if (std::string(c.m_szName) == "zeroed") {
            args = "-headless -dbg -i FILE zeroed.txt";
        } else if (std::string(c.m_szName) == "rar") {
            // ".rar" anywhere in the name, in any letter case, means an archive.
            ProgramRun pack(dir, kPacker, "--rar demo -o Demo.Rar.v1");
            ASSERT_EQ(pack.Wait(), 0) << pack.Stderr();
            args = "-headless -dbg -i FILE Demo.Rar.v1";
        } else {
            // The packer is given the player binary and the demo folder; the packed player carries
            // its script itself and so runs without -i.
            ProgramRun pack(dir, kPacker, "'" + kPlayer + "' --dir demo -o packed-player");
            ASSERT_EQ(pack.Wait(), 0) << pack.Stderr();
            program = (dir / "packed-player").string();
            args = "-headless -dbg";
        }
        ProgramRun player(dir, program, args);
        EXPECT_EQ(player.Wait(), 0);
        const std::string boxes = player.Stderr();
        // Headless, the message boxes go to standard error: "hello" reaches msg's reply, and the
        // type-2 "box" message is shown as its own box.
        EXPECT_NE(boxes.find(": : The message just sent was: 'hello'"), std::string::npos) << boxes;
        EXPECT_NE(boxes.find("Message: : box"), std::string::npos) << boxes;
        // An unknown command in a script has no reply channel: nothing shows.
        EXPECT_EQ(boxes.find("nosuch"), std::string::npos) << boxes;
        const std::string debug = ReadText(dir / "Debug.log");
        EXPECT_NE(debug.find(c.m_CDebugLine + "\r\n"), std::string::npos) << debug;
        // "push" pushed its own name; both leftovers are reported at the end.
        const std::string errors = ReadText(dir / "Error.log");
        const size_t first = errors.find("Warning: Argument stack is not empty: Popping element 'PUSH'");
        const size_t second = errors.find("Warning: Argument stack is not empty: Popping element 'left'");
        EXPECT_NE(first, std::string::npos) << errors;
        EXPECT_NE(second, std::string::npos) << errors;
        // Stack leftovers are popped last-in first: "PUSH" was pushed after "left", so it must be
        // reported earlier.
        EXPECT_LT(first, second);
    }
}

TEST(Player, EditingPortOutsideTheRangeIsRefused)
{
    if (!HaveTools())
        GTEST_SKIP() << "the player is not built";
    // Zero, above 65535, negative, non-numeric and address-with-port forms are all rejected at
    // option parsing with exit code 1.
    for (const char* port : {"0", "65536", "-1", "none", "127.0.0.1:0"}) {
        SCOPED_TRACE(port);
        // The same folder is reused; WorkDir empties it on each pass.
        const fs::path dir = WorkDir("badport");
        ProgramRun player(dir, kPlayer, std::string("-headless -i NET ") + port);
        EXPECT_EQ(player.Wait(), 1);
        EXPECT_NE(player.Stderr().find("Option -i: Invalid arguments."), std::string::npos) << player.Stderr();
    }
}

TEST(Player, EditingPortInUse)
{
    if (!HaveTools())
        GTEST_SKIP() << "the player is not built";
    // Port 0 lets the system choose a free port; the socket stays open for the whole test, so the
    // player's bind on it fails.
    Brakko::Net::CBKIOServerSocketStream taken(0);
    const int port = taken.GetServer().GetLocalPort();
    const fs::path dir = WorkDir("portinuse");
    ProgramRun player(dir, kPlayer, "-headless -i NET " + std::to_string(port));
    // A failed bind is shown as a message, not treated as fatal: the run still exits with 0.
    EXPECT_EQ(player.Wait(), 0);
    const std::string boxes = player.Stderr();
    EXPECT_NE(boxes.find("Error calling 'int __thiscall Brakko::Net::CBKWinSock::Bind(const class "
                         "Brakko::Net::CBKSocket &,const class Brakko::Net::CBKSocketAddress *)': "),
              std::string::npos)
        << boxes;
    EXPECT_NE(boxes.find(": 'Address already in use.'"), std::string::npos) << boxes;
}

namespace {

class EditorClient {
public:
    explicit EditorClient(int port)
    {
        std::uint32_t loopback = 0;
        fendrel::os::ParseIPv4("127.0.0.1", loopback);
        // The player may still be starting: try for a while.
        for (int attempt = 0; attempt < 200 && m_hSocket < 0; ++attempt) {
            m_hSocket = fendrel::os::SocketConnect(loopback, port);
            if (m_hSocket < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~EditorClient()
    {
        if (m_hSocket >= 0)
            fendrel::os::SocketClose(m_hSocket);
    }
    bool IsConnected() const { return m_hSocket >= 0; }
    // Sends everything in one call without checking the result, then reads until at least `expect`
    // bytes arrive or the peer closes or errors; one read can overshoot, so the result may be
    // longer.
    std::string Exchange(const std::string& send, size_t expect) const
    {
        fendrel::os::SocketSend(m_hSocket, send.data(), static_cast<int>(send.size()), 0);
        std::string out;
        char buffer[512];
        while (out.size() < expect) {
            const int n = fendrel::os::SocketReceive(m_hSocket, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_hSocket = -1;
};

}  // namespace

// Needs the frame loop to run connection commands (CBKCommandQueue in
// app/ListenerQueue.h); enable it once the loop does. Passes on a player whose
// loop calls RunPending before the paused check and RunPendingFor in its sleeps.
TEST(Player, EditingSessionOverLoopback)
{
    if (!HaveTools())
        GTEST_SKIP() << "the player is not built";
    int port = 0;
    {
        // The probe only finds a free port; it closes at the end of this block so the player can
        // bind it.
        Brakko::Net::CBKIOServerSocketStream probe(0);
        port = probe.GetServer().GetLocalPort();
    }
    const fs::path dir = WorkDir("net");
    ProgramRun player(dir, kPlayer, "-headless -dbg -i NET " + std::to_string(port));
    std::string first, second;
    {
        EditorClient editor(port);
        ASSERT_TRUE(editor.IsConnected());
        // Replies come back in order, one per message: OKs, an "Unrecognized command" reply for
        // nosuch, and a FAILED reply because "0" makes setdemolength fail.
        const std::string expected = Msg("OK", 3) + Msg("OK", 1) + Msg("Unrecognized command 'nosuch'", 1) +
                                     Msg("OK", 3) + Msg("FAILED: Interval's length has been set negative!", 1);
        first = editor.Exchange(Msg("hello", 3) + Msg("msg", 1) + Msg("nosuch", 1) + Msg("0", 3) +
                                    Msg("setdemolength", 1),
                                expected.size());
        EXPECT_EQ(first, expected);
    }
    {
        // The editor comes back to the same player.
        EditorClient editor(port);
        // The first client was closed at the end of the previous block, so this checks the player
        // accepts a new connection on the same port; QUIT then ends the run.
        ASSERT_TRUE(editor.IsConnected());
        const std::string expected = Msg("OK", 3) + Msg("OK", 1);
        second = editor.Exchange(Msg("again", 3) + Msg("QUIT", 1), expected.size());
        EXPECT_EQ(second, expected);
    }
    EXPECT_EQ(player.Wait(), 0);
    const std::string boxes = player.Stderr();
    EXPECT_NE(boxes.find(": : The message just sent was: 'hello'"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find(": : Interval's length has been set negative!"), std::string::npos) << boxes;
    const std::string debug = ReadText(dir / "Debug.log");
    // The Debug.log line must name the exact port chosen above, followed by CRLF.
    EXPECT_NE(debug.find("Input has been set to socket streams. Listening on port " + std::to_string(port) + "\r\n"),
              std::string::npos)
        << debug;
    // A failed command over the socket is also written to Error.log with the command's name.
    EXPECT_NE(ReadText(dir / "Error.log").find("setdemolength failed: 'Interval's length has been set negative!'"),
              std::string::npos);
}
