/*
 * Gathers a description of the machine (operating system text, processor features, physical
 * memory) and writes it to a stream as CRLF-terminated lines. GetMemoryStatus copies the
 * platform's memory figures into SMemoryStatus and throws when they cannot be read.
 * GetSystemSummary builds its summary once, in a function-local static, so every later call
 * returns the figures from the first call, available memory included. WriteSystemReport formats
 * either a given summary or that cached one.
 */
#include "app/SystemReport.h"

#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "platform/os/SystemInfo.h"

namespace Brakko::Time {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

CBKString GetOperatingSystemDescription() { return CBKString(fendrel::os::OperatingSystemDescription().c_str()); }

void GetMemoryStatus(SMemoryStatus& status)
{
    fendrel::os::MemoryFigures figures;
    // The throw comes before any assignment, so on failure the caller's status keeps whatever it
    // held before.
    if (!fendrel::os::QueryMemory(figures))
        throw Brakko::Data::Exceptions::CBKException(BKGetLastErrorString());
    status.m_uMemoryLoad = figures.loadPercent;
    status.m_uTotalPhys = figures.totalPhysical;
    status.m_uAvailPhys = figures.availablePhysical;
    status.m_uTotalPageFile = figures.totalPageFile;
    status.m_uAvailPageFile = figures.availablePageFile;
    status.m_uTotalVirtual = figures.totalVirtual;
    status.m_uAvailVirtual = figures.availableVirtual;
    status.m_uAvailExtendedVirtual = figures.availableExtendedVirtual;
}

// Adding 1048575 (one less than 1048576) before the integer division rounds any remainder up: 0
// gives 0, 1 gives 1, 1048576 gives 1 and 1048577 gives 2.
std::uint32_t BytesToMegabytesRoundedUp(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>((bytes + 1048575u) / 1048576u);
}

const SSystemSummary& GetSystemSummary()
{
    // The lambda runs on the first call only; if GetMemoryStatus throws inside it, the exception
    // leaves this call and the next call tries the initialisation again.
    static const SSystemSummary summary = [] {
        SSystemSummary s;
        s.m_CProcessor = GetProcessorInfo();
        s.m_COperatingSystem = GetOperatingSystemDescription();
        SMemoryStatus memory;
        GetMemoryStatus(memory);
        // Only the two physical-memory totals are kept, in megabytes; the page-file and virtual
        // figures are dropped.
        s.m_uTotalPhysMB = BytesToMegabytesRoundedUp(memory.m_uTotalPhys);
        s.m_uAvailPhysMB = BytesToMegabytesRoundedUp(memory.m_uAvailPhys);
        return s;
    }();
    return summary;
}

void WriteSystemReport(Brakko::IO::IBKOStream<char>& out, const SSystemSummary& s)
{
    const SProcessorInfo& p = s.m_CProcessor;
    // Each flag line is its label, the flag as CBKLog writes a bool, and CRLF.
    auto line = [&out](const char* label, bool flag) {
        CBKLog::Write(out, label);
        CBKLog::Write(out, flag);
        CBKLog::Write(out, "\r\n");
    };
    CBKLog::Write(out, s.m_COperatingSystem.c_str());
    CBKLog::Write(out, "\r\n");
    CBKLog::Write(out, p.m_szVendor);
    CBKLog::Write(out, " at ");
    // Two divisions by 1000 print a million units of the frequency per "MHZ", truncating:
    // 2,399,999,999 prints 2399.
    CBKLog::Write(out, static_cast<std::int64_t>(p.m_iClockFrequency / 1000 / 1000));
    CBKLog::Write(out, "MHZ.\r\n");
    // The differing tab counts after each label line the values up in one column.
    line("Supports 3DNOW:\t\t\t\t", p.m_b3DNow);
    line("Supports 'CMOV' instr:\t\t", p.m_bCMOV);
    line("Supports Hyperthreading:\t\t", p.m_bHyperthreading);
    line("Support MMX:\t\t\t\t\t", p.m_bMMX);
    line("Supports 'RDTSC' instr.\t\t", p.m_bRDTSC);
    line("Supports SSE:\t\t\t\t", p.m_bSSE);
    line("Supports SSE2:\t\t\t\t", p.m_bSSE2);
    CBKLog::Write(out, "Total physical memory:\t\t");
    CBKLog::Write(out, s.m_uTotalPhysMB);
    CBKLog::Write(out, "MB\r\n");
    CBKLog::Write(out, "Available physical memory:\t");
    CBKLog::Write(out, s.m_uAvailPhysMB);
    CBKLog::Write(out, "MB\r\n");
}

// Uses the cached summary, so the first report fixes the figures every later report shows.
void WriteSystemReport(Brakko::IO::IBKOStream<char>& out) { WriteSystemReport(out, GetSystemSummary()); }

}  // namespace Brakko::Time
