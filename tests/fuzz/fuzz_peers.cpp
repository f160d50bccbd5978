// The editing connection's peer handling, on real loopback sockets: the input
// is split into the bytes of several peers (at each "\n--\n"), each sent by a
// connection of its own that then leaves, whatever it holds (cut-off
// messages, over-long fields, commands, noise). Then a last peer must be
// served exactly: its own replies only, and an argument stack that holds
// only what it pushed.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/Listener.h"
#include "tests/app/listener/ListenerTestStreams.h"
#include "bkcode/common/BKLog.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/Socket.h"

namespace {

using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;

// The written form of a message, as the player writes it.
std::string Msg(const std::string& text, int type)
{
    CBKMessage message(CBKString(text.c_str()), type);
    ListenerTest::StringOutput out;
    message.Write(out);
    return out.m_CText;
}

// Two commands, both answered only for the last peer so that noise cannot
// end the session early: "count" answers the stack's size, "quit" ends it.
class CHost : public Brakko::App::IBKListenerHost {
public:
    CHost(Brakko::Net::CBKIOServerSocketStream& stream, Brakko::Data::CBKStack<CBKString>& arguments,
          std::atomic<bool>& running, std::atomic<bool>& sendReply)
        : m_rStream(stream), m_rArguments(arguments), m_rRunning(running), m_rSendReply(sendReply)
    {
    }
    std::uint64_t m_uLastPeer = 0;

    bool CallCommand(CBKMessage& message) override
    {
        if (m_rStream.GetReadConnection() != m_uLastPeer)
            return false;
        if (message.GetMsg() == "quit")
            m_rRunning = false;
        else if (message.GetMsg() == "count") {
            // Answered here, as the player's handlers answer: the listener
            // then sends nothing more for it.
            m_rSendReply = false;
            CBKMessage(CBKString::FromFormat("%d", static_cast<int>(m_rArguments.GetSize())), 1).Write(m_rStream);
        } else
            return false;
        return true;
    }
    void ShowInformation(const CBKString&, const CBKString&) override {}
    void ShowCrash(const CBKString&, const CBKString& text, const CBKString&) override { m_CCrash = text.c_str(); }
    // What ended the listener, when something did.
    std::string m_CCrash;

private:
    Brakko::Net::CBKIOServerSocketStream& m_rStream;
    Brakko::Data::CBKStack<CBKString>& m_rArguments;
    std::atomic<bool>& m_rRunning;
    std::atomic<bool>& m_rSendReply;
};

void Fail(const char* what, const std::string& got)
{
    std::fprintf(stderr, "fuzz_peers: %s; got '%s'\n", what, got.c_str());
    // FUZZ_PEERS_PAUSE=1: wait for a debugger instead of ending.
    if (std::getenv("FUZZ_PEERS_PAUSE") != nullptr) {
        std::fprintf(stderr, "fuzz_peers: paused, pid %d\n", static_cast<int>(::getpid()));
        ::pause();
    }
    std::abort();
}

// Sends the peer's bytes, says it is done and drains what the player
// answers until the player closes its end (it has read everything then).
void SendAndLeave(int peer, const std::string& bytes, Brakko::Net::CBKServer& server, std::uint64_t number)
{
    (void)fendrel::os::SocketSend(peer, bytes.data(), static_cast<int>(bytes.size()), 0);
    ::shutdown(peer, SHUT_WR);
    char buffer[4096];
    for (;;) {
        if (fendrel::os::SocketWaitReadable(peer, 10000) <= 0)
            Fail(("the player did not finish with peer " + std::to_string(number) + " within 10 s (serving " +
                  std::to_string(server.GetConnection()) + (server.HasClient() ? ", connected)" : ", none)"))
                     .c_str(),
                 bytes);
        if (fendrel::os::SocketReceive(peer, buffer, sizeof(buffer), 0) <= 0)
            break;
    }
    fendrel::os::SocketClose(peer);
}

// Every run listens on another loopback address (127.1.0.0/16) and every
// connection comes from another one (127.0.0.2 to 127.0.0.251). A closed
// connection waits out its timeout on its pair of addresses and ports, and at
// thousands of connections a second a pair would otherwise come round again
// while its old connection still waits: the new connection then meets the
// old one's remains instead of the listener.
std::uint32_t NextServerAddress()
{
    static std::uint32_t next = 0;
    return 0x7f010000u + next++ % 0xffffu;
}

int Connect(std::uint32_t server, int port)
{
    static unsigned next = 0;
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002u + next++ % 250u);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(server);
    if (::bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        fendrel::os::SocketClose(peer);
        return -1;
    }
    return peer;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Brakko;
    static const bool quiet = [] {
        for (auto kind : {Common::CBKLog::eError, Common::CBKLog::eDebug})
            Common::CBKLog::Instance().SetFactory(kind, [] {
                return Common::CBKSmartPtr<IO::IBKOStream<char>>(new IO::CBKIONullStream<char>());
            });
        return true;
    }();
    (void)quiet;

    std::vector<std::string> peers;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; peers.size() < 8;) {
        const size_t next = input.find("\n--\n", at);
        peers.push_back(input.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            break;
        at = next + 4;
    }

    std::atomic<bool> running{true};
    std::atomic<bool> sendReply{true};
    Data::CBKStack<CBKString> arguments;
    const std::uint32_t server = NextServerAddress();
    char address[32];
    std::snprintf(address, sizeof address, "127.1.%u.%u", (server >> 8) & 0xffu, server & 0xffu);
    Net::CBKIOServerSocketStream stream(0, CBKString(address));
    stream.SetKeepRunning(&running);
    CHost host(stream, arguments, running, sendReply);
    host.m_uLastPeer = peers.size() + 1;
    App::SListenerState state;
    state.m_pInput = &stream;
    state.m_pReply = &stream;
    state.m_pArguments = &arguments;
    state.m_pRunning = &running;
    state.m_pSendReply = &sendReply;
    App::CBKListener listener(host, state);
    std::thread thread([&listener] { listener.Run(); });

    const int port = stream.GetServer().GetLocalPort();
    std::uint64_t number = 0;
    for (const std::string& bytes : peers) {
        const int peer = Connect(server, port);
        if (peer < 0)
            Fail("no connection", "");
        SendAndLeave(peer, bytes, stream.GetServer(), ++number);
    }

    const int last = Connect(server, port);
    const std::string request = Msg("a", 3) + Msg("count", 1) + Msg("quit", 1);
    const std::string expected = Msg("OK", 3) + Msg("1", 1) + Msg("OK", 1);
    (void)fendrel::os::SocketSend(last, request.data(), static_cast<int>(request.size()), 0);
    std::string got;
    while (got.size() < expected.size()) {
        if (fendrel::os::SocketWaitReadable(last, 10000) <= 0)
            Fail(("the last peer waited 10 s for its replies (listener: '" + host.m_CCrash + "')").c_str(), got);
        char buffer[256];
        const int count = fendrel::os::SocketReceive(last, buffer, sizeof(buffer), 0);
        if (count <= 0)
            break;
        got.append(buffer, static_cast<size_t>(count));
    }
    running = false;
    thread.join();
    fendrel::os::SocketClose(last);
    if (got != expected)
        Fail("the last peer's replies differ", got);
    return 0;
}
