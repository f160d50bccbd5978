// A virtual X display for the tests of this folder, and what a person would
// do on it: find a window, click, press a key, look at the screen.
//
// One Xvfb per test process, started by the first test that asks for it and
// stopped when the process ends; DISPLAY then names it, for this process (SDL)
// and for every program the tests start. Screens are grabbed with ffmpeg's
// x11grab and windows driven with xdotool; a test skips when any of Xvfb,
// ffmpeg or xdotool is missing. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "tests/support/GoldenImage.h"

namespace SettingsTest {

namespace fs = std::filesystem;

inline bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output; its exit status in status when given.
inline std::string Capture(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        out.append(buffer, n);
    const int result = pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

class VirtualDisplay {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // The display of this process, started on first use; null when it
    // cannot be (the reason in Failure()).
    static VirtualDisplay* Get()
    {
        static VirtualDisplay display;
        return display.m_pid > 0 ? &display : nullptr;
    }
    static const std::string& Failure() { return Failures(); }

    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    static std::string& Failures()
    {
        static std::string failure;
        return failure;
    }

    VirtualDisplay()
    {
        for (const char* tool : {"Xvfb", "xdotool", "ffmpeg"}) {
            if (!HaveTool(tool)) {
                Failures() = std::string(tool) + " is not installed";
                return;
            }
        }
        // Xvfb picks a free display number and writes it to the pipe.
        int fds[2];
        if (pipe(fds) != 0) {
            Failures() = "no pipe";
            return;
        }
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        const std::string fd = std::to_string(fds[1]);
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (m_pid < 0 || number.empty()) {
            Failures() = "Xvfb did not start";
            if (m_pid > 0) {
                kill(m_pid, SIGTERM);
                waitpid(m_pid, nullptr, 0);
            }
            m_pid = -1;
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

    pid_t m_pid = -1;
};

// Starts the display on first use; false, with the reason, when there is none.
inline bool HaveDisplay(std::string& why)
{
    if (VirtualDisplay::Get())
        return true;
    why = VirtualDisplay::Failure();
    return false;
}

struct SGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The id of the first window whose title matches the pattern (an extended
// regular expression, as xdotool takes it), waiting up to 20 s for
// one to appear; empty when none did.
inline std::string FindWindow(const std::string& pattern)
{
    std::string id = Capture("timeout 20 xdotool search --sync --name '" + pattern + "' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

// True while a window whose title matches the pattern exists.
inline bool WindowExists(const std::string& pattern)
{
    return !Capture("xdotool search --name '" + pattern + "' 2>/dev/null").empty();
}

inline std::optional<SGeometry> Geometry(const std::string& window)
{
    std::istringstream lines(Capture("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
    SGeometry g;
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        int* field = key == "X"        ? &g.x
                     : key == "Y"      ? &g.y
                     : key == "WIDTH"  ? &g.width
                     : key == "HEIGHT" ? &g.height
                                       : nullptr;
        if (field) {
            *field = value;
            ++found;
        }
    }
    return found == 4 ? std::optional<SGeometry>(g) : std::nullopt;
}

// Xlib for what xdotool (of this distribution) cannot do: send a window a
// client message.
class CXConnection {
public:
    CXConnection() : m_pDisplay(XOpenDisplay(nullptr)) {}
    ~CXConnection()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    CXConnection(const CXConnection&) = delete;
    CXConnection& operator=(const CXConnection&) = delete;
    Display* Get() const { return m_pDisplay; }

private:
    Display* m_pDisplay;
};

// What the close button of the window's frame does: WM_DELETE_WINDOW.
inline bool CloseWindow(const std::string& window)
{
    CXConnection x;
    if (!x.Get() || window.empty())
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    event.xclient.message_type = XInternAtom(x.Get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x.Get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x.Get(), event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(x.Get());
    return sent;
}

// What a person does; each gives the window's frames time to follow.
inline void Pause(int ms = 150) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline void Focus(const std::string& window)
{
    std::system(("timeout 10 xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    Pause();
}

// A left click at (x, y) of the screen.
inline void Click(int x, int y)
{
    std::system(("timeout 10 xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                 " 2>/dev/null && sleep 0.1 && timeout 10 xdotool click 1 2>/dev/null")
                    .c_str());
    Pause(250);
}

inline void MovePointerAway()
{
    std::system("timeout 10 xdotool mousemove --sync 0 0 2>/dev/null");
    Pause();
}

// A key press (xdotool's key names: Return, Escape) to the focused window.
inline void Key(const std::string& key)
{
    std::system(("timeout 10 xdotool key " + key + " 2>/dev/null").c_str());
    Pause(250);
}

// The screen's rectangle as the display shows it, without the pointer.
inline std::optional<fendrel::test::RgbaImage> Grab(const SGeometry& area)
{
    const fs::path raw = fs::temp_directory_path() / ("settings_grab_" + std::to_string(getpid()) + ".rgba");
    const std::string command = "timeout 20 ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " +
                                std::to_string(area.width) + "x" + std::to_string(area.height) + " -i '" +
                                std::getenv("DISPLAY") + "+" + std::to_string(area.x) + "," + std::to_string(area.y) +
                                "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw.string() +
                                "' </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    fendrel::test::RgbaImage image;
    image.width = static_cast<uint32_t>(area.width);
    image.height = static_cast<uint32_t>(area.height);
    image.rgba.resize(size_t(image.width) * image.height * 4);
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
    const bool whole = in.gcount() == static_cast<std::streamsize>(image.rgba.size());
    fs::remove(raw);
    return whole ? std::optional<fendrel::test::RgbaImage>(image) : std::nullopt;
}

}  // namespace SettingsTest
