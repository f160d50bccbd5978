/*
 * Keeps the player's first three command handlers in a table indexed by command number. quit
 * clears the running flag, msg shows the top argument in a box and pops it, and push puts the
 * message text on the argument stack.
 */
#include <iterator>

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
        // If Top or Show throws, the pop is skipped and the stack keeps the element.
        application.m_CArguments.Pop();
    } catch (CBKException& e) {
        application.GetMessageBox().Show(CBKString::FromFormat("msg failed: %s", e.GetMessage()));
    }
}

void OnPush(CFendrel& application, CBKMessage& message) { application.m_CArguments.Push(message.GetMsg()); }

const BasicCommandHandler kBasicCommands[] = {&OnQuit, &OnMsg, &OnPush};

}  // namespace

BasicCommandHandler BKBasicCommandHandler(int number)
{
    // Negative numbers and numbers from 3 up give null.
    if (number < 0 || number >= static_cast<int>(std::size(kBasicCommands)))
        return nullptr;
    return kBasicCommands[number];
}

}  // namespace Brakko::App
