#pragma once
// Helpers that the mesh and text managers share: their runtime placement cache (one world
// transformation and one 32-byte scaling block entry per component slot, which the renderer
// uploads per batch) and moving a per-slot bit the way regrouping moves a component.

#include <cstddef>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/StridedArrayView.h"
#include "LumaraEngine/BitSet.h"

namespace LumaraEngine::Data {

// Grows the cache to `capacity` slots: new transformations are the identity, new scaling block
// entries (two 4-component vectors per slot) zero. Never shrinks.
inline void growPlacementCache(std::vector<DualQuaternion>& transformations, std::vector<Vector4>& scalingBlock,
                               std::size_t capacity) {
    if(transformations.size() < capacity) transformations.resize(capacity, DualQuaternion{});
    if(scalingBlock.size() < 2*capacity) scalingBlock.resize(2*capacity, Vector4{0.0f});
}

// The x, y, z of the first vector of each of `count` scaling block entries (stride 32 bytes).
inline StridedArrayView<Vector3> scalingView(std::vector<Vector4>& scalingBlock, std::size_t count) {
    return StridedArrayView<Vector3>{reinterpret_cast<Vector3*>(scalingBlock.data()), count, 2*sizeof(Vector4)};
}

// The model matrix of a cached placement: the rotation's columns multiplied by the scaling, the
// translation 2 · dual · conjugate(real) in the fourth column, last row (0, 0, 0, 1).
inline Matrix4 placementMatrix(const DualQuaternion& transformation, const Vector3& scaling) {
    const Matrix3 rotation = glm::mat3_cast(transformation.real);
    const Vector3 translation = transformation.translation();
    Matrix4 matrix{1.0f};
    for(int column = 0; column != 3; ++column)
        matrix[column] = Vector4{rotation[column]*scaling[column], 0.0f};
    matrix[3] = Vector4{translation, 1.0f};
    return matrix;
}

// Moves the bit of slot `from` in front of that of slot `to`, the bits between shifting by one:
// `moveElement()` (GroupedComponentManager.h) for one bit per slot.
inline void moveBit(BitSet& bits, std::size_t from, std::size_t to) {
    const bool moved = bits[from];
    if(from < to) {
        for(std::size_t i = from; i + 1 < to; ++i) bits.set(i, bits[i + 1]);
        bits.set(to - 1, moved);
    } else if(to < from) {
        for(std::size_t i = from; i > to; --i) bits.set(i, bits[i - 1]);
        bits.set(to, moved);
    }
}

}
