/*
 * Pins down the conventions of the math types: comparison tolerance, printed text, rounding and
 * clamping when packing, dual quaternion order and layout, exclusive range ends and how bounding
 * spheres grow. The tests share no state, so they can run in any order. The larger ones feed a
 * table of inputs and expected results through one call and name the failing row. Packed values
 * and ranges are compared exactly, while results that went through a rotation are compared with a
 * tolerance, because the cosine of 90 degrees does not come out as exactly zero in floats.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Math.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::printed;

namespace {

// One pair and whether it must count as equal. The expectation holds for both argument orders, so
// a row needs no mirrored twin.
struct FuzzyCase {
    float a, b;
    bool equal;
};

}

// The tolerance scales with the operands: 1e6 against 1e6 + 5 gives 5 / 2e6 = 2.5e-6 and passes,
// while a difference of 50 gives 2.5e-5 and fails. Near zero a purely relative test would reject
// 1e-7 against 2e-7, so an absolute limit takes over there. Equal infinities need a direct
// comparison, since infinity minus infinity is not a number.
TEST(Math, FuzzyCompareIsRelativeWithAbsoluteFloorNearZero) {
    const float infinity = std::numeric_limits<float>::infinity();
    const FuzzyCase cases[]{
        {1.0f, 1.0f + 1.0e-6f, true},
        {1.0f, 1.0f + 3.0e-5f, false},
        {0.0f, 9.0e-6f, true},
        {0.0f, 2.0e-5f, false},
        {1.0e6f, 1.0e6f + 5.0f, true},      /* relative 2.5e-6 */
        {1.0e6f, 1.0e6f + 50.0f, false},    /* relative 2.5e-5 */
        {-3.0f, -3.0f - 1.0e-5f, true},
        {1.0e-7f, 2.0e-7f, true},           /* both tiny: absolute */
        {infinity, infinity, true},
        {infinity, -infinity, false},
        {std::nanf(""), std::nanf(""), false},
    };
    for(const FuzzyCase& c: cases) {
        EXPECT_EQ(Math::equals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        // Swapping the operands catches a tolerance that is scaled by only one of them.
        EXPECT_EQ(Math::equals(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
    /* The scaling shortcut of the scene graph: |x - 1| < 1e-5 (|x| + 1) */
    EXPECT_TRUE(Math::equals(1.0f + 1.5e-5f, 1.0f));
    // At x close to 1 the limit is 1e-5 * 2, about 2e-5, so the 1.5e-5 above is inside it and
    // 2.5e-5 is outside.
    EXPECT_FALSE(Math::equals(1.0f + 2.5e-5f, 1.0f));
    EXPECT_TRUE(Math::equals(Vector3{1.0f, 2.0f, 3.0f}, Vector3{1.0f, 2.0f + 1.0e-6f, 3.0f}));
    // One component out of tolerance is enough to make the whole vector differ.
    EXPECT_FALSE(Math::equals(Vector3{1.0f, 2.0f, 3.0f}, Vector3{1.0f, 2.1f, 3.0f}));
}

TEST(Math, TypesPrintReadably) {
    EXPECT_EQ(printed(Vector3{1.0f, 2.5f, -3.0f}), "Vector(1, 2.5, -3)");
    // The components are bytes, so they have to be printed as numbers and not as characters.
    EXPECT_EQ(printed(Vector4ub{255, 0, 7, 1}), "Vector(255, 0, 7, 1)");
    // The constructor takes the scalar part first, but the printed text puts the vector part first
    // and the scalar last.
    EXPECT_EQ(printed(Quaternion{1.0f, 0.0f, 0.0f, 0.0f}), "Quaternion({0, 0, 0}, 1)");
    EXPECT_EQ(printed(DualQuaternion{}), "DualQuaternion({{0, 0, 0}, 1}, {{0, 0, 0}, 0})");
    EXPECT_EQ(printed(BoundingSphere{{1.0f, 2.0f, 3.0f}, 4.0f}), "BoundingSphere(Vector(1, 2, 3), 4)");
}

namespace {

// The expected result is kept as raw bits, which tells 0.0 from -0.0; a float comparison would
// treat the two as equal.
struct HalfCase {
    float value;
    std::uint16_t bits;
};

}

// A half has 1 sign bit, 5 exponent bits and 10 mantissa bits. For 0.1 the result 0x2e66 has
// exponent 11 - 15 = -4 and mantissa 614, so it stands for (1 + 614/1024) / 16, about 0.099976.
// The ties in the table matter most: always rounding them up or always down would fail at least
// one row.
TEST(Packing, HalfRoundsToNearestEven) {
    const float infinity = std::numeric_limits<float>::infinity();
    const HalfCase cases[]{
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.5f, 0x3800},
        {0.1f, 0x2e66},
        {65504.0f, 0x7bff},                      /* largest finite */
        {65519.0f, 0x7bff},                      /* rounds down to it */
        {65520.0f, 0x7c00},                      /* tie rounds to even: infinity */
        {1.0e9f, 0x7c00},
        {-infinity, 0xfc00},
        {std::ldexp(1.0f, -14), 0x0400},         /* smallest normal */
        {std::ldexp(1.0f, -24), 0x0001},         /* smallest subnormal */
        {std::ldexp(1.0f, -25), 0x0000},         /* half of it: tie to even (zero) */
        {std::ldexp(1.5f, -25), 0x0001},         /* above the tie */
        {std::ldexp(3.0f, -25), 0x0002},         /* 1.5 subnormals: tie to even (2) */
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},  /* tie between 0x3c00 and 0x3c01: even */
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},  /* tie between 0x3c01 and 0x3c02: even */
        {1.0e-10f, 0x0000},
    };
    for(const HalfCase& c: cases) EXPECT_EQ(Math::packHalf(c.value), c.bits) << c.value;

    // Many bit patterns mean not a number, so only the class is checked: the exponent bits are all
    // set and the mantissa is not zero. A zero mantissa would turn the value into infinity.
    const std::uint16_t nan = Math::packHalf(std::nanf(""));
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x03ff, 0);
}

TEST(Packing, EveryHalfUnpacksExactlyAndPacksBack) {
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 0xffff and never
    // reach the end value.
    for(std::uint32_t bits = 0; bits != 0x10000; ++bits) {
        const float value = Math::unpackHalf(std::uint16_t(bits));
        // Exponent all ones with a nonzero mantissa is not a number. Those patterns need not come
        // back with the same bits, so they skip the round trip below; the two infinities do go
        // through it.
        if((bits & 0x7c00) == 0x7c00 && (bits & 0x03ff)) {
            EXPECT_TRUE(std::isnan(value)) << bits;
            continue;
        }
        // A fatal assertion stops at the first mismatch, which keeps a broken conversion from
        // reporting thousands of failures.
        ASSERT_EQ(Math::packHalf(value), bits) << value;
    }
    // 0x3555 has exponent 13 - 15 = -2 and mantissa 341, so it is (1 + 341/1024) / 4 =
    // 0.333251953125 exactly.
    EXPECT_EQ(Math::unpackHalf(0x3555), 0.333251953125f);
    EXPECT_EQ(Math::unpackHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Math::unpackHalfVector(Math::packHalfVector(Vector3{1.0f, -0.5f, 2048.0f})), (Vector3{1.0f, -0.5f, 2048.0f}));
}

// The largest integer stands for 1.0. Signed types use a symmetric range, so -1.0 becomes -32767
// and packing does not produce -32768.
TEST(Packing, NormalizedIntegersUseTheFullRange) {
    EXPECT_EQ(Math::pack<std::int16_t>(1.0f), 32767);
    EXPECT_EQ(Math::pack<std::int16_t>(-1.0f), -32767);
    EXPECT_EQ(Math::pack<std::int16_t>(0.0f), 0);
    EXPECT_EQ(Math::pack<std::uint16_t>(1.0f), 65535);
    EXPECT_EQ(Math::pack<std::uint16_t>(0.5f), 32768);   /* 32767.5 rounds up */
    EXPECT_EQ(Math::pack<std::uint8_t>(0.5f), 128);
    EXPECT_EQ(Math::pack<std::int8_t>(-1.0f), -127);
    // A float cannot hold 4294967295 and rounds it to 4294967296, one past the type's range, so
    // 1.0 needs more care here than in the narrower types.
    EXPECT_EQ(Math::pack<std::uint32_t>(1.0f), 4294967295u);
    /* Out of range clamps instead of wrapping */
    EXPECT_EQ(Math::pack<std::uint8_t>(2.0f), 255);
    EXPECT_EQ(Math::pack<std::uint8_t>(-1.0f), 0);
    EXPECT_EQ(Math::pack<std::int16_t>(-7.0f), -32767);
    // Not a number fails every ordering comparison and so can slip through a plain clamp; it must
    // end up as 0, since converting it to an integer is undefined.
    EXPECT_EQ(Math::pack<std::uint16_t>(std::nanf("")), 0);

    EXPECT_EQ(Math::unpack(std::uint16_t(65535)), 1.0f);
    EXPECT_EQ(Math::unpack(std::uint16_t(1)), 1.0f/65535.0f);
    // -32768 / 32767 is slightly below -1, so unpacking has to clamp it. Both -32768 and -32767
    // therefore give exactly -1.
    EXPECT_EQ(Math::unpack(std::int16_t(-32768)), -1.0f);
    EXPECT_EQ(Math::unpack(std::int16_t(-32767)), -1.0f);
    EXPECT_EQ(Math::unpack(std::int8_t(127)), 1.0f);
    EXPECT_EQ(Math::unpack(std::uint8_t(0)), 0.0f);

    EXPECT_EQ(Math::pack<std::int16_t>(Vector3{0.0f, 0.0f, 1.0f}), (Vector3s{0, 0, 32767}));
    EXPECT_EQ(Math::unpack(Vector3ub{255, 0, 255}), (Vector3{1.0f, 0.0f, 1.0f}));
}

// Copies the object's bytes to fix its memory layout: real x, y, z, w at floats 0 to 3, dual x, y,
// z, w at 4 to 7. Code that reads the raw floats depends on this order.
TEST(DualQuaternion, StoredRealThenDualXyzw) {
    const DualQuaternion q = DualQuaternion::fromRotationTranslation(
        glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f}), Vector3{1.0f, 2.0f, 3.0f});
    float stored[8];
    std::memcpy(stored, &q, sizeof(stored));
    EXPECT_EQ(stored[0], q.real.x);
    EXPECT_EQ(stored[2], q.real.z);
    EXPECT_EQ(stored[3], q.real.w);
    EXPECT_EQ(stored[4], q.dual.x);
    EXPECT_EQ(stored[7], q.dual.w);

    /* The identity is real (0, 0, 0, 1), dual zero */
    const DualQuaternion identity;
    float identityStored[8];
    std::memcpy(identityStored, &identity, sizeof(identityStored));
    const float expected[8]{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Comparing bytes is stricter than comparing floats: a -0.0 in the identity would fail here.
    EXPECT_EQ(std::memcmp(identityStored, expected, sizeof(expected)), 0);
}

TEST(DualQuaternion, TranslationIsTwiceDualTimesConjugateReal) {
    const Quaternion rotation = glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f});
    const DualQuaternion q = DualQuaternion::fromRotationTranslation(rotation, Vector3{1.0f, 2.0f, 3.0f});
    LUMARA_EXPECT_FUZZY(q.translation(), (Vector3{1.0f, 2.0f, 3.0f}));
    LUMARA_EXPECT_FUZZY(q.rotation(), rotation);
    // The real part must have unit length and be orthogonal to the dual part, which the inverse
    // below relies on.
    EXPECT_TRUE(q.isNormalized());

    /* Rotation first, then translation */
    LUMARA_EXPECT_FUZZY(q.transformPoint(Vector3{1.0f, 0.0f, 0.0f}), (Vector3{1.0f, 3.0f, 3.0f}));
    // Vectors are directions, so only the rotation applies: x turns into y. The point above also
    // gets the translation, (0, 1, 0) + (1, 2, 3) = (1, 3, 3).
    LUMARA_EXPECT_FUZZY(q.transformVector(Vector3{1.0f, 0.0f, 0.0f}), (Vector3{0.0f, 1.0f, 0.0f}));

    /* a * b applies b first */
    const DualQuaternion parent = DualQuaternion::translation(Vector3{10.0f, 0.0f, 0.0f});
    LUMARA_EXPECT_FUZZY((parent*q).transformPoint(Vector3{1.0f, 0.0f, 0.0f}), (Vector3{11.0f, 3.0f, 3.0f}));
    // With the order swapped the origin first moves to (10, 0, 0), turns to (0, 10, 0) and then
    // moves by (1, 2, 3) to (1, 12, 3).
    LUMARA_EXPECT_FUZZY((q*parent).transformPoint(Vector3{0.0f, 0.0f, 0.0f}), (Vector3{1.0f, 12.0f, 3.0f}));

    const DualQuaternion inverse = q.invertedNormalized();
    EXPECT_PRED_FORMAT2(TestSupport::fuzzyEquals, inverse*q, DualQuaternion{});
}

TEST(DualQuaternion, MatrixHasRotationAndTranslationColumn) {
    const DualQuaternion q = DualQuaternion::fromRotationTranslation(
        glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f}), Vector3{4.0f, 5.0f, 6.0f});
    const Matrix4 m = q.toMatrix();
    // Indexing a matrix gives a column, so m[0] is where the x axis goes, m[1] where the y axis
    // goes, and m[3] is the translation.
    LUMARA_EXPECT_FUZZY(m[0], (Vector4{0.0f, 1.0f, 0.0f, 0.0f}));
    LUMARA_EXPECT_FUZZY(m[1], (Vector4{-1.0f, 0.0f, 0.0f, 0.0f}));
    LUMARA_EXPECT_FUZZY(m[2], (Vector4{0.0f, 0.0f, 1.0f, 0.0f}));
    LUMARA_EXPECT_FUZZY(m[3], (Vector4{4.0f, 5.0f, 6.0f, 1.0f}));
}

TEST(DualQuaternion, NormalizedMakesRealUnitAndOrthogonalToDual) {
    const DualQuaternion unit = DualQuaternion::fromRotationTranslation(
        glm::angleAxis(glm::radians(30.0f), glm::normalize(Vector3{1.0f, 1.0f, 0.0f})), Vector3{-2.0f, 0.5f, 7.0f});
    /* Scaled by 3 and with a bit of the real part leaked into the dual part */
    const DualQuaternion skewed{unit.real*3.0f, unit.dual*3.0f + unit.real*0.2f};
    // The leak breaks both conditions: the real part has length 3, and its dot product with the
    // dual part is 3 * 0.2 = 0.6 instead of 0. Dividing by the length alone would not remove the
    // second error, and the translation would show it.
    EXPECT_FALSE(skewed.isNormalized());
    const DualQuaternion normalized = skewed.normalized();
    EXPECT_TRUE(normalized.isNormalized());
    LUMARA_EXPECT_FUZZY(normalized.rotation(), unit.rotation());
    LUMARA_EXPECT_FUZZY(normalized.translation(), unit.translation());
}

// The minimum belongs to the range and the maximum does not, so the size is plainly max - min: {6
// - 2, 5 - 3} = {4, 2}.
TEST(Range, MaxIsExclusive) {
    const Range2Di rect{{2, 3}, {6, 5}};
    EXPECT_EQ(rect.size(), (Vector2i{4, 2}));
    EXPECT_EQ(rect.sizeX(), 4);
    EXPECT_EQ(rect.sizeY(), 2);
    EXPECT_TRUE(rect.contains(Vector2i{2, 3}));
    EXPECT_TRUE(rect.contains(Vector2i{5, 4}));
    EXPECT_FALSE(rect.contains(Vector2i{6, 4}));
    EXPECT_FALSE(rect.contains(Vector2i{5, 5}));
    // A range contains itself, because the two maxima may coincide even though the maximum as a
    // point is outside.
    EXPECT_TRUE(rect.contains(Range2Di{{2, 3}, {6, 5}}));
    EXPECT_FALSE(rect.contains(Range2Di{{2, 3}, {7, 5}}));
    EXPECT_EQ(Range2Di::fromSize({1, 1}, {2, 3}), (Range2Di{{1, 1}, {3, 4}}));

    /* Touching edges do not intersect */
    EXPECT_FALSE(Math::intersects(rect, Range2Di{{6, 3}, {8, 5}}));
    EXPECT_TRUE(Math::intersects(rect, Range2Di{{5, 4}, {8, 9}}));
    // The overlap takes the larger minimum and the smaller maximum on each axis: {5, 4} to {6, 5}.
    EXPECT_EQ(Math::intersect(rect, Range2Di{{5, 4}, {8, 9}}), (Range2Di{{5, 4}, {6, 5}}));
    // Without an overlap the same rule would give the inverted range {9, 9} to {6, 5}; the result
    // must be the default range instead.
    EXPECT_EQ(Math::intersect(rect, Range2Di{{9, 9}, {10, 10}}), Range2Di{});

    const Range1D interval{1.0f, 3.0f};
    EXPECT_EQ(interval.center(), 2.0f);
    EXPECT_EQ(Math::join(interval, Range1D{-1.0f, 2.0f}), (Range1D{-1.0f, 3.0f}));
    /* An empty range does not count in a join */
    EXPECT_EQ(Math::join(Range3D{}, Range3D{{1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}}),
        (Range3D{{1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}}));
}

namespace {

// The sphere a is joined with b in place; the name is printed when the result differs from
// expected.
struct JoinCase {
    const char* name;
    BoundingSphere a, b, expected;
};

}

// For two separate spheres the result spans both along the line of centers: from -1 to 4 in the
// third row, hence center 1.5 and radius 2.5. An empty sphere must not count as a point: in the
// first row the origin lies about 3.74 from the other center, outside its radius of 2, and would
// enlarge the result.
TEST(BoundingSphere, JoinEnclosesBothOrKeepsTheLarger) {
    const JoinCase cases[]{
        {"empty with other copies other", {{0.0f, 0.0f, 0.0f}, 0.0f}, {{1.0f, 2.0f, 3.0f}, 2.0f}, {{1.0f, 2.0f, 3.0f}, 2.0f}},
        {"other below the empty radius changes nothing", {{0.0f, 0.0f, 0.0f}, 1.0f}, {{5.0f, 0.0f, 0.0f}, 0.000005f}, {{0.0f, 0.0f, 0.0f}, 1.0f}},
        {"apart: both touch the result", {{0.0f, 0.0f, 0.0f}, 1.0f}, {{3.0f, 0.0f, 0.0f}, 1.0f}, {{1.5f, 0.0f, 0.0f}, 2.5f}},
        {"other inside is ignored", {{0.0f, 0.0f, 0.0f}, 5.0f}, {{1.0f, 0.0f, 0.0f}, 1.0f}, {{0.0f, 0.0f, 0.0f}, 5.0f}},
        {"this inside other copies other", {{1.0f, 0.0f, 0.0f}, 1.0f}, {{0.0f, 0.0f, 0.0f}, 5.0f}, {{0.0f, 0.0f, 0.0f}, 5.0f}},
    };
    for(const JoinCase& c: cases) {
        BoundingSphere sphere = c.a;
        sphere.join(c.b);
        EXPECT_PRED_FORMAT2(TestSupport::fuzzyEquals, sphere, c.expected) << c.name;
    }
}

// Rotation and translation both act on the center, and the radius stays 2 because a rigid
// transformation keeps lengths. In the second row (1, 0, 0) turns to (0, 1, 0) and moves to (0, 4,
// 0); translating first would give (-3, 1, 0).
TEST(BoundingSphere, TransformAppliesTheWholeRigidTransformation) {
    const struct {
        const char* name;
        DualQuaternion transformation;
        Vector3 expected;
    } cases[]{
        {"a rotation turns an off-origin center", DualQuaternion::rotation(glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f})),
            {0.0f, 1.0f, 0.0f}},
        {"rotation first, then translation", DualQuaternion::fromRotationTranslation(
            glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f}), Vector3{0.0f, 3.0f, 0.0f}), {0.0f, 4.0f, 0.0f}},
        {"a translation moves it", DualQuaternion::translation(Vector3{1.0f, 2.0f, 3.0f}), {2.0f, 2.0f, 3.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        BoundingSphere sphere{{1.0f, 0.0f, 0.0f}, 2.0f};
        sphere.transform(c.transformation);
        EXPECT_PRED_FORMAT2(TestSupport::fuzzyEquals, sphere, (BoundingSphere{c.expected, 2.0f}));
    }
}

// Comparisons with not a number are false, so a running maximum that starts from such a component
// would keep it. The rows therefore put it in the first, the second and the first two places.
TEST(BoundingSphere, ScaleTakesTheLargestMagnitudeThatIsANumber) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        Vector3 scaling;
        float expected;
    } cases[]{
        {"largest magnitude, negative", {2.0f, 3.0f, -4.0f}, 4.0f},
        {"a mirror keeps the radius", {-1.0f, -1.0f, -1.0f}, 1.0f},
        {"largest positive", {2.0f, 5.0f, 1.0f}, 5.0f},
        {"first not a number", {nan, 2.0f, 1.0f}, 2.0f},
        {"only the third is a number", {nan, nan, -3.0f}, 3.0f},
        {"second not a number", {5.0f, nan, 1.0f}, 5.0f},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        BoundingSphere sphere{{1.0f, 2.0f, 3.0f}, 1.0f};
        sphere.scale(c.scaling);
        // Exact equality also rejects a radius that is not a number, since that equals nothing.
        EXPECT_EQ(sphere.radius, c.expected);
        // Scaling changes the radius only; the center keeps its position.
        EXPECT_EQ(sphere.center, (Vector3{1.0f, 2.0f, 3.0f}));
    }
}
