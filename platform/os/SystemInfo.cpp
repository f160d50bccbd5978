/*
 * Answers the machine queries declared in SystemInfo.h from Linux sources: /proc entries, sysconf,
 * sysinfo, uname, the os-release files and clock_gettime. MilliTime and ReadPerformanceCounter,
 * and ReadTimeStampCounter on builds other than x86, all derive from one monotonic nanosecond
 * clock, so their readings agree with each other. On x86 builds FENDREL_X86 enables the time-stamp
 * counter and cpuid; elsewhere those fall back to the clock and to false. None of the functions
 * keeps state between calls.
 */
#include "platform/os/SystemInfo.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define FENDREL_X86 1
#endif

namespace fendrel::os {

std::string ModulePath()
{
    // readlink neither NUL-terminates nor reports truncation; it returns the count it wrote, so a
    // result that fills the buffer may be cut short.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return std::string();
        // A count below the buffer size proves the whole path fit. For example, a 300-byte path
        // fills the first 256 bytes, the buffer grows to 512, and the second pass fits.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool IsDirectory(const char* path)
{
    struct stat info{};
    // A null or empty path is rejected before stat is called. stat follows symbolic links, so a
    // link to a directory also counts as a directory.
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

static std::int64_t MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened to 64 bits before scaling, so the product cannot overflow a 32-bit
    // time_t.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Dropping the upper bits makes the value wrap after 2^32 ms, about 49.7 days.
std::uint32_t MilliTime() { return static_cast<std::uint32_t>(MonotonicNanoseconds() / 1000000); }

void SleepMilliseconds(std::uint32_t ms)
{
    // The request is split into whole seconds and nanoseconds; for example, 1500 ms becomes 1 s
    // and 500,000,000 ns.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // nanosleep writes the unslept remainder back into ts, so after a signal interrupts it, the
    // loop sleeps only the time that is left instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::uint64_t ReadTimeStampCounter()
{
#if defined(FENDREL_X86)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(MonotonicNanoseconds());
#endif
}

std::int64_t ReadPerformanceCounter() { return MonotonicNanoseconds(); }
// One tick per nanosecond, which is the unit ReadPerformanceCounter returns.
std::int64_t PerformanceFrequency() { return 1000000000; }

bool QueryCpuid(std::uint32_t leaf, CpuidRegisters& out)
{
#if defined(FENDREL_X86)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid first checks the highest leaf the processor reports and returns 0 for any leaf
    // above it, so out is left untouched in that case.
    if (!__get_cpuid(leaf, &a, &b, &c, &d))
        return false;
    out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    out = {};
    return false;
#endif
}

unsigned LogicalProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, and the function then reports one processor rather than zero.
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// PRETTY_NAME from os-release (quotes removed); NAME when it is missing.
static std::string DistributionName()
{
    // The /usr/lib copy is read only when /etc/os-release cannot be opened. The first file that
    // opens decides the result, even if it has neither key.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in)
            continue;
        std::string line, pretty, name;
        while (std::getline(in, line)) {
            auto value = [&](const char* key) -> std::string {
                const size_t len = std::strlen(key);
                if (line.compare(0, len, key) != 0)
                    return std::string();
                std::string v = line.substr(len);
                // Exactly one pair of matching quotes, double or single, is removed; for example,
                // PRETTY_NAME="X 1" yields X 1, while a value with a single quote on one side is
                // left as it is.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                return v;
            };
            // The first occurrence of each key wins, and later lines never overwrite it.
            if (pretty.empty())
                pretty = value("PRETTY_NAME=");
            if (name.empty())
                name = value("NAME=");
        }
        return pretty.empty() ? name : pretty;
    }
    return std::string();
}

std::string OperatingSystemDescription()
{
    utsname u{};
    if (uname(&u) != 0)
        return std::string();
    std::string text = DistributionName();
    if (!text.empty())
        text += ", ";
    text += u.sysname;
    text += ' ';
    text += u.release;
    text += " (";
    text += u.version;
    text += ")\n";
    return text;
}

bool QueryMemory(MemoryFigures& out)
{
    struct sysinfo info{};
    if (sysinfo(&info) != 0)
        return false;
    // A mem_unit of 0 is treated as 1 byte, so the sysinfo counts are then taken as bytes.
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    out = {};
    out.totalPhysical = info.totalram * unit;
    out.availablePhysical = info.freeram * unit;
    // MemAvailable counts reclaimable caches too, which is what "available" means.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unitText;
    // Each meminfo line has the form "Key: value kB". getline discards the unit and the line end.
    // When MemAvailable is absent or unreadable, the freeram figure stays in place.
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unitText);
        if (key == "MemAvailable:") {
            out.availablePhysical = kib * 1024;
            break;
        }
    }
    out.totalPageFile = info.totalswap * unit;
    out.availablePageFile = info.freeswap * unit;
    out.totalVirtual = static_cast<std::uint64_t>(1) << 47;  // user address space on x86-64
    out.availableVirtual = out.totalVirtual;
    // The percentage of physical memory in use. For example, with 16 GiB total and 4 GiB
    // available, the result is 100 - 25 = 75. The guard avoids dividing by zero.
    if (out.totalPhysical > 0)
        out.loadPercent = static_cast<std::uint32_t>(
            100 - (out.availablePhysical * 100 / out.totalPhysical));
    return true;
}

bool DebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

void DebugOutput(const char* text)
{
    if (text)
        std::fputs(text, stderr);
}

void BreakIntoDebugger()
{
    // Without a tracer, SIGTRAP's default action would end the process, so the signal is raised
    // only when a debugger is attached.
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}

}  // namespace fendrel::os
