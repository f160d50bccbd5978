// Runs the built player as a user would: in a scratch working directory,
// with chosen arguments, capturing standard error and the exit code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace PlayerTest {

struct SRun {
    int exitCode = -1;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A fresh directory per test under the build tree.
inline std::filesystem::path ScratchDir(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::current_path() / "player_scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs `program` with the arguments in `dir`. prefix goes before the command
// (environment settings, a wrapper); without it the player sees no display.
inline SRun RunIn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::string& program = FENDREL_PLAYER, const std::string& prefix = "env -u DISPLAY -u WAYLAND_DISPLAY")
{
    std::string command = "cd " + Quote(dir.string()) + " && " + prefix + " timeout 60 " + Quote(program);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    command += " 2>" + Quote((dir / "stderr.txt").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    SRun run;
    run.exitCode = (status >> 8) & 0xFF;  // the wait status' exit code
    run.err = ReadFile(dir / "stderr.txt");
    return run;
}

}  // namespace PlayerTest
