// The command handlers. Conventions every handler follows:
// - arguments come off the argument stack, the one pushed last first; where
//   a handler checks the argument count, texts left by earlier commands count;
// - an error reply clears the send-reply flag, logs the text and, when a
//   connection exists, answers it as a type-1 message;
// - a handler that needs the connection does nothing at all without one;
// - exceptions are left to the listener, which answers "FAILED: ...".
#include "app/Commands.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Controllers/BuiltInControllers.h"
#include "Data/BKObject.h"
#include "Modifier/OGGPlayerModifier.h"
#include "Modifier/TimeLineModifier.h"
#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/ListenerCommands.h"
#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKTimeLine.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStreamDispatcher.h"
#include "sound/BKMusicPlayer.h"

namespace Brakko::App {

namespace {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::DemoSys::CBKComplex;
using Brakko::DemoSys::CBKKeyFrameable;
using Brakko::DemoSys::CBKParam;
using Brakko::DemoSys::CBKParamBlock;
using Brakko::DemoSys::CBKTimeLine;
using Brakko::DemoSys::EEntityKind;
using Brakko::DemoSys::IAnimatable;
using Brakko::DemoSys::IController;
using Brakko::DemoSys::IEntity;
using Brakko::DemoSys::IModifier;
using Brakko::DemoSys::IModifierData;
using CVertex = CBKComplex::CVertex;

// Reply message types, matching EMessageType: 1 plain, 2 information, 4 enumeration entry, 5
// enumeration end.
constexpr int kReplyPlain = 1;
constexpr int kReplyInfo = 2;
constexpr int kReplyEnumeration = 4;
constexpr int kReplyEnumerationEnd = 5;

// Controller samples per gcv request.
constexpr long long kMaxControllerSamples = 100000;

// Slot counts above this are refused: each slot costs memory up front.
constexpr long long kMaxSlotCount = 1 << 20;

// --- replies -----------------------------------------------------------------

// Replies of the demo graph's own operations go to the connection.
class CConnectionChannel : public Brakko::DemoSys::IBKReplyChannel {
public:
    // m_pReply is read at each Send, so a connection that is gone by then receives nothing.
    explicit CConnectionChannel(CFendrel& application) : m_rApplication(application) {}
    void Send(int type, const char* text) override
    {
        if (m_rApplication.m_pReply != nullptr)
            CBKMessage(CBKString(text), type).Write(*m_rApplication.m_pReply);
    }

private:
    CFendrel& m_rApplication;
};

bool IsConnected(CFendrel& app) { return app.m_pReply != nullptr; }

void Send(CFendrel& app, int type, const CBKString& text)
{
    // Without a connection the text is dropped; it is not logged either.
    if (app.m_pReply != nullptr)
        CBKMessage(text, type).Write(*app.m_pReply);
}

// The text to the error log and, when connected, as a type-1 reply.
void ErrorReply(CFendrel& app, const CBKString& text)
{
    app.m_bSendReply = false;
    app.ErrorReply(text.c_str());
}

// --- arguments -----------------------------------------------------------------

size_t ArgumentCount(CFendrel& app) { return app.m_CArguments.GetSize(); }

// True when the stack holds at least `count` texts (left-overs of earlier
// commands count too); otherwise answers `notEnough`.
bool HasArguments(CFendrel& app, size_t count, const char* notEnough)
{
    // Leftovers count: a stack holding three texts from earlier commands passes a check for two
    // even when this command pushed none.
    if (ArgumentCount(app) >= count)
        return true;
    ErrorReply(app, notEnough);
    return false;
}

// The top argument, popped; an empty stack throws the underflow exception.
CBKString Pop(CFendrel& app)
{
    // The text is copied before Pop removes it.
    CBKString text = app.m_CArguments.Top();
    app.m_CArguments.Pop();
    return text;
}

// The standard decimal conversion: leading blanks, a sign, digits; 0 without
// digits. Values beyond the int range are clamped.
int ToInt(const CBKString& text)
{
    // "3000000000" gives 2147483647, "-3000000000" gives the int minimum, and "abc" gives 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > 0x7fffffff)
        return 0x7fffffff;
    if (value < -0x7fffffffLL - 1)
        return -0x7fffffff - 1;
    return static_cast<int>(value);
}

// Read as a signed 64-bit number and used as a 32-bit one.
long long ToInt64(const CBKString& text) { return std::strtoll(text.c_str(), nullptr, 10); }
// Only the low 32 bits are kept, so "4294967297" becomes 1, whereas ToInt would clamp it.
int ToInt32From64(const CBKString& text) { return static_cast<int>(static_cast<std::int32_t>(ToInt64(text))); }

// --- lookups -------------------------------------------------------------------

// The last complex in the list carrying the name (searched from the end:
// conmods runs this twice, and a long session leaves many complexes).
CBKComplex* FindLastComplex(CFendrel& app, const CBKString& name)
{
    auto& complexes = app.GetComplexes();
    // The loop tests and then decrements, so an empty list ends at once, and with size_t it stops
    // after index 0. The newest complex of that name wins over older ones.
    for (size_t i = complexes.GetSize(); i-- > 0;)
        if (complexes[i]->GetName() == name)
            return complexes[i];
    return nullptr;
}

// The first entity of that name in any complex, in list order.
IEntity* FindEntityAnywhere(CFendrel& app, const CBKString& name, CBKComplex** holder = nullptr)
{
    for (CBKComplex* complex : app.GetComplexes())
        if (CVertex* vertex = complex->FindVertex(name)) {
            // The holder is written only on a match and is left untouched otherwise.
            if (holder != nullptr)
                *holder = complex;
            return vertex->m_Entity;
        }
    return nullptr;
}

CBKParamBlock* BlockOf(IEntity* entity)
{
    // A null entity, or an entity without an animatable, yields null.
    IAnimatable* animatable = entity != nullptr ? entity->GetAnimatable() : nullptr;
    return animatable != nullptr ? animatable->GetParamBlock() : nullptr;
}

// Runs `action`; an exception it throws is answered with its message
// (behind `prefix`, a format with one %s, when given). False after a failure.
template <class Action>
bool SucceedsOrReply(CFendrel& app, Action&& action, const char* prefix = nullptr)
{
    try {
        // Only CBKException is caught; any other exception goes on to the listener.
        action();
        return true;
    } catch (CBKException& e) {
        // With the prefix "FAILED. %s" and the message "x", the reply is "FAILED. x".
        ErrorReply(app, prefix != nullptr ? CBKString::FromFormat(prefix, e.GetMessage()) : CBKString(e.GetMessage()));
        return false;
    }
}

// The named parameter of the block; a failed lookup answers with its message.
CBKParam* FindParamOrReply(CFendrel& app, CBKParamBlock& block, const CBKString& name)
{
    CBKParam* param = nullptr;
    // param stays null when the lookup throws, and the reply then carries the lookup's message.
    SucceedsOrReply(app, [&] { param = block.GetByName(name); });
    return param;
}

// The selected entity's parameter block, or null after answering `missing`.
CBKParamBlock* SelectedBlockOrReply(CFendrel& app, const char* missing)
{
    CBKParamBlock* block = app.GetSelectedBlock();
    if (block == nullptr)
        ErrorReply(app, missing);
    return block;
}

// The parameter named by the top argument in the selected block (popped),
// or null after answering `noSelection` (nothing popped), `notEnough` or the
// lookup's own message.
CBKParam* PopSelectedParamOrReply(CFendrel& app, const char* noSelection, const char* notEnough)
{
    CBKParamBlock* block = SelectedBlockOrReply(app, noSelection);
    // The selection is checked first, so nothing is popped when nothing is selected.
    if (block == nullptr || !HasArguments(app, 1, notEnough))
        return nullptr;
    return FindParamOrReply(app, *block, Pop(app));
}

// The entity named in the complex (null when either is missing).
CVertex* FindVertexIn(CFendrel& app, const CBKString& complexName, const CBKString& entityName,
                      CBKComplex** holder = nullptr)
{
    CBKComplex* complex = app.FindComplex(complexName);
    // The holder is written even when the complex was not found, so the caller sees null there.
    if (holder != nullptr)
        *holder = complex;
    return complex != nullptr ? complex->FindVertex(entityName) : nullptr;
}

// The first modifier of that name in any complex, or null after answering
// "FAILED: Modifier not found" or `notModifier`.
IModifier* FindModifierOrReply(CFendrel& app, const CBKString& name, const char* notModifier)
{
    IEntity* entity = FindEntityAnywhere(app, name);
    if (entity == nullptr) {
        ErrorReply(app, "FAILED: Modifier not found");
        return nullptr;
    }
    // Only modifiers are accepted; a controller of that name is answered with notModifier.
    if (!entity->IsModifier()) {
        ErrorReply(app, notModifier);
        return nullptr;
    }
    return static_cast<IModifier*>(entity);
}

// The keyframe list of the controller, or null after answering why not.
CBKKeyFrameable* FindKeysOrReply(CFendrel& app, const CBKString& complexName, const CBKString& controllerName)
{
    CBKString error;
    // FindKeyFrameable fills error with the reason that the reply then carries.
    CBKKeyFrameable* keys = app.FindKeyFrameable(complexName, controllerName, error);
    if (keys == nullptr)
        ErrorReply(app, error);
    return keys;
}

// A keyframe index from the editor; a negative one is out of bounds like
// one past the end.
size_t KeyFrameIndex(int index)
{
    // Rejecting a negative index here keeps -1 from turning into a huge size_t index.
    if (index < 0)
        throw CBKException("Index out of bounds");
    return static_cast<size_t>(index);
}

// Sequencer slots and items of the current timeline: false after answering
// "<what>: slot N does not exist!" or "<what>: item I does not exist in slot N!".
bool CheckSlot(CFendrel& app, int slot, const char* what)
{
    // Negative slots fail before the cast to size_t, which would otherwise make them huge.
    if (slot >= 0 && static_cast<size_t>(slot) < app.GetCurrentTimeline()->GetSlotCount())
        return true;
    ErrorReply(app, CBKString::FromFormat("%s: slot %d does not exist!", what, slot));
    return false;
}

bool CheckItem(CFendrel& app, int slot, int index, const char* what)
{
    // The slot must already have passed CheckSlot; the callers check the slot first.
    if (index >= 0 &&
        static_cast<size_t>(index) < app.GetCurrentTimeline()->GetSlot(static_cast<size_t>(slot)).m_aItems.GetSize())
        return true;
    ErrorReply(app, CBKString::FromFormat("%s: item %d does not exist in slot %d!", what, index, slot));
    return false;
}

// True when a parameter of the block (or of a group inside it) owns the value.
bool BlockHolds(const CBKParamBlock* block, const Brakko::Data::IObject* value)
{
    if (block == nullptr || value == nullptr)
        return false;
    for (CBKParam* param : block->GetParams()) {
        // Matches by object address; a parameter that is itself a block is searched recursively.
        if (param->GetObj() == value)
            return true;
        if (BlockHolds(dynamic_cast<const CBKParamBlock*>(param), value))
            return true;
    }
    return false;
}

// GetEvaluationOrder is called and its result dropped; the handlers do this after each change to a
// graph.
void RecomputeOrder(CBKComplex& complex) { (void)complex.GetEvaluationOrder(); }

void RedirectTimelines(CFendrel& app, const CBKComplex* from, CBKComplex* to)
{
    // Every timeline is covered, not only the current one, so items that named the absorbed
    // complex now play the surviving one.
    for (CBKTimeLine* timeline : app.GetTimeLines())
        timeline->ReplaceComplex(from, to);
}

void LogSanity(CBKComplex& complex, const char* what)
{
    const int problems = complex.SanityCheck();
    // Nothing is logged for a sound complex; otherwise the text, the count and " problems!" go out
    // in three writes.
    if (problems == 0)
        return;
    auto& info = CBKLog::Instance().InfoLog();
    CBKLog::Write(info, what);
    CBKLog::Write(info, CBKString::FromFormat("%d", problems).c_str());
    CBKLog::Write(info, " problems!\r\n");
}

// Clears every input slot of `consumer` that holds one of `producer`'s
// output data objects.
void ClearInputsFrom(IEntity* producer, IEntity* consumer)
{
    // Only modifiers have data slots.
    if (!producer->IsModifier() || !consumer->IsModifier())
        return;
    auto* from = static_cast<IModifier*>(producer);
    auto* to = static_cast<IModifier*>(consumer);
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

// --- handlers ----------------------------------------------------------------

void OnLoadPlugins(CFendrel& app, CBKMessage&) { app.LoadPlugins(); }

void OnInitEngine(CFendrel& app, CBKMessage&)
{
    // A running engine already has its device; replacing it would pull it
    // from under the frame loop.
    if (app.GetEngine() == nullptr)
        app.StartEngine(true);
}

void OnGetPlugins(CFendrel& app, CBKMessage& message)
{
    // The table runs this handler only with a connection, and WithReplies binds the channel then,
    // so dereferencing GetReplyChannel below is valid.
    message.SetType(kReplyEnumeration);
    Send(app, kReplyEnumeration, "(EnumStart)");
    Brakko::DemoSys::IBKReplyChannel* channel = app.GetReplyChannel();
    for (auto& entry : app.GetPlugins())
        app.DescribePlugin(entry, *channel, EEntityKind::eModifier);
    if (app.GetPlugins().IsEmpty())
        Send(app, kReplyInfo, "No plugins loaded.\r\n");
    Send(app, kReplyEnumerationEnd, "(EnumEnd)");
    message.SetType(kReplyEnumerationEnd);  // the final "OK" carries type 5
}

void CreateEntityCommand(CFendrel& app, CBKMessage& message, EEntityKind kind, const char* notEnough)
{
    // Type 2 is set and the usual reply turned off before the argument check, so they hold on
    // every path.
    message.SetType(kReplyInfo);
    app.m_bSendReply = false;
    if (!HasArguments(app, 2, notEnough))
        return;
    // The type name was pushed last, so the editor pushes the entity name first and then the type
    // name.
    const CBKString typeName = Pop(app);
    const CBKString entityName = Pop(app);
    app.CreateEntity(typeName, entityName, kind);
}

void OnCreateModifier(CFendrel& app, CBKMessage& message)
{
    CreateEntityCommand(app, message, EEntityKind::eModifier, "Error creating modifier: not enough arguments!");
}

void OnCreateController(CFendrel& app, CBKMessage& message)
{
    CreateEntityCommand(app, message, EEntityKind::eController, "Error creating controller: not enough arguments!");
}

void OnConnectModifiers(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 6, "Error connecting modifier: not enough arguments!"))
        return;
    // The pop order mirrors the push order: A's name, A's complex, output slot, B's name, B's
    // complex, input slot.
    const CBKString nameA = Pop(app);
    const CBKString complexNameA = Pop(app);
    const int outputSlot = ToInt(Pop(app));
    const CBKString nameB = Pop(app);
    const CBKString complexNameB = Pop(app);
    const int inputSlot = ToInt(Pop(app));

    CBKComplex* complexA = FindLastComplex(app, complexNameA);
    CBKComplex* complexB = FindLastComplex(app, complexNameB);
    if (complexA == nullptr || complexB == nullptr) {
        ErrorReply(app, "Error connecting modifiers: Couldn't find complecis for both modifiers.");
        return;
    }
    CVertex* a = complexA->FindVertex(nameA);
    CVertex* b = complexB->FindVertex(nameB);
    if (a == nullptr || b == nullptr) {
        ErrorReply(app, "Error: Couldn't find both modifiers");
        return;
    }
    if (!a->m_Entity->IsModifier() || !b->m_Entity->IsModifier()) {
        ErrorReply(app, "Error: Not both entities are modifiers!");
        return;
    }
    if (outputSlot < 0 || inputSlot < 0) {
        // The message names the output slot when it is negative, otherwise the input slot.
        ErrorReply(app, CBKString::FromFormat("Error connecting modifiers: slot %d does not exist!",
                                              outputSlot < 0 ? outputSlot : inputSlot));
        return;
    }
    bool connected = false;
    // A's complex makes the edge even when B lives in another complex; false means the edge would
    // make a cycle.
    if (!SucceedsOrReply(app, [&] {
            connected = complexA->ConnectModifiers(a, static_cast<size_t>(outputSlot), b,
                                                   static_cast<size_t>(inputSlot));
        }))
        return;
    if (!connected) {
        // No edge was made, so nothing would clear the slot if A went away.
        static_cast<IModifier*>(b->m_Entity)->ClearInputSlot(static_cast<size_t>(inputSlot));
        ErrorReply(app, "Error connecting modifiers: the connection would make the complex cyclic!");
        return;
    }
    RecomputeOrder(*complexA);
    // Connecting inside one complex merges nothing: its name stays.
    if (complexB != complexA) {
        // Items that played B now play A, and B takes the unused name.
        RedirectTimelines(app, complexB, complexA);
        complexB->SetName(Brakko::DemoSys::kUnusedComplexName);
        RecomputeOrder(*complexB);
    }
}

void OnSlots(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 1, "FAILED: Error sending modifier-slot info: not enough arguments!"))
        return;
    IModifier* modifier = FindModifierOrReply(app, Pop(app), "FAILED: entity is no modifier!");
    if (modifier == nullptr)
        return;
    // The reply is the input and output slot counts, for example "2;1".
    Send(app, kReplyInfo,
         CBKString::FromFormat("%d;%d", static_cast<int>(modifier->GetInputSlotAmount()),
                               static_cast<int>(modifier->GetOutputSlotAmount())));
}

void OnOutputSlotInfo(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    if (!HasArguments(app, 2, "FAILED: Error sending modifier-slot info: not enough arguments!"))
        return;
    const CBKString name = Pop(app);
    // The name was pushed last and comes off first; the slot comes after it.
    const int slot = ToInt(Pop(app));
    IModifier* modifier = FindModifierOrReply(app, name, "FAILED: Error: entity is no modifier!");
    if (modifier == nullptr)
        return;
    if (slot < 0 || static_cast<size_t>(slot) >= modifier->GetOutputSlotAmount()) {
        ErrorReply(app, CBKString::FromFormat("FAILED: Output slot %d does not exist!", slot));
        return;
    }
    IModifierData* data = modifier->GetOutputSlot(static_cast<size_t>(slot));
    if (data == nullptr) {
        // The placeholders keep the usual three fields for an empty slot.
        Send(app, message.GetType(), "<N/A>;<N/A>;<N/A>");
        return;
    }
    const char* typeName = data->GetType()->GetName();
    // The type name fills both the first and the second field, and the data's text fills the
    // third.
    Send(app, message.GetType(), CBKString::FromFormat("%s;%s;%s", typeName, typeName, data->GetText()->c_str()));
}

void OnNewSequencerItem(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 4, "Error sending sequencer-item info: not enough arguments!"))
        return;
    // The argument order is slot, complex, start, end; the times keep only their low 32 bits.
    const int slot = ToInt32From64(Pop(app));
    const CBKString complexName = Pop(app);
    const int start = ToInt32From64(Pop(app));
    const int end = ToInt32From64(Pop(app));
    CBKComplex* complex = app.FindComplex(complexName);
    if (complex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("FAILED: Couldn't find complex '%s'", complexName.c_str()));
        return;
    }
    auto& debug = CBKLog::Instance().DebugLog();
    CBKLog::Write(debug, "Creating sequencer item: '");
    CBKLog::Write(debug, complexName.c_str());
    // The log entry is written before the slot check, so a rejected slot is still logged.
    CBKLog::Write(debug, CBKString::FromFormat("' slot:%d start: %d end: %d\r\n", slot, start, end).c_str());
    if (!CheckSlot(app, slot, "Error sending sequencer-item info"))
        return;
    app.GetCurrentTimeline()->AddItem(static_cast<size_t>(slot), complex, start, end);
}

void OnDrawFrame(CFendrel& app, CBKMessage&)
{
    Brakko::Data::CBKBool flag;
    // The flag is parsed before the early return, so the argument is consumed even while loading
    // or without an engine.
    flag.FromString(Pop(app).c_str());  // anything but true/false throws
    if (app.m_bLoading || app.GetEngine() == nullptr)
        return;
    // The mutex is recursive, so a thread that already holds the command lock does not deadlock
    // here.
    std::unique_lock<std::recursive_mutex> lock(app.GetCommandLock(), std::defer_lock);
    if (app.IsEditing())
        lock.lock();
    CDeviceEngine& engine = *app.GetEngine();
    engine.SetShowFrameRate(false);
    engine.BeginFrame();
    CBKTimeLine* timeline = app.GetCurrentTimeline();
    timeline->Render(timeline->GetCurrentTime(), flag.Get());
    engine.EndFrame();
    engine.Present();
}

void OnAttachController(CFendrel& app, CBKMessage&)
{
    // The last argument (the entity's complex) goes at the very end, whatever happens.
    struct SPopLast {
        CFendrel& m_rApp;
        // Runs on every exit, including the not-enough case and exceptions, and pops whatever lies
        // on top then.
        ~SPopLast()
        {
            if (!m_rApp.m_CArguments.IsEmpty())
                m_rApp.m_CArguments.Pop();
        }
    } popLast{app};
    if (!HasArguments(app, 5, "FAILED.Error attaching controller: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString controllerComplexName = Pop(app);
    const CBKString entityName = Pop(app);
    const CBKString paramName = Pop(app);
    // The fifth argument is only read here; the guard above pops it.
    const CBKString entityComplexName = app.m_CArguments.Top();

    CBKComplex* controllerComplex = app.FindComplex(controllerComplexName);
    CBKComplex* entityComplex = app.FindComplex(entityComplexName);
    if (controllerComplex == nullptr || entityComplex == nullptr) {
        ErrorReply(app, "FAILED. Could not attach controller: one or both complecis have not been found.");
        return;
    }
    CVertex* controller = controllerComplex->FindVertex(controllerName);
    CVertex* entity = entityComplex->FindVertex(entityName);
    if (controller == nullptr || entity == nullptr) {
        ErrorReply(app, "FAILED. At least one complex vertex couldn't be found.");
        return;
    }
    IAnimatable* animatable = entity->m_Entity->GetAnimatable();
    // An entity without parameters has nothing to animate.
    if (animatable == nullptr || !animatable->HasParameters()) {
        ErrorReply(app, CBKString::FromFormat("FAILED. Entity '%s' has no parameters.", entityName.c_str()));
        return;
    }
    CBKParam* param = nullptr;
    if (!SucceedsOrReply(app, [&] { param = animatable->GetParamByName(paramName); }, "FAILED. %s"))
        return;
    bool attached = false;
    if (!SucceedsOrReply(app, [&] { attached = entityComplex->AttachController(controller, entity, param); }))
        return;
    // False means the attachment would close a cycle.
    if (!attached) {
        ErrorReply(app, "FAILED. Attaching the controller would make the complex cyclic.");
        return;
    }
    RecomputeOrder(*entityComplex);
    // A separate controller complex is left behind empty of purpose and takes the unused name.
    if (controllerComplex != entityComplex)
        controllerComplex->SetName(Brakko::DemoSys::kUnusedComplexName);
}

void OnSelectEntity(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 2, "Error selecting entity: not enough arguments!")) {
        // With fewer than two arguments, the one leftover text, if any, is dropped so it cannot
        // feed the next command.
        if (!app.m_CArguments.IsEmpty())
            app.m_CArguments.Pop();
        return;
    }
    const CBKString entityName = Pop(app);
    const CBKString complexName = Pop(app);
    CBKComplex* complex = app.FindComplex(complexName);
    if (complex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("Error selecting entity: could not find complex '%s'",
                                              complexName.c_str()));
        return;
    }
    CVertex* vertex = complex->FindVertex(entityName);
    if (vertex == nullptr) {
        // Nothing is selected, but the block of the previous selection stays.
        app.Select(nullptr, app.GetSelectedBlock());
        return;
    }
    // BlockOf can yield null, which leaves an entity selected without a block.
    app.Select(vertex->m_Entity, BlockOf(vertex->m_Entity));
}

void OnGetParam(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    CBKParam* param = PopSelectedParamOrReply(app, "FAILED. Cannot get parameter",
                                              "FAILED. Error getting parameter: not enough arguments!");
    if (param == nullptr)
        return;
    // The reply is the parameter's value as text, carrying the request's type.
    Send(app, message.GetType(), CBKString(param->GetObj()->ToString()));
}

void OnSetParam(CFendrel& app, CBKMessage&)
{
    // The count is checked before the selection, so without a selection both arguments stay on the
    // stack.
    if (!HasArguments(app, 2, "Error setting parameter: not enough arguments!"))
        return;
    CBKParamBlock* block = SelectedBlockOrReply(app, "FAILED. Cannot set parameter");
    if (block == nullptr)
        return;
    const CBKString name = Pop(app);
    const CBKString value = Pop(app);
    CBKParam* param = FindParamOrReply(app, *block, name);
    if (param == nullptr)
        return;
    // A value the parameter rejects throws to the listener.
    param->SetFromString(value.c_str());
}

void OnGetControllerValues(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    if (!HasArguments(app, 5, "Error getting controller values: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString complexName = Pop(app);
    const int start = ToInt32From64(Pop(app));
    const int end = ToInt32From64(Pop(app));
    const int step = ToInt32From64(Pop(app));
    CBKComplex* complex = app.FindComplex(complexName);
    if (complex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("FAILED. Couldn't find complex '%s'", complexName.c_str()));
        return;
    }
    CVertex* vertex = complex->FindVertex(controllerName);
    if (vertex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("FAILED. Couldnt find entity '%s' in complex '%s'",
                                              controllerName.c_str(), complexName.c_str()));
        return;
    }
    if (!vertex->m_Entity->IsController()) {
        ErrorReply(app, CBKString::FromFormat("FAILED. entity '%s' is not a controller!", controllerName.c_str()));
        return;
    }
    // One sample per step: a range far beyond what any editor shows would
    // only stall the player.
    if (step > 0 && end > start &&
        (static_cast<long long>(end) - start + step - 1) / step > kMaxControllerSamples) {
        ErrorReply(app, CBKString::FromFormat("FAILED. More than %d controller values requested.",
                                              static_cast<int>(kMaxControllerSamples)));
        return;
    }
    Send(app, message.GetType(), complex->SampleController(vertex, start, end, step));
}

void OnGetControllerKeyFrames(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    if (!HasArguments(app, 2, "Error getting controller key frames: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString complexName = Pop(app);
    CBKKeyFrameable* keys = FindKeysOrReply(app, complexName, controllerName);
    if (keys == nullptr)
        return;
    Send(app, message.GetType(), keys->GetKeyFramesText());
}

void OnUpdateSequencerItem(CFendrel& app, CBKMessage&)
{
    constexpr const char* kWhat = "Error updating sequencer-item info";
    if (!HasArguments(app, 6, "Error updating sequencer-item info: not enough arguments!"))
        return;
    // Argument order: slot, index, new slot, an ignored text, start, end.
    const int slot = ToInt32From64(Pop(app));
    const int index = ToInt32From64(Pop(app));
    const int newSlot = ToInt32From64(Pop(app));
    (void)Pop(app);  // read and ignored
    const int start = ToInt32From64(Pop(app));
    const int end = ToInt32From64(Pop(app));
    // Both slots are checked, then the item is checked in its current slot.
    if (!CheckSlot(app, slot, kWhat) || !CheckSlot(app, newSlot, kWhat) || !CheckItem(app, slot, index, kWhat))
        return;
    app.GetCurrentTimeline()->UpdateItem(static_cast<size_t>(slot), static_cast<size_t>(index),
                                         static_cast<size_t>(newSlot), start, end);
}

void OnEraseSequencerItem(CFendrel& app, CBKMessage&)
{
    constexpr const char* kWhat = "Error erasing sequencer-item info";
    if (!HasArguments(app, 2, "Error erasing sequencer-item info: not enough arguments!"))
        return;
    // The slot comes off first, then the item index.
    const int slot = ToInt32From64(Pop(app));
    const int index = ToInt32From64(Pop(app));
    if (!CheckSlot(app, slot, kWhat) || !CheckItem(app, slot, index, kWhat))
        return;
    app.GetCurrentTimeline()->EraseItem(static_cast<size_t>(slot), static_cast<size_t>(index));
}

void OnAddKeyFrame(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    if (!HasArguments(app, 4, "Error adding controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString complexName = Pop(app);
    const int time = ToInt(Pop(app));
    const CBKString value = Pop(app);
    CBKKeyFrameable* keys = FindKeysOrReply(app, complexName, controllerName);
    if (keys == nullptr)
        return;
    // "OK" follows only a keyframe that was added; a thrown error is answered instead.
    if (!SucceedsOrReply(app, [&] { keys->AddKeyFrame(time, value.c_str()); }))
        return;
    Send(app, message.GetType(), "OK");
}

void OnUpdateKeyFrame(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 5, "Error updating controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString complexName = Pop(app);
    const int index = ToInt(Pop(app));
    const int time = ToInt(Pop(app));
    const CBKString value = Pop(app);
    CBKKeyFrameable* keys = FindKeysOrReply(app, complexName, controllerName);
    if (keys == nullptr)
        return;
    // KeyFrameIndex runs inside the lambda, so a negative index is answered as an error reply
    // rather than thrown to the listener.
    SucceedsOrReply(app, [&] { keys->UpdateKeyFrame(KeyFrameIndex(index), time, value.c_str()); });
}

void OnPlay(CFendrel& app, CBKMessage&)
{
    // Nothing starts while a video capture is running.
    if (app.IsVideoCapture())
        return;
    app.GetCurrentTimeline()->SetPaused(false);
    Brakko::Sound::CBKMusicPlayer& music = Brakko::Sound::CBKMusicPlayer::Instance();
    // The music player is initialised on the first play with the native window.
    if (!music.IsInitialised())
        music.Init(app.GetWindow().GetNativeWindow());
    music.Play();
}

void OnPause(CFendrel& app, CBKMessage&)
{
    app.GetCurrentTimeline()->SetPaused(true);
    // The timeline pauses and the music stops together.
    Brakko::Sound::CBKMusicPlayer::Instance().Stop();
}

void OnSetTime(CFendrel& app, CBKMessage&)
{
    // Only the music position moves here; an empty stack throws to the listener.
    const int ms = ToInt(Pop(app));
    Brakko::Sound::CBKMusicPlayer::Instance().SetPos(ms);
}

void OnReset(CFendrel& app, CBKMessage&)
{
    // The items of every timeline are cleared before DestroyComplexes, so no item names a
    // destroyed complex. The selection goes before the complexes do.
    app.GetCurrentTimeline()->Reset();
    // Items of every timeline name complexes that are about to go, whichever
    // timeline is current.
    for (CBKTimeLine* timeline : app.GetTimeLines())
        timeline->ClearItems();
    app.Select(nullptr, nullptr);
    app.DestroyComplexes(1);
    // Timeline 0 becomes current through the global modifier's own parameter.
    if (!app.GetComplexes().IsEmpty()) {
        if (CVertex* global = app.GetComplexes()[0]->FindVertex(CBKString("$global")))
            if (CBKParamBlock* block = BlockOf(global->m_Entity))
                if (CBKParam* curtl = block->GetByName(CBKString("curtl"), false))
                    curtl->SetFromString("0");
    }
    // Timeline 0 is made current directly when the curtl parameter did not already select it.
    if (app.GetCurrentTimeline() != app.GetTimeLines()[0])
        app.SetCurrentTimeline(0);
    Brakko::DemoSys::CBKStreamDispatcher::Instance().Close();
}

void OnSetCurrentDirectory(CFendrel& app, CBKMessage&)
{
    const CBKString directory = Pop(app);
    std::error_code ignored;
    // The error_code overload does not throw, so an unusable directory leaves the current one as
    // it was.
    std::filesystem::current_path(directory.c_str(), ignored);
}

void OnDeleteKeyFrame(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 3, "Error deleting controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = Pop(app);
    const CBKString complexName = Pop(app);
    const int index = ToInt(Pop(app));
    CBKKeyFrameable* keys = FindKeysOrReply(app, complexName, controllerName);
    if (keys == nullptr)
        return;
    // A negative index is answered as "Index out of bounds" through the lambda.
    SucceedsOrReply(app, [&] { keys->RemoveKeyFrameAt(KeyFrameIndex(index)); });
}

void OnDeleteConnection(CFendrel& app, CBKMessage&)
{
    // The three texts are popped without a count check; an empty stack throws to the listener.
    const CBKString nameA = Pop(app);
    const CBKString nameB = Pop(app);
    const CBKString complexName = Pop(app);
    app.m_bSendReply = false;
    CBKComplex* complex = app.FindComplex(complexName);
    CVertex* a = complex != nullptr ? complex->FindVertex(nameA) : nullptr;
    // The sanity check runs before either entity is looked up.
    if (complex != nullptr)
        LogSanity(*complex, "Sanity check for cplx found ");
    if (a == nullptr) {
        ErrorReply(app, CBKString::FromFormat("Couldn't find entity '%s'", nameA.c_str()));
        return;
    }
    CVertex* b = complex->FindVertex(nameB);
    if (b == nullptr) {
        ErrorReply(app, CBKString::FromFormat("Couldn't find entity '%s'", nameB.c_str()));
        return;
    }
    // A controller's edge runs from the entity it animates to it; since that
    // entity may itself be a controller, either way round names the edge.
    const bool controller = a->m_Entity->IsController();
    CBKComplex::CEdge* edge = controller ? complex->FindEdge(b, a) : complex->FindEdge(a, b);
    if (edge == nullptr)
        edge = controller ? complex->FindEdge(a, b) : complex->FindEdge(b, a);
    if (edge == nullptr) {
        ErrorReply(app, CBKString::FromFormat("Couldn't find a connection between '%s' and '%s'", nameA.c_str(),
                                              nameB.c_str()));
        return;
    }
    // Nothing goes on flowing along a deleted connection: the consumer's
    // inputs are cleared, a controller stops writing the entity's parameter.
    IEntity* from = edge->m_pFrom->m_Entity;
    IEntity* to = edge->m_pTo->m_Entity;
    if (to->IsController()) {
        auto* animator = static_cast<IController*>(to);
        // The controller is detached only when the object it drives belongs to the other entity's
        // parameters.
        if (BlockHolds(BlockOf(from), animator->GetControlledObject()))
            animator->Detach();
    } else
        ClearInputsFrom(from, to);

    // The split complex is made before the deletion so that it can receive the part that comes
    // loose. When DeleteConnection returns true, split is unused: it is removed and the normal
    // reply is turned back on.
    CBKComplex* split = app.NewComplex();
    if (complex->DeleteConnection(edge, *split)) {
        app.RemoveComplex(split);
        RecomputeOrder(*complex);
        app.m_bSendReply = true;
        return;
    }
    RecomputeOrder(*complex);
    RecomputeOrder(*split);
    LogSanity(*complex, "Sanity check for cplx found ");
    LogSanity(*split, "Sanity check for new cplx found ");
    // The usual reply stays off, so "OK;" plus the new complex's name is the only answer.
    Send(app, kReplyPlain, CBKString("OK;") + split->GetName());
}

void OnRenameComplex(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 2, "Error renaming complex: not enough arguments"))
        return;
    const CBKString entityName = Pop(app);
    const CBKString newName = Pop(app);
    CBKComplex* holder = nullptr;
    // The first complex, in list order, that holds the entity gets the new name.
    if (FindEntityAnywhere(app, entityName, &holder) == nullptr) {
        ErrorReply(app, CBKString::FromFormat("FAILED. Couldn't find complex holding entity '%s'",
                                              entityName.c_str()));
        return;
    }
    holder->SetName(newName);
}

void OnSetDemoLength(CFendrel& app, CBKMessage&)
{
    const int length = ToInt32From64(Pop(app));
    // Every timeline takes the new length, and nothing checks the argument count first.
    for (CBKTimeLine* timeline : app.GetTimeLines())
        timeline->GetInterval().SetLength(length);
}

void OnRenameEntity(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 3, "Error renaming entity: Too few arguments!"))
        return;
    const CBKString entityName = Pop(app);
    const CBKString complexName = Pop(app);
    // The pop order is entity, complex, new name.
    const CBKString newName = Pop(app);
    CVertex* vertex = FindVertexIn(app, complexName, entityName);
    if (vertex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("Error reniming entity '%s': couldn't find entity.",
                                              entityName.c_str()));
        return;
    }
    vertex->m_Entity->SetName(newName);
}

void OnSetSlotCount(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 1, "Error setting slot count: not enough params."))
        return;
    // The text is read as 64 bits before the range check, so "5000000000" is refused rather than
    // wrapped into a small count. The limit is 1048576 slots.
    const long long count = ToInt64(Pop(app));
    if (count < 0 || count > kMaxSlotCount) {
        ErrorReply(app, CBKString::FromFormat("Error setting slot count: %d slots are not possible.",
                                              static_cast<int>(count)));
        return;
    }
    app.GetCurrentTimeline()->SetSlotCount(static_cast<size_t>(count));
}

void OnGetValueSet(CFendrel& app, CBKMessage& message)
{
    app.m_bSendReply = false;
    CBKParam* param =
        PopSelectedParamOrReply(app, "FAILED. Cannot get valueset", "Error getting valueset: not enough arguments!");
    if (param == nullptr)
        return;
    // The range is copied before SetRange gets it back.
    const CBKString range(param->GetObj()->GetRange());
    if (IsConnected(app))
        Send(app, message.GetType(), range);
    else
        param->GetObj()->SetRange(range.c_str());  // refreshes dynamic choice lists
}

void OnDeleteEntity(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 2, "Error deleting entity: Too few arguments!"))
        return;
    const CBKString entityName = Pop(app);
    const CBKString complexName = Pop(app);
    CBKComplex* complex = nullptr;
    CVertex* vertex = FindVertexIn(app, complexName, entityName, &complex);
    if (vertex == nullptr) {
        ErrorReply(app, CBKString::FromFormat("OnDeleteEntity Couldn't find vertex named %s!", entityName.c_str()));
        return;
    }
    IEntity* entity = vertex->m_Entity;
    // Nothing may keep pointing into the entity once it is gone: inputs fed
    // by its outputs and the selection are cleared here; the controllers
    // writing its parameters, wherever they live, are detached by the
    // parameters themselves.
    for (auto* edge : vertex->m_aOutgoing) {
        // Controllers are skipped because they hold no input slots fed by this entity.
        IEntity* next = edge->m_pTo->m_Entity;
        if (next != nullptr && !next->IsController())
            ClearInputsFrom(entity, next);
    }
    // The selection is cleared when it is the entity itself or the entity's block.
    if (app.GetSelectedEntity() == entity || (app.GetSelectedBlock() != nullptr && app.GetSelectedBlock() == BlockOf(entity)))
        app.Select(nullptr, nullptr);
    vertex->m_Entity = nullptr;
    complex->RemoveVertex(vertex);
    // The entity is released only after its vertex has been removed from the complex.
    entity->Release();
    // The emptied complex takes the unused name, and its evaluation order is then recomputed.
    complex->SetName(Brakko::DemoSys::kUnusedComplexName);
    RecomputeOrder(*complex);
}

void OnExportScene(CFendrel& app, CBKMessage&)
{
    if (!HasArguments(app, 4, "Error exporting scene: not enough arguments!"))
        return;
    const CBKString modifierName = Pop(app);
    const CBKString complexName = Pop(app);
    (void)Pop(app);  // file name
    (void)Pop(app);  // compression flag
    if (FindVertexIn(app, complexName, modifierName) == nullptr)
        return;  // nothing to write
    // No scene modifier exists in this player yet, so no entity is one.
    ErrorReply(app, "Type error: Selected entity seems not to be a scene!");
}

// --- the table -------------------------------------------------------------------

// Binds the connection as the reply channel of the demo graph's own
// operations for the duration of one command. A command that only answers
// does nothing at all without a connection, not even pop its arguments.
enum EConnection { eAnyInput, eConnectionOnly };

template <CommandFunction Handler, EConnection Needs = eAnyInput>
void WithReplies(CFendrel& app, CBKMessage& message)
{
    // A command marked eConnectionOnly does nothing at all without a connection, not even pop its
    // arguments.
    if (Needs == eConnectionOnly && !IsConnected(app))
        return;
    CConnectionChannel channel(app);
    struct SUnbind {
        CFendrel& m_rApp;
        // The destructor unbinds on every exit, exceptions included, so the stack-held channel
        // never stays bound after this function.
        ~SUnbind() { m_rApp.SetReplyChannel(nullptr); }
    } unbind{app};
    app.SetReplyChannel(IsConnected(app) ? &channel : nullptr);
    Handler(app, message);
}

template <int Number>
void BasicCommand(CFendrel& app, CBKMessage& message)
{
    // The handler is looked up by number at each call; an unknown number does nothing.
    if (BasicCommandHandler handler = BKBasicCommandHandler(Number))
        handler(app, message);
}

struct SCommand {
    const char* m_szName;
    CommandFunction m_pHandler;
};

// A command's number is its index in this table, so basic commands 0 to 2 must stay first. Moving
// an entry changes the number registered for its name.
const SCommand kCommands[kCommandTableSize] = {
    {"quit", &BasicCommand<0>},
    {"msg", &BasicCommand<1>},
    {"push", &BasicCommand<2>},
    {"loadplugins", &WithReplies<&OnLoadPlugins>},
    {"initengine", &WithReplies<&OnInitEngine>},
    {"getplugins", &WithReplies<&OnGetPlugins, eConnectionOnly>},
    {"createmodifier", &WithReplies<&OnCreateModifier>},
    {"conmods", &WithReplies<&OnConnectModifiers>},
    {"slots", &WithReplies<&OnSlots, eConnectionOnly>},
    {"osi", &WithReplies<&OnOutputSlotInfo, eConnectionOnly>},
    {"nsi", &WithReplies<&OnNewSequencerItem>},
    {"df", &WithReplies<&OnDrawFrame>},
    {"createcontroller", &WithReplies<&OnCreateController>},
    {"attachcontroller", &WithReplies<&OnAttachController>},
    {"selectentity", &WithReplies<&OnSelectEntity>},
    {"getparam", &WithReplies<&OnGetParam, eConnectionOnly>},
    {"setparam", &WithReplies<&OnSetParam>},
    {"gcv", &WithReplies<&OnGetControllerValues, eConnectionOnly>},
    {"gckf", &WithReplies<&OnGetControllerKeyFrames, eConnectionOnly>},
    {"usi", &WithReplies<&OnUpdateSequencerItem>},
    {"esi", &WithReplies<&OnEraseSequencerItem>},
    {"ackf", &WithReplies<&OnAddKeyFrame>},
    {"uckf", &WithReplies<&OnUpdateKeyFrame>},
    {"play", &WithReplies<&OnPlay>},
    {"pause", &WithReplies<&OnPause>},
    {"st", &WithReplies<&OnSetTime>},
    {"reset", &WithReplies<&OnReset>},
    {"setcurdir", &WithReplies<&OnSetCurrentDirectory>},
    {"dckf", &WithReplies<&OnDeleteKeyFrame>},
    {"delcon", &WithReplies<&OnDeleteConnection>},
    {"renamecplx", &WithReplies<&OnRenameComplex>},
    {"setdemolength", &WithReplies<&OnSetDemoLength>},
    {"renameentity", &WithReplies<&OnRenameEntity>},
    {"ssc", &WithReplies<&OnSetSlotCount>},
    {"gvs", &WithReplies<&OnGetValueSet>},
    {"delen", &WithReplies<&OnDeleteEntity>},
    {"expsc", &WithReplies<&OnExportScene>},
};

}  // namespace

const char* BKCommandName(int number)
{
    // An out-of-range number gives null.
    if (number < 0 || number >= kCommandTableSize)
        return nullptr;
    return kCommands[number].m_szName;
}

void BKRegisterCommands(Brakko::Data::CBKMap<CBKString, int>& commandMap)
{
    // Each name maps to its table index.
    for (int i = 0; i < kCommandTableSize; ++i)
        commandMap[CBKString(kCommands[i].m_szName)] = i;
}

void BKRegisterBuiltInEntities()
{
    // Only the factories not yet in the table are registered, so repeated calls add nothing twice.
    auto& table = Brakko::DemoSys::CPluginFactory::Instance();
    if (!table.HasController(Brakko::DemoSys::eSineController))
        Brakko::DemoSys::RegisterBuiltInControllers(table);
    if (!table.HasModifier(Brakko::DemoSys::eOGGTuneModifier))
        Brakko::DemoSys::RegisterOGGPlayerModifierFactory(table);
    if (!table.HasModifier(Brakko::DemoSys::eTimeLineModifier))
        Brakko::DemoSys::RegisterTimeLineModifierFactory(table);
}

CommandFunction BKCommandHandler(int number)
{
    // An out-of-range number gives a null handler.
    if (number < 0 || number >= kCommandTableSize)
        return nullptr;
    return kCommands[number].m_pHandler;
}

}  // namespace Brakko::App
