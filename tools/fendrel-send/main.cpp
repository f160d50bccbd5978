// fendrel-send: the demo author's command client. Reads a readable script
// (one command per line, see docs/scripts.md) and either writes the message
// stream a player reads, or sends the commands to a running player over TCP
// and prints every reply.
//
//   fendrel-send --compile SCRIPT [-o OUT]          SCRIPT "-" or absent: standard input
//   fendrel-send --connect HOST:PORT [SCRIPT]       no SCRIPT: commands from standard input
//                [--timeout SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Socket.h"
#include "tools/fendrel-send/Script.h"

namespace os = fendrel::os;
using fendrel::send::EncodeCommand;
using fendrel::send::EncodeMessage;
using fendrel::send::ParseLine;
using fendrel::send::SCommand;

namespace {

// Sent after every command: an empty command name is never a command, so
// its one reply marks the end of the replies of the command before it.
const std::string kEndMarker = EncodeMessage("", 1);
const std::string kEndMarkerReply = "Unrecognized command ''";

int Usage()
{
    std::fprintf(stderr,
                 "usage: fendrel-send --compile [SCRIPT] [-o OUT]\n"
                 "       fendrel-send --connect HOST:PORT [SCRIPT] [--timeout SECONDS]\n"
                 "SCRIPT \"-\" or absent reads standard input.\n");
    return 2;
}

// Reads every command of a script; false after printing each faulty line.
bool ParseScript(std::istream& in, const std::string& name, std::vector<SCommand>& commands)
{
    bool ok = true;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        SCommand command;
        std::string error;
        if (!ParseLine(line, command, error)) {
            std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), number, error.c_str());
            ok = false;
            continue;
        }
        if (command.m_CName.empty())
            continue;
        command.m_iLine = number;
        commands.push_back(std::move(command));
    }
    return ok;
}

int Compile(const std::string& scriptPath, const std::string& outPath)
{
    std::vector<SCommand> commands;
    bool parsed;
    if (scriptPath.empty() || scriptPath == "-") {
        parsed = ParseScript(std::cin, "<stdin>", commands);
    } else {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fendrel-send: cannot open '%s'\n", scriptPath.c_str());
            return 1;
        }
        parsed = ParseScript(in, scriptPath, commands);
    }
    if (!parsed)
        return 1;
    std::string stream;
    for (const SCommand& command : commands)
        stream += EncodeCommand(command) + "\r\n";  // line breaks before a size field are skipped
    if (outPath.empty() || outPath == "-") {
        std::fwrite(stream.data(), 1, stream.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fendrel-send: cannot write '%s'\n", outPath.c_str());
        return 1;
    }
    return 0;
}

// One connection to the player, reading replies in the message form.
class CConnection {
public:
    ~CConnection()
    {
        if (m_iSocket != os::kInvalidSocket)
            os::SocketClose(m_iSocket);
    }

    // A player that is still starting refuses connections: retried until
    // the timeout.
    bool Open(const std::string& where, int timeoutMs, std::string& error)
    {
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
        if (!os::ParseIPv4(host.c_str(), address) && !os::ResolveHost(host.c_str(), address)) {
            error = "cannot resolve '" + host + "'";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while ((m_iSocket = os::SocketConnect(address, static_cast<int>(port))) == os::kInvalidSocket &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m_iSocket == os::kInvalidSocket) {
            error = "cannot connect to " + where + ": " + os::SocketErrorText(os::LastSocketError());
            return false;
        }
        return true;
    }

    bool Send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const int sent = os::SocketSend(m_iSocket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    enum EResult { eMessage, eClosed, eTimeout };

    // One reply. The size field tells how long the text is, so replies whose
    // text holds semicolons ("3;1" from slots) arrive whole.
    EResult Read(int& type, std::string& text, int timeoutMs)
    {
        std::string sizeField, typeField;
        EResult result = ReadField(sizeField, timeoutMs);
        if (result != eMessage)
            return result;
        if ((result = ReadField(typeField, timeoutMs)) != eMessage)
            return result;
        type = std::atoi(typeField.c_str());
        const long size = std::atol(sizeField.c_str());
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

private:
    static std::string Trimmed(const std::string& field)
    {
        size_t start = 0;
        while (start < field.size() && (field[start] == ' ' || field[start] == '\r' || field[start] == '\n' ||
                                        field[start] == '\t' || field[start] == '\0'))
            ++start;
        return field.substr(start);
    }

    EResult Next(int& c, int timeoutMs)
    {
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

    EResult ReadField(std::string& field, int timeoutMs)
    {
        field.clear();
        for (;;) {
            int c;
            const EResult result = Next(c, timeoutMs);
            if (result != eMessage)
                return result;
            if (c == ';')
                return eMessage;
            field += static_cast<char>(c);
        }
    }

    int m_iSocket = os::kInvalidSocket;
    std::string m_CBuffer;
    size_t m_iPos = 0;
};

void PrintReply(int type, std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (type == 1)
        std::printf("%s\n", text.c_str());
    else
        std::printf("[%d] %s\n", type, text.c_str());
    std::fflush(stdout);
}

bool IsQuit(const std::string& name)
{
    if (name.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if ((name[i] | 0x20) != "quit"[i])
            return false;
    return true;
}

// Sends one command and prints its replies. 0: go on, 1: failed, 3: the
// player closed the connection after quit.
int Exchange(CConnection& connection, const SCommand& command, int timeoutMs)
{
    if (!connection.Send(EncodeCommand(command) + kEndMarker)) {
        std::fprintf(stderr, "fendrel-send: the connection broke while sending '%s'\n", command.m_CName.c_str());
        return 1;
    }
    size_t pushReplies = command.m_aArguments.size();
    for (;;) {
        int type = 0;
        std::string text;
        const CConnection::EResult result = connection.Read(type, text, timeoutMs);
        if (result == CConnection::eTimeout) {
            std::fprintf(stderr, "fendrel-send: no reply to '%s' within %d ms\n", command.m_CName.c_str(), timeoutMs);
            return 1;
        }
        if (result == CConnection::eClosed) {
            if (IsQuit(command.m_CName))
                return 3;
            std::fprintf(stderr, "fendrel-send: the player closed the connection after '%s'\n",
                         command.m_CName.c_str());
            return 1;
        }
        // Each push is answered with "OK" of type 3; only other answers are news.
        if (pushReplies > 0 && type == 3) {
            --pushReplies;
            if (text != "OK")
                PrintReply(type, text);
            continue;
        }
        if (type == 1 && text == kEndMarkerReply)
            return 0;
        PrintReply(type, text);
    }
}

int Connect(const std::string& where, const std::string& scriptPath, int timeoutMs)
{
    CConnection connection;
    std::string error;
    if (!connection.Open(where, timeoutMs, error)) {
        std::fprintf(stderr, "fendrel-send: %s\n", error.c_str());
        return 1;
    }
    if (scriptPath.empty() || scriptPath == "-") {
        // Interactive: each line goes out as soon as it is read; a faulty
        // line is reported and skipped.
        int status = 0;
        std::string line;
        int number = 0;
        while (std::getline(std::cin, line)) {
            ++number;
            SCommand command;
            if (!ParseLine(line, command, error)) {
                std::fprintf(stderr, "<stdin>:%d: %s\n", number, error.c_str());
                status = 1;
                continue;
            }
            if (command.m_CName.empty())
                continue;
            const int result = Exchange(connection, command, timeoutMs);
            if (result == 3)
                return status;
            if (result != 0)
                return 1;
        }
        return status;
    }
    // A script file is checked whole before anything is sent, so a typo does
    // not leave half a demo behind.
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fendrel-send: cannot open '%s'\n", scriptPath.c_str());
        return 1;
    }
    std::vector<SCommand> commands;
    if (!ParseScript(in, scriptPath, commands))
        return 1;
    for (const SCommand& command : commands) {
        const int result = Exchange(connection, command, timeoutMs);
        if (result == 3)
            return 0;
        if (result != 0)
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode, target, script, out;
    int timeoutMs = 30000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compile") {
            mode = arg;
        } else if (arg == "--connect" && i + 1 < argc) {
            mode = arg;
            target = argv[++i];
        } else if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--timeout" && i + 1 < argc) {
            const double seconds = std::atof(argv[++i]);
            if (seconds <= 0 || seconds > 86400)
                return Usage();
            timeoutMs = static_cast<int>(seconds * 1000);
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (script.empty() && (arg == "-" || arg[0] != '-')) {
            script = arg;
        } else {
            return Usage();
        }
    }
    if (mode == "--compile")
        return Compile(script, out);
    if (mode == "--connect")
        return Connect(target, script, timeoutMs);
    return Usage();
}
