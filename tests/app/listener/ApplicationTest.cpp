// The application's command side over a real loopback connection: input
// selection for the editing port, the first commands, replies byte for byte,
// clients that leave and come back or wait their turn, and the field limit.
// The test's own thread stands in for the frame loop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/ListenerQueue.h"
#include "app/MessageBox.h"
#include "bkcode/common/BKException.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"
#include "tests/app/listener/ListenerTestStreams.h"

using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

std::string Msg(const std::string& text, int type)
{
    ListenerTest::StringOutput out;
    CBKMessage(CBKString(text.c_str()), type).Write(out);
    return out.m_CText;
}

int FreePort()
{
    Brakko::Net::CBKIOServerSocketStream probe(0);
    return probe.GetServer().GetLocalPort();
}

class Editor {
public:
    explicit Editor(int port)
    {
        std::uint32_t loopback = 0;
        fendrel::os::ParseIPv4("127.0.0.1", loopback);
        m_hSocket = fendrel::os::SocketConnect(loopback, port);
    }
    ~Editor() { Close(); }
    bool IsConnected() const { return m_hSocket >= 0; }
    void Send(const std::string& bytes) const
    {
        fendrel::os::SocketSend(m_hSocket, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
    std::string Receive(size_t count) const
    {
        std::string out;
        char buffer[512];
        while (out.size() < count) {
            const int n = fendrel::os::SocketReceive(m_hSocket, buffer,
                                                     static_cast<int>(std::min(sizeof(buffer), count - out.size())), 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    std::string Exchange(const std::string& send, const std::string& expected) const
    {
        Send(send);
        return Receive(expected.size());
    }
    void Close()
    {
        if (m_hSocket >= 0)
            fendrel::os::SocketClose(m_hSocket);
        m_hSocket = -1;
    }

private:
    int m_hSocket = -1;
};

class ApplicationListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brakko::GUI::SetHeadless(true);
        m_pApp = std::make_unique<CFendrel>();
        m_pApp->m_bHeadless = true;
    }
    void TearDown() override { m_pApp.reset(); }

    bool Select(const char* kind, const std::string& value)
    {
        std::snprintf(m_pApp->m_szInputKind, sizeof(m_pApp->m_szInputKind), "%s", kind);
        std::snprintf(m_pApp->m_szInputValue, sizeof(m_pApp->m_szInputValue), "%s", value.c_str());
        return m_pApp->SelectCommandInput();
    }

    std::unique_ptr<CFendrel> m_pApp;
};

}  // namespace

TEST_F(ApplicationListener, EditingPortRange)
{
    for (const char* port : {"0", "65536", "-5", "", "x"})
        EXPECT_TRUE(Select("NET", port)) << port;
    // 1 and 65535 are valid ports: taken, or refused only by the system.
    for (const char* port : {"1", "65535"}) {
        try {
            EXPECT_FALSE(Select("NET", port)) << port;
            EXPECT_NE(m_pApp->m_pReply, nullptr);
        } catch (CBKException& e) {
            const std::string message = e.GetMessage();
            EXPECT_NE(message.find("CBKWinSock::Bind"), std::string::npos) << message;
        }
    }
}

TEST_F(ApplicationListener, OtherMachinesOnlyWhenAskedAndWithAWarning)
{
    const int port = FreePort();
    testing::internal::CaptureStderr();
    ASSERT_FALSE(Select("NET", "127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);

    testing::internal::CaptureStderr();
    ASSERT_FALSE(Select("NET", "0.0.0.0:" + std::to_string(port)));
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("any peer on that network can control this player"), std::string::npos) << warning;
    EXPECT_NE(warning.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << warning;
}

TEST_F(ApplicationListener, SessionOverLoopback)
{
    const int port = FreePort();
    ASSERT_FALSE(Select("net", std::to_string(port)));
    ASSERT_NE(m_pApp->m_pReply, nullptr);
    std::atomic<bool> listenerDone{false};
    std::thread listener([this, &listenerDone] {
        m_pApp->RunListener();
        listenerDone = true;
    });

    const std::string longest(255, 'L');
    std::string first, queuedEarly, queuedLater, afterOverflow, third;
    std::thread editors([&] {
        Editor a(port);
        first = a.Exchange(Msg("hello", 3) + Msg("MSG", 1) + Msg("msg", 1) + Msg("nosuch", 1) + Msg(longest, 3) +
                               Msg("push", 1),
                           Msg("OK", 3) + Msg("OK", 1) + Msg("OK", 1) + Msg("Unrecognized command 'nosuch'", 1) +
                               Msg("OK", 3) + Msg("OK", 1));
        // A second editor connects while the first is served: it waits.
        Editor b(port);
        b.Send(Msg("from b", 3));
        queuedEarly = a.Exchange(Msg("from a", 3), Msg("OK", 3));
        a.Close();
        queuedLater = b.Receive(Msg("OK", 3).size());
        // A 256-character field: b is hung up on, with what followed it.
        b.Send("300;3;" + std::string(256, 'x') + ";" + Msg("late", 3));
        afterOverflow = b.Receive(1);
        // The next editor is served as usual.
        Editor c(port);
        third = c.Exchange(Msg("c", 3) + Msg("push", 1) + Msg("quit", 1), Msg("OK", 3) + Msg("OK", 1) + Msg("OK", 1));
    });
    // The frame loop, reduced to running commands between frames.
    auto& queue = Brakko::App::CBKCommandQueue::Instance();
    while (!listenerDone)
        queue.RunPendingFor(10);
    listener.join();
    editors.join();

    EXPECT_EQ(first, Msg("OK", 3) + Msg("OK", 1) + Msg("OK", 1) + Msg("Unrecognized command 'nosuch'", 1) +
                         Msg("OK", 3) + Msg("OK", 1));
    EXPECT_EQ(queuedEarly, Msg("OK", 3));
    EXPECT_EQ(queuedLater, Msg("OK", 3));
    EXPECT_EQ(afterOverflow, "");
    EXPECT_EQ(third, Msg("OK", 3) + Msg("OK", 1) + Msg("OK", 1));
    // "msg" popped "hello"; the second "msg" found the stack empty and said
    // so in its box. Each editor started with an empty stack, so only the
    // third's "c" and the name "push" pushed remain.
    std::vector<std::string> stack;
    for (const CBKString& s : m_pApp->m_CArguments.GetContainer())
        stack.push_back(s.c_str());
    EXPECT_EQ(stack, (std::vector<std::string>{"c", "push"}));
    m_pApp->m_CArguments.RemoveAll();
}
