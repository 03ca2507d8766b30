#pragma once
// `Data::InputManager`: binds objects to tracked poses of the user (head, eyes, controllers,
// pointing rays), registered as "input". Its owner writes the current poses into
// `trackedTransformations`; every update copies the pose of each active component's kind into
// its object's local transformation, so the object and its children follow the device.
//
// Storage behind the base regions: one `InputType` byte per component slot.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Base/Debug.h"
#include "Base/DualQuaternion.h"
#include "LumaraEngine/Data/ComponentManager.h"

namespace LumaraEngine::Data {

// The tracked pose a component follows; stored as one byte.
enum class InputType: std::uint8_t {
    Head = 0,
    EyeLeft = 1,
    EyeRight = 2,
    ControllerLeft = 3,
    ControllerRight = 4,
    RayLeft = 5,
    RayRight = 6
};

// Number of tracked poses (`InputType` values).
constexpr std::size_t InputTypeCount = 7;

// Prints "InputType::Head" etc.; other values as "InputType(0x7)".
Debug& operator<<(Debug& debug, InputType value);
inline Debug& operator<<(Debug&& debug, InputType value) { return debug << value; }

// Only the instance for `unsigned short` exists.
template<class IndexType> class InputManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;

    // An empty manager with room for `capacity` components; all poses are the identity.
    explicit InputManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's); all poses are the identity.
    explicit InputManager(Array<char>&& data);

    std::string_view name() const override { return "input"; }

    InputType& inputType(IndexType i) { return _inputTypes[i]; }
    InputType inputType(IndexType i) const { return _inputTypes[i]; }
    InputType& inputType(Id id) { return inputType(this->toIndex(id)); }
    InputType inputType(Id id) const { return inputType(this->toIndex(id)); }

    // The current pose of each kind, indexed by `InputType`; written by the owner.
    std::array<DualQuaternion, InputTypeCount>& trackedTransformations() { return _trackedTransformations; }
    const std::array<DualQuaternion, InputTypeCount>& trackedTransformations() const { return _trackedTransformations; }
    // The pose of one kind; `type` must be one of the seven values.
    DualQuaternion& trackedTransformation(InputType type) { return _trackedTransformations[std::size_t(type)]; }

    // Writes the pose of the component's kind into its object's local transformation and marks
    // the object's subtree dirty. A stored kind without a pose (7 or more) leaves the object alone.
    void updateComponent(IndexType index) override;
    void allocate(IndexType capacity) override;

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // Appended components keep their kinds.
    void doAppend(const Base& other) override;

private:
    /* All the identity until the owner writes them */
    std::array<DualQuaternion, InputTypeCount> _trackedTransformations;
    std::span<InputType> _inputTypes;
};

extern template class InputManager<unsigned short>;

}
