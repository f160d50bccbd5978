// The editing connection over real loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bkcode/common/BKException.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"

using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Net::CBKIOServerSocketStream;

namespace {

std::uint32_t Loopback()
{
    std::uint32_t address = 0;
    fendrel::os::ParseIPv4("127.0.0.1", address);
    return address;
}

// A blocking test client.
class Client {
public:
    explicit Client(int port) : m_hSocket(fendrel::os::SocketConnect(Loopback(), port)) {}
    ~Client() { Close(); }
    bool IsConnected() const { return m_hSocket >= 0; }
    void Send(const std::string& text) const
    {
        ASSERT_EQ(fendrel::os::SocketSend(m_hSocket, text.data(), static_cast<int>(text.size()), 0),
                  static_cast<int>(text.size()));
    }
    // Reads exactly `count` bytes (or less when the peer closes).
    std::string Receive(size_t count) const
    {
        std::string out;
        char buffer[256];
        while (out.size() < count) {
            const int want = static_cast<int>(std::min(sizeof(buffer), count - out.size()));
            const int got = fendrel::os::SocketReceive(m_hSocket, buffer, want, 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
    void Close()
    {
        if (m_hSocket >= 0)
            fendrel::os::SocketClose(m_hSocket);
        m_hSocket = -1;
    }

private:
    int m_hSocket;
};

std::string ReadSome(CBKIOServerSocketStream& stream)
{
    char buffer[64];
    const int count = stream.Read(buffer, sizeof(buffer));
    return std::string(buffer, static_cast<size_t>(count > 0 ? count : 0));
}

}  // namespace

TEST(ServerSocketStream, ReadsFromTheClientAndWritesBackInOneSendPerBatch)
{
    CBKIOServerSocketStream stream(0);
    const int port = stream.GetServer().GetLocalPort();
    ASSERT_GT(port, 0);
    Client client(port);
    ASSERT_TRUE(client.IsConnected());
    client.Send("4;3;ab;");
    EXPECT_EQ(ReadSome(stream), "4;3;ab;");
    EXPECT_EQ(stream.GetReadConnection(), 1u);
    EXPECT_EQ(stream.Write("4;1;OK;", 7), 7);
    EXPECT_EQ(stream.Write("5;1;OK2;", 8), 8);
    // Nothing leaves until the reader wants more (or a flush): then both
    // replies go as one piece.
    stream.Flush();
    EXPECT_EQ(client.Receive(15), "4;1;OK;5;1;OK2;");
    EXPECT_EQ(stream.GetReadCount(), 7);
    EXPECT_EQ(stream.GetWriteCount(), 15);
    EXPECT_FALSE(stream.IsEOF());

    // A read sends what was written before it waits.
    stream.Write("x", 1);
    std::string reply;
    std::thread peer([&] {
        reply = client.Receive(1);
        client.Send("y");
    });
    EXPECT_EQ(ReadSome(stream), "y");
    peer.join();
    EXPECT_EQ(reply, "x");
}

TEST(ServerSocketStream, NextClientIsServedAfterTheFirstLeavesAndTheSecondWaitsMeanwhile)
{
    CBKIOServerSocketStream stream(0);
    const int port = stream.GetServer().GetLocalPort();
    Client first(port);
    first.Send("one");
    EXPECT_EQ(ReadSome(stream), "one");

    // The second connects while the first is served: it waits in the queue.
    Client second(port);
    ASSERT_TRUE(second.IsConnected());
    second.Send("two");
    first.Send("more");
    EXPECT_EQ(ReadSome(stream), "more");

    // The first leaves; the same read goes on with the second, no end seen.
    first.Close();
    EXPECT_EQ(ReadSome(stream), "two");
    EXPECT_EQ(stream.GetReadConnection(), 2u);
    EXPECT_FALSE(stream.IsEOF());
    stream.Write("hi", 2);
    stream.Flush();
    EXPECT_EQ(second.Receive(2), "hi");
}

TEST(ServerSocketStream, RepliesForAPeerThatLeftAreDroppedNotSentToTheNext)
{
    CBKIOServerSocketStream stream(0);
    const int port = stream.GetServer().GetLocalPort();
    Client first(port);
    first.Send("a");
    EXPECT_EQ(ReadSome(stream), "a");
    first.Close();
    Client second(port);
    second.Send("b");
    // The first's replies, written after it left: the first send still finds
    // its socket, the system answers with a reset, and later ones fail.
    stream.Write("for first", 9);
    stream.Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stream.Write("for first again", 15);
    stream.Flush();
    EXPECT_EQ(stream.GetDroppedReplyCount(), 1u);
    EXPECT_EQ(ReadSome(stream), "b");
    stream.Write("for second", 10);
    stream.Flush();
    // Nothing of the first's came before.
    EXPECT_EQ(second.Receive(10), "for second");
}

TEST(ServerSocketStream, HangingUpOnAPeerDropsWhatItSentAndServesTheNext)
{
    CBKIOServerSocketStream stream(0);
    const int port = stream.GetServer().GetLocalPort();
    Client first(port);
    first.Send("junk");
    EXPECT_EQ(ReadSome(stream), "junk");
    first.Send("more junk");
    Client second(port);
    second.Send("fine");
    stream.Write("last words", 10);
    stream.CloseReadConnection();
    // The first sees its replies, then the end of the connection.
    EXPECT_EQ(first.Receive(64), "last words");
    EXPECT_EQ(ReadSome(stream), "fine");
}

TEST(ServerSocketStream, ClientThatResetsIsReplacedNotAnError)
{
    CBKIOServerSocketStream stream(0);
    const int port = stream.GetServer().GetLocalPort();
    {
        Client first(port);
        first.Send("x");
        EXPECT_EQ(ReadSome(stream), "x");
        // Unread data makes the close a reset.
        stream.Write("unread reply", 12);
        stream.Flush();
    }
    std::thread later([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Client next(port);
        next.Send("y");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    EXPECT_EQ(ReadSome(stream), "y");
    later.join();
}

TEST(ServerSocketStream, BindingAPortInUseNamesTheCallAndTheReason)
{
    CBKIOServerSocketStream first(0);
    const int port = first.GetServer().GetLocalPort();
    try {
        CBKIOServerSocketStream second(port);
        FAIL() << "a second server bound the same port";
    } catch (CBKException& e) {
        // The code is the system's own number; text and form are fixed.
        const std::string prefix =
            "Error calling 'int __thiscall Brakko::Net::CBKWinSock::Bind(const class Brakko::Net::CBKSocket &,const "
            "class Brakko::Net::CBKSocketAddress *)': ";
        const std::string suffix = ": 'Address already in use.'";
        const std::string message = e.GetMessage();
        ASSERT_GT(message.size(), prefix.size() + suffix.size()) << message;
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
        const std::string code = message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    }
}

TEST(ServerSocketStream, OpenThrowsAHeapException)
{
    CBKIOServerSocketStream stream(0);
    try {
        stream.Open(CBKString("x"));
        FAIL();
    } catch (CBKException* e) {
        EXPECT_STREQ(e->GetMessage(), "Open is not supported on CBKIOServerSocketStream");
        delete e;
    }
}

TEST(ServerSocketStream, ClearedKeepRunningFlagEndsAWaitingRead)
{
    CBKIOServerSocketStream stream(0);
    std::atomic<bool> running{true};
    stream.SetKeepRunning(&running);
    std::thread stopper([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running = false;
    });
    char buffer[8];
    EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(stream.IsEOF());
    stopper.join();
}

TEST(ServerSocketStream, ListensOnlyWhereAsked)
{
    // "localhost" resolves through the host table; a name that cannot exist
    // is refused with a clear message.
    CBKIOServerSocketStream stream(0, CBKString("localhost"));
    Client client(stream.GetServer().GetLocalPort());
    EXPECT_TRUE(client.IsConnected());
    try {
        CBKIOServerSocketStream bad(0, CBKString("no-such-host.invalid"));
        FAIL();
    } catch (CBKException& e) {
        EXPECT_NE(std::strstr(e.GetMessage(), "no-such-host.invalid"), nullptr) << e.GetMessage();
    }
}
