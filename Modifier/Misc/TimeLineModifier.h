#pragma once
// CTimeLineModifier ("Misc\TimeLine"): plays a timeline of its own inside the
// item that runs it. The local time follows "Play-Type" between
// "Starting Time" and "End Time" (milliseconds of the own timeline):
//   Once      plays S..E once, then nothing
//   Loop      repeats S..E
//   RevLoop   repeats S..E backwards
//   PingPong  forwards, backwards, forwards, ...
//   Stretch   maps the whole running item onto S..E-1
// The own timeline joins the application's timeline list when the modifier
// gets its host, so "curtl" can select it for editing.
//
// Render to texture: the modifier owns the public render target
// "<TIMELINE_RT> " (made when the host is set, made again when "Size"
// changes) and, with "Render To Texture" set, pushes it onto the engine's
// render-target stack around the nested render. A target the Core could not
// give a slot (no device, a full slot table) is not pushed: the nested
// timeline then draws into the current target, and the error log says so
// once per target.

#include <cstdint>
#include <memory>

#include "Data/BKEnum.h"
#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/DemoSys/BKPluginFactory.h"
#include "bkcode/DemoSys/BKTimeLine.h"

namespace molvar {
class RenderTarget;
}

namespace Brakko::DemoSys {

class CTimeLineModifier : public CBKModifier<CTimeLineModifier>, public CBKAnimatable {
public:
    enum EPlayType { eOnce = 0, eLoop = 1, eRevLoop = 2, ePingPong = 3, eStretch = 4 };
    // Keys of "Size": the edge is 4 x key; eScreenResolution uses the back buffer.
    enum { eScreenResolution = 1 };
    static constexpr const char* kRenderTargetName = "<TIMELINE_RT> ";

    explicit CTimeLineModifier(IEntityFactory* factory = nullptr);
    // Takes the own timeline out of the host's list.
    ~CTimeLineModifier() override;

    CBKString* GetTypeName() override;
    IAnimatable* GetAnimatable() override { return this; }

    // The host must offer a timeline list with timeline 0 in it, else
    // CBKException "Index out of bounds". The own timeline takes timeline 0's
    // length and is appended to the list; the render target is made at 32 x 32.
    void SetHost(CBKDemoHost* host) override;

    // Renders the own timeline at the local time for d = time - start of the
    // triggering item (the render context; without one, d = time). Nothing
    // when "End Time" <= "Starting Time".
    void Process(const int* time) override;

    // The local time for d milliseconds into the triggering item, whose
    // end - start - 1 is itemSpan (Stretch only). False when nothing plays.
    static bool LocalTime(int playType, std::uint32_t start, std::uint32_t end, std::int64_t d,
                          std::int64_t itemSpan, int& local);

    CBKTimeLine& GetTimeLine() { return m_CTimeLine; }
    // Position of the own timeline in the host's list (-1 before SetHost).
    int GetTimeLineIndex() const { return m_iTimeLineIndex; }

    // The size last asked of the render target in pixels ("Screenresolution":
    // the back buffer's, 0 x 0 without a device); -1 before the target was made.
    int GetTargetWidth() const { return m_iTargetWidth; }
    int GetTargetHeight() const { return m_iTargetHeight; }
    // The own target "<TIMELINE_RT> ", null before the host was set.
    molvar::RenderTarget* GetRenderTarget() const { return m_pRenderTarget.get(); }

    // group "General"
    Data::CBKUInt m_CStartTime;
    Data::CBKUInt m_CEndTime;
    Data::CBKEnum m_CPlayType;
    // group "Rendertarget Handling"
    Data::CBKEnum m_CSize;
    Data::CBKBool m_CRenderToTexture;

protected:
    // (Re)creates "<TIMELINE_RT> ".
    virtual void CreateRenderTarget(int width, int height);
    // Makes the target current on the engine's stack, restarting the scene
    // with clearing; false when nothing was pushed (the target has no slot).
    virtual bool PushRenderTarget();
    // Makes the target below current again, or the back buffer.
    virtual void PopRenderTarget();

private:
    void OnSizeChanged();

    CBKTimeLine m_CTimeLine;
    std::unique_ptr<molvar::RenderTarget> m_pRenderTarget;
    IBKTimeLineHost* m_pTimeLineHost = nullptr;
    int m_iTimeLineIndex = -1;
    int m_iTargetWidth = -1;
    int m_iTargetHeight = -1;
    // The target without a slot has been reported.
    bool m_bReportedNoSlot = false;
    // A timeline that (through some complex) contains this modifier again
    // would recurse without end: the inner pass is skipped.
    bool m_bRendering = false;
};

}  // namespace Brakko::DemoSys
