// The machine description written to the debug log (operating system,
// processor (bkcode/common/BKProcessorInfo.h), memory).
#pragma once

#include <cstdint>

#include "bkcode/common/BKProcessorInfo.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::Time {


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
