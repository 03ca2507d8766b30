#include "Base/Svd.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace LumaraEngine::Math {

namespace {

using Column = glm::dvec3;

/* Below this fraction of the largest singular value a column carries no direction that float
   input can resolve: its left singular vector is completed from the others instead */
constexpr double NegligibleSingularValue = 1.0e-6;

/* A unit vector perpendicular to `a` (a unit vector) */
Column perpendicular(const Column& a) {
    const Column other = std::abs(a.x) < 0.6 ? Column{1.0, 0.0, 0.0} :
        std::abs(a.y) < 0.6 ? Column{0.0, 1.0, 0.0} : Column{0.0, 0.0, 1.0};
    return glm::normalize(glm::cross(a, other));
}

}

Svd3 svd3(const Matrix3& m) {
    /* One-sided Jacobi: rotate pairs of columns of A = M until they are orthogonal; the rotations
       accumulate into V, so A = M·V has orthogonal columns U·Σ */
    Column a[3]{Column{m[0]}, Column{m[1]}, Column{m[2]}};
    Column v[3]{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    constexpr int pairs[3][2]{{0, 1}, {0, 2}, {1, 2}};
    for(int sweep = 0; sweep != 64; ++sweep) {
        bool rotated = false;
        for(const auto& pair: pairs) {
            Column& p = a[pair[0]];
            Column& q = a[pair[1]];
            const double alpha = glm::dot(p, p);
            const double beta = glm::dot(q, q);
            const double gamma = glm::dot(p, q);
            /* Orthogonal to working precision (also a zero column, or NaN, which compares false) */
            if(!(std::abs(gamma) > 1.0e-13*std::sqrt(alpha*beta))) continue;
            rotated = true;
            const double zeta = (beta - alpha)/(2.0*gamma);
            const double t = (zeta >= 0.0 ? 1.0 : -1.0)/(std::abs(zeta) + std::sqrt(1.0 + zeta*zeta));
            const double c = 1.0/std::sqrt(1.0 + t*t);
            const double s = c*t;
            const Column ap = p, vp = v[pair[0]];
            p = c*ap - s*q;
            q = s*ap + c*q;
            v[pair[0]] = c*vp - s*v[pair[1]];
            v[pair[1]] = s*vp + c*v[pair[1]];
        }
        if(!rotated) break;
    }

    /* Singular values are the column lengths, sorted in descending order with their vectors */
    double sigma[3]{glm::length(a[0]), glm::length(a[1]), glm::length(a[2])};
    int order[3]{0, 1, 2};
    std::sort(order, order + 3, [&](int i, int j) { return sigma[i] > sigma[j]; });
    Column sortedA[3], sortedV[3];
    double sortedSigma[3];
    for(int i = 0; i != 3; ++i) {
        sortedA[i] = a[order[i]];
        sortedV[i] = v[order[i]];
        sortedSigma[i] = sigma[order[i]];
    }

    /* Left singular vectors: the normalized columns, those of negligible singular values completed
       to a right-handed orthonormal basis */
    const double negligible = NegligibleSingularValue*sortedSigma[0];
    Column u[3];
    u[0] = sortedSigma[0] > 0.0 ? sortedA[0]/sortedSigma[0] : Column{1.0, 0.0, 0.0};
    u[1] = sortedSigma[1] > negligible ? sortedA[1]/sortedSigma[1] : perpendicular(u[0]);
    u[2] = sortedSigma[2] > negligible ? sortedA[2]/sortedSigma[2] : glm::cross(u[0], u[1]);

    /* U·Vᵀ a rotation: when the determinants differ in sign, the last left singular vector turns
       around, and with it the sign of the last singular value; one below float resolution stays
       non-negative (the change is below what the input can tell) */
    const double determinantU = glm::dot(u[0], glm::cross(u[1], u[2]));
    const double determinantV = glm::dot(sortedV[0], glm::cross(sortedV[1], sortedV[2]));
    if(determinantU*determinantV < 0.0) {
        u[2] = -u[2];
        if(sortedSigma[2] > negligible) sortedSigma[2] = -sortedSigma[2];
    }

    Svd3 out;
    for(int i = 0; i != 3; ++i) {
        out.u[i] = Vector3{u[i]};
        out.v[i] = Vector3{sortedV[i]};
        out.sigma[i] = float(sortedSigma[i]);
    }
    return out;
}

}
