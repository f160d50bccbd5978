// Reference path for benchmarks: the GL calls the device sends for a scene of
// small indexed draws, written out directly, so the device's own overhead
// can be measured against them. Not for engine use.
#pragma once

#include "platform/gfx/Device.h"

namespace fendrel::gfx::direct {

// Issues `draws` draws of 2 triangles each on the device's current context
// and bindings (make one device draw of the same scene first): per draw the
// blend function alternates between src-alpha/inv-src-alpha and one/one, the
// texture on unit 0 alternates between a and b, the base vertex steps by 4.
void DrawAlternating(Device* device, BaseTexture* a, BaseTexture* b, int draws, int vertexGroups);
// Waits until the GL work issued so far is done.
void Finish(Device* device);

} // namespace fendrel::gfx::direct
