/*
 * Inverts and transposes 4x4 matrices for the effects. Inverse puts the matrix beside an identity
 * in a 4x8 double array, reduces the left half to the identity, and reads the right half back as
 * floats. On failure it returns the identity.
 */
#include "engine/fx/MatrixMath.h"

#include <cmath>
#include <utility>

namespace molvar::fx {

namespace gfx = fendrel::gfx;

// Gauss-Jordan elimination with partial pivoting, in double precision.
gfx::Matrix Inverse(const gfx::Matrix& matrix)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = matrix.m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // The negated test also catches a NaN pivot, since NaN > 0 is false; an all-zero column
        // means the matrix is singular.
        if (!(std::fabs(a[pivot][c]) > 0.0))
            return gfx::Matrix::Identity();
        if (pivot != c)
            std::swap(a[pivot], a[c]);
        const double scale = 1.0 / a[c][c];
        for (double& value : a[c])
            value *= scale;
        // Row c now has 1 on its diagonal, so subtracting multiples of it clears column c in every
        // other row.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            const double factor = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= factor * a[c][k];
        }
    }
    gfx::Matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float value = static_cast<float>(a[r][c + 4]);
            if (!std::isfinite(value))
                return gfx::Matrix::Identity();
            result.m[r][c] = value;
        }
    return result;
}

gfx::Matrix Transposed(const gfx::Matrix& matrix)
{
    gfx::Matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.m[r][c] = matrix.m[c][r];
    return result;
}

}  // namespace molvar::fx
