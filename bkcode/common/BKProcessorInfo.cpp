/*
 * Fills an SProcessorInfo from processor identification queries and a short timing run, and
 * GetProcessorInfo hands out a single copy. ProbeProcessor reads the feature flags and vendor
 * text. When a time-stamp counter is present, it counts that counter's ticks across one
 * thirty-second of a second of the performance counter to estimate its frequency. A
 * namespace-scope constant calls GetProcessorInfo during static initialisation, so the measurement
 * happens before main.
 */
#include "bkcode/common/BKProcessorInfo.h"

#include <cstring>

#include "platform/os/SystemInfo.h"

namespace Brakko::Time {

SProcessorInfo ProbeProcessor()
{
    namespace os = fendrel::os;
    SProcessorInfo info;
    os::CpuidRegisters leaf0, leaf1, ext0, ext1;
    const bool haveLeaf0 = os::QueryCpuid(0, leaf0);
    const bool haveLeaf1 = os::QueryCpuid(1, leaf1);

    // Extended flags are read only when the highest extended leaf, returned in eax, lies above the
    // base extended leaf.
    if (os::QueryCpuid(0x80000000u, ext0) && ext0.eax > 0x80000000u && os::QueryCpuid(0x80000001u, ext1))
        info.m_b3DNow = (ext1.edx >> 31) & 1;
    if (haveLeaf1) {
        info.m_bCMOV = (leaf1.edx >> 15) & 1;
        info.m_bMMX = (leaf1.edx >> 23) & 1;
        info.m_bRDTSC = (leaf1.edx >> 4) & 1;
        info.m_bSSE = (leaf1.edx >> 25) & 1;
        info.m_bSSE2 = (leaf1.edx >> 26) & 1;
    }
    if (haveLeaf0) {
        // The twelve vendor characters come from ebx, edx and ecx in that order.
        std::memcpy(info.m_szVendor + 0, &leaf0.ebx, 4);
        std::memcpy(info.m_szVendor + 4, &leaf0.edx, 4);
        std::memcpy(info.m_szVendor + 8, &leaf0.ecx, 4);
        info.m_szVendor[12] = '\0';
    } else {
        std::strcpy(info.m_szVendor, "Generic_x86");
    }
    // The hyperthreading flag is used only for this vendor, and only for family 15 or a nonzero
    // extended family.
    if (haveLeaf0 && haveLeaf1 && std::strcmp(info.m_szVendor, "GenuineIntel") == 0) {
        const unsigned family = (leaf1.eax >> 8) & 0xF, extendedFamily = (leaf1.eax >> 20) & 0xF;
        if (family == 15 || extendedFamily != 0)
            info.m_bHyperthreading = (leaf1.edx >> 28) & 1;
    }
#if !(defined(__x86_64__) || defined(__i386__))
    // Without the identification query our counter is the monotonic clock.
    info.m_bRDTSC = true;
#endif
    // On builds that are not x86 the flag was forced on above, so the monotonic clock gets
    // measured.
    if (info.m_bRDTSC) {
        const std::int64_t start = os::ReadPerformanceCounter();
        const std::int64_t frequency = os::PerformanceFrequency();
        if (frequency <= 0) {
            info.m_iClockFrequency = -1;
        } else {
            // Example: a frequency of 10,000,000 gives an interval of 312,500 ticks (1/32 s);
            // 93,750,000 counter ticks in that window give 93,750,000 * 32 = 3,000,000,000 per
            // second.
            const std::int64_t interval = frequency >> 5;
            const std::uint64_t t0 = os::ReadTimeStampCounter();
            long reads = 0;
            for (;;) {
                const std::int64_t now = os::ReadPerformanceCounter();
                ++reads;
                if (now - start >= interval)
                    break;
                // Stops the loop when the performance counter keeps reading zero, which would
                // otherwise never reach the interval.
                if (now == 0 && reads > 500000)
                    break;
            }
            const std::uint64_t t1 = os::ReadTimeStampCounter();
            info.m_iClockFrequency = static_cast<std::int64_t>(t1 - t0) * 32;
        }
    }
    // leaf1 is read only when hyperthreading is set, and that flag can be set only after leaf 1
    // answered.
    info.m_byLogicalProcessors = info.m_bHyperthreading ? static_cast<std::uint8_t>((leaf1.ebx >> 16) & 0xFF) : 1;
    return info;
}

namespace {
// Measured during static initialisation, before the entry point, like the
// timer expects.
const SProcessorInfo g_CProcessorAtStart = GetProcessorInfo();
}  // namespace

const SProcessorInfo& GetProcessorInfo()
{
    // Function-local static: the probe runs once, on the first call, whether that comes from the
    // start-up constant or a later caller.
    static const SProcessorInfo info = ProbeProcessor();
    return info;
}

}  // namespace Brakko::Time
