// The player's command set: every command an editing tool or a script sends,
// by name and number, in one table (CommandTable.cpp). See docs/scripts.md
// for what each command does.
#pragma once

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"

class CFendrel;

namespace Brakko::Data {
class CBKMessage;
}

namespace Brakko::App {

// Runs one command on the application: binds the reply channel, gives the
// handler its context and leaves exceptions to the listener.
using CommandFunction = void (*)(CFendrel& application, Brakko::Data::CBKMessage& message);

constexpr int kCommandTableSize = 37;

// The command's name for a number (null outside the table).
const char* BKCommandName(int number);
// Adds every command name with its number to the command map.
void BKRegisterCommands(Brakko::Data::CBKMap<Brakko::Data::CBKString, int>& commandMap);
// True for a command that only answers an editing connection (and in a
// script does nothing, not even pop its arguments); any letter case.
bool BKIsConnectionOnly(const Brakko::Data::CBKString& name);
// The command of a number, or null.
CommandFunction BKCommandHandler(int number);

// Puts the built-in controllers, the tune and the nested timeline into the
// process's built-in factory table; factories already there stay (entities
// they made go back to them).
void BKRegisterBuiltInEntities();

}  // namespace Brakko::App
