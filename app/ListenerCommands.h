// The first commands of the player (quit, msg, push). They are registered in
// the command map under their command numbers and run through this table
// until the application's handler table holds a member for the number.
#pragma once

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"

class CFendrel;

namespace Brakko::Data {
class CBKMessage;
}

namespace Brakko::App {

using BasicCommandHandler = void (*)(CFendrel& application, Brakko::Data::CBKMessage& message);

// Adds "quit" (0), "msg" (1) and "push" (2) to the command map.
void BKRegisterBasicCommands(Brakko::Data::CBKMap<Brakko::Data::CBKString, int>& commandMap);
// The handler for a command number, or null.
BasicCommandHandler BKBasicCommandHandler(int number);

}  // namespace Brakko::App
