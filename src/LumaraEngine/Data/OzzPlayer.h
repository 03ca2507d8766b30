#pragma once
// `Data::OzzPlayer`: plays one animation for one animation component. It owns the runtime form of
// the animation, samples it at the player time it is advanced to (looping, pausing and stopping
// as told) and writes the sampled local transformations into the target objects of a scene graph.
// The animation manager keeps one per component slot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/AnimationSampler.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/RuntimeAnimation.h"
#include "LumaraEngine/Data/TargetedAnimation.h"

namespace LumaraEngine::Data {

template<class IndexType> class DynamicSceneGraph;

class OzzPlayer {
public:
    enum class State: std::uint8_t { Playing = 0, Paused = 1, Stopped = 2 };

    // No animation, play count 1, stopped.
    OzzPlayer();
    // Moving exchanges all state with the other player.
    OzzPlayer(OzzPlayer&& other) noexcept;
    OzzPlayer& operator=(OzzPlayer&& other) noexcept;
    OzzPlayer(const OzzPlayer&) = delete;
    OzzPlayer& operator=(const OzzPlayer&) = delete;
    ~OzzPlayer();

    // Replaces the animation with the runtime form of `animation` and copies its targets. On
    // failure (the raw animation does not validate) prints "Failed to build runtime animation."
    // as an error, keeps no animation and returns false. Playback state stays as it is.
    bool buildRuntimeAnimation(const TargetedAnimation& animation);

    // Starts playing at player time `time`; resumes a paused player from where it paused, and
    // restarts a playing or stopped one.
    void play(float time);
    // Like play(), except that a playing player goes on undisturbed.
    void resume(float time);
    // Pauses a playing player at `time`; the next advance() samples there once.
    void pause(float time);
    // Stops; the next advance() samples the start of the animation once.
    void stop();

    // Samples the animation at player time `time` according to the state. With a play count of
    // n > 0, reaching the end of the n-th loop stops the player on the last pose. Sets
    // isUpdated() when it sampled; prints "ozz::animation::SamplingJob failed! Inputs may be null
    // or output range invalid." as an error when sampling fails. Nothing without an animation.
    void advance(float time);

    // Writes the last sample into the local transformations (rotation, translation: only the
    // channels the track has keys for) and scalings of the target objects, marks them dirty and
    // clears isUpdated(). Targets that are 65535 or no live object of `graph` are skipped. When
    // the track and target counts differ, prints "Ozz animation has different number of tracks
    // (<tracks>) than object targets (<targets>)." to the debug output and changes nothing.
    void applyToSceneGraph(DynamicSceneGraph<unsigned short>& graph);

    // In seconds; 0 without an animation.
    float duration() const;
    // Joint tracks of the animation; 0 without one.
    std::size_t trackCount() const;

    // Loops to play; 0 plays endlessly.
    std::uint32_t playCount() const { return _playCount; }
    void setPlayCount(std::uint32_t count) { _playCount = count; }
    State state() const { return _state; }
    // Player time at which the current play started; while paused, the paused position.
    float startTime() const { return _startTime; }
    // A time recorded by pause() or stop(), consumed by the next advance().
    std::optional<float> pendingTime() const { return _pending; }
    // Whether a sample waits to be applied to a scene graph.
    bool isUpdated() const { return _updated; }

    // The runtime animation, null without one.
    const RuntimeAnimation* animation() const { return _animation.get(); }
    std::span<const Id> targets() const { return _targets; }
    // The last sample, four tracks per entry.
    std::span<const SoaTransform> locals() const { return _locals; }
    // Whether track `track` has translation (rotation, scaling) keys.
    bool hasTranslation(std::size_t track) const { return _hasTranslation[track]; }
    bool hasRotation(std::size_t track) const { return _hasRotation[track]; }
    bool hasScaling(std::size_t track) const { return _hasScaling[track]; }

private:
    void swap(OzzPlayer& other) noexcept;

    std::unique_ptr<RuntimeAnimation> _animation;
    SamplingContext _context;
    std::vector<SoaTransform> _locals;
    std::vector<Id> _targets;
    BitSet _hasTranslation, _hasRotation, _hasScaling;
    std::uint32_t _playCount = 1;
    State _state = State::Stopped;
    float _startTime = 0.0f;
    std::optional<float> _pending;
    bool _updated = false;
};

}
