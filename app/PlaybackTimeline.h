// CPlaybackTimeline: what the frame loop needs of a timeline (its interval,
// the paused flag, the time it was last rendered at, rendering), until the
// demo graph's timeline with slots and sequencer items takes its place.
#pragma once

namespace Brakko::DemoSys {

class CPlaybackTimeline {
public:
    virtual ~CPlaybackTimeline() = default;

    int GetStart() const { return m_iStart; }
    int GetEnd() const { return m_iEnd; }
    int GetLength() const { return m_iEnd - m_iStart; }
    // Moves the end to start + length.
    void SetLength(int length) { m_iEnd = m_iStart + length; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool paused) { m_bPaused = paused; }
    int GetCurrentTime() const { return m_iCurrentTime; }

    // Renders the items active at t (none yet: the frame stays cleared).
    virtual void Render(int t, bool /*modifiersOnly*/) { m_iCurrentTime = t; }

private:
    int m_iStart = 0;
    int m_iEnd = 10000;
    bool m_bPaused = true;
    int m_iCurrentTime = 0;
};

}  // namespace Brakko::DemoSys
