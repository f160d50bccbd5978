/*
 * Times an interval with the processor's time-stamp counter and its probed frequency (Start,
 * GetElapsedMilliseconds), and turns CountFrame calls stamped by the millisecond clock into a
 * frame rate refreshed once per update interval.
 */
#include "bkcode/common/BKTimer.h"

#include "bkcode/common/BKProcessorInfo.h"
#include "platform/os/SystemInfo.h"

namespace Brakko::Time {

CBKTimer::CBKTimer()
{
    // The millisecond clock already has 1 ms resolution here.
    m_uLastUpdate = fendrel::os::MilliTime();
}

void CBKTimer::Start() { m_iStartCount = static_cast<std::int64_t>(fendrel::os::ReadTimeStampCounter()); }

int CBKTimer::TicksToMilliseconds(std::int64_t ticks, std::int64_t frequency)
{
    if (frequency <= 0)
        return 0;
    return static_cast<int>(ticks * 1000 / frequency);
}

int CBKTimer::GetElapsedMilliseconds() const
{
    const std::int64_t now = static_cast<std::int64_t>(fendrel::os::ReadTimeStampCounter());
    return TicksToMilliseconds(now - m_iStartCount, GetProcessorInfo().m_iClockFrequency);
}

void CBKTimer::CountFrame(std::uint32_t nowMs)
{
    ++m_iFrameCount;
    m_uCurrentTime = nowMs;
    // Unsigned subtraction stays right across a clock wrap: last 0xFFFFFF00 and now 0x100 give
    // 512.
    const std::uint32_t elapsed = m_uCurrentTime - m_uLastUpdate;  // wraps like the clock
    if (static_cast<float>(elapsed) > m_fUpdateInterval) {
        // E.g. 12 frames over 250 ms: 1000 / 250 * 12 = 48.
        m_fFrameRate = 1000.0f / static_cast<float>(elapsed) * static_cast<float>(m_iFrameCount);
        m_iFrameCount = 0;
        m_uLastUpdate = m_uCurrentTime;
    }
}

}  // namespace Brakko::Time
