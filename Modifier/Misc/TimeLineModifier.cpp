/*
 * Plays a timeline of the modifier's own inside the sequencer item that runs it. SetHost appends
 * that timeline to the host's timeline list, gives it timeline 0's length and the demo clock, and
 * builds the render target. Each Process call turns the item's time into a local time with
 * LocalTime, optionally pushes the target, renders the nested timeline and pops the target again.
 * OnSizeChanged rebuilds the target, and CreateRenderTarget resets the no-slot report so each new
 * target can be reported once. m_bRendering stops a nested pass that reaches this modifier again.
 */
#include "Modifier/Misc/TimeLineModifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKMethodPtr.h"
#include "engine/core/Core.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/RenderTargetStack.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Saturates a 64-bit local time into int, so 3000000000 becomes 2147483647 instead of wrapping.
// LocalTime needs this because start can be up to the uint32 maximum and d is added to it.
int ClampToInt(std::int64_t value)
{
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The remainder in 0..divisor-1 for any sign of value (divisor > 0).
std::int64_t FloorMod(std::int64_t value, std::int64_t divisor)
{
    // The % operator truncates toward zero, so -3 % 5 is -3; adding the divisor turns that into 2.
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

}  // namespace

// Defaults are 0..5000 ms, Once, and Size key 8. Only Size has a change callback, so new Start,
// End or Play-Type values are simply read by the next Process.
CTimeLineModifier::CTimeLineModifier(IEntityFactory* factory) : CBKModifier(factory)
{
    m_CStartTime = 0u;
    m_CStartTime.SetRange("[0,]");
    m_CEndTime = 5000u;
    m_CEndTime.SetRange("[0,]");
    m_CPlayType.AddItem(eOnce, "Once");
    m_CPlayType.AddItem(eLoop, "Loop");
    m_CPlayType.AddItem(eRevLoop, "RevLoop");
    m_CPlayType.AddItem(ePingPong, "PingPong");
    m_CPlayType.AddItem(eStretch, "Stretch");
    m_CPlayType.SetKey(eOnce);

    m_CSize.AddItem(eScreenResolution, "Screenresolution");
    static const char* const kEdgeNames[] = {"8x8",     "16x16",   "32x32",   "64x64",
                                             "128x128", "256x256", "512x512", "1024x1024"};
    // Keys run 2, 4, 8 … 256, doubling after each name, so 4 × key gives the edge in the name (key
    // 2 is 8x8, key 256 is 1024x1024). Key 1 is left for eScreenResolution.
    int key = 2;
    for (const char* name : kEdgeNames) {
        m_CSize.AddItem(key, name);
        key *= 2;
    }
    // Key 8 means 4 × 8 = 32, the same 32 x 32 that SetHost builds.
    m_CSize.SetKey(8);
    m_CRenderToTexture = false;
    m_CRenderToTexture.SetRange("true,false");

    auto* general = AddGizmo("General");
    general->AddParam(&m_CStartTime, "Starting Time");
    general->AddParam(&m_CEndTime, "End Time");
    general->AddParam(&m_CPlayType, "Play-Type");

    auto* target = AddGizmo("Rendertarget Handling");
    target->AddParam(
        &m_CSize, "Size",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<CTimeLineModifier>(this, &CTimeLineModifier::OnSizeChanged)));
    target->AddParam(&m_CRenderToTexture, "Render To Texture");
}

CTimeLineModifier::~CTimeLineModifier()
{
    // The host's list holds the address of the member m_CTimeLine, so it has to leave the list
    // before this object goes.
    if (m_pTimeLineHost) m_pTimeLineHost->RemoveTimeLine(&m_CTimeLine);
}

CBKString* CTimeLineModifier::GetTypeName()
{
    static CBKString name("Misc\\TimeLine");
    return &name;
}

void CTimeLineModifier::SetHost(CBKDemoHost* host)
{
    CBKModifier::SetHost(host);
    auto* timeLineHost = dynamic_cast<IBKTimeLineHost*>(host);
    // Timeline 0 must exist and be non-null because its length is copied below.
    if (!timeLineHost || timeLineHost->GetTimeLines().IsEmpty() || !timeLineHost->GetTimeLines()[0])
        throw CBKException("Index out of bounds");
    // Without this step, a modifier moved to a new host would stay listed in the old host's list
    // as well.
    if (m_pTimeLineHost) m_pTimeLineHost->RemoveTimeLine(&m_CTimeLine);  // a second host
    CBKArray<CBKTimeLine*>& list = timeLineHost->GetTimeLines();
    m_CTimeLine.GetInterval().SetLength(list[0]->GetInterval().GetLength());
    m_CTimeLine.SetClock(host->GetDemoClock());
    // The position Add returns is what GetTimeLineIndex reports.
    m_iTimeLineIndex = static_cast<int>(list.Add(&m_CTimeLine));
    m_pTimeLineHost = timeLineHost;
    // The target starts at 32 x 32 whatever Size holds; a later Size change rebuilds it.
    CreateRenderTarget(32, 32);
}

void CTimeLineModifier::CreateRenderTarget(int width, int height)
{
    m_iTargetWidth = width;
    m_iTargetHeight = height;
    // A new target may get a slot where the old one had none, so it gets its own report.
    m_bReportedNoSlot = false;
    // The old target leaves the public registry before the new one joins.
    // The nested timeline draws scenes, so the target has a depth buffer.
    m_pRenderTarget.reset();
    // Negative sizes become 0 rather than wrapping to about four billion when converted to
    // unsigned.
    const auto edge = [](int size) { return static_cast<unsigned>(std::max(size, 0)); };
    m_pRenderTarget =
        std::make_unique<molvar::RenderTarget>(kRenderTargetName, edge(width), edge(height), true, true);
}

void CTimeLineModifier::OnSizeChanged()
{
    const int key = m_CSize.GetKey();
    // eScreenResolution takes the back buffer's size, or 0 x 0 when there is no back buffer. Any
    // other key gives a square of 4 × key pixels, so key 64 gives 256 x 256.
    if (key == eScreenResolution) {
        const molvar::TargetSlot* backBuffer = molvar::Core::Instance().GetBackBuffer();
        CreateRenderTarget(backBuffer ? static_cast<int>(backBuffer->m_dwWidth) : 0,
                           backBuffer ? static_cast<int>(backBuffer->m_dwHeight) : 0);
    } else {
        CreateRenderTarget(4 * key, 4 * key);
    }
}

bool CTimeLineModifier::PushRenderTarget()
{
    molvar::RenderTarget* target = m_pRenderTarget.get();
    if (target && target->GetSlot() >= 0) {
        molvar::RenderTargetStack::Instance().Push(target, true);
        return true;
    }
    // Setting a target without a slot would throw in the middle of the
    // demo; the nested timeline draws where the parent draws instead.
    if (!m_bReportedNoSlot) {
        // The flag is set before the write, so the log gets one entry per created target.
        m_bReportedNoSlot = true;
        Brakko::Common::CBKLog::Write(
            Brakko::Common::CBKLog::Instance().ErrorLog(),
            CBKString::FromFormat("Misc\\TimeLine '%s': render target '%s' has no slot; the nested timeline draws "
                                  "into the current target.\r\n",
                                  GetName()->c_str(), target ? target->GetName().c_str() : kRenderTargetName)
                .c_str());
    }
    return false;
}

void CTimeLineModifier::PopRenderTarget() { molvar::RenderTargetStack::Instance().Pop(); }

bool CTimeLineModifier::LocalTime(int playType, std::uint32_t start, std::uint32_t end, std::int64_t d,
                                  std::int64_t itemSpan, int& local)
{
    const std::int64_t s = start;
    const std::int64_t e = end;
    // An empty or inverted range plays nothing; for example, start 5000 and end 5000 returns
    // false.
    if (e <= s) return false;
    const std::int64_t length = e - s;
    std::int64_t p = 0;
    // The repeated subtractions and additions of a lap length are done as
    // one division, so a late time costs no more than an early one.
    switch (playType) {
    case eOnce:
        // With S=1000 and E=3000, d=500 gives 1500, and d=2000 gives 3000, which is at or past E
        // and so plays nothing.
        p = s + d;
        if (p >= e) return false;
        break;
    case eLoop:
        p = s + d;
        // With S=1000 and E=3000 the length is 2000, so d=4500 gives p=5500 and then 1000 + 4500 %
        // 2000 = 1500.
        if (p >= e) p = s + (p - s) % length;
        break;
    case eRevLoop:
        // d=0 plays E-1=2999. With d=2500, p=499 is below S, and FloorMod(-501, 2000)=1499 gives
        // 2499. With d=2000, p=999 wraps to 2999.
        p = e - d - 1;
        if (p < s) p = s + FloorMod(p - s, length);
        break;
    case ePingPong:
        p = s + d;
        if (p >= e) {
            const std::int64_t laps = (p - s) / length;
            p = s + (p - s) % length;
            // With d=2500, laps=1 and p=1500 first; on an odd lap it mirrors to 3000-1-500 = 2499,
            // so the playback runs backwards.
            if (laps % 2 == 1) p = e - 1 - (p - s);
        }
        break;
    case eStretch: {
        // An item of length 1 (or none) has no span to map: its one
        // millisecond plays the start.
        if (itemSpan <= 0) {
            p = s;
            break;
        }
        // d=itemSpan maps to E-1. For an item with span 1000, d=500 and a length of 2000 give 0.5
        // × 1999 = 999.5, which truncates to S+999.
        const float x = static_cast<float>(d) / static_cast<float>(itemSpan);
        const float scaled = x * static_cast<float>(length - 1);
        // Bounding before the cast keeps the float-to-int64 conversion in range; ClampToInt then
        // narrows the result to int.
        const double bounded = std::fmax(-4.0e12, std::fmin(4.0e12, static_cast<double>(scaled)));
        p = s + static_cast<std::int64_t>(bounded);
        break;
    }
    default:
        // An unknown Play-Type key plays nothing.
        return false;
    }
    local = ClampToInt(p);
    return true;
}

void CTimeLineModifier::Process(const int* time)
{
    // A nested pass that reaches this modifier again returns here, and so does a null time.
    if (m_bRendering || !time) return;
    const auto* item = static_cast<const CBKGenInterval<int>*>(GetRenderContext());
    const std::int64_t itemStart = item ? item->GetStart() : 0;
    // The span is computed in 64 bits so int bounds cannot overflow; an item from 0 to 1000 gives
    // 999.
    const std::int64_t itemSpan = item ? static_cast<std::int64_t>(item->GetEnd()) - item->GetStart() - 1 : 0;
    int local = 0;
    if (!LocalTime(m_CPlayType.GetKey(), m_CStartTime.Get(), m_CEndTime.Get(), *time - itemStart, itemSpan, local))
        return;

    // Because of the short-circuit, PushRenderTarget (and its no-slot report) runs only when
    // Render To Texture is set.
    const bool pushed = m_CRenderToTexture.Get() && PushRenderTarget();
    m_bRendering = true;
    try {
        m_CTimeLine.Render(local, false);
    } catch (...) {
        // The flag and the stack are restored before rethrowing, so a throwing render leaves the
        // render-target stack balanced and the next frame can render again.
        m_bRendering = false;
        if (pushed) PopRenderTarget();
        throw;
    }
    m_bRendering = false;
    if (pushed) PopRenderTarget();
}

}  // namespace Brakko::DemoSys
