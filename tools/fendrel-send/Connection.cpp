/*
 * Connects to a HOST:PORT and exchanges text messages made of semicolon-terminated fields: size,
 * type, then text. Open resolves the address and retries connecting until a deadline. Send loops
 * until every byte is out. Read builds a message through ReadField and Next, which share a receive
 * buffer, m_CBuffer, and a read position, m_iPos. Close, which Open and the destructor both call,
 * drops the socket together with any buffered bytes, so nothing read on an old connection leaks
 * into a new one.
 */
#include "tools/fendrel-send/Connection.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os/Socket.h"

namespace fendrel::send {

namespace os = fendrel::os;

namespace {

std::string Trimmed(const std::string& field)
{
    size_t start = 0;
    // Leading spaces, line breaks, tabs and NULs are skipped, so characters left between messages
    // are not counted as part of the size field.
    while (start < field.size() && (field[start] == ' ' || field[start] == '\r' || field[start] == '\n' ||
                                    field[start] == '\t' || field[start] == '\0'))
        ++start;
    return field.substr(start);
}

}  // namespace

CConnection::~CConnection() { Close(); }

bool CConnection::IsOpen() const { return m_iSocket != os::kInvalidSocket; }

void CConnection::Close()
{
    if (m_iSocket != os::kInvalidSocket)
        os::SocketClose(m_iSocket);
    m_iSocket = os::kInvalidSocket;
    m_CBuffer.clear();
    m_iPos = 0;
}

bool CConnection::Open(const std::string& where, int timeoutMs, std::string& error)
{
    Close();
    // The last colon splits host from port. An empty port leaves end at the terminator with a
    // value of 0, which the range check rejects.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos) {
        error = "expected HOST:PORT, got '" + where + "'";
        return false;
    }
    const std::string host = where.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(where.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port < 1 || port > 65535) {
        error = "invalid port in '" + where + "'";
        return false;
    }
    std::uint32_t address = 0;
    // A dotted address is tried first. Only if that fails is the name resolved.
    if (!os::ParseIPv4(host.c_str(), address) && !os::ResolveHost(host.c_str(), address)) {
        error = "cannot resolve '" + host + "'";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A connection is attempted at least once, even with a zero timeout, and is retried every 100
    // ms until the deadline passes.
    while ((m_iSocket = os::SocketConnect(address, static_cast<int>(port))) == os::kInvalidSocket &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m_iSocket == os::kInvalidSocket) {
        error = "cannot connect to " + where + ": " + os::SocketErrorText(os::LastSocketError());
        return false;
    }
    return true;
}

bool CConnection::Send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, so the loop resumes from the first unsent one. A
        // return of zero or less aborts the send.
        const int sent = os::SocketSend(m_iSocket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

CConnection::EResult CConnection::Read(int& type, std::string& text, int timeoutMs)
{
    std::string sizeField, typeField;
    EResult result = ReadField(sizeField, timeoutMs);
    if (result != eMessage)
        return result;
    if ((result = ReadField(typeField, timeoutMs)) != eMessage)
        return result;
    type = std::atoi(typeField.c_str());
    const long size = std::atol(sizeField.c_str());
    // The size counts its own digits, the type digits and the text. For "7;1;hello;", this gives 7
    // − 1 − 1 = 5, which reads "hello", and the final field is empty. That lets the text contain
    // semicolons, as in "7;1;a;b;c;". With "5;1;hello;", only "hel" is counted, and the trailing
    // field adds "lo".
    const long textLength = size - static_cast<long>(Trimmed(sizeField).size()) - static_cast<long>(typeField.size());
    text.clear();
    if (textLength > 0) {
        for (long i = 0; i < textLength; ++i) {
            int c;
            if ((result = Next(c, timeoutMs)) != eMessage)
                return result;
            text += static_cast<char>(c);
        }
    }
    // A size that does not match: the text ends at the next semicolon.
    std::string rest;
    if ((result = ReadField(rest, timeoutMs)) != eMessage)
        return result;
    text += rest;
    return eMessage;
}

CConnection::EResult CConnection::Next(int& c, int timeoutMs)
{
    // The socket is read only once the buffer is used up. Each refill waits up to timeoutMs on its
    // own, so one message can take longer than that in total.
    if (m_iPos >= m_CBuffer.size()) {
        const int ready = os::SocketWaitReadable(m_iSocket, timeoutMs);
        if (ready == 0)
            return eTimeout;
        if (ready < 0)
            return eClosed;
        char block[4096];
        const int got = os::SocketReceive(m_iSocket, block, static_cast<int>(sizeof(block)), 0);
        if (got <= 0)
            return eClosed;
        m_CBuffer.assign(block, static_cast<size_t>(got));
        m_iPos = 0;
    }
    c = static_cast<unsigned char>(m_CBuffer[m_iPos++]);
    return eMessage;
}

CConnection::EResult CConnection::ReadField(std::string& field, int timeoutMs)
{
    field.clear();
    for (;;) {
        int c;
        const EResult result = Next(c, timeoutMs);
        if (result != eMessage)
            return result;
        // The terminating semicolon is consumed but not kept in the field.
        if (c == ';')
            return eMessage;
        field += static_cast<char>(c);
    }
}

}  // namespace fendrel::send
