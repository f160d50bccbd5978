// Command throughput: messages parsed and dispatched from a script, and
// push-plus-command round trips over a loopback connection.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/BKMessage.h"
#include "app/Listener.h"
#include "app/ListenerQueue.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"

using Brakko::App::CBKCommandQueue;
using Brakko::App::CBKListener;
using Brakko::App::SListenerState;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKStack;
using Brakko::Data::CBKString;

namespace {

// An in-memory output stream: Write appends each buffer to m_CText and reports the full length as
// written, Close does nothing, and the stream is open from construction.
class StringOutput : public Brakko::IO::CBKOStream<char> {
public:
    StringOutput() { m_bOpen = true; }
    void Close() override {}
    int Write(const char* buffer, int length) override
    {
        m_CText.append(buffer, static_cast<size_t>(length));
        return length;
    }
    std::string m_CText;
};

// Returns the exact bytes CBKMessage::Write produces for this text and type, so scripts and
// expected reply sizes use the encoding the listener reads.
std::string Msg(const char* text, int type)
{
    StringOutput out;
    CBKMessage(CBKString(text), type).Write(out);
    return out.m_CText;
}

// One command, "pop", that takes its argument the way handlers do.
class BenchHost : public Brakko::App::IBKListenerHost {
public:
    explicit BenchHost(CBKStack<CBKString>& arguments) : m_rArguments(arguments) {}
    // Handles only "pop" and returns false for every other command. Each pop undoes the argument
    // push before it, so a whole script leaves the stack as it found it.
    bool CallCommand(CBKMessage& message) override
    {
        if (!(message.GetMsg() == "pop"))
            return false;
        m_rArguments.Pop();
        return true;
    }
    void ShowInformation(const CBKString&, const CBKString&) override {}
    void ShowCrash(const CBKString&, const CBKString&, const CBKString&) override {}

private:
    CBKStack<CBKString>& m_rArguments;
};

// Owns the stack, flags and lock that an SListenerState points at, so a State must outlive any
// listener built from Make.
struct State {
    CBKStack<CBKString> m_CArguments;
    std::atomic<bool> m_bRunning{true}, m_bSendReply{true}, m_bEditing{false}, m_bLoading{false};
    std::recursive_mutex m_CLock;
    SListenerState Make(Brakko::IO::IBKIStream<char>* input, Brakko::IO::IBKOStream<char>* reply,
                        CBKCommandQueue* queue)
    {
        SListenerState s;
        s.m_pInput = input;
        s.m_pReply = reply;
        s.m_pArguments = &m_CArguments;
        s.m_pRunning = &m_bRunning;
        s.m_pSendReply = &m_bSendReply;
        s.m_pEditing = &m_bEditing;
        s.m_pLoading = &m_bLoading;
        s.m_pCommandLock = &m_CLock;
        s.m_pMainThread = queue;
        return s;
    }
};

// 100,000 messages: an argument push and a command that pops it, in turn.
std::string MakeScript()
{
    // 50,000 pairs of a type 3 push and a type 1 "pop" give 100,000 messages, the count each
    // benchmark reports as items.
    const std::string pair = Msg("Complex 12", 3) + Msg("pop", 1);
    std::string script;
    for (int i = 0; i < 50000; ++i)
        script += pair;
    return script;
}

void BM_ParseMessages(benchmark::State& state)
{
    std::string script = MakeScript();
    for (auto _ : state) {
        // A fresh stream per iteration restarts reading at the script's first byte; building the
        // script stays outside the timed loop.
        Brakko::IO::CBKIMStream<char> input(script.data(), static_cast<int>(script.size()));
        Brakko::Data::CBKMessageReader reader(input);
        CBKMessage message;
        while (!reader.AtEnd())
            message.Read(reader);
        benchmark::DoNotOptimize(message.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseMessages)->Unit(benchmark::kMillisecond);

// The listener over a script: semicolon count, reading, dispatch, stack.
void BM_ListenScript(benchmark::State& state)
{
    std::string script = MakeScript();
    for (auto _ : state) {
        // A new State and listener each iteration, so the stack and running flag start fresh; with
        // no reply stream or queue, only reading, dispatch and the stack are timed.
        State s;
        BenchHost host(s.m_CArguments);
        Brakko::IO::CBKIMStream<char> input(script.data(), static_cast<int>(script.size()));
        CBKListener listener(host, s.Make(&input, nullptr, nullptr));
        listener.Run();
        benchmark::DoNotOptimize(s.m_CArguments.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ListenScript)->Unit(benchmark::kMillisecond);

// An editor's push and command over loopback TCP, each command run on a
// second thread standing in for the frame loop, both replies awaited.
void BM_LoopbackPushAndCommand(benchmark::State& state)
{
    State s;
    BenchHost host(s.m_CArguments);
    CBKCommandQueue queue;
    // Port 0 lets the system choose a free port, which is read back for the client.
    Brakko::Net::CBKIOServerSocketStream server(0);
    server.SetKeepRunning(&s.m_bRunning);
    const int port = server.GetServer().GetLocalPort();
    CBKListener listener(host, s.Make(&server, &server, &queue));
    std::thread listening([&listener] { listener.Run(); });
    std::atomic<bool> pumping{true};
    std::thread mainThread([&] {
        // A frame loop that spends its limiter sleep running commands.
        while (pumping)
            queue.RunPendingFor(16);
    });

    std::uint32_t loopback = 0;
    fendrel::os::ParseIPv4("127.0.0.1", loopback);
    const int client = fendrel::os::SocketConnect(loopback, port);
    const std::string request = Msg("Complex 12", 3) + Msg("pop", 1);
    // One OK reply per message, a type 3 for the push and a type 1 for the command; the loop below
    // waits for the bytes of both.
    const size_t replyLength = Msg("OK", 3).size() + Msg("OK", 1).size();
    char buffer[64];
    for (auto _ : state) {
        fendrel::os::SocketSend(client, request.data(), static_cast<int>(request.size()), 0);
        size_t got = 0;
        // TCP may split or join the replies, so bytes are counted until both have arrived; a
        // closed or failed receive ends the wait.
        while (got < replyLength) {
            const int n = fendrel::os::SocketReceive(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The running flag is cleared and the client closed, then the listener is joined, and only
    // after that is the pump stopped, so the queue is serviced while the listener still runs.
    s.m_bRunning = false;
    fendrel::os::SocketClose(client);
    listening.join();
    pumping = false;
    mainThread.join();
}
// Real time is measured because the work happens on the listener and pump threads, which this
// thread's CPU time would not include.
BENCHMARK(BM_LoopbackPushAndCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
