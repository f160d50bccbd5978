// What the player asks of the machine: its own path, clocks, processor
// identification, the operating system's name, memory figures, and the
// debugger. Everything here is callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fendrel::os {

// Full path of the running executable (no length limit); empty when the
// system cannot tell.
std::string ModulePath();

// True when path names an existing directory (following links).
bool IsDirectory(const char* path);

// Milliseconds from an arbitrary start, 1 ms resolution, wrapping at 2^32.
std::uint32_t MilliTime();
void SleepMilliseconds(std::uint32_t ms);

// The processor's time-stamp counter (a monotonic nanosecond count where the
// processor has none we can read).
std::uint64_t ReadTimeStampCounter();
// A monotonic high-resolution counter and its ticks per second (0 when
// unavailable).
std::int64_t ReadPerformanceCounter();
std::int64_t PerformanceFrequency();

struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// Processor identification query. False on processors without it (anything
// but x86) and for leaves above the highest one the processor reports.
bool QueryCpuid(std::uint32_t leaf, CpuidRegisters& out);

// Processors the system can schedule on.
unsigned LogicalProcessorCount();

// "<distribution>, <kernel name> <release> (<kernel version>)" and a line
// break, from the kernel and the distribution's release file; empty when the
// kernel cannot be asked.
std::string OperatingSystemDescription();

struct MemoryFigures {
    std::uint32_t loadPercent = 0;
    std::uint64_t totalPhysical = 0, availablePhysical = 0;
    std::uint64_t totalPageFile = 0, availablePageFile = 0;
    std::uint64_t totalVirtual = 0, availableVirtual = 0;
    std::uint64_t availableExtendedVirtual = 0;
};
// False (errno set) when the system cannot tell.
bool QueryMemory(MemoryFigures& out);

bool DebuggerAttached();
// Debugger output: standard error.
void DebugOutput(const char* text);
// Stops in an attached debugger; nothing without one.
void BreakIntoDebugger();

}  // namespace fendrel::os
