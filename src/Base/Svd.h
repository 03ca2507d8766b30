#pragma once
// The singular value decomposition of a 3×3 matrix, M = U·Σ·Vᵀ. The viewport splits a gizmo's
// transformation into rotation and scaling with it: U·Vᵀ is the rotation closest to M.

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// The factors of `svd3`: U and V orthonormal (columns are the left and right singular vectors),
// Σ the diagonal as a vector.
struct Svd3 {
    Matrix3 u;
    Vector3 sigma;
    Matrix3 v;
};

// The decomposition of `m` (computed in double precision, one-sided Jacobi): U·diag(Σ)·Vᵀ equals M
// to 1e-5 relative to the largest singular value. |Σ| is sorted in descending order. U and V are
// chosen so that U·Vᵀ is a rotation (determinant +1): Σ is non-negative except that, for a matrix
// that reflects (det M < 0), the last value is negative; U·Vᵀ is then the rotation closest to M.
// Singular vectors of a vanishing singular value (rank-deficient M, the zero matrix) are completed
// to an orthonormal basis. Non-finite input gives non-finite output.
Svd3 svd3(const Matrix3& m);

}
