/*
 * Keeps playback state in two places, both indexed by component: settings in regions of the stored
 * buffer, and players with time offsets in vectors beside it. `doInit()` binds the spans to the
 * buffer and must have run before a component is touched. In an update, `preUpdate()` caches the
 * accumulated time and `updateComponent()` derives the player time from it; play, pause, resume
 * and speed changes use that same cached time.
 */
#include "LumaraEngine/Data/AnimationManager.h"

#include <algorithm>
#include <utility>

#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

namespace {

std::size_t bitWords(std::size_t capacity) { return (capacity + 31)/32; }

void swapBits(BitSetView bits, std::size_t a, std::size_t b) {
    const bool bitA = bits[a];
    bits.set(a, bits[b]);
    bits.set(b, bitA);
}

}

template<class IndexType> std::size_t AnimationManager<IndexType>::childDataSize(IndexType capacity) {
    // 4 + 4 + 2 + 2 bytes per slot, plus one word of each bit set per 32 slots; 40 slots take 480
    // + 16 = 496 bytes. Must match the regions added in `doInit()`.
    return 12*std::size_t(capacity) + 8*bitWords(capacity);
}

template<class IndexType> AnimationManager<IndexType>::AnimationManager(IndexType capacity):
    Base{childDataSize(capacity), capacity}
{
    // Called here because a virtual call from the base constructor would not reach this class's
    // `doInit()`, and the speeds have no storage until it has run.
    this->init();
    std::fill(_speeds.begin(), _speeds.end(), 1.0f);
}

template<class IndexType> AnimationManager<IndexType>::AnimationManager(Array<char>&& data): Base{std::move(data)} {
    this->init();
}

template<class IndexType> void AnimationManager<IndexType>::doInit() {
    Base::doInit();
    const std::size_t capacity = this->capacity();
    const std::size_t words = bitWords(capacity);
    Utils::MemoryPartition& partition = this->_partition;
    partition.reserveRegions(6);
    // Index of the first region added here; the `region()` calls below count on from it in the
    // order of addition, which is also the layout of stored buffers.
    const std::size_t first = partition.usedRegionCount();
    partition
        .template addRegion<std::uint32_t>(capacity, true)
        .template addRegion<float>(capacity, false)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint32_t>(words, false)
        .template addRegion<std::uint32_t>(words, false);
    const std::span<char> data = this->data();
    _playCounts = partition.template region<std::uint32_t>(first, data, true);
    _speeds = partition.template region<float>(first + 1, data, false);
    _animations = partition.template region<std::uint16_t>(first + 2, data, false);
    _skins = partition.template region<std::uint16_t>(first + 3, data, false);
    _autoplay = BitSetView{partition.template region<std::uint32_t>(first + 4, data, false), 32*words};
    _retarget = BitSetView{partition.template region<std::uint32_t>(first + 5, data, false), 32*words};

    // Only grows, so players and offsets already there survive when `doInit()` runs again for a
    // larger buffer.
    if(_players.size() < capacity) {
        _players.resize(capacity);
        _timeOffsets.resize(capacity, 0.0f);
    }
}

template<class IndexType> void AnimationManager<IndexType>::allocate(IndexType capacity) {
    const std::size_t oldCapacity = this->capacity();
    Base::allocate(childDataSize(capacity), capacity);
    std::fill(_speeds.begin() + std::ptrdiff_t(std::min(oldCapacity, _speeds.size())), _speeds.end(), 1.0f);
}

template<class IndexType> std::size_t AnimationManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    return childDataSize(IndexType(this->size() + other.size()));
}

template<class IndexType> void AnimationManager<IndexType>::setSpeed(IndexType i, float speed) {
    // Needs the old speed, so it must precede the assignment. At time 10 with offset 0, going from
    // speed 1 to 2 gives offset -10, and 2·10 - 10 is still 10.
    _timeOffsets[i] += (_speeds[i] - speed)*_time;
    _speeds[i] = speed;
}

template<class IndexType> bool AnimationManager<IndexType>::setAnimation(IndexType i, const TargetedAnimation& animation) {
    const bool built = _players[i].buildRuntimeAnimation(animation);
    _players[i].setPlayCount(_playCounts[i]);
    return built;
}

template<class IndexType> void AnimationManager<IndexType>::play(IndexType i) {
    OzzPlayer& player = _players[i];
    player.setPlayCount(_playCounts[i]);
    player.play(_speeds[i]*_time);
    // Drops what earlier speed changes added, so that `playerTime()` now equals the start time
    // just given to the player.
    _timeOffsets[i] = 0.0f;
}

template<class IndexType> void AnimationManager<IndexType>::resume(IndexType i) {
    _players[i].resume(playerTime(i));
}

template<class IndexType> void AnimationManager<IndexType>::pause(IndexType i) {
    _players[i].pause(playerTime(i));
}

template<class IndexType> void AnimationManager<IndexType>::preUpdate() {
    _step = float(this->lastStep());
    _time = float(this->accumulatedTime());
}

template<class IndexType> void AnimationManager<IndexType>::updateComponent(IndexType index) {
    OzzPlayer& player = _players[index];
    player.advance(playerTime(index));
    if(player.isUpdated() && this->sceneGraph()) player.applyToSceneGraph(*this->sceneGraph());
}

// Each array indexed by component has to be swapped here, stored or not; one left out would attach
// its values to the wrong component.
template<class IndexType> void AnimationManager<IndexType>::doSwap(IndexType a, IndexType b) {
    std::swap(_players[a], _players[b]);
    std::swap(_speeds[a], _speeds[b]);
    std::swap(_animations[a], _animations[b]);
    std::swap(_skins[a], _skins[b]);
    std::swap(_playCounts[a], _playCounts[b]);
    std::swap(_timeOffsets[a], _timeOffsets[b]);
    swapBits(_autoplay, a, b);
    swapBits(_retarget, a, b);
}

template<class IndexType> void AnimationManager<IndexType>::doDelete(IndexType index) {
    _speeds[index] = 1.0f;
    _timeOffsets[index] = 0.0f;
}

template<class IndexType> void AnimationManager<IndexType>::doAppend(const Base& other) {
    const auto& source = static_cast<const AnimationManager&>(other);
    // Relies on `size()` still being the count before the append, and on capacity for both sets.
    const std::size_t offset = this->size();
    for(std::size_t i = 0; i != source.size(); ++i) {
        const std::size_t target = offset + i;
        _playCounts[target] = source._playCounts[i];
        _speeds[target] = source._speeds[i];
        _animations[target] = source._animations[i];
        _skins[target] = source._skins[i];
        _autoplay.set(target, source._autoplay[i]);
        _retarget.set(target, source._retarget[i]);
        _players[target] = OzzPlayer{};
        _timeOffsets[target] = 0.0f;
    }
}

// Another index type needs its own line here, as the member definitions are not in the header.
template class AnimationManager<unsigned short>;

}
