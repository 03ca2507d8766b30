/*
 * Stores lights as parallel arrays, with slot i of each belonging to the same light. doUpdate()
 * takes positions and directions from the registered scene graph, then turns spot angles into
 * cosines. The computed values live beside the buffer and are not stored with it. Swapping and
 * moving have to treat all arrays alike, or a light would get another's data. Lights are also
 * reachable as one index range per type, which countShadows() uses to apply a different cost to
 * each type.
 */
#include "LumaraEngine/Data/LightManager.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

Debug& operator<<(Debug& debug, LightType value) {
    switch(value) {
        case LightType::Point: return debug << "LightType::Point";
        case LightType::Spot: return debug << "LightType::Spot";
        case LightType::Sun: return debug << "LightType::Sun";
    }
    return debug << "LightType(" << Debug::nospace
        << reinterpret_cast<const void*>(std::uintptr_t(std::uint8_t(value))) << Debug::nospace << ")";
}

namespace {

/* A count stored as a float, truncated toward zero; NaN is 0 and values beyond the int range
   saturate instead of being undefined */
int truncatedCount(float value) {
    // NaN fails both comparisons below and would reach the cast, so it is tested first.
    // float(INT_MAX) rounds up to 2147483648, which no int holds, hence >= rather than >. 2.9
    // gives 2 and -0.5 gives 0.
    if(std::isnan(value)) return 0;
    if(value >= float(INT_MAX)) return INT_MAX;
    if(value <= float(INT_MIN)) return INT_MIN;
    return int(value);
}

}

template<class IndexType> LightManager<IndexType>::LightManager(IndexType capacity):
    Grouped{ComponentBytes*capacity, capacity, GroupCount} { this->init(); }

template<class IndexType> LightManager<IndexType>::LightManager(Array<char>&& data):
    Grouped{std::move(data)} { this->init(); }

template<class IndexType> void LightManager<IndexType>::doInit() {
    Grouped::doInit();
    Utils::MemoryPartition& partition = this->_partition;
    const std::size_t capacity = this->capacity();
    // The base class may have added regions of its own, so the five light regions are addressed
    // relative to their number.
    const std::size_t first = partition.usedRegionCount();
    partition.reserveRegions(5)
        .template addRegion<Color4>(capacity, true)
        .template addRegion<Vector4>(capacity, true)
        .template addRegion<Vector4>(capacity, true)
        .template addRegion<Vector4>(capacity, true)
        .template addRegion<Vector4>(capacity, true);
    _colors = partition.template region<Color4>(first, this->data(), true);
    _positions = partition.template region<Vector4>(first + 1, this->data(), true);
    _directions = partition.template region<Vector4>(first + 2, this->data(), true);
    _parameters = partition.template region<Vector4>(first + 3, this->data(), true);
    _shadowParameters = partition.template region<Vector4>(first + 4, this->data(), true);

    // Only grows, so a new layout keeps the computed values of existing lights; added slots start
    // at zero.
    if(_computedParameters.size() < capacity) _computedParameters.resize(capacity, Vector4{0.0f});
}

template<class IndexType> void LightManager<IndexType>::allocate(IndexType capacity) {
    Grouped::allocate(ComponentBytes*capacity, capacity, GroupCount);
}

// Counts the lights in use, not the capacities: 3 lights joined with 4 need room for 7.
template<class IndexType> std::size_t LightManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    return Grouped::calculateJointChildDataSize(other) + ComponentBytes*(std::size_t(this->size()) + other.size());
}

template<class IndexType> int LightManager<IndexType>::cascadeCount(IndexType i) const {
    return truncatedCount(_shadowParameters[i].w);
}

template<class IndexType> int LightManager<IndexType>::shadowIndex(IndexType i) const {
    return truncatedCount(_computedParameters[i].w);
}

template<class IndexType> void LightManager<IndexType>::doUpdate() {
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    const std::size_t active = this->numActiveComponents();
    if(active) LUMARA_ASSERT(graph, "LightManager::doUpdate(): the manager is not registered in a scene graph");

    for(std::size_t i = 0; i != active; ++i) {
        const DualQuaternion& world = graph->absoluteTransformation(this->object(IndexType(i)));
        const Vector3 position = world.translation();
        /* The local +Y axis: v + w·t + q×t with t = 2·(q×v) */
        const Vector3 q{world.real.x, world.real.y, world.real.z};
        const Vector3 v{0.0f, 1.0f, 0.0f};
        // This rotates (0, 1, 0) by the quaternion without building a matrix and holds for unit
        // length only. For 90 degrees about X, q = (0.7071, 0, 0) and w = 0.7071: t = (0, 0,
        // 1.4142), w·t = (0, 0, 1), q×t = (0, -1, 0), so the direction is (0, 0, 1).
        const Vector3 t = 2.0f*glm::cross(q, v);
        const Vector3 direction = v + world.real.w*t + glm::cross(q, t);
        _positions[i].x = position.x;
        _positions[i].y = position.y;
        _positions[i].z = position.z;
        _directions[i].x = direction.x;
        _directions[i].y = direction.y;
        _directions[i].z = direction.z;
        _computedParameters[i].z = _parameters[i].z != 0.0f ? 1.0f : 0.0f;
    }

    const float pi = 3.1415927f;
    const auto [spotStart, spotEnd] = lightsOfType(LightType::Spot);
    for(std::size_t i = spotStart; i != spotEnd; ++i) {
        // The parameters hold full angles in degrees, and the result is the cosine of half the
        // angle: 90 becomes cos 45° = 0.7071.
        _computedParameters[i].x = std::cos(_parameters[i].x*0.5f*pi/180.0f);
        _computedParameters[i].y = std::cos(_parameters[i].y*0.5f*pi/180.0f);
    }
}

template<class IndexType> std::uint32_t LightManager<IndexType>::countShadows() const {
    std::uint32_t count = 0;
    const auto [sunStart, sunEnd] = lightsOfType(LightType::Sun);
    // A negative cascade count adds nothing; without the clamp, -1 cast to unsigned would add
    // 4294967295. One sun with 3 cascades, two point lights and one spot light, all with shadows,
    // give 3 + 4 + 1 = 8.
    for(std::size_t i = sunStart; i != sunEnd; ++i)
        if(shadows(IndexType(i))) count += std::uint32_t(std::max(cascadeCount(IndexType(i)), 0));
    const auto [pointStart, pointEnd] = lightsOfType(LightType::Point);
    for(std::size_t i = pointStart; i != pointEnd; ++i)
        if(shadows(IndexType(i))) count += 2;
    const auto [spotStart, spotEnd] = lightsOfType(LightType::Spot);
    for(std::size_t i = spotStart; i != spotEnd; ++i)
        if(shadows(IndexType(i))) count += 1;
    return count;
}

template<class IndexType> void LightManager<IndexType>::doSwap(IndexType a, IndexType b) {
    Grouped::doSwap(a, b);
    std::swap(_colors[a], _colors[b]);
    std::swap(_positions[a], _positions[b]);
    std::swap(_directions[a], _directions[b]);
    std::swap(_parameters[a], _parameters[b]);
    std::swap(_shadowParameters[a], _shadowParameters[b]);
    std::swap(_computedParameters[a], _computedParameters[b]);
}

template<class IndexType> void LightManager<IndexType>::doAppend(const Base& other) {
    Grouped::doAppend(other);
    const auto& lights = static_cast<const LightManager&>(other);
    // Read after the base's append, so that call must leave the size at the old count; the copies
    // land behind the present lights, where the capacity has to suffice.
    const std::size_t start = this->size();
    const std::size_t count = other.size();
    std::copy_n(lights._colors.begin(), count, _colors.begin() + start);
    std::copy_n(lights._positions.begin(), count, _positions.begin() + start);
    std::copy_n(lights._directions.begin(), count, _directions.begin() + start);
    std::copy_n(lights._parameters.begin(), count, _parameters.begin() + start);
    std::copy_n(lights._shadowParameters.begin(), count, _shadowParameters.begin() + start);
}

template<class IndexType> void LightManager<IndexType>::doMove(IndexType from, IndexType to) {
    moveElement(_colors, from, to);
    moveElement(_positions, from, to);
    moveElement(_directions, from, to);
    moveElement(_parameters, from, to);
    moveElement(_shadowParameters, from, to);
    // The shadow index sits in w and doUpdate() does not write it, so it has to travel with its
    // light.
    moveElement(std::span<Vector4>{_computedParameters}, from, to);
}

template class LightManager<unsigned short>;

}
