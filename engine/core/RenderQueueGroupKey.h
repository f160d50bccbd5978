// molvar::RenderQueueGroupKey: the groups a render queue files its
// renderables in. The values order the queue's map and are what scene data
// and the queue's callers pass.
#pragma once

namespace molvar {

enum RenderQueueGroupKey : int {
    SOLID = 0,      // opaque items, drawn material by material
    ALPHA = 1,      // translucent items, drawn back to front
    FX = 2,         // items with effect materials
    Particles = 3,  // particle systems, which draw themselves
};

}  // namespace molvar
