/*
 * Implements the command context as thin forwards onto the application's argument stack, reply
 * connection, send-reply flag, demo host, timelines, clock and engine, plus the lookup and check
 * helpers the handlers share. Every helper named ...OrReply, and HasArguments, CheckSlot and
 * CheckItem, return null or false only after calling ErrorReply, which clears the send-reply flag
 * before passing the text on, so a handler just returns on failure. Helpers that take arguments
 * read them with Pop, so the text pushed last is consumed first.
 */
#include "app/commands/CommandSupport.h"

#include <cstdlib>

#include "app/Fendrel.h"
#include "bkcode/common/BKLog.h"
#include "sound/BKMusicPlayer.h"

namespace Brakko::App {

using Brakko::Common::CBKLog;
using Brakko::DemoSys::IAnimatable;
using Brakko::DemoSys::IModifierData;

// --- the context ---------------------------------------------------------------

size_t CCommandContext::ArgumentCount() const { return m_rApplication.m_CArguments.GetSize(); }

// The count covers the whole stack, not just this command's texts; when it falls short nothing is
// popped.
bool CCommandContext::HasArguments(size_t count, const char* notEnough)
{
    if (ArgumentCount() >= count)
        return true;
    ErrorReply(notEnough);
    return false;
}

CBKString CCommandContext::Pop()
{
    // Top returns a reference to the very element Pop removes, so the text is copied before
    // popping.
    CBKString text = m_rApplication.m_CArguments.Top();
    m_rApplication.m_CArguments.Pop();
    return text;
}

const CBKString& CCommandContext::Top() const { return m_rApplication.m_CArguments.Top(); }

void CCommandContext::PopIfAny()
{
    if (!m_rApplication.m_CArguments.IsEmpty())
        m_rApplication.m_CArguments.Pop();
}

void CCommandContext::Push(const CBKString& text) { m_rApplication.m_CArguments.Push(text); }

bool CCommandContext::IsConnected() const { return m_rApplication.m_pReply != nullptr; }

// Without a connection the message is dropped silently; handlers that must answer test IsConnected
// themselves.
void CCommandContext::Send(int type, const CBKString& text)
{
    if (m_rApplication.m_pReply != nullptr)
        CBKMessage(text, type).Write(*m_rApplication.m_pReply);
}

void CCommandContext::ErrorReply(const CBKString& text)
{
    // Clearing the flag keeps the listener from adding its own reply after the error text.
    SuppressReply();
    m_rApplication.ErrorReply(text.c_str());
}

void CCommandContext::SuppressReply() { m_rApplication.m_bSendReply = false; }
void CCommandContext::AllowReply() { m_rApplication.m_bSendReply = true; }

Brakko::DemoSys::CBKDemoHost& CCommandContext::Graph() { return m_rApplication; }

CBKTimeLine* CCommandContext::GetCurrentTimeline() { return m_rApplication.GetCurrentTimeline(); }
Brakko::Data::CBKArray<CBKTimeLine*>& CCommandContext::GetTimeLines() { return m_rApplication.GetTimeLines(); }
void CCommandContext::SetCurrentTimeline(int index) { m_rApplication.SetCurrentTimeline(index); }

Brakko::DemoSys::IBKDemoClock& CCommandContext::Clock() { return *m_rApplication.GetDemoClock(); }

void CCommandContext::InitMusic()
{
    Brakko::Sound::CBKMusicPlayer& music = Brakko::Sound::CBKMusicPlayer::Instance();
    // Initialisation happens once per process; later calls find the player already initialised and
    // pass no window.
    if (!music.IsInitialised())
        music.Init(m_rApplication.GetWindow().GetNativeWindow());
}

molvar::Engine* CCommandContext::GetEngine() { return m_rApplication.GetEngine(); }
void CCommandContext::StartEngine(bool liveInput) { m_rApplication.StartEngine(liveInput); }
bool CCommandContext::IsLoading() const { return m_rApplication.m_bLoading; }
bool CCommandContext::IsEditing() const { return m_rApplication.IsEditing(); }
bool CCommandContext::IsVideoCapture() const { return m_rApplication.IsVideoCapture(); }
std::recursive_mutex& CCommandContext::GetCommandLock() { return m_rApplication.GetCommandLock(); }

void CCommandContext::Quit() { m_rApplication.SetRunning(false); }
void CCommandContext::ShowMessage(const CBKString& text) { m_rApplication.GetMessageBox().Show(text); }

// --- arguments -------------------------------------------------------------------

int ToInt(const CBKString& text)
{
    // Base 10, no end pointer: text without leading digits gives 0, and strtoll itself saturates
    // at the long long limits before the int clamp below.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // E.g. "3000000000" yields 2147483647 and "-3000000000" yields -2147483648 instead of
    // wrapping.
    if (value > 0x7fffffff)
        return 0x7fffffff;
    if (value < -0x7fffffffLL - 1)
        return -0x7fffffff - 1;
    return static_cast<int>(value);
}

long long ToInt64(const CBKString& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Keeps the low 32 bits rather than clamping: "4294967297" becomes 1 here but 2147483647 through
// ToInt.
int ToInt32From64(const CBKString& text) { return static_cast<int>(static_cast<std::int32_t>(ToInt64(text))); }

IEntity* FindEntityAnywhere(CCommandContext& context, const CBKString& name, CBKComplex** holder)
{
    // The first complex in GetComplexes order that has the name wins, so a same-named entity in a
    // later complex is never reached; holder is left untouched when nothing matches.
    for (CBKComplex* complex : context.Graph().GetComplexes())
        if (CVertex* vertex = complex->FindVertex(name)) {
            if (holder != nullptr)
                *holder = complex;
            return vertex->m_Entity;
        }
    return nullptr;
}

CBKParamBlock* BlockOf(IEntity* entity)
{
    // Both a null entity and an entity without an animatable part give a null block.
    IAnimatable* animatable = entity != nullptr ? entity->GetAnimatable() : nullptr;
    return animatable != nullptr ? animatable->GetParamBlock() : nullptr;
}

CBKParam* FindParamOrReply(CCommandContext& context, CBKParamBlock& block, const CBKString& name)
{
    CBKParam* param = nullptr;
    // GetByName reports a missing name by throwing; the exception becomes the error reply and
    // param stays null.
    SucceedsOrReply(context, [&] { param = block.GetByName(name); });
    return param;
}

CBKParamBlock* SelectedBlockOrReply(CCommandContext& context, const char* missing)
{
    CBKParamBlock* block = context.Graph().GetSelectedBlock();
    if (block == nullptr)
        context.ErrorReply(missing);
    return block;
}

CBKParam* PopSelectedParamOrReply(CCommandContext& context, const char* noSelection, const char* notEnough)
{
    CBKParamBlock* block = SelectedBlockOrReply(context, noSelection);
    // The selection is checked before the count, so without a selection nothing is popped even
    // when arguments are present.
    if (block == nullptr || !context.HasArguments(1, notEnough))
        return nullptr;
    return FindParamOrReply(context, *block, context.Pop());
}

CVertex* FindVertexIn(CCommandContext& context, const CBKString& complexName, const CBKString& entityName,
                      CBKComplex** holder)
{
    CBKComplex* complex = context.Graph().FindComplex(complexName);
    // Set even when the complex is missing, so the caller sees null then, and the found complex
    // when only the vertex is missing.
    if (holder != nullptr)
        *holder = complex;
    return complex != nullptr ? complex->FindVertex(entityName) : nullptr;
}

IModifier* FindModifierOrReply(CCommandContext& context, const CBKString& name, const char* notModifier)
{
    // The search spans all complexes, so an earlier same-named non-modifier yields the notModifier
    // reply even if a modifier of that name exists later.
    IEntity* entity = FindEntityAnywhere(context, name);
    if (entity == nullptr) {
        context.ErrorReply("FAILED: Modifier not found");
        return nullptr;
    }
    if (!entity->IsModifier()) {
        context.ErrorReply(notModifier);
        return nullptr;
    }
    return static_cast<IModifier*>(entity);
}

CBKKeyFrameable* FindKeysOrReply(CCommandContext& context, const CBKString& complexName,
                                 const CBKString& controllerName)
{
    CBKString error;
    // FindKeyFrameable fills error with its reason, which is forwarded unchanged.
    CBKKeyFrameable* keys = context.Graph().FindKeyFrameable(complexName, controllerName, error);
    if (keys == nullptr)
        context.ErrorReply(error);
    return keys;
}

size_t KeyFrameIndex(int index)
{
    // Without this, -1 cast to size_t would become a huge index instead of the same bounds
    // exception.
    if (index < 0)
        throw CBKException("Index out of bounds");
    return static_cast<size_t>(index);
}

bool CheckSlot(CCommandContext& context, int slot, const char* what)
{
    // With 4 slots, 0 to 3 pass; 4 or -1 answers "<what>: slot 4 does not exist!" (or -1). The
    // current timeline must exist.
    if (slot >= 0 && static_cast<size_t>(slot) < context.GetCurrentTimeline()->GetSlotCount())
        return true;
    context.ErrorReply(CBKString::FromFormat("%s: slot %d does not exist!", what, slot));
    return false;
}

bool CheckItem(CCommandContext& context, int slot, int index, const char* what)
{
    // The slot itself is not range-checked here; GetSlot is indexed with it directly, so CheckSlot
    // has to pass first.
    if (index >= 0 && static_cast<size_t>(index) <
                          context.GetCurrentTimeline()->GetSlot(static_cast<size_t>(slot)).m_aItems.GetSize())
        return true;
    context.ErrorReply(CBKString::FromFormat("%s: item %d does not exist in slot %d!", what, index, slot));
    return false;
}

bool BlockHolds(const CBKParamBlock* block, const Brakko::Data::IObject* value)
{
    if (block == nullptr || value == nullptr)
        return false;
    for (CBKParam* param : block->GetParams()) {
        if (param->GetObj() == value)
            return true;
        // dynamic_cast gives null for a parameter that is not a group, which the recursive call
        // answers false, so groups nested to any depth are searched.
        if (BlockHolds(dynamic_cast<const CBKParamBlock*>(param), value))
            return true;
    }
    return false;
}

// The returned order is discarded; only the call's effect on the complex matters.
void RecomputeOrder(CBKComplex& complex) { (void)complex.GetEvaluationOrder(); }

void RedirectTimelines(CCommandContext& context, const CBKComplex* from, CBKComplex* to)
{
    for (CBKTimeLine* timeline : context.GetTimeLines())
        timeline->ReplaceComplex(from, to);
}

void LogSanity(CBKComplex& complex, const char* what)
{
    // Nothing is logged when the check finds no problems; with 3 it writes what, then "3", then "
    // problems!".
    const int problems = complex.SanityCheck();
    if (problems == 0)
        return;
    auto& info = CBKLog::Instance().InfoLog();
    CBKLog::Write(info, what);
    CBKLog::Write(info, CBKString::FromFormat("%d", problems).c_str());
    CBKLog::Write(info, " problems!\r\n");
}

void ClearInputsFrom(IEntity* producer, IEntity* consumer)
{
    // A controller on either side has no data slots, so nothing is cleared.
    if (!producer->IsModifier() || !consumer->IsModifier())
        return;
    auto* from = static_cast<IModifier*>(producer);
    auto* to = static_cast<IModifier*>(consumer);
    // Inputs are matched by pointer identity against every producer output; several inputs fed by
    // the same producer are each cleared, and the inner break only stops comparing outputs for
    // that one input.
    for (size_t input = 0; input < to->GetInputSlotAmount(); ++input) {
        IModifierData* held = to->GetInputSlot(input);
        if (held == nullptr)
            continue;
        for (size_t output = 0; output < from->GetOutputSlotAmount(); ++output)
            if (from->GetOutputSlot(output) == held) {
                to->ClearInputSlot(input);
                break;
            }
    }
}

}  // namespace Brakko::App
