// molvar::IRenderEnvironment: what a render queue reads of its scene besides
// the renderables: the lights and the camera position. The scene implements
// it and hands it to its queue (RenderQueue::SetEnvironment); the view and
// projection matrices come from the Core, where the scene's camera put them.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace molvar {

class IRenderEnvironment {
public:
    virtual ~IRenderEnvironment() = default;

    // Every light of the scene in list order, enabled or not.
    virtual std::uint32_t GetLightCount() const = 0;
    virtual bool IsLightEnabled(std::uint32_t index) const = 0;
    // The light's device record at the scene's current time, in world
    // space: position, diffuse, specular and ambient colours.
    virtual const fendrel::gfx::Light& GetLight(std::uint32_t index) const = 0;
    // In world space.
    virtual fendrel::gfx::Vector3 GetCameraPosition() const = 0;
};

}  // namespace molvar
