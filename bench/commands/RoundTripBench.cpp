// Editing round trips per second, measured from a client socket: the
// arguments and the command go out in one write, and every reply (one per
// message) is awaited before the next command. The *_Pipelined variants send
// a batch of 1,000 commands at once and then await all replies, as an editing
// tool that replays a script does.
//
// BM_EchoRoundTrip_* run the same exchanges against a bare loopback server in
// this process that answers each request with the player's reply bytes at
// once: the physical limit of the exchange on this machine.
//
// BM_PlayerRoundTrip_* talk to the built player started headless with
// "-i NET <port>": the frame loop renders and runs each command between
// frames or in its limiter's sleep, as for an editing tool. BM_InProcess_*
// run the same exchange against a player object in this process whose
// "frame loop" does nothing but run the commands, which shows what the
// listener, the hand-over to the main thread and the handlers cost alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/ListenerQueue.h"
#include "bench/commands/BenchPlayer.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"

using namespace CommandsBench;
namespace fs = std::filesystem;

namespace {

struct SReply {
    int m_iType = 0;
    std::string m_CText;
};

// A client connection that reads whole replies: the size field gives the
// text's length, so texts holding semicolons come out whole.
class CClient {
public:
    // Tries to connect until `seconds` have passed (a player needs a moment
    // to start listening).
    bool Connect(int port, int seconds)
    {
        std::uint32_t loopback = 0;
        fendrel::os::ParseIPv4("127.0.0.1", loopback);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            m_iSocket = fendrel::os::SocketConnect(loopback, port);
            if (m_iSocket >= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~CClient()
    {
        if (m_iSocket >= 0)
            fendrel::os::SocketClose(m_iSocket);
    }

    bool Send(const std::string& bytes)
    {
        return fendrel::os::SocketSend(m_iSocket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }

    // The next reply; false when the connection ended.
    bool Next(SReply& reply)
    {
        for (;;) {
            if (TakeReply(reply))
                return true;
            char block[4096];
            const int count = fendrel::os::SocketReceive(m_iSocket, block, sizeof(block), 0);
            if (count <= 0)
                return false;
            m_CPending.append(block, static_cast<size_t>(count));
        }
    }

    // Reads `count` replies; false when one is not "OK" (and `expectOK`) or
    // the connection ended.
    bool Await(int count, bool expectOK, std::string* last = nullptr)
    {
        SReply reply;
        for (int i = 0; i < count; ++i) {
            if (!Next(reply) || (expectOK && reply.m_CText != "OK"))
                return false;
        }
        if (last != nullptr)
            *last = reply.m_CText;
        return true;
    }

    // Skips replies until one with this text arrives.
    bool SkipUntil(const std::string& text)
    {
        SReply reply;
        while (Next(reply))
            if (reply.m_CText == text)
                return true;
        return false;
    }

private:
    bool TakeReply(SReply& reply)
    {
        const size_t sizeEnd = m_CPending.find(';');
        if (sizeEnd == std::string::npos)
            return false;
        const size_t typeEnd = m_CPending.find(';', sizeEnd + 1);
        if (typeEnd == std::string::npos)
            return false;
        const long size = std::strtol(m_CPending.c_str(), nullptr, 10);
        const long length = size - static_cast<long>(sizeEnd) - static_cast<long>(typeEnd - sizeEnd - 1);
        if (length < 0 || m_CPending.size() < typeEnd + 1 + static_cast<size_t>(length) + 1)
            return false;
        reply.m_iType = std::atoi(m_CPending.c_str() + sizeEnd + 1);
        reply.m_CText = m_CPending.substr(typeEnd + 1, static_cast<size_t>(length));
        m_CPending.erase(0, typeEnd + 1 + static_cast<size_t>(length) + 1);
        return true;
    }

    int m_iSocket = -1;
    std::string m_CPending;
};

std::string Compile(const char* name, std::vector<std::string> arguments)
{
    fendrel::send::SCommand command;
    command.m_CName = name;
    command.m_aArguments = std::move(arguments);
    return fendrel::send::EncodeCommand(command);
}

// A port nobody listens on right now.
int FreePort()
{
    const int s = fendrel::os::SocketCreate(2, 1, 0);
    char address[fendrel::os::kSocketAddressIn4Size];
    fendrel::os::FillSocketAddressIn4(address, 2, 0, fendrel::os::HostToNetwork32(0x7f000001));
    fendrel::os::SocketBind(s, address, sizeof(address));
    const int port = fendrel::os::SocketLocalPort(s);
    fendrel::os::SocketClose(s);
    return port;
}

// The round trips themselves: setparam (two pushes and the command, three
// "OK") or getparam (a push, its "OK" and the value).
void MeasureSetParam(benchmark::State& state, CClient& client, const char* param)
{
    const std::string request = Compile("setparam", {"2.5", param});
    for (auto _ : state) {
        if (!client.Send(request) || !client.Await(3, true)) {
            state.SkipWithError("setparam was not answered with three OK");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void MeasureGetParam(benchmark::State& state, CClient& client, const char* param)
{
    client.Send(Compile("setparam", {"2.5", param}));
    client.Await(3, true);
    const std::string request = Compile("getparam", {param});
    std::string value;
    for (auto _ : state) {
        if (!client.Send(request) || !client.Await(2, false, &value) || value.rfind("2.5", 0) != 0) {
            state.SkipWithError(("getparam answered '" + value + "'").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch of commands in one send, then every reply.
constexpr int kBatch = 1000;

void MeasurePipelined(benchmark::State& state, CClient& client, const char* param)
{
    std::string batch;
    for (int i = 0; i < kBatch; ++i)
        batch += Compile("setparam", {"2.5", param});
    for (auto _ : state) {
        if (!client.Send(batch) || !client.Await(3 * kBatch, true)) {
            state.SkipWithError("a pipelined setparam was not answered with three OK");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- the physical limit: a loopback server that only answers -------------------

// Answers every setparam request with three "OK" and every getparam request
// with "OK" and "2.5", as the player does, without parsing anything else.
class CEchoServer {
public:
    CEchoServer() : m_CServer(0)
    {
        m_CServer.SetKeepRunning(&m_bRunning);
        m_CThread = std::thread([this] { Serve(); });
    }
    ~CEchoServer()
    {
        m_bRunning = false;
        m_CThread.join();
    }
    int Port() { return m_CServer.GetServer().GetLocalPort(); }

private:
    void Serve()
    {
        const std::string ok = fendrel::send::EncodeMessage("OK", 3);
        const struct {
            std::string request, reply;
        } exchanges[] = {
            {Compile("setparam", {"2.5", "Gain"}), ok + ok + fendrel::send::EncodeMessage("OK", 1)},
            {Compile("getparam", {"Gain"}), ok + fendrel::send::EncodeMessage("2.5", 1)},
        };
        std::string pending;
        char block[65536];
        for (;;) {
            const int count = m_CServer.Read(block, sizeof(block));
            if (count <= 0)
                return;
            pending.append(block, static_cast<size_t>(count));
            size_t at = 0;
            for (bool matched = true; matched;) {
                matched = false;
                for (const auto& exchange : exchanges)
                    if (pending.compare(at, exchange.request.size(), exchange.request) == 0) {
                        m_CServer.Write(exchange.reply.data(), static_cast<int>(exchange.reply.size()));
                        at += exchange.request.size();
                        matched = true;
                    }
            }
            pending.erase(0, at);
        }
    }

    Brakko::Net::CBKIOServerSocketStream m_CServer;
    std::atomic<bool> m_bRunning{true};
    std::thread m_CThread;
};

template <void (*Measure)(benchmark::State&, CClient&, const char*)>
void BM_EchoRoundTrip(benchmark::State& state)
{
    CEchoServer server;
    CClient client;
    if (!client.Connect(server.Port(), 5)) {
        state.SkipWithError("no connection to the echo server");
        return;
    }
    Measure(state, client, "Gain");
}
BENCHMARK(BM_EchoRoundTrip<MeasureSetParam>)->Name("BM_EchoRoundTrip_SetParam")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip<MeasureGetParam>)->Name("BM_EchoRoundTrip_GetParam")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip<MeasurePipelined>)->Name("BM_EchoRoundTrip_Pipelined")->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- the built player ---------------------------------------------------------

#ifdef FENDREL_PLAYER

// The player, headless, listening on a free port, in a scratch folder of
// its own (its logs land there); ended with "quit".
class CPlayerProcess {
public:
    CPlayerProcess()
    {
        m_CDir = fs::temp_directory_path() / "fendrel-bench-roundtrip";
        fs::create_directories(m_CDir);
        m_iPort = FreePort();
        const std::string line = "cd '" + m_CDir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                 "timeout -k 2 300 '" + FENDREL_PLAYER + "' -headless -i NET " +
                                 std::to_string(m_iPort) + " -pl '" + FENDREL_PLUGINS +
                                 "' >player-out.txt 2>player-err.txt";
        m_CThread = std::thread([line] { (void)std::system(line.c_str()); });
    }
    ~CPlayerProcess()
    {
        m_CClient.Send(Compile("quit", {}));
        m_CClient.SkipUntil("OK");
        m_CThread.join();
    }

    // Connects, loads the plugins and creates a wave, selected for the
    // parameter commands; false with the reason when any step fails.
    bool Start(std::string& error)
    {
        if (!fs::exists(FENDREL_PLAYER) || !fs::exists(fs::path(FENDREL_PLUGINS) / "ExamplePlugin.so")) {
            error = "the player or the example plugin is not built";
            return false;
        }
        if (!m_CClient.Connect(m_iPort, 20)) {
            error = "the player did not listen (see " + (m_CDir / "player-err.txt").string() + ")";
            return false;
        }
        m_CClient.Send(Compile("loadplugins", {}) + Compile("createmodifier", {"Wave", "Example\\Wave"}));
        if (!m_CClient.SkipUntil("OK;Complex 0")) {
            error = "the example wave could not be created";
            return false;
        }
        return true;
    }

    CClient& Client() { return m_CClient; }

private:
    fs::path m_CDir;
    int m_iPort = 0;
    std::thread m_CThread;
    CClient m_CClient;
};

template <void (*Measure)(benchmark::State&, CClient&, const char*)>
void BM_PlayerRoundTrip(benchmark::State& state)
{
    CPlayerProcess player;
    std::string error;
    if (!player.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Measure(state, player.Client(), "Amplitude");
}
BENCHMARK(BM_PlayerRoundTrip<MeasureSetParam>)
    ->Name("BM_PlayerRoundTrip_SetParam")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_PlayerRoundTrip<MeasureGetParam>)
    ->Name("BM_PlayerRoundTrip_GetParam")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_PlayerRoundTrip<MeasurePipelined>)
    ->Name("BM_PlayerRoundTrip_Pipelined")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

#endif

// --- the player object in this process ------------------------------------------

// The listener on its own thread over a loopback connection, commands
// handed to a second thread that only runs them.
class CInProcessPlayer {
public:
    CInProcessPlayer() : m_CServer(0)
    {
        CFendrel& app = m_CPlayer.App();
        m_CServer.SetKeepRunning(&app.m_bRunning);
        app.m_pInput = &m_CServer;
        app.m_pReply = &m_CServer;
        m_CListener = std::thread([&app] { app.RunListener(); });
        m_CMainThread = std::thread([this] {
            while (m_bPumping)
                Brakko::App::CBKCommandQueue::Instance().RunPendingFor(16);
        });
        m_CClient.Connect(m_CServer.GetServer().GetLocalPort(), 5);
        m_CClient.Send(Compile("createmodifier", {"Effect", kNodeType}));
        m_CClient.SkipUntil("OK;Complex 0");
    }
    ~CInProcessPlayer()
    {
        m_CClient.Send(Compile("quit", {}));
        m_CClient.SkipUntil("OK");
        m_CListener.join();
        m_bPumping = false;
        m_CMainThread.join();
        m_CPlayer.App().m_pInput = nullptr;
        m_CPlayer.App().m_pReply = nullptr;
    }
    CClient& Client() { return m_CClient; }

private:
    CBenchPlayer m_CPlayer;
    Brakko::Net::CBKIOServerSocketStream m_CServer;
    std::atomic<bool> m_bPumping{true};
    std::thread m_CListener;
    std::thread m_CMainThread;
    CClient m_CClient;
};

template <void (*Measure)(benchmark::State&, CClient&, const char*)>
void BM_InProcess(benchmark::State& state)
{
    CInProcessPlayer player;
    Measure(state, player.Client(), "Gain");
}
BENCHMARK(BM_InProcess<MeasureSetParam>)->Name("BM_InProcess_SetParam")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InProcess<MeasureGetParam>)->Name("BM_InProcess_GetParam")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InProcess<MeasurePipelined>)->Name("BM_InProcess_Pipelined")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
