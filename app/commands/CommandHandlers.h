// The command handlers, by family. Each takes its arguments from the
// context's argument stack and answers through it (see CommandSupport.h for
// the conventions); the command table (CommandTable.cpp) names them.
#pragma once

#include "app/commands/CommandSupport.h"

namespace Brakko::App {

using CommandHandler = void (*)(CCommandContext& context, CBKMessage& message);

// Graph (GraphCommands.cpp)
void OnCreateModifier(CCommandContext& context, CBKMessage& message);
// Every handler declared here has exactly the CommandHandler signature, so each converts to that
// function-pointer type for the command table; a handler whose parameters changed could no longer
// be stored there.
void OnCreateController(CCommandContext& context, CBKMessage& message);
void OnConnectModifiers(CCommandContext& context, CBKMessage& message);
void OnAttachController(CCommandContext& context, CBKMessage& message);
void OnDeleteConnection(CCommandContext& context, CBKMessage& message);
void OnDeleteEntity(CCommandContext& context, CBKMessage& message);
void OnRenameComplex(CCommandContext& context, CBKMessage& message);
void OnRenameEntity(CCommandContext& context, CBKMessage& message);
void OnSlots(CCommandContext& context, CBKMessage& message);
void OnOutputSlotInfo(CCommandContext& context, CBKMessage& message);
void OnExportScene(CCommandContext& context, CBKMessage& message);

// Parameters (ParameterCommands.cpp)
void OnSelectEntity(CCommandContext& context, CBKMessage& message);
void OnGetParam(CCommandContext& context, CBKMessage& message);
void OnSetParam(CCommandContext& context, CBKMessage& message);
void OnGetValueSet(CCommandContext& context, CBKMessage& message);

// Keyframes (KeyFrameCommands.cpp)
void OnGetControllerValues(CCommandContext& context, CBKMessage& message);
void OnGetControllerKeyFrames(CCommandContext& context, CBKMessage& message);
void OnAddKeyFrame(CCommandContext& context, CBKMessage& message);
void OnUpdateKeyFrame(CCommandContext& context, CBKMessage& message);
void OnDeleteKeyFrame(CCommandContext& context, CBKMessage& message);

// Timeline and playback (TimelineCommands.cpp)
void OnNewSequencerItem(CCommandContext& context, CBKMessage& message);
void OnUpdateSequencerItem(CCommandContext& context, CBKMessage& message);
void OnEraseSequencerItem(CCommandContext& context, CBKMessage& message);
void OnSetSlotCount(CCommandContext& context, CBKMessage& message);
void OnSetDemoLength(CCommandContext& context, CBKMessage& message);
void OnPlay(CCommandContext& context, CBKMessage& message);
void OnPause(CCommandContext& context, CBKMessage& message);
void OnSetTime(CCommandContext& context, CBKMessage& message);
void OnDrawFrame(CCommandContext& context, CBKMessage& message);
void OnReset(CCommandContext& context, CBKMessage& message);

// Session (SessionCommands.cpp)
void OnQuit(CCommandContext& context, CBKMessage& message);
void OnMsg(CCommandContext& context, CBKMessage& message);
void OnPush(CCommandContext& context, CBKMessage& message);
void OnLoadPlugins(CCommandContext& context, CBKMessage& message);
void OnGetPlugins(CCommandContext& context, CBKMessage& message);
void OnInitEngine(CCommandContext& context, CBKMessage& message);
void OnSetCurrentDirectory(CCommandContext& context, CBKMessage& message);

}  // namespace Brakko::App
