/*
 * Runs the 3x3 singular value decomposition on hand-picked and random matrices and checks
 * properties of the factors instead of stored results, since U and V are not unique. The inputs
 * range from zero and rank-deficient matrices to reflections, and one loop holds them all to the
 * same conditions. A second test builds a matrix from a known rotation and scale and expects both
 * back.
 */
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Base/Math.h"
#include "Base/Svd.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

struct SvdCase {
    std::string name;
    Matrix3 m;
};

// The axis is normalised here, so callers can pass one of any length but zero.
Matrix3 rotation(float degrees, const Vector3& axis) {
    return Matrix3{glm::rotate(Matrix4{1.0f}, glm::radians(degrees), glm::normalize(axis))};
}

Matrix3 scaling(const Vector3& s) { return Matrix3{glm::scale(Matrix4{1.0f}, s)}; }

float maxAbs(const Matrix3& m) {
    float out = 0.0f;
    for(int c = 0; c != 3; ++c) for(int r = 0; r != 3; ++r) out = std::max(out, std::abs(m[c][r]));
    return out;
}

std::vector<SvdCase> cases() {
    std::vector<SvdCase> out{
        {"identity", Matrix3{1.0f}},
        {"zero", Matrix3{0.0f}},
        {"rotation", rotation(73.0f, {1.0f, -2.0f, 0.5f})},
        {"half turn", rotation(180.0f, {0.0f, 1.0f, 0.0f})},
        {"non-uniform scale", scaling({0.5f, 3.0f, 2.0f})},
        {"uniform scale", scaling({4.0f, 4.0f, 4.0f})},
        {"rotation times scale", rotation(35.0f, {0.3f, 1.0f, -0.2f})*scaling({2.0f, 0.25f, 7.0f})},
        {"reflection", scaling({1.0f, -1.0f, 1.0f})},
        {"rotated reflection", rotation(20.0f, {0.0f, 0.0f, 1.0f})*scaling({-2.0f, 3.0f, 1.0f})},
        {"rank 2", Matrix3{Vector3{1.0f, 2.0f, 3.0f}, Vector3{4.0f, 5.0f, 6.0f}, Vector3{7.0f, 8.0f, 9.0f}}},
        {"rank 1", Matrix3{Vector3{1.0f, 2.0f, 2.0f}, Vector3{2.0f, 4.0f, 4.0f}, Vector3{-1.0f, -2.0f, -2.0f}}},
        {"tiny scale", scaling({1.0e-4f, 2.0e-4f, 3.0e-4f})},
    };
    // The fixed seed gives the same matrices on every run, so a failing "random 7" can be
    // reproduced.
    std::mt19937 random{20261217};
    std::uniform_real_distribution<float> value{-10.0f, 10.0f};
    for(int i = 0; i != 20; ++i) {
        Matrix3 m;
        for(int c = 0; c != 3; ++c) for(int r = 0; r != 3; ++r) m[c][r] = value(random);
        out.push_back({"random " + std::to_string(i), m});
    }
    return out;
}

}

TEST(Svd, ReconstructsWithOrthonormalFactorsSortedValuesAndARotationAsPolarFactor) {
    for(const SvdCase& c: cases()) {
        SCOPED_TRACE(c.name);
        const Math::Svd3 svd = Math::svd3(c.m);

        /* U·Σ·Vᵀ = M, relative to the largest singular value */
        const Matrix3 product = svd.u*Matrix3{glm::scale(Matrix4{1.0f}, svd.sigma)}*glm::transpose(svd.v);
        // The bound grows with the matrix: about 7e-5 for a largest value of 7. The added 1e-30
        // keeps it above zero for the zero matrix.
        EXPECT_LE(maxAbs(product - c.m), 1.0e-5f*std::max(std::abs(svd.sigma[0]), 1.0e-30f) + 1.0e-30f);

        /* Orthonormal U and V */
        EXPECT_LE(maxAbs(glm::transpose(svd.u)*svd.u - Matrix3{1.0f}), 1.0e-5f);
        EXPECT_LE(maxAbs(glm::transpose(svd.v)*svd.v - Matrix3{1.0f}), 1.0e-5f);

        /* Sorted by magnitude; non-negative, but for the last value of a reflecting matrix */
        EXPECT_GE(svd.sigma[0], std::abs(svd.sigma[1]));
        EXPECT_GE(std::abs(svd.sigma[1]), std::abs(svd.sigma[2]));
        EXPECT_GE(svd.sigma[0], 0.0f);
        EXPECT_GE(svd.sigma[1], 0.0f);
        const float determinant = glm::determinant(c.m);
        // A determinant grows with the cube of the scale, hence the cubed factor. Rounding can
        // leave a rank-deficient matrix slightly below zero, which must not count as a reflection.
        // "rotated reflection" has determinant -6 against a limit of about -2.7e-5, so its last
        // value must be negative.
        if(determinant < -1.0e-6f*svd.sigma[0]*svd.sigma[0]*svd.sigma[0]) EXPECT_LT(svd.sigma[2], 0.0f);
        else EXPECT_GE(svd.sigma[2], 0.0f);

        /* The polar factor is a rotation */
        EXPECT_NEAR(glm::determinant(svd.u*glm::transpose(svd.v)), 1.0f, 1.0e-5f);
    }
}

// The scales 3, 0.5, 1.5 come back sorted as 3, 1.5, 0.5. The reordering affects U and V alike and
// cancels in U·Vᵀ, which leaves the rotation.
TEST(Svd, PolarFactorOfRotationTimesScaleIsTheRotation) {
    const Matrix3 r = rotation(-50.0f, {1.0f, 1.0f, 0.0f});
    const Math::Svd3 svd = Math::svd3(r*scaling({3.0f, 0.5f, 1.5f}));
    EXPECT_LE(maxAbs(svd.u*glm::transpose(svd.v) - r), 1.0e-5f);
    EXPECT_NEAR(svd.sigma[0], 3.0f, 1.0e-5f);
    EXPECT_NEAR(svd.sigma[1], 1.5f, 1.0e-5f);
    EXPECT_NEAR(svd.sigma[2], 0.5f, 1.0e-5f);
}
