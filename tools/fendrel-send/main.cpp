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
#include "tools/fendrel-send/Connection.h"
#include "tools/fendrel-send/Script.h"

namespace os = fendrel::os;
using fendrel::send::CConnection;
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
