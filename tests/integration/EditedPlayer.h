// A built player started headless with its editing port, and an editor that
// talks to it as the editing tool does: one readable script line at a time
// (see docs/scripts.md), each answered in full before the next.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Socket.h"
#include "tools/fendrel-send/Connection.h"
#include "tools/fendrel-send/Script.h"

namespace Integration {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline fs::path WorkDir(const std::string& name)
{
    const fs::path dir = fs::path(FENDREL_BINARY_DIR) / "tests" / "integration" / ("work-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What a sanitizer writes when it finds a fault; empty when nothing.
inline std::string SanitizerReport(const std::string& err)
{
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const size_t at = err.find(marker);
        if (at != std::string::npos)
            return err.substr(at, 4000);
    }
    return {};
}

// The player runs in the background for at most `seconds`; it is stopped
// with "quit" (or a signal) and waited for by the test.
class CPlayer {
public:
    // `extra`: more options; `environment`: NAME=value settings for the run.
    explicit CPlayer(const std::string& name, int seconds = 120, const std::string& extra = "",
                     const std::string& environment = "")
        : m_CDir(WorkDir(name)), m_iPort(PickPort())
    {
        const std::string line = "cd '" + m_CDir.string() + "' && { env -u DISPLAY -u WAYLAND_DISPLAY " + environment +
                                 " timeout " + "--preserve-status -k 5 " + std::to_string(seconds) + " '" +
                                 FENDREL_PLAYER + "' -headless -w -dim 160 120 -i NET " + std::to_string(m_iPort) +
                                 " -pl '" + FENDREL_PROBE_PLUGINS + "' " + extra +
                                 " >out.txt 2>err.txt </dev/null & echo $! >pid.txt; wait $!; echo $? >rc.txt; }";
        m_CThread = std::thread([line] { (void)std::system(line.c_str()); });
    }
    ~CPlayer()
    {
        if (m_CThread.joinable()) {
            Signal("KILL");
            m_CThread.join();
        }
    }

    const fs::path& Dir() const { return m_CDir; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_iPort); }

    void Signal(const char* name)
    {
        for (int i = 0; i < 100 && !fs::exists(m_CDir / "pid.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string pid = ReadText(m_CDir / "pid.txt");
        if (!pid.empty())
            (void)std::system(("kill -" + std::string(name) + " " + pid + " 2>/dev/null").c_str());
    }

    // The exit code; -1 when it is not known.
    int Wait()
    {
        if (m_CThread.joinable())
            m_CThread.join();
        const std::string rc = ReadText(m_CDir / "rc.txt");
        return rc.empty() ? -1 : std::atoi(rc.c_str());
    }

    std::string Err() const { return ReadText(m_CDir / "err.txt"); }
    std::string ErrorLog() const { return ReadText(m_CDir / "Error.log"); }

private:
    // A port free right now, drawn at random below the system's ephemeral
    // range (where client sockets of other suites take theirs), so parallel
    // suites do not collide.
    static int PickPort()
    {
        static std::mt19937 random{std::random_device{}()};
        for (int attempt = 0;; ++attempt) {
            const int port = 20000 + static_cast<int>(random() % 12000);
            const int probe = fendrel::os::SocketCreate(2, 1, 0);
            char address[fendrel::os::kSocketAddressIn4Size];
            fendrel::os::FillSocketAddressIn4(address, 2, fendrel::os::HostToNetwork16(static_cast<std::uint16_t>(port)),
                                              fendrel::os::HostToNetwork32(0x7f000001));
            const bool free = fendrel::os::SocketBind(probe, address, sizeof(address)) == 0;
            fendrel::os::SocketClose(probe);
            if (free || attempt == 50)
                return port;
        }
    }

    fs::path m_CDir;
    int m_iPort;
    std::thread m_CThread;
};

// One editing connection. Say() sends one script line and returns its
// replies but the pushes' "OK"s; an empty command follows every command, and
// its one reply ("Unrecognized command ''") marks the end of the replies
// before it.
class CEditor {
public:
    static constexpr int kReplyTimeoutMs = 20000;

    bool Connect(const std::string& address, int timeoutMs = 20000)
    {
        std::string error;
        if (m_CConnection.Open(address, timeoutMs, error))
            return true;
        ADD_FAILURE() << error;
        return false;
    }
    void Disconnect() { m_CConnection.Close(); }

    // The replies' texts; a line that does not parse, a closed connection or
    // a command left unanswered for kReplyTimeoutMs fails the test.
    std::vector<std::string> Say(const std::string& line)
    {
        fendrel::send::SCommand command;
        std::string error;
        if (!fendrel::send::ParseLine(line, command, error)) {
            ADD_FAILURE() << line << ": " << error;
            return {};
        }
        return SayCommand(command);
    }

    std::vector<std::string> SayCommand(const fendrel::send::SCommand& command)
    {
        std::vector<std::string> replies;
        if (!m_CConnection.Send(fendrel::send::EncodeCommand(command) + fendrel::send::EncodeMessage("", 1))) {
            ADD_FAILURE() << "cannot send " << command.m_CName;
            return replies;
        }
        size_t pushReplies = command.m_aArguments.size();  // each push is answered "OK" of type 3
        for (;;) {
            int type = 0;
            std::string text;
            const auto result = m_CConnection.Read(type, text, kReplyTimeoutMs);
            if (result != fendrel::send::CConnection::eMessage) {
                ADD_FAILURE() << (result == fendrel::send::CConnection::eTimeout ? "no reply to " : "closed during ")
                              << command.m_CName;
                m_bBroken = true;
                return replies;
            }
            if (pushReplies > 0 && type == 3 && text == "OK") {
                --pushReplies;
                continue;
            }
            if (type == 1 && text == "Unrecognized command ''")
                return replies;
            replies.push_back(text);
        }
    }

    // The last reply of a line, or "" when it had none.
    std::string Last(const std::string& line)
    {
        const std::vector<std::string> replies = Say(line);
        return replies.empty() ? std::string() : replies.back();
    }

    // Sends a line and does not wait for anything.
    void Post(const std::string& line)
    {
        fendrel::send::SCommand command;
        std::string error;
        if (fendrel::send::ParseLine(line, command, error))
            (void)m_CConnection.Send(fendrel::send::EncodeCommand(command));
    }

    bool Broken() const { return m_bBroken; }

private:
    fendrel::send::CConnection m_CConnection;
    bool m_bBroken = false;
};

// The built player and the probe plugin the editing tests load.
inline bool HavePlayerAndProbe()
{
    return fs::exists(FENDREL_PLAYER) && fs::exists(fs::path(FENDREL_PROBE_PLUGINS) / "ProbePlugin.so");
}

// Ends the player with "quit" over the editor's connection: it must exit 0
// and its standard error hold no sanitizer report.
inline void QuitCleanly(CPlayer& player, CEditor& editor)
{
    editor.Post("quit");
    EXPECT_EQ(player.Wait(), 0) << player.Err();
    EXPECT_EQ(SanitizerReport(player.Err()), "");
}

}  // namespace Integration
