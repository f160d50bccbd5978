/*
 * Fills the controller table of the given plugin factory with one factory object for each built-in
 * controller, keyed by that controller's table id. Every type but the spline uses the generic
 * entity factory template.
 */
#include "Controllers/BuiltInControllers.h"

#include "Controllers/KeyFrameControllers.h"
#include "Controllers/MixerController.h"
#include "Controllers/SynchController.h"
#include "Controllers/WaveControllers.h"

namespace Brakko::DemoSys {

void RegisterBuiltInControllers(CPluginFactory& table)
{
    table.RegisterController(eHoldController, new CBKEntitityFactory<CHoldValueController>());
    table.RegisterController(eLinearInterpolatorController, new CBKEntitityFactory<CLinearInterpolatorController>());
    // The spline controller is registered through CCatmullRomFactory, a separate class derived
    // from the same template, so its factory has a type of its own.
    table.RegisterController(eCatmullRomController, new CCatmullRomFactory());
    table.RegisterController(ePerlinNoiseController, new CBKEntitityFactory<CPerlinNoiseController>());
    table.RegisterController(eNoiseController, new CBKEntitityFactory<CNoiseController>());
    table.RegisterController(eSineController, new CBKEntitityFactory<CSineController>());
    table.RegisterController(eIntMixerController, new CBKEntitityFactory<CIntMixerController>());
    table.RegisterController(eFloatMixerController, new CBKEntitityFactory<CFloatMixerController>());
    table.RegisterController(eSynchController, new CBKEntitityFactory<CSynchController>());
}

}  // namespace Brakko::DemoSys
