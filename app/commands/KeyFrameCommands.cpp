// Controllers' keyframes and sampled values.
#include "app/commands/CommandHandlers.h"

namespace Brakko::App {

namespace {

// Controller samples per gcv request.
constexpr long long kMaxControllerSamples = 100000;

}  // namespace

// Five arguments are popped in this order: controller name, complex name, start, end and step. A
// missing complex, a missing entity or an entity that is not a controller each ends the handler
// with an error reply. Otherwise the result of SampleController goes back under the request's own
// message type.
void OnGetControllerValues(CCommandContext& context, CBKMessage& message)
{
    // No automatic reply is wanted, because each path answers through either ErrorReply or the
    // final Send.
    context.SuppressReply();
    if (!context.HasArguments(5, "Error getting controller values: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString complexName = context.Pop();
    const int start = ToInt32From64(context.Pop());
    const int end = ToInt32From64(context.Pop());
    const int step = ToInt32From64(context.Pop());
    CBKComplex* complex = context.Graph().FindComplex(complexName);
    if (complex == nullptr) {
        context.ErrorReply(CBKString::FromFormat("FAILED. Couldn't find complex '%s'", complexName.c_str()));
        return;
    }
    CVertex* vertex = complex->FindVertex(controllerName);
    if (vertex == nullptr) {
        context.ErrorReply(CBKString::FromFormat("FAILED. Couldnt find entity '%s' in complex '%s'",
                                                 controllerName.c_str(), complexName.c_str()));
        return;
    }
    if (!vertex->m_Entity->IsController()) {
        context.ErrorReply(CBKString::FromFormat("FAILED. entity '%s' is not a controller!", controllerName.c_str()));
        return;
    }
    // One sample per step: a range far beyond what any editor shows would
    // only stall the player.
    if (step > 0 && end > start && (static_cast<long long>(end) - start + step - 1) / step > kMaxControllerSamples) {
        context.ErrorReply(CBKString::FromFormat("FAILED. More than %d controller values requested.",
                                                 static_cast<int>(kMaxControllerSamples)));
        return;
    }
    context.Send(message.GetType(), complex->SampleController(vertex, start, end, step));
}

// Pops the controller name, then the complex name. FindKeysOrReply both looks the pair up and
// reports a failed lookup, so a null result only needs a return here. The key frames go back as
// text.
void OnGetControllerKeyFrames(CCommandContext& context, CBKMessage& message)
{
    context.SuppressReply();
    if (!context.HasArguments(2, "Error getting controller key frames: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString complexName = context.Pop();
    CBKKeyFrameable* keys = FindKeysOrReply(context, complexName, controllerName);
    if (keys == nullptr)
        return;
    context.Send(message.GetType(), keys->GetKeyFramesText());
}

void OnAddKeyFrame(CCommandContext& context, CBKMessage& message)
{
    context.SuppressReply();
    if (!context.HasArguments(4, "Error adding controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString complexName = context.Pop();
    // The arguments are time, then value; the value stays a string and is handed to AddKeyFrame as
    // text.
    const int time = ToInt(context.Pop());
    const CBKString value = context.Pop();
    CBKKeyFrameable* keys = FindKeysOrReply(context, complexName, controllerName);
    if (keys == nullptr)
        return;
    // If the add does not succeed, SucceedsOrReply has already answered, and the handler returns
    // without sending "OK".
    if (!SucceedsOrReply(context, [&] { keys->AddKeyFrame(time, value.c_str()); }))
        return;
    context.Send(message.GetType(), "OK");
}

// Unlike adding, this neither suppresses the reply nor sends anything itself on success. Arguments
// are controller, complex, index, time and value. The index is wrapped in KeyFrameIndex before
// use.
void OnUpdateKeyFrame(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(5, "Error updating controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString complexName = context.Pop();
    const int index = ToInt(context.Pop());
    const int time = ToInt(context.Pop());
    const CBKString value = context.Pop();
    CBKKeyFrameable* keys = FindKeysOrReply(context, complexName, controllerName);
    if (keys == nullptr)
        return;
    SucceedsOrReply(context, [&] { keys->UpdateKeyFrame(KeyFrameIndex(index), time, value.c_str()); });
}

// Three arguments: controller, complex and the index of the key frame to remove. Like updating, it
// sends nothing itself on success.
void OnDeleteKeyFrame(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(3, "Error deleting controller key frame: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString complexName = context.Pop();
    const int index = ToInt(context.Pop());
    CBKKeyFrameable* keys = FindKeysOrReply(context, complexName, controllerName);
    if (keys == nullptr)
        return;
    SucceedsOrReply(context, [&] { keys->RemoveKeyFrameAt(KeyFrameIndex(index)); });
}

}  // namespace Brakko::App
