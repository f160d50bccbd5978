#include "app/SystemReport.h"

#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "platform/os/SystemInfo.h"

namespace Brakko::Time {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

SProcessorInfo ProbeProcessor()
{
    namespace os = fendrel::os;
    SProcessorInfo info;
    os::CpuidRegisters leaf0, leaf1, ext0, ext1;
    const bool haveLeaf0 = os::QueryCpuid(0, leaf0);
    const bool haveLeaf1 = os::QueryCpuid(1, leaf1);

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
        std::memcpy(info.m_szVendor + 0, &leaf0.ebx, 4);
        std::memcpy(info.m_szVendor + 4, &leaf0.edx, 4);
        std::memcpy(info.m_szVendor + 8, &leaf0.ecx, 4);
        info.m_szVendor[12] = '\0';
    } else {
        std::strcpy(info.m_szVendor, "Generic_x86");
    }
    if (haveLeaf0 && haveLeaf1 && std::strcmp(info.m_szVendor, "GenuineIntel") == 0) {
        const unsigned family = (leaf1.eax >> 8) & 0xF, extendedFamily = (leaf1.eax >> 20) & 0xF;
        if (family == 15 || extendedFamily != 0)
            info.m_bHyperthreading = (leaf1.edx >> 28) & 1;
    }
#if !(defined(__x86_64__) || defined(__i386__))
    // Without the identification query our counter is the monotonic clock.
    info.m_bRDTSC = true;
#endif
    if (info.m_bRDTSC) {
        const std::int64_t start = os::ReadPerformanceCounter();
        const std::int64_t frequency = os::PerformanceFrequency();
        if (frequency <= 0) {
            info.m_iClockFrequency = -1;
        } else {
            const std::int64_t interval = frequency >> 5;
            const std::uint64_t t0 = os::ReadTimeStampCounter();
            long reads = 0;
            for (;;) {
                const std::int64_t now = os::ReadPerformanceCounter();
                ++reads;
                if (now - start >= interval)
                    break;
                if (now == 0 && reads > 500000)
                    break;
            }
            const std::uint64_t t1 = os::ReadTimeStampCounter();
            info.m_iClockFrequency = static_cast<std::int64_t>(t1 - t0) * 32;
        }
    }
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
    static const SProcessorInfo info = ProbeProcessor();
    return info;
}

CBKString GetOperatingSystemDescription() { return CBKString(fendrel::os::OperatingSystemDescription().c_str()); }

void GetMemoryStatus(SMemoryStatus& status)
{
    fendrel::os::MemoryFigures figures;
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

std::uint32_t BytesToMegabytesRoundedUp(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>((bytes + 1048575u) / 1048576u);
}

const SSystemSummary& GetSystemSummary()
{
    static const SSystemSummary summary = [] {
        SSystemSummary s;
        s.m_CProcessor = GetProcessorInfo();
        s.m_COperatingSystem = GetOperatingSystemDescription();
        SMemoryStatus memory;
        GetMemoryStatus(memory);
        s.m_uTotalPhysMB = BytesToMegabytesRoundedUp(memory.m_uTotalPhys);
        s.m_uAvailPhysMB = BytesToMegabytesRoundedUp(memory.m_uAvailPhys);
        return s;
    }();
    return summary;
}

void WriteSystemReport(Brakko::IO::IBKOStream<char>& out, const SSystemSummary& s)
{
    const SProcessorInfo& p = s.m_CProcessor;
    auto line = [&out](const char* label, bool flag) {
        CBKLog::Write(out, label);
        CBKLog::Write(out, flag);
        CBKLog::Write(out, "\r\n");
    };
    CBKLog::Write(out, s.m_COperatingSystem.c_str());
    CBKLog::Write(out, "\r\n");
    CBKLog::Write(out, p.m_szVendor);
    CBKLog::Write(out, " at ");
    CBKLog::Write(out, static_cast<std::int64_t>(p.m_iClockFrequency / 1000 / 1000));
    CBKLog::Write(out, "MHZ.\r\n");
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

void WriteSystemReport(Brakko::IO::IBKOStream<char>& out) { WriteSystemReport(out, GetSystemSummary()); }

}  // namespace Brakko::Time
