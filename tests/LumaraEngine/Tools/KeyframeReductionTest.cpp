/*
 * Checks that keyframe reduction drops a key when interpolating between its neighbours gives the
 * same value, and keeps it otherwise. The Vector3 and Quaternion cases mostly go through small
 * helpers that wrap the input in strided views and start from empty outputs, because the reduction
 * appends to the vectors it is given. A further test runs the overload for a whole animation and
 * compares the packed bytes and track properties of the result. The death test covers two track
 * types that end in an abort.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "LumaraEngine/Tools/AnimationTools.h"
#include "../Data/ImportedAnimation.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using LumaraEngine::Test::importedAnimation;
using Trade::AnimationTrackTarget;
using Trade::AnimationTrackType;

namespace {

// Parallel arrays: values[i] belongs to keys[i].
struct Reduced {
    std::vector<float> keys;
    std::vector<Vector3> values;
};

Reduced reduce(const std::vector<float>& keys, const std::vector<Vector3>& values) {
    Reduced out;
    AnimationTools::removeLinearlyRedundantKeyframes<Vector3>(
        StridedArrayView<const float>{std::span<const float>{keys}},
        StridedArrayView<const Vector3>{std::span<const Vector3>{values}}, out.keys, out.values);
    return out;
}

Quaternion rotationY(float degrees) { return glm::angleAxis(glm::radians(degrees), Vector3{0.0f, 1.0f, 0.0f}); }

// The keys are the positions 0, 1, 2 and so on, so a key that comes back is also the index of its
// source rotation.
std::vector<float> reduceRotations(const std::vector<Quaternion>& values) {
    std::vector<float> keys;
    for(std::size_t i = 0; i != values.size(); ++i) keys.push_back(float(i));
    std::vector<float> outKeys;
    std::vector<Quaternion> outValues;
    AnimationTools::removeLinearlyRedundantKeyframes<Quaternion>(
        StridedArrayView<const float>{std::span<const float>{keys}},
        StridedArrayView<const Quaternion>{std::span<const Quaternion>{values}}, outKeys, outValues);
    EXPECT_EQ(outKeys.size(), outValues.size());
    // The comparison is exact: a kept rotation has to come back unchanged, including its sign.
    for(std::size_t i = 0; i != outKeys.size(); ++i) EXPECT_EQ(outValues[i], values[std::size_t(outKeys[i])]);
    return outKeys;
}

// y and z stay fixed, so the outcome of a case depends on the first component alone.
Vector3 x(float value) { return {value, 1.0f, 2.0f}; }

}

TEST(KeyframeReduction, Vector3TracksKeepWhatInterpolationCannotReproduce) {
    // In the bend case key 1 holds 5 where the line from 0 to 6 gives 3, so it stays. Key 3 is
    // then measured between 5 at key 1 and 8 at key 4, which gives 7, so it goes. The two
    // tolerance cases sit on either side of the limit: 1000.005 against 1000 is off by 5e-6 of its
    // size, while 0.00002 against 0 exceeds 1e-5.
    const struct {
        const char* name;
        std::vector<float> keys;
        std::vector<Vector3> values;
        std::vector<float> expected;
    } cases[]{
        {"a straight line keeps its ends", {0, 1, 2}, {Vector3{0.0f}, Vector3{1.0f}, Vector3{2.0f}}, {0, 2}},
        {"a bend keeps the key before it", {0, 1, 2, 3, 4}, {x(0), x(5), x(6), x(7), x(8)}, {0, 1, 4}},
        {"uneven key spacing", {0, 1, 3}, {x(0), x(1), x(3)}, {0, 3}},
        /* Key 1 is dropped; key 2 is then judged against key 0, not key 1 */
        {"judged against the last kept key", {0, 1, 2, 3}, {x(0), x(1), x(2), x(2)}, {0, 2, 3}},
        {"a relative difference below 1e-5 is equal", {0, 1, 2}, {x(999.0f), x(1000.005f), x(1001.0f)}, {0, 2}},
        {"near zero the difference must be below 1e-5", {0, 1, 2}, {x(0.0f), x(0.00002f), x(0.0f)}, {0, 1, 2}},
        {"one key", {5}, {x(1)}, {5}},
        {"two keys", {0, 1}, {x(1), x(1)}, {0, 1}},
        {"no keys", {}, {}, {}},
    };
    for(const auto& c: cases) {
        const Reduced out = reduce(c.keys, c.values);
        EXPECT_EQ(out.keys, c.expected) << c.name;
        // The loop reads one value per key, so a wrong number of values has to end the test before
        // it.
        ASSERT_EQ(out.values.size(), c.expected.size()) << c.name;
        for(std::size_t i = 0; i != out.keys.size(); ++i) {
            // Keys are distinct within a case, so searching for a kept key finds the one source
            // value it came with.
            const std::size_t source = std::size_t(std::find(c.keys.begin(), c.keys.end(), out.keys[i]) - c.keys.begin());
            EXPECT_EQ(out.values[i], c.values[source]) << c.name;
        }
    }
}

TEST(KeyframeReduction, OutputIsAppended) {
    std::vector<float> keys{7.0f};
    std::vector<Vector3> values{Vector3{7.0f}};
    const std::vector<float> sourceKeys{0, 1};
    const std::vector<Vector3> sourceValues{Vector3{0.0f}, Vector3{1.0f}};
    // Both source keys are ends and stay. The 7 already present remains in front and takes no part
    // in judging them.
    AnimationTools::removeLinearlyRedundantKeyframes<Vector3>(
        StridedArrayView<const float>{std::span<const float>{sourceKeys}},
        StridedArrayView<const Vector3>{std::span<const Vector3>{sourceValues}}, keys, values);
    EXPECT_EQ(keys, (std::vector<float>{7, 0, 1}));
    EXPECT_EQ(values.size(), 3u);
}

TEST(KeyframeReduction, RotationsInterpolateSphericallyAlongTheShorterArc) {
    /* The halfway rotation of a spherical interpolation is dropped; a linear blend would not
       reproduce it */
    EXPECT_EQ(reduceRotations({rotationY(0), rotationY(45), rotationY(90)}), (std::vector<float>{0, 2}));
    // 30 is halfway from 0 to 60 and 60 is two thirds of the way from 0 to 90, so both go. At key
    // 3 the arc from 0 to 170 gives 127.5 instead of 90, so that key stays.
    EXPECT_EQ(reduceRotations({rotationY(0), rotationY(30), rotationY(60), rotationY(90), rotationY(170)}),
        (std::vector<float>{0, 3, 4}));
    /* Off the arc, the key stays */
    EXPECT_EQ(reduceRotations({rotationY(0), rotationY(60), rotationY(90)}), (std::vector<float>{0, 1, 2}));

    /* Towards the negated end rotation the shorter arc negates the start, so the interpolated
       halfway value is −rotationY(45): q and −q compare as different */
    EXPECT_EQ(reduceRotations({rotationY(0), -rotationY(45), -rotationY(90)}), (std::vector<float>{0, 2}));
    // The middle key is now the positive rotationY(45), the same orientation but the opposite sign
    // of the interpolated value, so it stays.
    EXPECT_EQ(reduceRotations({rotationY(0), rotationY(45), -rotationY(90)}), (std::vector<float>{0, 1, 2}));
}

TEST(KeyframeReduction, AnimationKeepsTrackPropertiesAndPacksKeptKeys) {
    const Trade::AnimationData source = importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 4,
            {0, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2}, Trade::AnimationInterpolation::Constant},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 9,
            {0.5f}, {0, 0, 0, 1}},
    }, Range1D{-1.0f, 3.0f});

    // The first track is a straight line and loses key 1, although it is marked Constant. The
    // second has a single key, which has no neighbours and stays.
    const Trade::AnimationData out = AnimationTools::removeLinearlyRedundantKeyframes(source);
    ASSERT_EQ(out.trackCount(), 2u);
    // The duration is carried over from the source, not recomputed from the keys, which span only
    // 0 to 2.
    EXPECT_EQ(out.duration(), (Range1D{-1.0f, 3.0f}));

    /* Track after track: kept keys, then kept values, no gaps */
    const std::vector<float> expected{0, 2, 0, 0, 0, 2, 2, 2, 0.5f, 0, 0, 0, 1};
    // Track 0 gives 2 keys and 6 value floats, track 1 gives 1 key and 4, so 13 floats or 52
    // bytes.
    ASSERT_EQ(out.data().size(), expected.size()*4);
    EXPECT_EQ(std::memcmp(out.data().data(), expected.data(), out.data().size()), 0);

    EXPECT_EQ(out.trackType(0), AnimationTrackType::Vector3);
    EXPECT_EQ(out.trackResultType(0), AnimationTrackType::Vector3);
    EXPECT_EQ(out.trackTargetName(0), AnimationTrackTarget::Translation3D);
    EXPECT_EQ(out.trackTarget(0), 4u);
    EXPECT_EQ(out.track(0).interpolation, Trade::AnimationInterpolation::Constant);
    EXPECT_EQ(out.trackKeys(0).size(), 2u);
    EXPECT_EQ(out.trackValues<Vector3>(0)[1], Vector3{2.0f});
    EXPECT_EQ(out.trackTargetName(1), AnimationTrackTarget::Rotation3D);
    EXPECT_EQ(out.trackTarget(1), 9u);
    // The constructor takes w first, while the track data holds it last: 0, 0, 0, 1 is the
    // identity rotation.
    EXPECT_EQ(out.trackValues<Quaternion>(1)[0], (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
    /* The result owns its bytes */
    EXPECT_NE(reinterpret_cast<const char*>(&out.trackKeys(0)[0]), reinterpret_cast<const char*>(&source.trackKeys(0)[0]));
}

// Each track has a single key, so the abort comes from the track type even where there would be
// nothing to reduce.
TEST(KeyframeReductionDeathTest, OtherTrackTypesAbort) {
    const Trade::AnimationData floats = importedAnimation({
        {AnimationTrackType::Float, AnimationTrackTarget::Translation3D, 0, {0}, {1}}});
    LUMARA_EXPECT_ABORT(AnimationTools::removeLinearlyRedundantKeyframes(floats),
        "Track type not implemented: Trade::AnimationTrackType::Float");
    const Trade::AnimationData hermite = importedAnimation({
        {AnimationTrackType::CubicHermite3D, AnimationTrackTarget::Translation3D, 0, {0}, {0, 0, 0, 1, 1, 1, 0, 0, 0}}});
    LUMARA_EXPECT_ABORT(AnimationTools::removeLinearlyRedundantKeyframes(hermite),
        "Track type not implemented: Trade::AnimationTrackType::CubicHermite3D");
}
