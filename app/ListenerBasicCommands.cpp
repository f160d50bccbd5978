#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/ListenerCommands.h"
#include "bkcode/common/BKException.h"

namespace Brakko::App {

using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

void OnQuit(CFendrel& application, CBKMessage&) { application.SetRunning(false); }

void OnMsg(CFendrel& application, CBKMessage&)
{
    try {
        const CBKString text = application.m_CArguments.Top();
        application.GetMessageBox().Show(CBKString::FromFormat("The message just sent was: '%s'", text.c_str()));
        application.m_CArguments.Pop();
    } catch (CBKException& e) {
        application.GetMessageBox().Show(CBKString::FromFormat("msg failed: %s", e.GetMessage()));
    }
}

void OnPush(CFendrel& application, CBKMessage& message) { application.m_CArguments.Push(message.GetMsg()); }

struct SBasicCommand {
    const char* m_szName;
    BasicCommandHandler m_pHandler;
};

const SBasicCommand kBasicCommands[] = {
    {"quit", &OnQuit},
    {"msg", &OnMsg},
    {"push", &OnPush},
};

}  // namespace

void BKRegisterBasicCommands(Brakko::Data::CBKMap<CBKString, int>& commandMap)
{
    for (int i = 0; i < static_cast<int>(std::size(kBasicCommands)); ++i)
        commandMap[CBKString(kBasicCommands[i].m_szName)] = i;
}

BasicCommandHandler BKBasicCommandHandler(int number)
{
    if (number < 0 || number >= static_cast<int>(std::size(kBasicCommands)))
        return nullptr;
    return kBasicCommands[number].m_pHandler;
}

}  // namespace Brakko::App
