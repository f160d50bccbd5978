// The listener against a small host: dispatch, replies, the argument stack,
// the loading count, failures, and commands handed to the main thread.
#include "app/Listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ListenerQueue.h"
#include "bkcode/common/BKException.h"
#include "io/BKStream.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"
#include "tests/app/listener/ListenerTestStreams.h"

using Brakko::App::CBKCommandQueue;
using Brakko::App::CBKListener;
using Brakko::App::IBKListenerHost;
using Brakko::App::SListenerState;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKStack;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using ListenerTest::ChunkedInput;
using ListenerTest::StringOutput;

namespace {

// Commands by name (case-insensitive through CBKString), boxes recorded.
class FakeHost : public IBKListenerHost {
public:
    // Searches the handlers in the order they were added and runs the first whose name equals the
    // message text under CBKString comparison, recording that name. Returning false makes the
    // listener answer "Unrecognized command", as the first test's replies show.
    bool CallCommand(CBKMessage& message) override
    {
        for (auto& [name, handler] : m_aCommands)
            if (CBKString(name.c_str()) == message.GetMsg()) {
                m_aCalled.push_back(name);
                handler(message);
                return true;
            }
        return false;
    }
    // Records "caption|text". The first test expects an empty caption for a handler's exception
    // and "Message" for a type-2 message.
    void ShowInformation(const CBKString& caption, const CBKString& text) override
    {
        m_aBoxes.push_back(std::string(caption.c_str()) + "|" + text.c_str());
    }
    void ShowCrash(const CBKString& caption, const CBKString& text, const CBKString& headline) override
    {
        // Stored as caption, headline, then text, unlike the parameter order, so the overflow test
        // can compare a fixed prefix and ignore the rest of the text.
        m_aCrashes.push_back(std::string(caption.c_str()) + "|" + headline.c_str() + "|" + text.c_str());
    }
    // Each loading-screen draw appends its bar width, which the loading tests count and bound.
    void DrawLoadingScreen(float barWidth) override { m_aBars.push_back(barWidth); }

    // A vector rather than a map keeps registration order, so with case-insensitive names the
    // first added handler wins.
    std::vector<std::pair<std::string, std::function<void(CBKMessage&)>>> m_aCommands;
    std::vector<std::string> m_aCalled;
    std::vector<std::string> m_aBoxes;
    std::vector<std::string> m_aCrashes;
    std::vector<float> m_aBars;
};

// Owns every piece of state the listener reaches through pointers, so it must outlive any listener
// built from State.
struct Fixture {
    CBKStack<CBKString> m_CArguments;
    std::atomic<bool> m_bRunning{true};
    std::atomic<bool> m_bSendReply{true};
    std::atomic<bool> m_bEditing{false};
    std::atomic<bool> m_bLoading{false};
    std::recursive_mutex m_CLock;
    FakeHost m_CHost;
    Brakko::IO::IBKOStream<char>* m_pReplyStream = nullptr;

    // Wires the listener to this fixture's stack, flags and lock. With a queue, commands are
    // handed to whichever thread pumps it, as the queue tests below show.
    SListenerState State(Brakko::IO::IBKIStream<char>* input, Brakko::IO::IBKOStream<char>* reply,
                         CBKCommandQueue* queue = nullptr)
    {
        SListenerState state;
        state.m_pInput = input;
        state.m_pReply = reply;
        state.m_pArguments = &m_CArguments;
        state.m_pRunning = &m_bRunning;
        state.m_pSendReply = &m_bSendReply;
        state.m_pEditing = &m_bEditing;
        state.m_pLoading = &m_bLoading;
        state.m_pCommandLock = &m_CLock;
        state.m_pMainThread = queue;
        return state;
    }

    // Runs a script through a connection-like (not seekable) input and
    // returns the replies.
    std::string RunConnection(const std::string& script)
    {
        ChunkedInput input(script, 5);
        StringOutput replies;
        CBKListener listener(m_CHost, State(&input, &replies));
        // Run returns once the input is exhausted or the running flag is cleared, so the replies
        // are complete here.
        listener.Run();
        return replies.m_CText;
    }
};

// Builds the bytes of one message with the same encoder the listener uses, so expected replies
// compare byte for byte.
std::string Msg(const std::string& text, int type)
{
    StringOutput out;
    CBKMessage(CBKString(text.c_str()), type).Write(out);
    return out.m_CText;
}

}  // namespace

TEST(Listener, DispatchesByTypeAndReplies)
{
    Fixture f;
    std::vector<std::string> popped;
    // Pops twice from the top, so after a then b were pushed it records b first, then a.
    f.m_CHost.m_aCommands.push_back({"take2", [&](CBKMessage&) {
                                         popped.push_back(f.m_CArguments.Top().c_str());
                                         f.m_CArguments.Pop();
                                         popped.push_back(f.m_CArguments.Top().c_str());
                                         f.m_CArguments.Pop();
                                     }});
    f.m_CHost.m_aCommands.push_back({"fail", [](CBKMessage&) { throw CBKException("it broke"); }});
    // Trace: a and b are pushed and each is answered OK with type 3. TAKE2 matches take2 and
    // consumes both. "take2 " matches nothing. fail throws, which gives a FAILED reply and a box
    // with an empty caption. The type-2 message is shown in a box and answered OK. The type-7
    // message comes back unchanged.
    const std::string replies = f.RunConnection(Msg("a", 3) + Msg("b", 3) + Msg("TAKE2", 1) + Msg("take2 ", 1) +
                                                Msg("fail", 1) + Msg("shown", 2) + "0;7;ignored;");
    // The argument pushed last is taken first; names ignore letter case but
    // not a trailing space; an unknown type gets its own message back.
    EXPECT_EQ(popped, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(replies, Msg("OK", 3) + Msg("OK", 3) + Msg("OK", 1) + Msg("Unrecognized command 'take2 '", 1) +
                           Msg("FAILED: it broke", 1) + Msg("OK", 2) + "0;7;ignored;");
    EXPECT_EQ(f.m_CHost.m_aBoxes, (std::vector<std::string>{"|it broke", "Message|shown"}));
    // A handler's exception is reported through a box and a reply, not as a crash, and the
    // listener keeps going.
    EXPECT_TRUE(f.m_CHost.m_aCrashes.empty());
}

TEST(Listener, HandlerThatRepliedItselfGetsNoOk)
{
    Fixture f;
    StringOutput* replies = nullptr;
    f.m_CHost.m_aCommands.push_back({"own", [&](CBKMessage& message) {
                                         // Clearing the reply flag tells the listener that this
                                         // handler already answered, so it writes no OK of its
                                         // own.
                                         f.m_bSendReply = false;
                                         message.SetType(2);
                                         message.SetMsg("OK;Complex 1");
                                         message.Write(*replies);
                                     }});
    f.m_CHost.m_aCommands.push_back({"plain", [](CBKMessage&) {}});
    ChunkedInput input(Msg("own", 1) + Msg("plain", 1), 64);
    StringOutput out;
    // Set before Run, because the handler writes through this pointer.
    replies = &out;
    CBKListener listener(f.m_CHost, f.State(&input, &out));
    listener.Run();
    EXPECT_EQ(out.m_CText, Msg("OK;Complex 1", 2) + Msg("OK", 1));
    // The flag is true again after the handler that cleared it, so plain still got its OK.
    EXPECT_TRUE(f.m_bSendReply);
}

TEST(Listener, QuitStopsBeforeTheNextMessage)
{
    Fixture f;
    f.m_CHost.m_aCommands.push_back({"quit", [&](CBKMessage&) { f.m_bRunning = false; }});
    // The quit handler clears the running flag, so the argument message after it is never read and
    // the stack stays empty.
    const std::string replies = f.RunConnection(Msg("quit", 1) + Msg("late", 3));
    EXPECT_EQ(replies, Msg("OK", 1));
    EXPECT_TRUE(f.m_CArguments.IsEmpty());
}

TEST(Listener, OverflowEndsTheListenerWithTheCrashBox)
{
    Fixture f;
    // a is pushed and answered. The 256-character field then ends Run with one crash box whose
    // text starts with the buffer-overflow message, so b is never read and only a stays on the
    // stack. The 255-character field in the application test still fits.
    const std::string replies = f.RunConnection(Msg("a", 3) + "300;3;" + std::string(256, 'x') + ";" + Msg("b", 3));
    EXPECT_EQ(replies, Msg("OK", 3));
    ASSERT_EQ(f.m_CHost.m_aCrashes.size(), 1u);
    const std::string expected =
        "Fendrel.W32|Listening thread has been terminated due to an exception.|Buffer overflow at GetValue";
    EXPECT_EQ(f.m_CHost.m_aCrashes[0].substr(0, expected.size()), expected);
    EXPECT_EQ(f.m_CArguments.GetSize(), 1u);
}

TEST(Listener, ScriptWithAndWithoutZeroBytesRunsAlike)
{
    const std::vector<std::string> parts = {Msg("one", 3), Msg("two", 3), Msg("cmd", 1), Msg("three", 3)};
    std::string plain, zeroed;
    for (const std::string& p : parts) {
        plain += p;
        zeroed += p + std::string(1, '\0');
    }
    auto run = [](std::string& bytes, Fixture& f) {
        // In each run, one and two are pushed, cmd pops two, and three is pushed, leaving two
        // arguments with three on top.
        f.m_CHost.m_aCommands.push_back({"cmd", [&f](CBKMessage&) { f.m_CArguments.Pop(); }});
        Brakko::IO::CBKIMStream<char> script(bytes.data(), static_cast<int>(bytes.size()));
        CBKListener listener(f.m_CHost, f.State(&script, nullptr));
        listener.Run();
        // GetExpectedCount is 4 for both inputs, so the zero bytes are not counted as messages.
        return listener.GetExpectedCount();
    };
    Fixture a, b;
    EXPECT_EQ(run(plain, a), 4);
    EXPECT_EQ(run(zeroed, b), 4);
    for (Fixture* f : {&a, &b}) {
        EXPECT_EQ(f->m_CHost.m_aCalled, std::vector<std::string>{"cmd"});
        ASSERT_EQ(f->m_CArguments.GetSize(), 2u);
        EXPECT_STREQ(f->m_CArguments.Top().c_str(), "three");
        EXPECT_FALSE(f->m_bLoading);
        EXPECT_TRUE(f->m_CHost.m_aCrashes.empty());
    }
}

TEST(Listener, LoadingScreenFollowsTheScript)
{
    Fixture f;
    // An empty script draws nothing.
    {
        char nothing = 0;
        // A zero-length memory stream; the byte only gives it a valid pointer.
        Brakko::IO::CBKIMStream<char> empty(&nothing, 0);
        CBKListener listener(f.m_CHost, f.State(&empty, nullptr));
        bool sawLoading = false;
        // Registered but never called, because the empty script holds no message.
        f.m_CHost.m_aCommands.push_back({"x", [&](CBKMessage&) { sawLoading = f.m_bLoading; }});
        listener.Run();
        EXPECT_EQ(listener.GetExpectedCount(), 0);
        EXPECT_EQ(listener.GetLoadingDrawCount(), 0);
        EXPECT_TRUE(f.m_CHost.m_aBars.empty());
    }
    // A long script: the first message draws at once, later ones at most
    // every 10 ms; the bar never passes its full width.
    std::string script;
    // 20000 arguments plus one command make 20001 expected messages.
    for (int i = 0; i < 20000; ++i)
        script += Msg("argument", 3);
    script += Msg("check", 1);
    bool loadingDuringCommand = false;
    f.m_CHost.m_aCommands.push_back({"check", [&](CBKMessage&) { loadingDuringCommand = f.m_bLoading; }});
    Brakko::IO::CBKIMStream<char> input(script.data(), static_cast<int>(script.size()));
    CBKListener listener(f.m_CHost, f.State(&input, nullptr));
    listener.Run();
    EXPECT_EQ(listener.GetExpectedCount(), 20001);
    EXPECT_EQ(listener.GetReadCount(), 20000);
    // The loading flag is up while a scripted command runs and down once Run returns.
    EXPECT_TRUE(loadingDuringCommand);
    EXPECT_FALSE(f.m_bLoading);
    ASSERT_GE(f.m_CHost.m_aBars.size(), 1u);
    // The draw limit keeps the count below one draw per message.
    EXPECT_LT(f.m_CHost.m_aBars.size(), 20001u);
    // The first draw comes at read 0, so the bar starts empty.
    EXPECT_FLOAT_EQ(f.m_CHost.m_aBars.front(), 0.0f);
    for (float bar : f.m_CHost.m_aBars)
        EXPECT_LE(bar, CBKListener::kFullBarWidth);
}

// The same script on a clock that moves 5 ms per message read: a draw needs
// more than 10 ms since the last, so every third message draws (10 ms after
// a draw is not enough), from the first on.
TEST(Listener, LoadingScreenRedrawsAtMostEveryTenMilliseconds)
{
    // Static so that the lambda below, which captures nothing, can advance it; it is reset to 1000
    // for each run.
    static std::int64_t s_now;
    s_now = 1000;
    Fixture f;
    std::string script;
    for (int i = 0; i < 20000; ++i)
        script += Msg("argument", 3);
    script += Msg("check", 1);
    f.m_CHost.m_aCommands.push_back({"check", [](CBKMessage&) {}});
    Brakko::IO::CBKIMStream<char> input(script.data(), static_cast<int>(script.size()));
    SListenerState state = f.State(&input, nullptr);
    // Every clock read moves 5 ms ahead.
    state.m_pfnMilliseconds = [] { return s_now += 5; };
    CBKListener listener(f.m_CHost, state);
    listener.Run();
    // 20001 messages, drawn at reads 0, 3, 6, ..., 19998.
    ASSERT_EQ(f.m_CHost.m_aBars.size(), 6667u);
    // Draws at reads 0, 3, ..., 19998 number 19998 / 3 + 1 = 6667, and the listener's own counter
    // must agree.
    EXPECT_EQ(listener.GetLoadingDrawCount(), 6667);
    // Draw i happened at read 3i, so its bar is 3i / 20001 of the full width; draw 1, for example,
    // is 3 / 20001 of it.
    for (size_t i = 0; i < f.m_CHost.m_aBars.size(); ++i)
        EXPECT_FLOAT_EQ(f.m_CHost.m_aBars[i], static_cast<float>(3 * i) / 20001.0f * CBKListener::kFullBarWidth)
            << "draw " << i;
}

TEST(Listener, EditingFlagHoldsTheCommandLockAroundACommand)
{
    Fixture f;
    std::vector<bool> lockedElsewhere;
    f.m_CHost.m_aCommands.push_back({"probe", [&](CBKMessage&) {
                                         // The probe runs on another thread because a recursive
                                         // mutex would let the listener's own thread lock it
                                         // again, which would hide whether it is held.
                                         auto other = std::async(std::launch::async, [&f] {
                                             const bool got = f.m_CLock.try_lock();
                                             if (got)
                                                 f.m_CLock.unlock();
                                             return got;
                                         });
                                         lockedElsewhere.push_back(!other.get());
                                     }});
    // Without the editing flag the lock is free during the command; with the flag set, the other
    // thread cannot take it.
    f.RunConnection(Msg("probe", 1));
    f.m_bEditing = true;
    f.RunConnection(Msg("probe", 1));
    EXPECT_EQ(lockedElsewhere, (std::vector<bool>{false, true}));
}

TEST(Listener, ConnectionCommandsRunOnTheThreadThatPumpsTheQueue)
{
    Fixture f;
    CBKCommandQueue queue;
    std::vector<std::thread::id> ranOn;
    f.m_CHost.m_aCommands.push_back({"where", [&](CBKMessage&) { ranOn.push_back(std::this_thread::get_id()); }});
    f.m_CHost.m_aCommands.push_back({"quit", [&](CBKMessage&) { f.m_bRunning = false; }});
    ChunkedInput input(Msg("x", 3) + Msg("where", 1) + Msg("where", 1) + Msg("quit", 1), 7);
    StringOutput replies;
    CBKListener listener(f.m_CHost, f.State(&input, &replies, &queue));
    std::thread thread([&listener] { listener.Run(); });
    // The main thread's frame loop, reduced to the queue.
    while (f.m_bRunning)
        queue.RunPending();
    // The quit handler, run by the pump, clears the flag that ends both the pump loop and the
    // listener.
    thread.join();
    // Both handlers ran on the test thread, which pumped the queue, and not on the listener's
    // thread.
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
    EXPECT_EQ(replies.m_CText, Msg("OK", 3) + Msg("OK", 1) + Msg("OK", 1) + Msg("OK", 1));
}

TEST(Listener, WaitingListenerLetsGoWhenThePlayerStops)
{
    // Nobody pumps the queue: clearing the running flag must still end the
    // listener (the command it waited for never runs).
    Fixture f;
    CBKCommandQueue queue;
    bool ran = false;
    f.m_CHost.m_aCommands.push_back({"never", [&](CBKMessage&) { ran = true; }});
    ChunkedInput input(Msg("never", 1), 64);
    StringOutput replies;
    CBKListener listener(f.m_CHost, f.State(&input, &replies, &queue));
    std::thread thread([&listener] { listener.Run(); });
    // Gives the listener time to read the message and start waiting on the queue before the flag
    // is cleared.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    f.m_bRunning = false;
    thread.join();
    EXPECT_FALSE(ran);
    // The command never ran, so no reply was written.
    EXPECT_EQ(replies.m_CText, "");
}

TEST(Listener, OverALoopbackConnectionWithReconnects)
{
    Fixture f;
    CBKCommandQueue queue;
    f.m_CHost.m_aCommands.push_back({"quit", [&](CBKMessage&) { f.m_bRunning = false; }});
    // count answers with the stack's size as a type-2 message and suppresses the listener's OK.
    f.m_CHost.m_aCommands.push_back({"count", [&](CBKMessage& message) {
                                         f.m_bSendReply = false;
                                         message.SetType(2);
                                         message.SetMsg(CBKString::FromFormat("%d", int(f.m_CArguments.GetSize())));
                                         // Handlers answer on the reply stream themselves.
                                         message.Write(*f.m_pReplyStream);
                                     }});
    // Port 0 lets the system choose a free port. The same server stream serves as both the
    // listener's input and its reply stream, and it is given the running flag through
    // SetKeepRunning.
    Brakko::Net::CBKIOServerSocketStream server(0);
    server.SetKeepRunning(&f.m_bRunning);
    f.m_pReplyStream = &server;
    const int port = server.GetServer().GetLocalPort();
    CBKListener listener(f.m_CHost, f.State(&server, &server, &queue));
    std::thread thread([&listener] { listener.Run(); });

    std::uint32_t loopback = 0;
    fendrel::os::ParseIPv4("127.0.0.1", loopback);
    // Reads until the expected number of bytes has arrived or the socket reports an end or an
    // error.
    auto exchange = [&](int socket, const std::string& send, size_t expect) {
        fendrel::os::SocketSend(socket, send.data(), static_cast<int>(send.size()), 0);
        std::string got;
        char buffer[256];
        while (got.size() < expect) {
            const int n = fendrel::os::SocketReceive(socket, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    };
    std::string first, second;
    std::thread client([&] {
        int a = fendrel::os::SocketConnect(loopback, port);
        const std::string sent = Msg("p", 3) + Msg("count", 1);
        // p is pushed, so count answers 1.
        first = exchange(a, sent, (Msg("OK", 3) + Msg("1", 2)).size());
        fendrel::os::SocketClose(a);
        // A new editor session on the same player starts with an empty
        // stack: the first one's "p" is gone.
        int b = fendrel::os::SocketConnect(loopback, port);
        // count answers 1 again, not 2, because the new connection started with an empty stack.
        // bogus is unrecognized, and quit ends the listener.
        const std::string more = Msg("q", 3) + Msg("count", 1) + Msg("bogus", 1) + Msg("quit", 1);
        second = exchange(b, more, (Msg("OK", 3) + Msg("1", 2) + Msg("Unrecognized command 'bogus'", 1) +
                                    Msg("OK", 1)).size());
        fendrel::os::SocketClose(b);
    });
    // The test thread pumps the queue until quit has run.
    while (f.m_bRunning)
        queue.RunPending();
    client.join();
    thread.join();
    EXPECT_EQ(first, Msg("OK", 3) + Msg("1", 2));
    EXPECT_EQ(second, Msg("OK", 3) + Msg("1", 2) + Msg("Unrecognized command 'bogus'", 1) + Msg("OK", 1));
}

TEST(Listener, CommandArrivingDuringTheFrameSleepRunsInIt)
{
    CBKCommandQueue queue;
    std::atomic<bool> keepWaiting{true};
    std::thread::id ranOn;
    std::thread listener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Posts the task 20 ms after the test thread started waiting; keepWaiting is never cleared
        // here.
        queue.Run([&ranOn] { ranOn = std::this_thread::get_id(); }, keepWaiting);
    });
    // Longer than the listener needs to post: the task runs inside the wait.
    queue.RunPendingFor(1000);
    // The task ran on the thread waiting inside RunPendingFor, within its 1000 ms, not on the
    // thread that posted it.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    listener.join();
}
