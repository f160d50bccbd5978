// The one command table: names, in the order of their numbers, with their
// handlers and whether they only make sense on an editing connection.
#include "app/commands/CommandTable.h"

#include <iterator>

#include "Controllers/BuiltInControllers.h"
#include "Modifier/BuiltInModifiers.h"
#include "app/Fendrel.h"
#include "app/commands/CommandHandlers.h"

namespace Brakko::App {

namespace {

// Replies of the demo graph's own operations go to the connection.
class CConnectionChannel : public Brakko::DemoSys::IBKReplyChannel {
public:
    explicit CConnectionChannel(CCommandContext& context) : m_rContext(context) {}
    void Send(int type, const char* text) override { m_rContext.Send(type, CBKString(text)); }

private:
    CCommandContext& m_rContext;
};

// A command that only answers does nothing at all without a connection, not
// even pop its arguments.
enum EConnection { eAnyInput, eConnectionOnly };

// Binds the connection as the reply channel of the demo graph's own
// operations for the duration of one command, and runs the handler.
template <CommandHandler Handler, EConnection Needs = eAnyInput>
void Run(CFendrel& application, CBKMessage& message)
{
    CCommandContext context(application);
    if (Needs == eConnectionOnly && !context.IsConnected())
        return;
    CConnectionChannel channel(context);
    struct SUnbind {
        Brakko::DemoSys::CBKDemoHost& m_rGraph;
        ~SUnbind() { m_rGraph.SetReplyChannel(nullptr); }
    } unbind{context.Graph()};
    context.Graph().SetReplyChannel(context.IsConnected() ? &channel : nullptr);
    Handler(context, message);
}

struct SCommand {
    const char* m_szName;
    CommandFunction m_pRun;
};

// The position is the command's number.
const SCommand kCommands[] = {
    {"quit", &Run<&OnQuit>},
    {"msg", &Run<&OnMsg>},
    {"push", &Run<&OnPush>},
    {"loadplugins", &Run<&OnLoadPlugins>},
    {"initengine", &Run<&OnInitEngine>},
    {"getplugins", &Run<&OnGetPlugins, eConnectionOnly>},
    {"createmodifier", &Run<&OnCreateModifier>},
    {"conmods", &Run<&OnConnectModifiers>},
    {"slots", &Run<&OnSlots, eConnectionOnly>},
    {"osi", &Run<&OnOutputSlotInfo, eConnectionOnly>},
    {"nsi", &Run<&OnNewSequencerItem>},
    {"df", &Run<&OnDrawFrame>},
    {"createcontroller", &Run<&OnCreateController>},
    {"attachcontroller", &Run<&OnAttachController>},
    {"selectentity", &Run<&OnSelectEntity>},
    {"getparam", &Run<&OnGetParam, eConnectionOnly>},
    {"setparam", &Run<&OnSetParam>},
    {"gcv", &Run<&OnGetControllerValues, eConnectionOnly>},
    {"gckf", &Run<&OnGetControllerKeyFrames, eConnectionOnly>},
    {"usi", &Run<&OnUpdateSequencerItem>},
    {"esi", &Run<&OnEraseSequencerItem>},
    {"ackf", &Run<&OnAddKeyFrame>},
    {"uckf", &Run<&OnUpdateKeyFrame>},
    {"play", &Run<&OnPlay>},
    {"pause", &Run<&OnPause>},
    {"st", &Run<&OnSetTime>},
    {"reset", &Run<&OnReset>},
    {"setcurdir", &Run<&OnSetCurrentDirectory>},
    {"dckf", &Run<&OnDeleteKeyFrame>},
    {"delcon", &Run<&OnDeleteConnection>},
    {"renamecplx", &Run<&OnRenameComplex>},
    {"setdemolength", &Run<&OnSetDemoLength>},
    {"renameentity", &Run<&OnRenameEntity>},
    {"ssc", &Run<&OnSetSlotCount>},
    {"gvs", &Run<&OnGetValueSet>},
    {"delen", &Run<&OnDeleteEntity>},
    {"expsc", &Run<&OnExportScene>},
};
static_assert(std::size(kCommands) == kCommandTableSize);

}  // namespace

const char* BKCommandName(int number)
{
    if (number < 0 || number >= kCommandTableSize)
        return nullptr;
    return kCommands[number].m_szName;
}

void BKRegisterCommands(Brakko::Data::CBKMap<CBKString, int>& commandMap)
{
    for (int i = 0; i < kCommandTableSize; ++i)
        commandMap[CBKString(kCommands[i].m_szName)] = i;
}

CommandFunction BKCommandHandler(int number)
{
    if (number < 0 || number >= kCommandTableSize)
        return nullptr;
    return kCommands[number].m_pRun;
}

void BKRegisterBuiltInEntities()
{
    auto& table = Brakko::DemoSys::CPluginFactory::Instance();
    if (!table.HasController(Brakko::DemoSys::eSineController))
        Brakko::DemoSys::RegisterBuiltInControllers(table);
    Brakko::DemoSys::RegisterBuiltInModifiers(table);
}

}  // namespace Brakko::App
