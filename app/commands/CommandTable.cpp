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
    bool m_bConnectionOnly;
};

template <CommandHandler Handler, EConnection Needs = eAnyInput>
constexpr SCommand Entry(const char* name)
{
    return {name, &Run<Handler, Needs>, Needs == eConnectionOnly};
}

// The position is the command's number.
const SCommand kCommands[] = {
    Entry<&OnQuit>("quit"),
    Entry<&OnMsg>("msg"),
    Entry<&OnPush>("push"),
    Entry<&OnLoadPlugins>("loadplugins"),
    Entry<&OnInitEngine>("initengine"),
    Entry<&OnGetPlugins, eConnectionOnly>("getplugins"),
    Entry<&OnCreateModifier>("createmodifier"),
    Entry<&OnConnectModifiers>("conmods"),
    Entry<&OnSlots, eConnectionOnly>("slots"),
    Entry<&OnOutputSlotInfo, eConnectionOnly>("osi"),
    Entry<&OnNewSequencerItem>("nsi"),
    Entry<&OnDrawFrame>("df"),
    Entry<&OnCreateController>("createcontroller"),
    Entry<&OnAttachController>("attachcontroller"),
    Entry<&OnSelectEntity>("selectentity"),
    Entry<&OnGetParam, eConnectionOnly>("getparam"),
    Entry<&OnSetParam>("setparam"),
    Entry<&OnGetControllerValues, eConnectionOnly>("gcv"),
    Entry<&OnGetControllerKeyFrames, eConnectionOnly>("gckf"),
    Entry<&OnUpdateSequencerItem>("usi"),
    Entry<&OnEraseSequencerItem>("esi"),
    Entry<&OnAddKeyFrame>("ackf"),
    Entry<&OnUpdateKeyFrame>("uckf"),
    Entry<&OnPlay>("play"),
    Entry<&OnPause>("pause"),
    Entry<&OnSetTime>("st"),
    Entry<&OnReset>("reset"),
    Entry<&OnSetCurrentDirectory>("setcurdir"),
    Entry<&OnDeleteKeyFrame>("dckf"),
    Entry<&OnDeleteConnection>("delcon"),
    Entry<&OnRenameComplex>("renamecplx"),
    Entry<&OnSetDemoLength>("setdemolength"),
    Entry<&OnRenameEntity>("renameentity"),
    Entry<&OnSetSlotCount>("ssc"),
    Entry<&OnGetValueSet>("gvs"),
    Entry<&OnDeleteEntity>("delen"),
    Entry<&OnExportScene>("expsc"),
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

bool BKIsConnectionOnly(const CBKString& name)
{
    for (const SCommand& command : kCommands)
        if (name == command.m_szName)
            return command.m_bConnectionOnly;
    return false;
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
