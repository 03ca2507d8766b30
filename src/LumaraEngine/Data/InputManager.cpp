/*
 * Drives scene objects from tracked poses: updating a component looks up the pose of its stored
 * kind, copies it into the object's local transformation and marks the object dirty. The kinds sit
 * in one region behind the base ones, which `doInit()` maps, and follow their components through
 * swaps and appends. The poses are members outside the stored buffer, so a loaded manager starts
 * without them.
 */
#include "LumaraEngine/Data/InputManager.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

Debug& operator<<(Debug& debug, InputType value) {
    switch(value) {
        case InputType::Head: return debug << "InputType::Head";
        case InputType::EyeLeft: return debug << "InputType::EyeLeft";
        case InputType::EyeRight: return debug << "InputType::EyeRight";
        case InputType::ControllerLeft: return debug << "InputType::ControllerLeft";
        case InputType::ControllerRight: return debug << "InputType::ControllerRight";
        case InputType::RayLeft: return debug << "InputType::RayLeft";
        case InputType::RayRight: return debug << "InputType::RayRight";
    }
    // Reached by a byte outside the seven kinds; the pointer cast selects hexadecimal output.
    return debug << "InputType(" << Debug::nospace
        << reinterpret_cast<const void*>(std::uintptr_t(std::uint8_t(value))) << Debug::nospace << ")";
}

// The capacity is passed twice because each slot needs exactly one byte of child data.
template<class IndexType> InputManager<IndexType>::InputManager(IndexType capacity): Base{capacity, capacity} {
    this->init();
}

template<class IndexType> InputManager<IndexType>::InputManager(Array<char>&& data): Base{std::move(data)} {
    this->init();
}

template<class IndexType> void InputManager<IndexType>::doInit() {
    Base::doInit();
    Utils::MemoryPartition& partition = this->_partition;
    // Read before the region is added, when the count of used regions equals the new region's
    // index.
    const std::size_t region = partition.usedRegionCount();
    partition.reserveRegions(1).template addRegion<InputType>(this->capacity(), false);
    _inputTypes = partition.template region<InputType>(region, this->data(), false);
}

template<class IndexType> void InputManager<IndexType>::allocate(IndexType capacity) {
    Base::allocate(capacity, capacity);
}

template<class IndexType> void InputManager<IndexType>::updateComponent(IndexType index) {
    const std::size_t type = std::size_t(_inputTypes[index]);
    if(type >= InputTypeCount) return;
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    LUMARA_ASSERT(graph, "InputManager::updateComponent(): the manager is not registered in a scene graph");
    const Id object = this->object(index);
    // Only the local transformation is replaced, not the scaling; the world values follow once the
    // dirty object is computed.
    graph->localTransformation(object) = _trackedTransformations[type];
    graph->setDirty(object);
}

template<class IndexType> void InputManager<IndexType>::doSwap(IndexType a, IndexType b) {
    std::swap(_inputTypes[a], _inputTypes[b]);
}

template<class IndexType> void InputManager<IndexType>::doAppend(const Base& other) {
    const auto& inputs = static_cast<const InputManager&>(other);
    // `size()` must still be the count before the append, so the kinds land behind the existing
    // ones.
    std::copy_n(inputs._inputTypes.begin(), other.size(), _inputTypes.begin() + this->size());
}

template class InputManager<unsigned short>;

}
