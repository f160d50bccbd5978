// The first commands of the player: quit (0), msg (1) and push (2), by
// command number. The command set (app/Commands.h) names them and calls them
// through this table.
#pragma once

class CFendrel;

namespace Brakko::Data {
class CBKMessage;
}

namespace Brakko::App {

using BasicCommandHandler = void (*)(CFendrel& application, Brakko::Data::CBKMessage& message);

// The handler for a command number, or null.
BasicCommandHandler BKBasicCommandHandler(int number);

}  // namespace Brakko::App
