// The timeline and playback: sequencer items and slots, the demo length, the
// demo clock, drawing a frame now, and reset.
#include <mutex>

#include "Data/BKObject.h"
#include "app/commands/CommandHandlers.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Engine.h"
#include "io/BKStreamDispatcher.h"

namespace Brakko::App {

using Brakko::Common::CBKLog;

namespace {

// Slot counts above this are refused: each slot costs memory up front.
constexpr long long kMaxSlotCount = 1 << 20;

}  // namespace

void OnNewSequencerItem(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(4, "Error sending sequencer-item info: not enough arguments!"))
        return;
    // Pops slot, complex name, start and end, in that order.
    const int slot = ToInt32From64(context.Pop());
    const CBKString complexName = context.Pop();
    const int start = ToInt32From64(context.Pop());
    const int end = ToInt32From64(context.Pop());
    CBKComplex* complex = context.Graph().FindComplex(complexName);
    if (complex == nullptr) {
        context.ErrorReply(CBKString::FromFormat("FAILED: Couldn't find complex '%s'", complexName.c_str()));
        return;
    }
    // The item is logged before the slot is checked, so a refused slot still leaves a log entry.
    auto& debug = CBKLog::Instance().DebugLog();
    CBKLog::Write(debug, "Creating sequencer item: '");
    CBKLog::Write(debug, complexName.c_str());
    CBKLog::Write(debug, CBKString::FromFormat("' slot:%d start: %d end: %d\r\n", slot, start, end).c_str());
    if (!CheckSlot(context, slot, "Error sending sequencer-item info"))
        return;
    // The cast to size_t follows CheckSlot, which must have accepted the slot first.
    context.GetCurrentTimeline()->AddItem(static_cast<size_t>(slot), complex, start, end);
}

void OnUpdateSequencerItem(CCommandContext& context, CBKMessage&)
{
    constexpr const char* kWhat = "Error updating sequencer-item info";
    if (!context.HasArguments(6, "Error updating sequencer-item info: not enough arguments!"))
        return;
    // Six arguments: the slot, the item index, the target slot, one value that is discarded, then
    // start and end.
    const int slot = ToInt32From64(context.Pop());
    const int index = ToInt32From64(context.Pop());
    const int newSlot = ToInt32From64(context.Pop());
    (void)context.Pop();  // read and ignored
    const int start = ToInt32From64(context.Pop());
    const int end = ToInt32From64(context.Pop());
    // Both the old and the new slot are checked, and the item must exist at index in the old slot,
    // before UpdateItem moves or resizes it.
    if (!CheckSlot(context, slot, kWhat) || !CheckSlot(context, newSlot, kWhat) ||
        !CheckItem(context, slot, index, kWhat))
        return;
    context.GetCurrentTimeline()->UpdateItem(static_cast<size_t>(slot), static_cast<size_t>(index),
                                             static_cast<size_t>(newSlot), start, end);
}

void OnEraseSequencerItem(CCommandContext& context, CBKMessage&)
{
    constexpr const char* kWhat = "Error erasing sequencer-item info";
    if (!context.HasArguments(2, "Error erasing sequencer-item info: not enough arguments!"))
        return;
    const int slot = ToInt32From64(context.Pop());
    const int index = ToInt32From64(context.Pop());
    // The slot is checked before the item inside it, which is then erased by slot and index.
    if (!CheckSlot(context, slot, kWhat) || !CheckItem(context, slot, index, kWhat))
        return;
    context.GetCurrentTimeline()->EraseItem(static_cast<size_t>(slot), static_cast<size_t>(index));
}

void OnSetSlotCount(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(1, "Error setting slot count: not enough params."))
        return;
    // The count is read in 64 bits so that values past int range reach the range test rather than
    // wrapping.
    const long long count = ToInt64(context.Pop());
    // Zero slots are allowed. 1048576 (1 << 20) passes, while 1048577 or any negative count is
    // refused.
    if (count < 0 || count > kMaxSlotCount) {
        context.ErrorReply(
            CBKString::FromFormat("Error setting slot count: %d slots are not possible.", static_cast<int>(count)));
        return;
    }
    context.GetCurrentTimeline()->SetSlotCount(static_cast<size_t>(count));
}

void OnSetDemoLength(CCommandContext& context, CBKMessage&)
{
    // There is no argument check; the one length is applied to every timeline, not just the
    // current one.
    const int length = ToInt32From64(context.Pop());
    for (CBKTimeLine* timeline : context.GetTimeLines())
        timeline->GetInterval().SetLength(length);
}

void OnPlay(CCommandContext& context, CBKMessage&)
{
    // During video capture, play is ignored entirely.
    if (context.IsVideoCapture())
        return;
    // The timeline is unpaused and the music initialised before the clock starts running.
    context.GetCurrentTimeline()->SetPaused(false);
    context.InitMusic();
    context.Clock().Play();
}

void OnPause(CCommandContext& context, CBKMessage&)
{
    context.GetCurrentTimeline()->SetPaused(true);
    context.Clock().Stop();
}

void OnSetTime(CCommandContext& context, CBKMessage&)
{
    const int ms = ToInt(context.Pop());
    context.Clock().SetTimeMs(ms);
}

void OnDrawFrame(CCommandContext& context, CBKMessage&)
{
    Brakko::Data::CBKBool flag;
    // The flag is popped and parsed before the loading and engine checks, so the argument is
    // consumed even when no frame is drawn.
    flag.FromString(context.Pop().c_str());  // anything but true/false throws
    if (context.IsLoading() || context.GetEngine() == nullptr)
        return;
    // The command lock is taken only while editing. It is recursive and released when the handler
    // returns.
    std::unique_lock<std::recursive_mutex> lock(context.GetCommandLock(), std::defer_lock);
    if (context.IsEditing())
        lock.lock();
    molvar::Engine& engine = *context.GetEngine();
    engine.SetShowFrameRate(false);
    engine.BeginFrame();
    CBKTimeLine* timeline = context.GetCurrentTimeline();
    // The frame is drawn at the timeline's current time with the popped flag, and the frame-rate
    // display is turned off first.
    timeline->Render(timeline->GetCurrentTime(), flag.Get());
    engine.EndFrame();
    engine.Present();
}

void OnReset(CCommandContext& context, CBKMessage&)
{
    context.GetCurrentTimeline()->Reset();
    // Items of every timeline name complexes that are about to go, whichever
    // timeline is current.
    for (CBKTimeLine* timeline : context.GetTimeLines())
        timeline->ClearItems();
    context.Graph().Select(nullptr, nullptr);
    // The list may still hold complexes afterwards; the first one, if any, is searched for
    // "$global" below.
    context.Graph().DestroyComplexes(1);
    // Timeline 0 becomes current through the global modifier's own parameter.
    if (!context.Graph().GetComplexes().IsEmpty()) {
        // A missing vertex, block or "curtl" parameter silently skips setting it.
        if (CVertex* global = context.Graph().GetComplexes()[0]->FindVertex(CBKString("$global")))
            if (CBKParamBlock* block = BlockOf(global->m_Entity))
                if (CBKParam* curtl = block->GetByName(CBKString("curtl"), false))
                    curtl->SetFromString("0");
    }
    // Switching explicitly covers the case where setting "curtl" did not make timeline 0 current.
    if (context.GetCurrentTimeline() != context.GetTimeLines()[0])
        context.SetCurrentTimeline(0);
    Brakko::DemoSys::CBKStreamDispatcher::Instance().Close();
}

}  // namespace Brakko::App
