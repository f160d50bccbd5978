// The machine description written to the debug log (operating system,
// processor, memory) and the processor probe behind it, whose measured
// clock frequency is also the time base of CBKTimer.
#pragma once

#include <cstdint>

#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::Time {

struct SProcessorInfo {
    std::int64_t m_iClockFrequency = 0;  // ticks per second; 0: no counter; -1: no performance counter
    char m_szVendor[16] = {};
    bool m_b3DNow = false;
    bool m_bCMOV = false;
    bool m_bMMX = false;
    bool m_bRDTSC = false;
    bool m_bSSE = false;
    bool m_bSSE2 = false;
    bool m_bHyperthreading = false;
    std::uint8_t m_byLogicalProcessors = 1;
};

struct SMemoryStatus {
    std::uint32_t m_uMemoryLoad = 0;
    std::uint64_t m_uTotalPhys = 0, m_uAvailPhys = 0;
    std::uint64_t m_uTotalPageFile = 0, m_uAvailPageFile = 0;
    std::uint64_t m_uTotalVirtual = 0, m_uAvailVirtual = 0;
    std::uint64_t m_uAvailExtendedVirtual = 0;
};

struct SSystemSummary {
    SProcessorInfo m_CProcessor;
    Brakko::Data::CBKString m_COperatingSystem;
    std::uint32_t m_uTotalPhysMB = 0;
    std::uint32_t m_uAvailPhysMB = 0;
};

// The probe's result, measured once for the process.
const SProcessorInfo& GetProcessorInfo();
// Runs the probe; exposed so that the measurement can be checked.
SProcessorInfo ProbeProcessor();

Brakko::Data::CBKString GetOperatingSystemDescription();
// Throws CBKException with the system's text when the figures are unavailable.
void GetMemoryStatus(SMemoryStatus& status);
// Bytes to megabytes, rounded up.
std::uint32_t BytesToMegabytesRoundedUp(std::uint64_t bytes);

// Filled on the first call and kept.
const SSystemSummary& GetSystemSummary();

void WriteSystemReport(Brakko::IO::IBKOStream<char>& out, const SSystemSummary& summary);
void WriteSystemReport(Brakko::IO::IBKOStream<char>& out);

}  // namespace Brakko::Time
