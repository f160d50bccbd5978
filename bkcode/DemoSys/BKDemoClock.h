#pragma once
// IBKDemoClock: where the demo's time comes from. The frame loop reads it once
// per frame, the timeline stores what it read, and play, pause and st steer
// it. The music player is the clock of a playing demo (the picture follows
// the tune); tests drive a manual clock, and -shot, -shotfrom and capture use
// the fixed-step clock so that frame N shows the same on every run.

#include <cstdint>

namespace Brakko::DemoSys {

class IBKDemoClock {
public:
    virtual ~IBKDemoClock() = default;
    // False while the clock has no time to tell (music not initialised);
    // readers then keep the time they had.
    virtual bool HasTime() const = 0;
    // Milliseconds; negative before the start.
    virtual int GetTimeMs() = 0;
    // Throws CBKException when the clock cannot move there.
    virtual void SetTimeMs(int ms) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Called after every presented frame; a stepping clock moves on here.
    virtual void FrameDone() {}
};

// Time is what the owner sets; Play and Stop only switch whether FrameDone
// advances it by the step (0: never).
class CBKManualClock : public IBKDemoClock {
public:
    explicit CBKManualClock(int stepMs = 0) : m_iStepMs(stepMs) {}
    bool HasTime() const override { return true; }
    int GetTimeMs() override { return m_iTimeMs; }
    void SetTimeMs(int ms) override { m_iTimeMs = ms; }
    void Play() override { m_bRunning = true; }
    void Stop() override { m_bRunning = false; }
    void FrameDone() override
    {
        if (m_bRunning)
            m_iTimeMs += m_iStepMs;
    }
    bool IsRunning() const { return m_bRunning; }
    void SetStep(int stepMs) { m_iStepMs = stepMs; }

private:
    int m_iTimeMs = 0;
    int m_iStepMs = 0;
    bool m_bRunning = false;
};

// Frame n after SetTimeMs(start) shows start + n * 1000 / 60 milliseconds
// (rounded down), whether or not it was told to play: the time of a frame
// depends on nothing but its number.
class CBKFixedStepClock : public IBKDemoClock {
public:
    static constexpr int kFramesPerSecond = 60;

    bool HasTime() const override { return true; }
    int GetTimeMs() override { return static_cast<int>(m_iStartMs + m_iFrames * 1000 / kFramesPerSecond); }
    void SetTimeMs(int ms) override
    {
        m_iStartMs = ms;
        m_iFrames = 0;
    }
    void Play() override {}
    void Stop() override {}
    void FrameDone() override { ++m_iFrames; }
    std::int64_t GetFrameCount() const { return m_iFrames; }

private:
    std::int64_t m_iStartMs = 0;
    std::int64_t m_iFrames = 0;
};

}  // namespace Brakko::DemoSys
