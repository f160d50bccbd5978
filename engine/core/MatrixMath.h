// Matrix helpers the engine core's shader constants need, on the device's
// row-major, row-vector matrices.
#pragma once

#include "platform/gfx/GfxTypes.h"

namespace molvar {

fendrel::gfx::Matrix Transposed(const fendrel::gfx::Matrix& m);
// The inverse by cofactors; a singular matrix gives the identity, so that
// shaders reading it still get finite numbers.
fendrel::gfx::Matrix Inverse(const fendrel::gfx::Matrix& m);
// The point (x, y, z, 1) times m, without the divide by w.
fendrel::gfx::Vector3 TransformPoint(const fendrel::gfx::Vector3& p, const fendrel::gfx::Matrix& m);

}  // namespace molvar
