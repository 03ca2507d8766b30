#pragma once
// `Data::AnimationManager`: the animation components of a scene, registered as "animation". Each
// component owns an `OzzPlayer` that plays one animation on the scene's objects; the manager
// drives the players from its accumulated update time, scaled by each component's speed.
//
// Storage behind the base regions (c = capacity, stored in the scene file): play counts (u32 × c),
// speeds (f32 × c), animation indices (u16 × c), skin indices (u16 × c), autoplay bits and
// retarget bits (u32 words × ceil(c / 32) each): `childDataSize(c)` = 12·c + 8·ceil(c / 32) bytes.
// The players and per-component time offsets are run-time state only. The autoplay, retarget,
// animation and skin entries are settings for the code that loads a scene; the manager itself
// does not act on them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/OzzPlayer.h"
#include "LumaraEngine/Data/TargetedAnimation.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class AnimationManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;

    // Child bytes for `capacity` slots: 12·capacity + 8·ceil(capacity / 32).
    static std::size_t childDataSize(IndexType capacity);

    // An empty manager with room for `capacity` components; every speed is 1.
    explicit AnimationManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's); the players start without animations.
    explicit AnimationManager(Array<char>&& data);

    std::string_view name() const override { return "animation"; }

    // The component's player (replace it by move assignment to reset it).
    OzzPlayer& player(IndexType i) { return _players[i]; }
    const OzzPlayer& player(IndexType i) const { return _players[i]; }
    OzzPlayer& player(Id id) { return player(this->toIndex(id)); }
    const OzzPlayer& player(Id id) const { return player(this->toIndex(id)); }
    // Loops to play (0: endless); handed to the player by play() and setAnimation().
    std::uint32_t& playCount(IndexType i) { return _playCounts[i]; }
    std::uint32_t playCount(IndexType i) const { return _playCounts[i]; }
    std::uint32_t& playCount(Id id) { return playCount(this->toIndex(id)); }
    std::uint32_t playCount(Id id) const { return playCount(this->toIndex(id)); }
    // Playback speed: the player time is speed × manager time + the component's time offset.
    float speed(IndexType i) const { return _speeds[i]; }
    float speed(Id id) const { return speed(this->toIndex(id)); }
    // Changes the speed without a jump of the component's player time at the current time.
    void setSpeed(IndexType i, float speed);
    void setSpeed(Id id, float speed) { setSpeed(this->toIndex(id), speed); }
    // The animation's index among the scene's animations.
    std::uint16_t& animation(IndexType i) { return _animations[i]; }
    std::uint16_t animation(IndexType i) const { return _animations[i]; }
    std::uint16_t& animation(Id id) { return animation(this->toIndex(id)); }
    std::uint16_t animation(Id id) const { return animation(this->toIndex(id)); }
    // Gives the player the runtime form of `animation` (the manager keeps its own copy, so the
    // argument may go away afterwards) and the component's play count. Returns false, with the
    // player's error, when the animation cannot be built.
    bool setAnimation(IndexType i, const TargetedAnimation& animation);
    bool setAnimation(Id id, const TargetedAnimation& animation) { return setAnimation(this->toIndex(id), animation); }
    // The skin's index among the scene's skins.
    std::uint16_t& skin(IndexType i) { return _skins[i]; }
    std::uint16_t skin(IndexType i) const { return _skins[i]; }
    std::uint16_t& skin(Id id) { return skin(this->toIndex(id)); }
    std::uint16_t skin(Id id) const { return skin(this->toIndex(id)); }
    bool isRetarget(IndexType i) const { return _retarget[i]; }
    bool isRetarget(Id id) const { return isRetarget(this->toIndex(id)); }
    void setRetarget(IndexType i, bool retarget) { _retarget.set(i, retarget); }
    void setRetarget(Id id, bool retarget) { setRetarget(this->toIndex(id), retarget); }
    bool isAutoplay(IndexType i) const { return _autoplay[i]; }
    bool isAutoplay(Id id) const { return isAutoplay(this->toIndex(id)); }
    void setAutoplay(IndexType i, bool autoplay) { _autoplay.set(i, autoplay); }
    void setAutoplay(Id id, bool autoplay) { setAutoplay(this->toIndex(id), autoplay); }

    // Plays from the start at the current time with the component's play count.
    void play(IndexType i);
    void play(Id id) { play(this->toIndex(id)); }
    // Resumes or pauses the player at the component's current player time.
    void resume(IndexType i);
    void resume(Id id) { resume(this->toIndex(id)); }
    void pause(IndexType i);
    void pause(Id id) { pause(this->toIndex(id)); }
    void stop(IndexType i) { _players[i].stop(); }
    void stop(Id id) { stop(this->toIndex(id)); }
    bool isPlaying(IndexType i) const { return _players[i].state() == OzzPlayer::State::Playing; }
    bool isPlaying(Id id) const { return isPlaying(this->toIndex(id)); }
    // The animation's duration in seconds, 0 without one.
    float duration(IndexType i) const { return _players[i].duration(); }
    float duration(Id id) const { return duration(this->toIndex(id)); }

    // The component's player time at the current manager time.
    float playerTime(IndexType i) const { return _speeds[i]*_time + _timeOffsets[i]; }
    // The last update step and the accumulated time, as of the last update.
    float step() const { return _step; }
    float time() const { return _time; }

    void preUpdate() override;
    // Advances the player to the component's player time and applies a new sample to the objects
    // of the manager's scene graph.
    void updateComponent(IndexType index) override;
    // Grows to `capacity` slots; new slots get speed 1.
    void allocate(IndexType capacity) override;
    std::size_t calculateJointChildDataSize(const Base& other) const override;

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // A deleted slot gets speed 1 and time offset 0.
    void doDelete(IndexType index) override;
    // Appended components keep their stored settings; their players start without animations.
    void doAppend(const Base& other) override;

private:
    std::span<std::uint32_t> _playCounts;
    std::span<float> _speeds;
    std::span<std::uint16_t> _animations;
    std::span<std::uint16_t> _skins;
    BitSetView _autoplay;
    BitSetView _retarget;
    std::vector<OzzPlayer> _players;
    std::vector<float> _timeOffsets;
    float _step = 0.0f;
    float _time = 0.0f;
};

extern template class AnimationManager<unsigned short>;

}
