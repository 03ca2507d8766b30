/*
 * Follows an animation from imported tracks to a playable form. Conversion merges tracks by target
 * object into joint tracks, createAnimationData writes those as raw floats or in a packed form,
 * and AnimationData decodes the bytes into a TargetedAnimation that OzzPlayer can build from.
 * Quaternion and key time packing are tested alone first, since the packed payload is made of
 * them. Retargeting and additive conversion work on the imported form instead and return new
 * animation data.
 */
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Base/Packing.h"
#include "LumaraEngine/Data/AnimationConversion.h"
#include "LumaraEngine/Data/AnimationData.h"
#include "LumaraEngine/Data/AnimationPacking.h"
#include "LumaraEngine/Data/OzzPlayer.h"
#include "LumaraEngine/Data/TargetedAnimation.h"
#include "ImportedAnimation.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Test::importedAnimation;
using LumaraEngine::TestSupport::CapturedOutput;
using Trade::AnimationTrackTarget;
using Trade::AnimationTrackType;

namespace {

// As a track's target this means that no object is driven, and conversion leaves the track out.
constexpr std::uint16_t None = 0xffff;

// A packed quaternion has three 10-bit fields from the low end up, and the top two bits hold the
// index of the component left out.
std::uint32_t field(std::uint32_t word, std::size_t i) { return (word >> (10*i)) & 0x3ff; }

/* The same rotation: q or −q */
bool sameRotation(const Quaternion& a, const Quaternion& b, float tolerance) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // so a tolerance of 1e-5 allows about half a degree.
    return std::abs(std::abs(glm::dot(a, b)) - 1.0f) < tolerance;
}

Quaternion rotation(float degrees, const Vector3& axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }

/* Object 5: translation keys at 0 and 2, scaling key at 1, three identity rotation keys */
Trade::AnimationData walkAnimation() {
    // Values are given as one flat list, three floats per vector key and x, y, z, w per quaternion
    // key, unlike the Quaternion constructor, which takes w first.
    return importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 2}, {1, 2, 3, 4, 5, 6}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Scaling3D, 1, {1}, {1, 1, 1}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 2, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
    });
}
const std::uint16_t WalkTargets[]{5, 5, 5};

}

TEST(AnimationPacking, QuaternionWords) {
    // The top bits 11 name w, index 3, as the component left out. The other three are zero, which
    // lands at 511.5 in the range 0 to 1023 and rounds to 512, hence the bits 9, 19 and 29.
    EXPECT_EQ(packQuaternion(Quaternion{1.0f, 0.0f, 0.0f, 0.0f}), 0xE0080200u);
    /* The largest component is negative: everything is negated first */
    EXPECT_EQ(packQuaternion(Quaternion{-1.0f, 0.0f, 0.0f, 0.0f}), 0xE0080200u);

    /* x is the largest: w goes into slot 0 */
    const Quaternion q = glm::normalize(Quaternion{0.3f, 0.9f, 0.1f, -0.2f});
    const std::uint32_t word = packQuaternion(q);
    EXPECT_EQ(word >> 30, 0u);
    // Next to a larger component none of the others can exceed the square root of 0.5 in
    // magnitude, so the range from -0.707107 to 0.707107 is spread over 0 to 1023. Here w is about
    // 0.3078 after normalizing and becomes 734.
    const auto quantize = [](float v) { return std::uint32_t(std::round((v + 0.707107f)/1.414214f*1023.0f)); };
    EXPECT_EQ(field(word, 0), quantize(q.w));
    EXPECT_EQ(field(word, 1), quantize(q.y));
    EXPECT_EQ(field(word, 2), quantize(q.z));
    const Quaternion decoded = unpackQuaternion(word);
    // One quantization step is 1.414214/1023, about 0.0014, so 2e-3 leaves room for rounding. The
    // largest component x is positive, so the sign is kept and components can be compared
    // directly.
    EXPECT_NEAR(decoded.x, q.x, 2e-3f);
    EXPECT_NEAR(decoded.w, q.w, 2e-3f);

    /* Equal magnitudes: the earlier component wins */
    EXPECT_EQ(packQuaternion(Quaternion{0.5f, 0.5f, -0.5f, 0.5f}) >> 30, 0u);
    // Here y and z tie, and y has the lower index 1.
    EXPECT_EQ(packQuaternion(Quaternion{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}) >> 30, 1u);
}

TEST(AnimationPacking, QuaternionsRoundTripWithinTheQuantization) {
    const Quaternion cases[]{
        Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, rotation(90, {1, 0, 0}), rotation(-135, {0, 1, 0}),
        rotation(179, {0, 0, 1}), rotation(33, {1, -2, 3}), rotation(250, {-1, 0.5f, 0.2f}),
    };
    for(const Quaternion& q: cases) {
        const Quaternion decoded = unpackQuaternion(packQuaternion(q));
        EXPECT_TRUE(sameRotation(decoded, q, 1e-5f)) << q.x << q.y << q.z << q.w;
        // The component left out is computed from the unit length, so the decoded quaternion is
        // normalized again despite the rounding of the other three.
        EXPECT_NEAR(glm::dot(decoded, decoded), 1.0f, 1e-6f);
    }
}

TEST(AnimationPackingDeathTest, DamagedQuaternionWordAborts) {
    /* Three fields of 0.707107 cannot belong to a unit quaternion */
    EXPECT_DEATH(unpackQuaternion(0xffffffffu), "Quat not normalized, length is");
}

TEST(AnimationPacking, KeyTimes) {
    // Durations such as 0.1 and 1/3 have no exact float value, yet the first and last key times
    // must come back bit for bit, or a last key could land past the end of the animation.
    for(const float duration: {0.1f, 1.0f/3.0f, 2.5f, 7.3f, 1000.0f}) {
        EXPECT_EQ(packKeyTime(0.0f, duration), 0) << duration;
        EXPECT_EQ(packKeyTime(duration, duration), 65535) << duration;
        EXPECT_EQ(unpackKeyTime(0, duration), 0.0f);
        EXPECT_EQ(unpackKeyTime(65535, duration), duration);
    }
    /* Half away from zero */
    EXPECT_EQ(packKeyTime(1.0f, 2.0f), 32768);
    EXPECT_EQ(packKeyTime(0.25f, 1.0f), 16384);
    EXPECT_NEAR(unpackKeyTime(32768, 2.0f), 1.0f, 2.0f/65535.0f);
}

TEST(AnimationConversion, TracksOfOneObjectBecomeOneJointTrack) {
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 1}, {1, 2, 3, 4, 5, 6}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 1, {0}, {7, 7, 7}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 2, {0.5f}, {0, 1, 0, 0}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Scaling3D, 3, {0.25f}, {2, 2, 2}},
    });
    // Tracks 0 and 2 share object 7 and merge into one joint track, track 1 is dropped, and track
    // 3 starts a second one. Joint tracks follow the order in which their objects first appear.
    const std::uint16_t targets[]{7, None, 7, 3};
    const auto [raw, jointTargets] = convertToOzzData(animation, targets);

    ASSERT_EQ(raw.trackCount(), 2u);
    EXPECT_EQ(jointTargets, (std::vector<Id>{Id{7}, Id{3}}));
    EXPECT_EQ(raw.duration, 1.0f);
    const RawAnimation::JointTrack& seven = raw.tracks[0];
    ASSERT_EQ(seven.translations.size(), 2u);
    EXPECT_EQ(seven.translations[1].time, 1.0f);
    EXPECT_EQ(seven.translations[1].value, (Vector3{4, 5, 6}));
    ASSERT_EQ(seven.rotations.size(), 1u);
    // The imported 0, 1, 0, 0 is in x, y, z, w order, so it is y that equals 1, the third argument
    // here.
    EXPECT_EQ(seven.rotations[0].value, (Quaternion{0, 0, 1, 0}));
    EXPECT_TRUE(seven.scales.empty());
    EXPECT_TRUE(raw.tracks[1].translations.empty());
    ASSERT_EQ(raw.tracks[1].scales.size(), 1u);
    EXPECT_EQ(raw.tracks[1].scales[0].value, Vector3{2.0f});
}

TEST(AnimationConversion, LaterTrackOfOneChannelWins) {
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0}, {1, 1, 1}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 3}, {2, 2, 2, 3, 3, 3}},
        /* A later track without keys does not count */
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {}, {}},
    }, Range1D{0.0f, 1.0f});
    const std::uint16_t targets[]{4, 4, 4};
    const auto [raw, jointTargets] = convertToOzzData(animation, targets);
    ASSERT_EQ(raw.trackCount(), 1u);
    // The two keys come from the second track alone: a later track replaces the channel instead of
    // adding to it, which would have given three keys.
    ASSERT_EQ(raw.tracks[0].translations.size(), 2u);
    EXPECT_EQ(raw.tracks[0].translations[0].value, Vector3{2.0f});
    /* The copied keys reach past the stated duration */
    EXPECT_EQ(raw.duration, 3.0f);
}

TEST(AnimationConversion, OtherPropertiesAreIgnoredAndHermiteValuesAreTaken) {
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Vector2, AnimationTrackTarget::Translation2D, 0, {0}, {1, 1}},
        {AnimationTrackType::CubicHermite3D, AnimationTrackTarget::Translation3D, 0, {0, 1},
            {9, 9, 9, 1, 2, 3, 8, 8, 8, 9, 9, 9, 4, 5, 6, 8, 8, 8}},
    }, Range1D{0.0f, 2.0f});
    const std::uint16_t targets[]{1, 1};
    const auto [raw, jointTargets] = convertToOzzData(animation, targets);
    ASSERT_EQ(raw.trackCount(), 1u);
    ASSERT_EQ(raw.tracks[0].translations.size(), 2u);
    // A cubic Hermite key holds in-tangent, value and out-tangent, nine floats here. Only the
    // middle three are taken, not the 9s and 8s around them.
    EXPECT_EQ(raw.tracks[0].translations[0].value, (Vector3{1, 2, 3}));
    EXPECT_EQ(raw.tracks[0].translations[1].value, (Vector3{4, 5, 6}));
    // The stated range ends after the last key at 1, and the longer of the two is kept.
    EXPECT_EQ(raw.duration, 2.0f);

    const auto [empty, noTargets] = convertToOzzData(importedAnimation({}), {});
    EXPECT_EQ(empty.trackCount(), 0u);
    // ozz requires a duration above zero, so an animation without keys gets one second.
    EXPECT_EQ(empty.duration, 1.0f);
    EXPECT_TRUE(noTargets.empty());
}

TEST(AnimationConversionDeathTest, TargetCountMustMatch) {
    const Trade::AnimationData animation = walkAnimation();
    // Three tracks but only two targets: targets are matched to tracks by position, so the counts
    // have to agree.
    const std::uint16_t targets[]{1, 2};
    EXPECT_DEATH(convertToOzzData(animation, targets),
        "Assertion anim.trackCount\\(\\) == inTargets.size\\(\\) failed at .*AnimationConversion.cpp:[0-9]+\n");
}

TEST(AnimationData, UnpackedPayloadBytes) {
    const Array<char> payload = createAnimationData(walkAnimation(), WalkTargets, true);
    // The header holds the duration, 0 for unpacked and the track count. The track record follows
    // with its data offset and the counts of translation, rotation and scaling keys: 0, 2, 3, 1.
    // Unpacked keys put the time ahead of the value and come in that same order.
    const std::string expected = Bytes{}
        .f32(2.0f).u16(0).u16(1)
        .u32(0).u32(2).u32(3).u32(1)
        .u16(5).zeros(2)
        .f32(0).f32(1).f32(2).f32(3)
        .f32(2).f32(4).f32(5).f32(6)
        .f32(0).f32(0).f32(0).f32(0).f32(1)
        .f32(1).f32(0).f32(0).f32(0).f32(1)
        .f32(2).f32(0).f32(0).f32(0).f32(1)
        .f32(1).f32(1).f32(1).f32(1)
        .str();
    EXPECT_EQ(bytesOf(payload), expected);
}

TEST(AnimationData, PackedPayloadBytes) {
    const Array<char> payload = createAnimationData(walkAnimation(), WalkTargets, false);
    // Packed keys differ in order as well as in size: scaling comes before rotation, and the
    // rotation times follow all the rotation words. The middle keys at 1 of 2 seconds get time
    // 32768. In total there are 28 bytes ahead of the keys and 44 bytes of keys, 72 altogether.
    const std::string expected = Bytes{}
        .f32(2.0f).u16(1).u16(1)
        .u32(0).u32(2).u32(3).u32(1)
        .u16(5).zeros(2)
        /* translations: three half floats and the normalized time */
        .u16(0x3c00).u16(0x4000).u16(0x4200).u16(0)
        .u16(0x4400).u16(0x4500).u16(0x4600).u16(65535)
        /* scaling */
        .u16(0x3c00).u16(0x3c00).u16(0x3c00).u16(32768)
        /* rotation words, their times and the padding of an odd count */
        .u32(0xE0080200).u32(0xE0080200).u32(0xE0080200)
        .u16(0).u16(32768).u16(65535).zeros(2)
        .str();
    EXPECT_EQ(bytesOf(payload), expected);
}

TEST(AnimationData, TrackOffsetsAndTargetPadding) {
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 0, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 1, {0, 1}, {0, 0, 0, 1, 1, 1}},
    });
    const std::uint16_t targets[]{10, 11};
    for(const bool unpacked: {false, true}) {
        // Offsets count from the start of the key data, not of the payload, so the first track has
        // 0 in both forms.
        const Array<char> payload = createAnimationData(animation, targets, unpacked);
        /* Two tracks: no padding behind the targets; the second track starts behind the first
           one's keys (2 rotations: 12 bytes packed without padding, 40 unpacked) */
        const std::string head = Bytes{}
            .f32(1.0f).u16(unpacked ? 0 : 1).u16(2)
            .u32(0).u32(0).u32(2).u32(0)
            .u32(unpacked ? 40 : 12).u32(2).u32(0).u32(0)
            .u16(10).u16(11)
            .str();
        ASSERT_GE(payload.size(), head.size());
        EXPECT_EQ(bytesOf(payload).substr(0, head.size()), head) << unpacked;
        // The second track adds two translation keys, at 16 bytes each unpacked (32) or 8 bytes
        // each packed (16).
        EXPECT_EQ(payload.size(), head.size() + (unpacked ? 40 + 32 : 12 + 16)) << unpacked;
    }
}

TEST(AnimationData, InvalidAnimationsGiveEmptyPayloads) {
    const struct {
        const char* name;
        Trade::AnimationData animation;
        std::vector<std::uint16_t> targets;
    } cases[]{
        {"keys out of order", importedAnimation({
            {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {1, 0.5f}, {0, 0, 0, 1, 1, 1}}}), {0}},
        {"negative time", importedAnimation({
            {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {-1, 1}, {0, 0, 0, 1, 1, 1}}}), {0}},
        {"NaN value", importedAnimation({
            {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 1}, {0, 0, 0, NAN, 1, 1}}}), {0}},
    };
    // Bad input is reported by an empty payload and a message, not an abort, so callers have to
    // check for emptiness. The capture is created anew per case to keep the messages apart.
    for(const auto& c: cases) {
        CapturedOutput output;
        const Array<char> payload = createAnimationData(c.animation, c.targets, false);
        EXPECT_TRUE(payload.empty()) << c.name;
        EXPECT_EQ(output.errors(), "createAnimationData(): animation is empty or contains invalid key values.\n") << c.name;
    }
}

TEST(AnimationData, AnimationWithoutTracksLastsOneSecondAndPlaysNothing) {
    /* What the importer gives for an animation whose channels it all skipped (morph weights) */
    for(const bool unpacked: {false, true}) {
        SCOPED_TRACE(unpacked);
        CapturedOutput output;
        const Array<char> payload = createAnimationData(importedAnimation({}), {}, unpacked);
        EXPECT_EQ(output.errors(), "");
        // With no tracks the payload is just the 8-byte header, which still has to decode.
        EXPECT_EQ(bytesOf(payload), Bytes{}.f32(1.0f).u16(unpacked ? 0 : 1).u16(0).str());

        const TargetedAnimation animation = AnimationData{{payload.data(), payload.size()}}.animation();
        EXPECT_EQ(animation.trackCount(), 0u);
        EXPECT_EQ(animation.duration(), 1.0f);
        OzzPlayer player;
        EXPECT_TRUE(player.buildRuntimeAnimation(animation));
        EXPECT_EQ(player.trackCount(), 0u);
        // Nothing is compared here: the step only has to run with zero tracks.
        player.advance(0.5f);
    }
}

TEST(AnimationData, AnimationWithoutTargetsHasNoTracks) {
    const std::uint16_t targets[]{None, None, None};
    const Array<char> payload = createAnimationData(walkAnimation(), targets, false);
    // Dropping the tracks does not shorten the animation: the 2 seconds stay in the header.
    EXPECT_EQ(bytesOf(payload), Bytes{}.f32(2.0f).u16(1).u16(0).str());
    EXPECT_EQ(AnimationData{payload}.animation().trackCount(), 0u);
}

TEST(AnimationData, UnpackedPayloadDecodesExactly) {
    const Quaternion turn = rotation(40, {1, 2, 3});
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 0, {0.1f, 0.7f},
            {turn.x, turn.y, turn.z, turn.w, 0, 0, 0, 1}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Scaling3D, 1, {0.3f}, {0.1f, 0.2f, 0.3f}},
    });
    const std::uint16_t targets[]{8, 9};
    const Array<char> payload = createAnimationData(animation, targets, true);
    const TargetedAnimation decoded = AnimationData{payload}.animation();
    ASSERT_EQ(decoded.trackCount(), 2u);
    // Exact comparison is right here because unpacked times and values are stored as full floats;
    // a packed payload would round them.
    EXPECT_EQ(decoded.duration(), 0.7f);
    EXPECT_EQ(decoded.trackTarget(0), Id{8});
    EXPECT_EQ(decoded.trackTarget(1), Id{9});
    const RawAnimation::JointTrack& first = decoded.animation().tracks[0];
    ASSERT_EQ(first.rotations.size(), 2u);
    EXPECT_EQ(first.rotations[0].time, 0.1f);
    EXPECT_EQ(first.rotations[0].value, turn);
    EXPECT_TRUE(first.translations.empty());
    ASSERT_EQ(decoded.animation().tracks[1].scales.size(), 1u);
    EXPECT_EQ(decoded.animation().tracks[1].scales[0].time, 0.3f);
    EXPECT_EQ(decoded.animation().tracks[1].scales[0].value, (Vector3{0.1f, 0.2f, 0.3f}));
}

TEST(AnimationData, PackedPayloadDecodesToTheQuantizedValues) {
    const Quaternion turn = rotation(-70, {0, 1, 1});
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 1.3f, 3}, {0.1f, -2, 300, 1, 1, 1, 5, 6, 7}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 0, {0, 3}, {turn.x, turn.y, turn.z, turn.w, 0, 0, 0, 1}},
    });
    const std::uint16_t targets[]{2, 2};
    const Array<char> payload = createAnimationData(animation, targets, false);
    const TargetedAnimation decoded = AnimationData{payload}.animation();
    ASSERT_EQ(decoded.trackCount(), 1u);
    EXPECT_EQ(decoded.duration(), 3.0f);
    const RawAnimation::JointTrack& track = decoded.animation().tracks[0];
    ASSERT_EQ(track.translations.size(), 3u);
    /* The first and last key times are exact */
    EXPECT_EQ(track.translations[0].time, 0.0f);
    EXPECT_EQ(track.translations[2].time, 3.0f);
    // The middle time may be off by up to one step of the 16-bit range, 3/65535 s or about 0.05
    // ms.
    EXPECT_NEAR(track.translations[1].time, 1.3f, 3.0f/65535.0f);
    // Both -2 and 300 fit a half float exactly, but 0.1 does not, so the expected value goes
    // through the same rounding.
    EXPECT_EQ(track.translations[0].value, (Vector3{Math::unpackHalf(Math::packHalf(0.1f)), -2.0f, 300.0f}));
    ASSERT_EQ(track.rotations.size(), 2u);
    EXPECT_EQ(track.rotations[1].time, 3.0f);
    EXPECT_TRUE(sameRotation(track.rotations[0].value, turn, 1e-5f));
}

TEST(AnimationDataDeathTest, TruncatedPayloadAborts) {
    const Array<char> payload = createAnimationData(walkAnimation(), WalkTargets, false);
    // One byte less than the full 72, so the last bytes of the key data are cut off.
    LUMARA_EXPECT_ABORT(AnimationData({payload.data(), payload.size() - 1}).animation(),
        "AnimationData::animation(): payload of 71 bytes is too short for its tracks");
    // Twenty bytes end inside the track record, which covers bytes 8 to 23, so the length has to
    // be checked before the record is read as well as before the keys.
    LUMARA_EXPECT_ABORT(AnimationData({payload.data(), 20}).animation(),
        "AnimationData::animation(): payload of 20 bytes is too short for its tracks");
}

TEST(TargetedAnimation, ConstructionAndNewTargets) {
    const TargetedAnimation empty;
    EXPECT_EQ(empty.trackCount(), 0u);
    EXPECT_EQ(empty.duration(), 1.0f);

    RawAnimation raw;
    raw.duration = 2.0f;
    raw.tracks.resize(2);
    raw.tracks[1].scales.push_back({1.0f, Vector3{3.0f}});
    const Id targets[]{Id{4}, Id{6}};
    TargetedAnimation animation{std::move(raw), targets};
    EXPECT_EQ(animation.trackCount(), 2u);
    EXPECT_EQ(animation.trackTarget(1), Id{6});
    EXPECT_EQ(animation.duration(), 2.0f);

    // New targets replace the old ones by position, and 0xffff is stored like any other id; the
    // track itself stays in place.
    const Id newTargets[]{Id{0xffff}, Id{1}};
    const TargetedAnimation retargeted{animation, newTargets};
    EXPECT_EQ(retargeted.trackTarget(0), Id{0xffff});
    EXPECT_EQ(retargeted.trackTarget(1), Id{1});
    EXPECT_EQ(retargeted.animation().tracks[1].scales[0].value, Vector3{3.0f});
    /* A copy: the original keeps its own */
    EXPECT_NE(&retargeted.animation(), &animation.animation());
    EXPECT_EQ(animation.trackTarget(0), Id{4});

    TargetedAnimation moved{std::move(animation)};
    EXPECT_EQ(moved.trackCount(), 2u);
    // Moving takes the tracks out of the source, which is then left with a track count of zero.
    EXPECT_EQ(animation.trackCount(), 0u);
}

TEST(TargetedAnimationDeathTest, NewTargetCountMustMatch) {
    RawAnimation raw;
    raw.tracks.resize(2);
    const Id targets[]{Id{1}, Id{2}};
    const TargetedAnimation animation{std::move(raw), targets};
    // One target for two tracks: the replacement list must cover them all, even those that drive
    // no object.
    const Id one[]{Id{1}};
    LUMARA_EXPECT_ABORT((TargetedAnimation{animation, std::span<const Id>{one}}),
        "Number of new targets does not match the number of original targets!");
}

TEST(AnimationConversion, RetargetKeepsTransformTracksAndViewsTheData) {
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0, 1}, {1, 2, 3, 4, 5, 6}},
        {AnimationTrackType::Float, AnimationTrackTarget::Translation3D, 1, {0}, {1}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 2, {0.5f}, {0, 0, 0, 1}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Scaling3D, 3, {0}, {1, 1, 1}},
    }, Range1D{0.0f, 4.0f});
    // Track 1 has a target but is dropped because its type is Float; track 3 is dropped because
    // its target is 0xffff.
    const Id targets[]{Id{20}, Id{21}, Id{22}, Id{0xffff}};
    const Trade::AnimationData out = retargetAnimation(animation, targets);
    ASSERT_EQ(out.trackCount(), 2u);
    EXPECT_EQ(out.duration(), (Range1D{0.0f, 4.0f}));
    // The result holds no data of its own, and its keys point into the source, so the source
    // animation has to outlive it.
    EXPECT_TRUE(out.data().empty());
    EXPECT_EQ(out.trackTarget(0), 20u);
    EXPECT_EQ(out.trackTargetName(0), AnimationTrackTarget::Translation3D);
    EXPECT_EQ(&out.trackKeys(0)[0], &animation.trackKeys(0)[0]);
    // Output tracks are numbered without gaps, so input track 2 becomes output track 1.
    EXPECT_EQ(out.trackTarget(1), 22u);
    EXPECT_EQ(out.trackType(1), AnimationTrackType::Quaternion);
}

TEST(AnimationConversionDeathTest, RetargetNeedsATargetPerTrack) {
    const Trade::AnimationData animation = walkAnimation();
    // The message gives both counts: one target against the three tracks of the walk animation.
    const Id targets[]{Id{1}};
    LUMARA_EXPECT_ABORT(retargetAnimation(animation, targets),
        "retargetAnimation(): newTargets is required to have an element per track: Got 1 but expected 3");
}

TEST(AnimationConversion, AdditiveAnimationIsRelativeToTheBindPose) {
    const Quaternion bind = rotation(30, {0, 1, 0});
    const Quaternion key = rotation(50, {0, 1, 0});
    const Trade::AnimationData animation = importedAnimation({
        {AnimationTrackType::Float, AnimationTrackTarget::Translation3D, 9, {0}, {1}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 1, {0, 1}, {key.x, key.y, key.z, key.w, 0, 0, 0, 1}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 2, {0.5f}, {1, 2, 3}},
    });
    // The pose is looked up by input track index, so the dropped track 0 still needs an entry. For
    // the translation track the entry's x, y, z hold the bind position 0.1, 0.2, 0.3, and w plays
    // no part.
    const Quaternion bindPose[]{Quaternion{1, 0, 0, 0}, bind, Quaternion{0.5f, 0.1f, 0.2f, 0.3f}};
    const Trade::AnimationData out = convertToAdditiveAnimation(animation, bindPose);
    ASSERT_EQ(out.trackCount(), 2u);
    // Unlike retargeting, this computes new values, so the result carries its own data.
    EXPECT_FALSE(out.data().empty());
    EXPECT_EQ(out.trackTarget(0), 1u);
    EXPECT_TRUE(Math::equals(out.trackValues<Quaternion>(0)[0], key*glm::conjugate(bind)));
    // Undoing the bind rotation of 30 degrees from the key's 50 about the same axis leaves 20.
    EXPECT_TRUE(Math::equals(out.trackValues<Quaternion>(0)[0], rotation(20, {0, 1, 0})));
    EXPECT_EQ(out.trackKeys(0)[1], 1.0f);
    EXPECT_EQ(out.trackTarget(1), 2u);
    // Translations are made relative by subtraction: 1 - 0.1, 2 - 0.2 and 3 - 0.3.
    EXPECT_TRUE(Math::equals(out.trackValues<Vector3>(1)[0], Vector3{0.9f, 1.8f, 2.7f}));
}

TEST(AnimationConversionDeathTest, AdditiveNeedsABindPosePerTrack) {
    const Trade::AnimationData animation = walkAnimation();
    // One pose for three tracks must abort, since the poses are read by track index.
    const Quaternion bindPose[]{Quaternion{1, 0, 0, 0}};
    LUMARA_EXPECT_ABORT(convertToAdditiveAnimation(animation, bindPose),
        "convertToAdditiveAnimation(): bindPose is required to have an element per track: Got 1 but expected 3");
}
