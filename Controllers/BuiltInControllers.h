#pragma once
// Registers the nine built-in controller types in the player's built-in
// plugin factory, each at its fixed position of the controller table:
// "Hold Controller", "Lin Interpol", "Catmull-Rom", "Perlin Noise",
// "Incoherent Noise", "Sine", the int and float "Mixer (...)" and "Syncher".
// Call once at start-up, before plugins are loaded; calling again replaces
// the factories.

#include "bkcode/DemoSys/BKPluginFactory.h"

namespace Brakko::DemoSys {

void RegisterBuiltInControllers(CPluginFactory& table = CPluginFactory::Instance());

}  // namespace Brakko::DemoSys
