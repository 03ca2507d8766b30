/*
 * Turns a player time into a pose and writes that pose into scene objects. After an animation is
 * built, play(), resume(), pause() and stop() only record a state and times. advance() turns those
 * into a position, samples it into `_locals` and raises `_updated`; applyToSceneGraph() then
 * copies the sample to the targets and lowers the flag. The meaning of `_startTime` and `_pending`
 * depends on `_state`, so the three have to change together.
 */
#include "LumaraEngine/Data/OzzPlayer.h"

#include <cmath>
#include <utility>

#include "Base/Debug.h"
#include "LumaraEngine/Data/AnimationBuilder.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

namespace {

constexpr Id NoTrackTarget{0xffff};

}

OzzPlayer::OzzPlayer() = default;

// The members get their defaults first and are then exchanged, which leaves the source as a fresh,
// stopped player.
OzzPlayer::OzzPlayer(OzzPlayer&& other) noexcept { swap(other); }

OzzPlayer& OzzPlayer::operator=(OzzPlayer&& other) noexcept {
    swap(other);
    return *this;
}

OzzPlayer::~OzzPlayer() = default;

// Every member is exchanged here. A new field has to be added too, or a move would leave it
// behind.
void OzzPlayer::swap(OzzPlayer& other) noexcept {
    using std::swap;
    swap(_animation, other._animation);
    swap(_context, other._context);
    swap(_locals, other._locals);
    swap(_targets, other._targets);
    swap(_hasTranslation, other._hasTranslation);
    swap(_hasRotation, other._hasRotation);
    swap(_hasScaling, other._hasScaling);
    swap(_playCount, other._playCount);
    swap(_state, other._state);
    swap(_startTime, other._startTime);
    swap(_pending, other._pending);
    swap(_updated, other._updated);
}

bool OzzPlayer::buildRuntimeAnimation(const TargetedAnimation& animation) {
    /* A sample of the dropped animation is no longer worth applying */
    _animation.reset();
    _updated = false;

    std::unique_ptr<RuntimeAnimation> built = buildAnimation(animation.animation());
    if(!built) {
        Error{} << "Failed to build runtime animation.";
        return false;
    }

    const RawAnimation& raw = animation.animation();
    const std::size_t trackCount = raw.trackCount();
    // Taken from the raw keys, because applyToSceneGraph() needs to know which channels to leave
    // as the object has them.
    _hasTranslation = BitSet{trackCount};
    _hasRotation = BitSet{trackCount};
    _hasScaling = BitSet{trackCount};
    for(std::size_t i = 0; i != trackCount; ++i) {
        _hasTranslation.set(i, !raw.tracks[i].translations.empty());
        _hasRotation.set(i, !raw.tracks[i].rotations.empty());
        _hasScaling.set(i, !raw.tracks[i].scales.empty());
    }
    _targets.assign(animation.targets().begin(), animation.targets().end());

    _animation = std::move(built);
    // This only grows: after a change to a smaller animation `_locals` keeps surplus entries, so
    // its size does not tell the current track count.
    if(_locals.size() < _animation->soaTrackCount())
        _locals.resize(_animation->soaTrackCount(), SoaTransform::identity());
    _context.resize(trackCount);
    return true;
}

// Picks the start so that time minus start gives the paused position again. Started at 10 and
// paused at 13, play(20) sets 17, whether or not an advance() ran in between.
void OzzPlayer::play(float time) {
    if(_state == State::Paused) {
        if(_pending) {
            _startTime = time - (*_pending - _startTime);
            _pending.reset();
        } else {
            /* The paused position was kept in the start time by advance() */
            _startTime = time - _startTime;
        }
    } else {
        _startTime = time;
    }
    _state = State::Playing;
}

void OzzPlayer::resume(float time) {
    if(_state == State::Playing) return;
    if(_state == State::Paused) {
        play(time);
        return;
    }
    _startTime = time;
    _state = State::Playing;
}

void OzzPlayer::pause(float time) {
    if(_state != State::Playing) return;
    _state = State::Paused;
    _pending = time;
}

void OzzPlayer::stop() {
    _state = State::Stopped;
    // Only the presence of a value counts here: in the stopped state advance() samples position 0
    // whatever the number is.
    _pending = 0.0f;
}

void OzzPlayer::advance(float time) {
    // Leaving before the state is examined keeps a pending time for when an animation with tracks
    // exists.
    if(!_animation || !_animation->trackCount()) return;

    float local;
    if(_state == State::Playing) {
        local = time - _startTime;
    } else if(_state == State::Stopped) {
        if(!_pending) return;
        local = 0.0f;
        _startTime = 0.0f;
        _pending.reset();
    } else {
        if(!_pending) return;
        local = *_pending - _startTime;
        // From now on the start time holds a position: start 10 and pending 13 leave 3, which
        // play() subtracts from its time.
        _startTime = local;
        _pending.reset();
    }

    float whole;
    // The whole part counts finished loops, the fraction is the place within the current one. With
    // a duration of 2, position 5 gives 2 loops and ratio 0.5; position -0.5 gives fraction -0.25
    // and so ratio 0.75.
    const float fraction = std::modf(local/_animation->duration(), &whole);
    float ratio = fraction;
    if(fraction < 0.0f) {
        whole = -whole;
        ratio = 1.0f + fraction;
    }
    // With a play count of 2, position 5 above has finished and is held at ratio 1. A paused
    // player stays paused, so that play() still resumes it.
    if(_playCount != 0 && whole >= float(_playCount)) {
        if(_state != State::Paused) _state = State::Stopped;
        ratio = fraction < 0.0f ? 0.0f : 1.0f;
    }

    // A failed sampling leaves `_updated` as it was, so an earlier sample not yet applied still
    // counts.
    if(sampleAnimation(*_animation, _context, ratio, _locals))
        _updated = true;
    else
        Error{} << "ozz::animation::SamplingJob failed! Inputs may be null or output range invalid.";
}

void OzzPlayer::applyToSceneGraph(DynamicSceneGraph<unsigned short>& graph) {
    const std::size_t tracks = trackCount();
    if(tracks != _targets.size()) {
        Debug{} << "Ozz animation has different number of tracks (" << Debug::nospace << tracks << Debug::nospace
            << ") than object targets (" << Debug::nospace << _targets.size() << Debug::nospace << ").";
        return;
    }

    for(std::size_t i = 0; i != tracks; ++i) {
        const Id target = _targets[i];
        /* An object deleted after the animation was set has no transformation to write */
        if(target == NoTrackTarget || !graph.isValid(target)) continue;
        // Each entry packs four tracks: track 6 is lane 2 of entry 1.
        const SoaTransform& local = _locals[i/4];
        const std::size_t lane = i % 4;

        if(_hasRotation[i] || _hasTranslation[i]) {
            DualQuaternion& transformation = graph.localTransformation(target);
            // A channel without keys is read back from the object, since rotation and translation
            // share one dual quaternion and are written together.
            const Quaternion rotation = _hasRotation[i] ? local.rotation.get(lane) : transformation.real;
            const Vector3 translation = _hasTranslation[i] ? local.translation.get(lane) : transformation.translation();
            transformation = DualQuaternion::fromRotationTranslation(rotation, translation);
        }
        if(_hasScaling[i]) graph.localScaling(target) = local.scale.get(lane);
        graph.setDirty(target);
    }
    _updated = false;
}

float OzzPlayer::duration() const { return _animation ? _animation->duration() : 0.0f; }

std::size_t OzzPlayer::trackCount() const { return _animation ? _animation->trackCount() : 0; }

}
