// molvar::IRenderOwner: the scene object a renderable belongs to, as the
// render queue sees it. It supplies the world matrix of its renderables and
// the object tree that the "3DSMax Compliant" alpha order walks (children
// first, then the object's own items). Scene objects implement it; the
// engine core sees only this interface.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace molvar {

class Renderable;

class IRenderOwner {
public:
    virtual ~IRenderOwner() = default;

    // World matrix at the scene's current time (row vectors, as the device
    // takes it). The scene updates its objects before the queue draws.
    virtual const fendrel::gfx::Matrix& GetWorldMatrix() const = 0;
    // Null for a top-level object.
    virtual IRenderOwner* GetParent() const = 0;
    virtual std::uint32_t GetChildCount() const = 0;
    virtual IRenderOwner* GetChild(std::uint32_t index) const = 0;
    // The renderables the object owns (its sub-mesh instances), in order.
    virtual std::uint32_t GetItemCount() const = 0;
    virtual Renderable* GetItem(std::uint32_t index) const = 0;
};

}  // namespace molvar
