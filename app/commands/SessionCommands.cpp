// The session: quitting, messages, pushed texts, plugins, the engine and the
// current directory.
#include <filesystem>
#include <system_error>

#include "app/commands/CommandHandlers.h"

namespace Brakko::App {

using Brakko::DemoSys::EEntityKind;

void OnQuit(CCommandContext& context, CBKMessage&) { context.Quit(); }

void OnMsg(CCommandContext& context, CBKMessage&)
{
    try {
        const CBKString text = context.Top();
        context.ShowMessage(CBKString::FromFormat("The message just sent was: '%s'", text.c_str()));
        context.PopIfAny();
    } catch (CBKException& e) {
        context.ShowMessage(CBKString::FromFormat("msg failed: %s", e.GetMessage()));
    }
}

void OnPush(CCommandContext& context, CBKMessage& message) { context.Push(message.GetMsg()); }

void OnLoadPlugins(CCommandContext& context, CBKMessage&) { context.Graph().LoadPlugins(); }

void OnGetPlugins(CCommandContext& context, CBKMessage& message)
{
    message.SetType(eEnumerationMessage);
    context.Send(eEnumerationMessage, "(EnumStart)");
    Brakko::DemoSys::IBKReplyChannel* channel = context.Graph().GetReplyChannel();
    for (auto& entry : context.Graph().GetPlugins())
        context.Graph().DescribePlugin(entry, *channel, EEntityKind::eModifier);
    if (context.Graph().GetPlugins().IsEmpty())
        context.Send(eInformationMessage, "No plugins loaded.\r\n");
    context.Send(eEnumerationEndMessage, "(EnumEnd)");
    message.SetType(eEnumerationEndMessage);  // the final "OK" carries type 5
}

void OnInitEngine(CCommandContext& context, CBKMessage&)
{
    // A running engine already has its device; replacing it would pull it
    // from under the frame loop.
    if (context.GetEngine() == nullptr)
        context.StartEngine(true);
}

void OnSetCurrentDirectory(CCommandContext& context, CBKMessage&)
{
    const CBKString directory = context.Pop();
    std::error_code ignored;
    std::filesystem::current_path(directory.c_str(), ignored);
}

}  // namespace Brakko::App
