// The frame rate the engine's overlay shows: frames counted until more than
// the update interval (200 ms) has passed, then frames / elapsed seconds.
#include <gtest/gtest.h>

#include "bkcode/common/BKTimer.h"

namespace {

using Brakko::Time::CBKTimer;

TEST(FrameRate, UpdatedOnlyOnceMoreThanTheIntervalHasPassed)
{
    CBKTimer timer;
    timer.m_uLastUpdate = 1000;
    timer.m_fFrameRate = 0.0f;
    timer.m_iFrameCount = 0;
    for (std::uint32_t now : {1050u, 1100u, 1150u, 1200u})
        timer.CountFrame(now);
    EXPECT_EQ(timer.m_fFrameRate, 0.0f) << "200 ms is not more than the interval";
    EXPECT_EQ(timer.m_iFrameCount, 4);
    timer.CountFrame(1201);
    EXPECT_FLOAT_EQ(timer.m_fFrameRate, 1000.0f / 201.0f * 5.0f);
    EXPECT_EQ(timer.m_iFrameCount, 0);
    EXPECT_EQ(timer.m_uLastUpdate, 1201u);

    // Sixty frames a second: the 13th frame is the first more than 200 ms on
    // (216 ms), and the rate shows 13 frames in 216 ms, about 60.
    for (int frame = 1; frame <= 13; ++frame)
        timer.CountFrame(1201 + static_cast<std::uint32_t>(frame * 1000 / 60));
    EXPECT_FLOAT_EQ(timer.m_fFrameRate, 1000.0f / 216.0f * 13.0f);
    EXPECT_NEAR(timer.m_fFrameRate, 60.0f, 0.5f);
}

TEST(FrameRate, ElapsedTimeWrapsWithTheMillisecondClock)
{
    CBKTimer timer;
    timer.m_uLastUpdate = 0xFFFFFF00u;
    timer.m_iFrameCount = 0;
    timer.CountFrame(0xFFFFFF80u);
    timer.CountFrame(0x00000010u);  // 272 ms after the last update
    EXPECT_FLOAT_EQ(timer.m_fFrameRate, 1000.0f / 272.0f * 2.0f);
    EXPECT_EQ(timer.m_uLastUpdate, 0x10u);
}

}  // namespace
