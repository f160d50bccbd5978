// The processor probe: identification, features and the measured clock
// frequency of the time-stamp counter, which is the time base of CBKTimer.
#pragma once

#include <cstdint>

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

// The probe's result, measured once for the process.
const SProcessorInfo& GetProcessorInfo();
// Runs the probe; exposed so that the measurement can be checked.
SProcessorInfo ProbeProcessor();

}  // namespace Brakko::Time
