// Helpers of the fendrel-send tests: paths of the built programs, files,
// shell runs in a scratch folder, and a headless player on a free port.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Socket.h"

namespace SendTest {

namespace fs = std::filesystem;

inline const std::string kSend = std::string(FENDREL_BINARY_DIR) + "/tools/fendrel-send";
// FENDREL_TEST_PLAYER runs the tests against another build of the player.
inline const std::string kPlayer =
    std::getenv("FENDREL_TEST_PLAYER") ? std::getenv("FENDREL_TEST_PLAYER") : std::string(FENDREL_BINARY_DIR) + "/app/fendrel";
inline const std::string kPlugins = std::string(FENDREL_BINARY_DIR) + "/plugins";

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline fs::path WorkDir(const std::string& name)
{
    const fs::path dir = fs::path(FENDREL_BINARY_DIR) / "tests" / "send" / ("work-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs a shell command in `dir`; standard output and error go to files there.
inline int Shell(const fs::path& dir, const std::string& command)
{
    const std::string line =
        "cd '" + dir.string() + "' && timeout -k 2 60 " + command + " >stdout.txt 2>stderr.txt";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of a log file that commands and modifiers wrote: without the
// per-run framing ("*** ..."), blank lines and the engine's own lines.
inline std::string CommandErrors(const std::string& log)
{
    std::string errors;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("*** ", 0) == 0 || line.find("molvar") != std::string::npos)
            continue;
        errors += line + "\n";
    }
    return errors;
}

// A port nobody listens on right now.
inline int FreePort()
{
    const int s = fendrel::os::SocketCreate(2, 1, 0);
    char address[fendrel::os::kSocketAddressIn4Size];
    fendrel::os::FillSocketAddressIn4(address, 2, 0, fendrel::os::HostToNetwork32(0x7f000001));
    fendrel::os::SocketBind(s, address, sizeof(address));
    const int port = fendrel::os::SocketLocalPort(s);
    fendrel::os::SocketClose(s);
    return port;
}

// A program run in the background in `dir`: its output, error and exit code
// go to files named after `name` there.
class Background {
public:
    Background(const fs::path& dir, const std::string& name, const std::string& command) : m_CDir(dir), m_CName(name)
    {
        const std::string line = "cd '" + dir.string() + "' && timeout -k 2 60 " + command + " >" + name +
                                 "-out.txt 2>" + name + "-err.txt; echo $? >" + name + "-rc.txt";
        m_CThread = std::thread([line] { (void)std::system(line.c_str()); });
    }
    ~Background()
    {
        if (m_CThread.joinable())
            m_CThread.join();
    }
    int Wait()
    {
        if (m_CThread.joinable())
            m_CThread.join();
        return std::atoi(ReadText(m_CDir / (m_CName + "-rc.txt")).c_str());
    }

private:
    fs::path m_CDir;
    std::string m_CName;
    std::thread m_CThread;
};

}  // namespace SendTest
