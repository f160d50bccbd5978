#pragma once
// 4x4 matrix helpers of the effects: inverse and transpose of row-major,
// row-vector matrices (fendrel::gfx::Matrix). A singular matrix (or one
// whose inverse is not finite) inverts to the identity, so a shader reading
// it gets finite numbers, never NaN.

#include "platform/gfx/GfxTypes.h"

namespace molvar::fx {

fendrel::gfx::Matrix Inverse(const fendrel::gfx::Matrix& matrix);
fendrel::gfx::Matrix Transposed(const fendrel::gfx::Matrix& matrix);

}  // namespace molvar::fx
