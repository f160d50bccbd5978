// CBKTimer: elapsed time from the processor's time-stamp counter, converted
// with the frequency the processor probe measured.
#pragma once

#include <cstdint>

namespace Brakko::Time {

class CBKTimer {
public:
    CBKTimer();
    virtual ~CBKTimer() = default;

    void Start();
    // Whole milliseconds since Start; 0 when the counter frequency is unknown.
    int GetElapsedMilliseconds() const;

    // Conversion used by the timer: ticks * 1000 / frequency in 64-bit
    // integers, truncated to 32 bits; 0 for a frequency of 0 or less.
    static int TicksToMilliseconds(std::int64_t ticks, std::int64_t frequency);

    // Frame-rate counting (the engine's overlay): counts one frame at nowMs
    // (millisecond clock); once more than the update interval has passed
    // since the last update, the rate becomes frames / elapsed and the count
    // starts again.
    void CountFrame(std::uint32_t nowMs);

    std::int64_t m_iStartCount = 0;
    float m_fFrameRate = 0.0f;
    float m_fFrameTime = 0.0f;
    std::uint32_t m_uLastUpdate = 0;
    std::uint32_t m_uCurrentTime = 0;
    float m_fUpdateInterval = 200.0f;
    int m_iFrameCount = 0;
};

}  // namespace Brakko::Time
