/*
 * Takes keyframes through their whole path: a RawAnimation is built into a RuntimeAnimation,
 * sampled at a ratio into groups of four tracks, and played by OzzPlayer, which turns time into
 * that ratio and writes the result to a DynamicSceneGraph. The player tests follow a fixed order
 * of calls: build, then play, pause or stop, then advance() to sample, then applyToSceneGraph() to
 * hand over the pose. Most of them use the same two-second slide, where x is five times the local
 * time, so an expected x tells directly which moment was sampled. All times are passed in by the
 * caller, and no clock is read.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "LumaraEngine/Data/AnimationBuilder.h"
#include "LumaraEngine/Data/AnimationSampler.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/OzzPlayer.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
constexpr Id Root{0};

Quaternion rotationY(float degrees) { return glm::angleAxis(glm::radians(degrees), Vector3{0.0f, 1.0f, 0.0f}); }

/* Two seconds; x of the translation goes from 0 to 10 */
RawAnimation slide() {
    // With linear interpolation x = 5 · local time, so 0.5 s gives 2.5 and 1.5 s gives 7.5. The
    // expected values of the player tests rest on these two keys.
    RawAnimation raw;
    raw.duration = 2.0f;
    raw.tracks.resize(1);
    raw.tracks[0].translations = {{0.0f, Vector3{0.0f}}, {2.0f, Vector3{10.0f, 0.0f, 0.0f}}};
    return raw;
}

TargetedAnimation slideOf(Id target) {
    // One target for the one track: applyToSceneGraph() refuses an animation whose two counts
    // differ.
    const Id targets[]{target};
    return TargetedAnimation{slide(), targets};
}

// Reads lane 0 of the first group of four, which is track 0. Call it only on a player whose
// animation has at least one track.
float sampledX(const OzzPlayer& player) { return player.locals()[0].translation.x[0]; }

}

TEST(AnimationSampler, ChannelsInterpolateAndHoldTheirEnds) {
    // Five tracks are one more than a group of four holds, so the second group has one real lane,
    // for track 4, and three unused ones.
    RawAnimation raw;
    raw.duration = 4.0f;
    raw.tracks.resize(5);
    // The keys leave a second free at both ends of the four, so that holding the first and last
    // value can be seen apart from interpolating.
    raw.tracks[0].translations = {{1.0f, Vector3{0.0f}}, {3.0f, Vector3{2.0f, 4.0f, 6.0f}}};
    raw.tracks[1].rotations = {{0.0f, rotationY(0)}, {4.0f, rotationY(90)}};
    /* A negated end rotation is the same rotation: interpolation takes the shorter arc */
    raw.tracks[2].rotations = {{0.0f, rotationY(0)}, {4.0f, -rotationY(90)}};
    raw.tracks[3].scales = {{2.0f, Vector3{3.0f}}};
    /* Track 4 has no keys */
    const std::unique_ptr<RuntimeAnimation> animation = buildAnimation(raw);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->trackCount(), 5u);
    EXPECT_EQ(animation->soaTrackCount(), 2u);

    // The context is sized in tracks, the output in groups of four: 5 tracks need 2 groups.
    SamplingContext context{5};
    std::vector<SoaTransform> output(2);
    // The time is a ratio of the duration, not seconds: 0.5 · 4 s = 2 s, half way between the keys
    // at 1 s and 3 s, hence (1, 2, 3).
    ASSERT_TRUE(sampleAnimation(*animation, context, 0.5f, output));
    EXPECT_EQ(output[0].translation.get(0), (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(Math::equals(output[0].rotation.get(1), rotationY(45)));
    // q and −q are the same rotation, so either sign is right here. Taking the longer arc would
    // give neither.
    EXPECT_TRUE(Math::equals(output[0].rotation.get(2), rotationY(45)) || Math::equals(output[0].rotation.get(2), -rotationY(45)));
    // A single key holds for the whole duration, and the same track still yields the identity for
    // its translation, which has no keys.
    EXPECT_EQ(output[0].scale.get(3), Vector3{3.0f});
    EXPECT_EQ(output[0].translation.get(3), Vector3{0.0f});
    /* Channels without keys, and lanes behind the last track, hold the identity */
    EXPECT_EQ(output[1].translation.get(0), Vector3{0.0f});
    EXPECT_EQ(output[1].rotation.get(0), (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(output[1].scale.get(0), Vector3{1.0f});
    EXPECT_EQ(output[1].scale.get(3), Vector3{1.0f});

    /* Before the first key and after the last one; backwards after forwards */
    ASSERT_TRUE(sampleAnimation(*animation, context, 1.0f, output));
    // Ratio 1.0 is 4 s, behind the last key at 3 s. The next two samples go back with the same
    // context: 0.1 is 0.4 s, before the first key, and 0.625 is 2.5 s, three quarters of the way
    // from key to key.
    EXPECT_EQ(output[0].translation.get(0), (Vector3{2.0f, 4.0f, 6.0f}));
    ASSERT_TRUE(sampleAnimation(*animation, context, 0.1f, output));
    EXPECT_EQ(output[0].translation.get(0), Vector3{0.0f});
    ASSERT_TRUE(sampleAnimation(*animation, context, 0.625f, output));
    EXPECT_EQ(output[0].translation.get(0), (Vector3{1.5f, 3.0f, 4.5f}));
}

TEST(AnimationSampler, ManyKeysForwardAndBackward) {
    RawAnimation raw;
    raw.duration = 10.0f;
    raw.tracks.resize(1);
    // Key i lies at i seconds with x = i², so every segment has another slope and a sample taken
    // from the wrong pair of keys shows in the result.
    for(int i = 0; i <= 10; ++i) raw.tracks[0].translations.push_back({float(i), Vector3{float(i*i), 0.0f, 0.0f}});
    const std::unique_ptr<RuntimeAnimation> animation = buildAnimation(raw);
    SamplingContext context{1};
    std::vector<SoaTransform> output(1);
    // The order jumps ahead over several keys and back again with one context, so whatever it
    // keeps between calls must not tie the sampler to rising times.
    for(const float time: {0.5f, 1.5f, 7.25f, 7.5f, 2.5f, 9.5f, 0.25f}) {
        ASSERT_TRUE(sampleAnimation(*animation, context, time/10.0f, output));
        const float a = std::floor(time);
        // Linear interpolation between the squares around the time: for 7.25, a = 7 and 49 + 0.25
        // · (64 − 49) = 52.75.
        const float expected = a*a + (time - a)*((a + 1)*(a + 1) - a*a);
        EXPECT_NEAR(output[0].translation.x[0], expected, 1e-4f) << time;
    }
}

TEST(AnimationSampler, FailsWithoutRoom) {
    RawAnimation raw = slide();
    // Adds four tracks without keys. They count in full for the room needed, though only track 0
    // moves.
    raw.tracks.resize(5);
    const std::unique_ptr<RuntimeAnimation> animation = buildAnimation(raw);
    SamplingContext small{4};
    std::vector<SoaTransform> output(2);
    // A context for 4 tracks is too small for 5. The sampler returns false instead of sampling the
    // tracks that fit.
    EXPECT_FALSE(sampleAnimation(*animation, small, 0.5f, output));
    SamplingContext context{5};
    std::vector<SoaTransform> one(1);
    // One group covers only 4 of the 5 tracks. The last call then succeeds with the same context,
    // so a refused call does not spoil it.
    EXPECT_FALSE(sampleAnimation(*animation, context, 0.5f, one));
    EXPECT_TRUE(sampleAnimation(*animation, context, 0.5f, output));
}

TEST(AnimationBuilder, RejectsInvalidAnimations) {
    RawAnimation timeless;
    timeless.duration = 0.0f;
    EXPECT_FALSE(buildAnimation(timeless));
    /* A new animation lasts a second; without tracks it is valid */
    EXPECT_TRUE(buildAnimation(RawAnimation{}));
    RawAnimation late = slide();
    // The slide lasts 2 s, so a key at 2.5 s lies past the end.
    late.tracks[0].translations[1].time = 2.5f;
    EXPECT_FALSE(buildAnimation(late));
    RawAnimation twice = slide();
    // Both keys are now at 0 s: two keys of a channel can't share a time.
    twice.tracks[0].translations[1].time = 0.0f;
    EXPECT_FALSE(buildAnimation(twice));
    EXPECT_TRUE(buildAnimation(slide()));
}

TEST(OzzPlayer, DefaultPlayerDoesNothing) {
    OzzPlayer player;
    EXPECT_EQ(player.duration(), 0.0f);
    EXPECT_EQ(player.trackCount(), 0u);
    EXPECT_EQ(player.playCount(), 1u);
    EXPECT_EQ(player.state(), OzzPlayer::State::Stopped);
    // Playing without an animation is allowed. advance() then has nothing to sample, so the
    // updated flag stays false.
    player.play(0.0f);
    player.advance(1.0f);
    EXPECT_FALSE(player.isUpdated());
}

TEST(OzzPlayer, FailedBuildLeavesNoAnimation) {
    OzzPlayer player;
    // A good animation is built first, so that the null pointer and zero duration further down
    // show that the failed build dropped it and didn't keep the old one.
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{1})));
    EXPECT_EQ(player.duration(), 2.0f);
    EXPECT_EQ(player.trackCount(), 1u);

    CapturedOutput output;
    RawAnimation timeless;
    timeless.duration = 0.0f;
    EXPECT_FALSE(player.buildRuntimeAnimation(TargetedAnimation{std::move(timeless), std::vector<Id>{}}));
    EXPECT_EQ(output.errors(), "Failed to build runtime animation.\n");
    EXPECT_EQ(player.animation(), nullptr);
    EXPECT_EQ(player.duration(), 0.0f);
}

TEST(OzzPlayer, PlayCountStopsOnTheLastPose) {
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{1})));
    // Two plays of 2 s each end at local time 4.
    player.setPlayCount(2);
    player.play(0.0f);

    player.advance(1.0f);
    EXPECT_TRUE(player.isUpdated());
    EXPECT_FLOAT_EQ(sampledX(player), 5.0f);
    // Local time 3 is 1 s into the second loop, so x is 5 again.
    player.advance(3.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Playing);
    EXPECT_FLOAT_EQ(sampledX(player), 5.0f);

    /* Two loops done: stopped, holding ratio 1 */
    player.advance(4.5f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Stopped);
    // Plain wrapping would turn 4.5 s into 0.5 s and x = 2.5. Once the plays are used up the last
    // pose is held instead.
    EXPECT_FLOAT_EQ(sampledX(player), 10.0f);
}

TEST(OzzPlayer, StoppedPlayerSamplesNoMore) {
    OzzPlayer player;
    // This id is never added to the graph below. Applying must cope with the missing target and
    // still mark the pose as handed over.
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{0xffff})));
    player.setPlayCount(1);
    player.play(0.0f);
    // Exactly the duration already counts as the end of the single play, not as the start of
    // another loop.
    player.advance(2.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Stopped);
    EXPECT_FLOAT_EQ(sampledX(player), 10.0f);

    // A Debug on a null stream discards debug messages until the end of the scope.
    Debug quiet{nullptr};
    Graph graph{4, 1, 4};
    player.applyToSceneGraph(graph);
    // isUpdated() means that a sampled pose waits to be applied. applyToSceneGraph() clears it,
    // and a stopped player with no pending time doesn't set it again.
    EXPECT_FALSE(player.isUpdated());
    player.advance(3.0f);
    EXPECT_FALSE(player.isUpdated());

    /* stop() samples the start once */
    player.stop();
    EXPECT_EQ(player.pendingTime(), 0.0f);
    // The 5 s passed in don't matter here: the pending time 0 is sampled, and that uses it up.
    player.advance(5.0f);
    EXPECT_TRUE(player.isUpdated());
    EXPECT_FLOAT_EQ(sampledX(player), 0.0f);
    EXPECT_FALSE(player.pendingTime());
}

TEST(OzzPlayer, EndlessPlayLoops) {
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{1})));
    player.setPlayCount(0);
    player.play(0.0f);
    // 100.5 s are 50 whole loops of 2 s and a rest of 0.5 s, so x = 2.5.
    player.advance(100.5f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Playing);
    EXPECT_FLOAT_EQ(sampledX(player), 2.5f);

    /* Before the start time the loop runs backwards from the end */
    player.play(10.0f);
    // Local time −0.5 wraps to 1.5 and not to 0.5, so x = 7.5. A plain fmod() would keep the
    // negative sign.
    player.advance(9.5f);
    EXPECT_FLOAT_EQ(sampledX(player), 7.5f);
}

TEST(OzzPlayer, PauseSamplesThePausedTimeAndPlayContinuesFromThere) {
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{1})));
    player.setPlayCount(0);
    player.play(0.0f);
    // pause() takes no sample. It leaves the time pending, and the next advance() samples that one
    // and ignores its own argument, 7 below.
    player.pause(5.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Paused);

    player.advance(7.0f);
    EXPECT_FLOAT_EQ(sampledX(player), 5.0f); /* local time 5: half way through the third loop */
    // Once the pending time is sampled, startTime() of a paused player holds the local time at
    // which it stands, no longer the moment when play began.
    EXPECT_EQ(player.startTime(), 5.0f);
    EXPECT_FALSE(player.pendingTime());

    /* Paused without a pending time: nothing to sample */
    Debug quiet{nullptr};
    Graph graph{4, 1, 4};
    player.applyToSceneGraph(graph);
    player.advance(8.0f);
    EXPECT_FALSE(player.isUpdated());

    /* local time = t − 9 + 5 */
    player.play(9.0f);
    EXPECT_EQ(player.startTime(), 4.0f);
    // 9.5 − 4 = 5.5, which is 1.5 s into a loop.
    player.advance(9.5f);
    EXPECT_FLOAT_EQ(sampledX(player), 7.5f);

    /* play() straight after pause() uses the pending time */
    player.pause(10.0f);
    player.play(20.0f);
    // The pause at 10 with start time 4 stands for local time 6, and 20 − 6 = 14. No advance() ran
    // in between, so play() has to work this out from the pending time itself.
    EXPECT_EQ(player.startTime(), 14.0f);
    EXPECT_FALSE(player.pendingTime());
}

TEST(OzzPlayer, ResumeOnlyRestartsAStoppedPlayer) {
    OzzPlayer player;
    // No animation is built here: states and times change the same way without one.
    player.resume(3.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Playing);
    EXPECT_EQ(player.startTime(), 3.0f);
    player.resume(7.0f);
    // resume() leaves a playing player alone, so the start time stays 3. Calling it repeatedly
    // does not restart the animation.
    EXPECT_EQ(player.startTime(), 3.0f);
    player.pause(4.0f);
    player.resume(8.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Playing);
    // The pause at 4 came 1 s after the start at 3, so resuming at 8 gives 8 − 1 = 7. From a
    // pause, resume() continues as play() does.
    EXPECT_EQ(player.startTime(), 7.0f);
    /* play() restarts a playing player */
    player.play(9.0f);
    EXPECT_EQ(player.startTime(), 9.0f);
    /* pause() only pauses a playing player */
    player.stop();
    player.pause(10.0f);
    EXPECT_EQ(player.state(), OzzPlayer::State::Stopped);
    // The 0 comes from stop(). The ignored pause(10) must not replace it.
    EXPECT_EQ(player.pendingTime(), 0.0f);
}

TEST(OzzPlayer, MovingExchangesState) {
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(Id{1})));
    player.setPlayCount(3);
    player.play(1.0f);
    player.pause(2.0f);

    OzzPlayer moved{std::move(player)};
    EXPECT_EQ(moved.duration(), 2.0f);
    EXPECT_EQ(moved.playCount(), 3u);
    EXPECT_EQ(moved.state(), OzzPlayer::State::Paused);
    // The pending time is the value given to pause(), not the local time, which would be 2 − 1 =
    // 1.
    EXPECT_EQ(moved.pendingTime(), 2.0f);
    // The source is read after the move on purpose: it is left without the animation.
    EXPECT_EQ(player.duration(), 0.0f);

    moved = OzzPlayer{};
    EXPECT_EQ(moved.duration(), 0.0f);
    EXPECT_EQ(moved.state(), OzzPlayer::State::Stopped);
    EXPECT_FALSE(moved.pendingTime());
}

namespace {

// Supplies a graph with two objects below the root for the tests that write poses. Members are
// initialised in the order of declaration, so quiet must stay first to cover the graph's
// construction, and graph must come before the two ids that addObject() returns from it.
struct OzzPlayerSceneTest: ::testing::Test {
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    Id object = graph.addObject(Root);
    Id other = graph.addObject(Root);

    // Not the SetUp() hook of GoogleTest, whose name starts with a capital: a test has to call it
    // itself. The absolute transformations are computed last, from the values just set.
    void setUp(const DualQuaternion& transformation, const Vector3& scaling) {
        graph.localTransformation(object) = transformation;
        graph.localScaling(object) = scaling;
        graph.computeAbsoluteTransformations();
    }
};

}

TEST_F(OzzPlayerSceneTest, OnlyKeyedChannelsAreWritten) {
    const DualQuaternion start = DualQuaternion::fromRotationTranslation(rotationY(30), Vector3{1.0f, 2.0f, 3.0f});
    const Vector3 startScaling{2.0f, 2.0f, 2.0f};
    RawAnimation raw;
    raw.duration = 1.0f;
    raw.tracks.resize(2);
    /* Track 0 (object): only scaling keys; track 1 (other): only rotation keys */
    raw.tracks[0].scales = {{0.0f, Vector3{4.0f}}};
    raw.tracks[1].rotations = {{0.0f, rotationY(90)}};
    const Id targets[]{object, other};
    // Set before setUp(), so that the absolute transformations computed there include it.
    graph.localTransformation(other) = DualQuaternion::translation(Vector3{5.0f, 6.0f, 7.0f});
    setUp(start, startScaling);

    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(TargetedAnimation{std::move(raw), targets}));
    player.play(0.0f);
    player.advance(0.5f);
    player.applyToSceneGraph(graph);
    EXPECT_FALSE(player.isUpdated());

    // Compared exactly and not with Math::equals(): a transformation without rotation and
    // translation keys must not be taken apart and put together again, which could change its last
    // bits.
    EXPECT_EQ(graph.localTransformation(object), start);
    EXPECT_EQ(graph.localScaling(object), Vector3{4.0f});
    EXPECT_TRUE(graph.isDirty(object));
    EXPECT_TRUE(Math::equals(graph.localTransformation(other).rotation(), rotationY(90)));
    // Rotation and translation share one dual quaternion, so writing the rotation alone means
    // carrying the old translation over. That goes through arithmetic, hence the tolerant
    // comparison.
    EXPECT_TRUE(Math::equals(graph.localTransformation(other).translation(), Vector3{5.0f, 6.0f, 7.0f}));
    EXPECT_TRUE(graph.isDirty(other));
}

TEST_F(OzzPlayerSceneTest, TranslationKeepsTheRotation) {
    setUp(DualQuaternion::rotation(rotationY(60)), Vector3{1.0f});
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(slideOf(object)));
    player.play(0.0f);
    player.advance(1.0f);
    player.applyToSceneGraph(graph);
    EXPECT_TRUE(Math::equals(graph.localTransformation(object).rotation(), rotationY(60)));
    // The translation is exactly the sampled one along x, not turned by the 60 degrees that the
    // object keeps.
    EXPECT_TRUE(Math::equals(graph.localTransformation(object).translation(), Vector3{5.0f, 0.0f, 0.0f}));
    EXPECT_EQ(graph.localScaling(object), Vector3{1.0f});
}

TEST_F(OzzPlayerSceneTest, DeletedTargetsAreSkipped) {
    RawAnimation raw = slide();
    raw.tracks.push_back(raw.tracks[0]);
    // The object to be deleted comes first, so the test fails if applying stops at a missing
    // target instead of going on to the next track.
    const Id targets[]{other, object};
    OzzPlayer player;
    ASSERT_TRUE(player.buildRuntimeAnimation(TargetedAnimation{std::move(raw), targets}));
    // Deleted after the build: targets have to be looked up when the pose is applied, not only
    // once at the start.
    graph.deleteObjects(other);
    player.play(0.0f);
    player.advance(1.0f);
    player.applyToSceneGraph(graph);
    EXPECT_TRUE(Math::equals(graph.localTransformation(object).translation(), Vector3{5.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(player.isUpdated());
}

TEST_F(OzzPlayerSceneTest, TrackAndTargetCountsMustAgree) {
    RawAnimation raw = slide();
    raw.tracks.push_back(raw.tracks[0]);
    const TargetedAnimation twoTracks{std::move(raw), std::vector<Id>{Id{1}, Id{2}}};
    OzzPlayer player;
    // Takes over the animation of twoTracks but gives it one target. The build accepts this, and
    // the mismatch is only reported when the pose is applied.
    ASSERT_TRUE(player.buildRuntimeAnimation(TargetedAnimation{twoTracks, std::vector<Id>{object}}));
    player.play(0.0f);
    player.advance(1.0f);

    std::ostringstream out;
    {
        // The inner Debug takes over from the fixture's silent one until the block ends, so the
        // message lands in out.
        Debug redirect{&out};
        player.applyToSceneGraph(graph);
    }
    EXPECT_EQ(out.str(), "Ozz animation has different number of tracks (2) than object targets (1).\n");
    EXPECT_EQ(graph.localTransformation(object), DualQuaternion{});
    // The refused pose counts as not applied: the flag stays set and the graph keeps its identity
    // transformation.
    EXPECT_TRUE(player.isUpdated());
}
