#pragma once
// Registers the modifier types built into the player in its built-in plugin
// factory, each at its fixed position of the modifier table
// (EBuiltInModifier in bkcode/DemoSys/BKPluginFactory.h), from one table in
// BuiltInModifiers.cpp. The global modifier "$GLOBAL" belongs to the
// application and registers itself there.
//
// A new built-in modifier: its class in the folder of its category
// (Common/ for what modifiers share, Scene/, Effects/, Particles/, Misc/),
// one line in the table, and its position in EBuiltInModifier.
//
// Factories already in the table stay: entities they made go back to them.

#include "bkcode/DemoSys/BKPluginFactory.h"

namespace Brakko::DemoSys {

void RegisterBuiltInModifiers(CPluginFactory& table = CPluginFactory::Instance());

}  // namespace Brakko::DemoSys
