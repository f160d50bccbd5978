// What every command handler shares: the narrow view of the player a
// handler works through (CCommandContext), and the argument, lookup and
// reply checks the handlers of every family use.
//
// Conventions every handler follows:
// - arguments come off the argument stack, the one pushed last first; where
//   a handler checks the argument count, texts left by earlier commands count;
// - an error reply clears the send-reply flag, logs the text and, when a
//   connection exists, answers it as a type-1 message;
// - a handler that needs the connection does nothing at all without one;
// - exceptions are left to the listener, which answers "FAILED: ...".
#pragma once

#include <cstddef>
#include <mutex>

#include "app/BKMessage.h"
#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKTimeLine.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"

class CFendrel;

namespace molvar {
class Engine;
}

namespace Brakko::App {

using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;
using Brakko::Data::eCommandMessage;
using Brakko::Data::eEnumerationEndMessage;
using Brakko::Data::eEnumerationMessage;
using Brakko::Data::eInformationMessage;
using Brakko::Data::Exceptions::CBKException;
using Brakko::DemoSys::CBKComplex;
using Brakko::DemoSys::CBKKeyFrameable;
using Brakko::DemoSys::CBKParam;
using Brakko::DemoSys::CBKParamBlock;
using Brakko::DemoSys::CBKTimeLine;
using Brakko::DemoSys::IEntity;
using Brakko::DemoSys::IModifier;
using CVertex = CBKComplex::CVertex;

// The player as one command sees it: the argument stack, the replies, the
// demo graph, the timelines, the demo clock and the engine. Made over the
// application for the duration of one command.
class CCommandContext {
public:
    explicit CCommandContext(CFendrel& application) : m_rApplication(application) {}

    // --- arguments
    size_t ArgumentCount() const;
    // True when the stack holds at least `count` texts (left-overs of earlier
    // commands count too); otherwise answers `notEnough`.
    bool HasArguments(size_t count, const char* notEnough);
    // The top argument, popped; an empty stack throws the underflow exception.
    CBKString Pop();
    const CBKString& Top() const;
    // Pops the top argument when there is one.
    void PopIfAny();

    // --- replies
    bool IsConnected() const;
    // One reply message, when connected.
    void Send(int type, const CBKString& text);
    // The text to the error log and, when connected, as a type-1 reply; the
    // listener then adds no "OK".
    void ErrorReply(const CBKString& text);
    // The handler answered itself (or wants no answer): the listener adds none.
    void SuppressReply();
    void AllowReply();

    // --- the demo graph: complexes, entities, plugins, the selection
    Brakko::DemoSys::CBKDemoHost& Graph();

    // --- timelines
    CBKTimeLine* GetCurrentTimeline();
    Brakko::Data::CBKArray<CBKTimeLine*>& GetTimeLines();
    // Throws "Index out of bounds" at or beyond the count.
    void SetCurrentTimeline(int index);

    // --- the demo clock and the music output
    Brakko::DemoSys::IBKDemoClock& Clock();
    // Initialises the music output with the player's window when not yet done.
    void InitMusic();

    // --- the engine and the frame
    molvar::Engine* GetEngine();
    void StartEngine(bool liveInput);
    bool IsLoading() const;
    bool IsEditing() const;
    bool IsVideoCapture() const;
    std::recursive_mutex& GetCommandLock();

    // --- the session
    void Quit();
    // The information box (standard error without a display).
    void ShowMessage(const CBKString& text);
    // Pushes a text onto the argument stack.
    void Push(const CBKString& text);

private:
    CFendrel& m_rApplication;
};

// Runs `action`; an exception it throws is answered with its message
// (behind `prefix`, a format with one %s, when given). False after a failure.
template <class Action>
bool SucceedsOrReply(CCommandContext& context, Action&& action, const char* prefix = nullptr)
{
    try {
        action();
        return true;
    } catch (CBKException& e) {
        context.ErrorReply(prefix != nullptr ? CBKString::FromFormat(prefix, e.GetMessage())
                                             : CBKString(e.GetMessage()));
        return false;
    }
}

// The standard decimal conversion: leading blanks, a sign, digits; 0 without
// digits. Values beyond the int range are clamped.
int ToInt(const CBKString& text);

// Read as a signed 64-bit number and used as a 32-bit one.
long long ToInt64(const CBKString& text);

// The same, truncated to 32 bits.
int ToInt32From64(const CBKString& text);

// The first entity of that name in any complex, in list order.
IEntity* FindEntityAnywhere(CCommandContext& context, const CBKString& name, CBKComplex** holder = nullptr);

// The entity's parameter block, or null when it has none.
CBKParamBlock* BlockOf(IEntity* entity);

// The named parameter of the block; a failed lookup answers with its message.
CBKParam* FindParamOrReply(CCommandContext& context, CBKParamBlock& block, const CBKString& name);

// The selected entity's parameter block, or null after answering `missing`.
CBKParamBlock* SelectedBlockOrReply(CCommandContext& context, const char* missing);

// The parameter named by the top argument in the selected block (popped),
// or null after answering `noSelection` (nothing popped), `notEnough` or the
// lookup's own message.
CBKParam* PopSelectedParamOrReply(CCommandContext& context, const char* noSelection, const char* notEnough);

// The entity named in the complex (null when either is missing).
CVertex* FindVertexIn(CCommandContext& context, const CBKString& complexName, const CBKString& entityName,
                      CBKComplex** holder = nullptr);

// The first modifier of that name in any complex, or null after answering
// "FAILED: Modifier not found" or `notModifier`.
IModifier* FindModifierOrReply(CCommandContext& context, const CBKString& name, const char* notModifier);

// The keyframe list of the controller, or null after answering why not.
CBKKeyFrameable* FindKeysOrReply(CCommandContext& context, const CBKString& complexName,
                                 const CBKString& controllerName);

// A keyframe index from the editor; a negative one is out of bounds like
// one past the end.
size_t KeyFrameIndex(int index);

// Sequencer slots and items of the current timeline: false after answering
// "<what>: slot N does not exist!" or "<what>: item I does not exist in slot N!".
bool CheckSlot(CCommandContext& context, int slot, const char* what);

bool CheckItem(CCommandContext& context, int slot, int index, const char* what);

// True when a parameter of the block (or of a group inside it) owns the value.
bool BlockHolds(const CBKParamBlock* block, const Brakko::Data::IObject* value);

// Brings the complex's evaluation order up to date after a structural change.
void RecomputeOrder(CBKComplex& complex);

// Items of every timeline naming `from` name `to` from now on.
void RedirectTimelines(CCommandContext& context, const CBKComplex* from, CBKComplex* to);

// Runs the complex's sanity check; problems are counted in the info log.
void LogSanity(CBKComplex& complex, const char* what);

// Clears every input slot of `consumer` that holds one of `producer`'s
// output data objects.
void ClearInputsFrom(IEntity* producer, IEntity* consumer);

}  // namespace Brakko::App
