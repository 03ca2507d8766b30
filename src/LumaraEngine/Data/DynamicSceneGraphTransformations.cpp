/* The transformation side of the scene graph: dirty and changed flags, world transformations
   computed from local ones, and matrix conversion. Storage and hierarchy are in
   DynamicSceneGraph.cpp. */

#include "LumaraEngine/Data/DynamicSceneGraph.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "LumaraEngine/Data/Concatenate.h"

namespace LumaraEngine::Data {

namespace {

/* translation · rotation · scaling */
Matrix4 toScaledMatrix(const DualQuaternion& transformation, const Vector3& scaling) {
    Matrix4 out = transformation.toMatrix();
    // Scaling the three axis columns applies the scaling before the rotation; the translation
    // column `out[3]` stays as it is, so the scaling does not move the object's origin.
    out[0] *= scaling.x;
    out[1] *= scaling.y;
    out[2] *= scaling.z;
    return out;
}

}

// Pre-order storage keeps a subtree in one contiguous run, so a half-open range covers it: object
// 5 with 3 descendants marks 5 to 8. The descendants are included because their world
// transformations derive from this one.
template<class IndexType> void DynamicSceneGraph<IndexType>::setDirty(IndexType index) {
    markDirtyRange(index, std::size_t(index) + _objectData[index].descendantCount + 1);
}

// The range starts behind the object, whose own flag stays as it is; without descendants it is
// empty.
template<class IndexType> void DynamicSceneGraph<IndexType>::setChildrenDirty(IndexType index) {
    markDirtyRange(std::size_t(index) + 1, std::size_t(index) + _objectData[index].descendantCount + 1);
}

// Computing world transformations clears the dirty flags but leaves these set.
template<class IndexType> void DynamicSceneGraph<IndexType>::setChanged(IndexType index) {
    markChangedRange(index, std::size_t(index) + _objectData[index].descendantCount + 1);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::resetChanged() {
    _changed.setAll(false);
}

template<class IndexType> BitSetView DynamicSceneGraph<IndexType>::dirty() const {
    // The view's length is in bits and covers whole words of 32, so it can run past the last
    // object.
    return BitSetView{std::span<std::uint32_t>{const_cast<std::uint32_t*>(_dirty.data()), _dirty.size()}, _dirty.size()*32};
}

// The reference points into the graph's storage: a value written through it lasts only until the
// object is computed again from its local transformation.
template<class IndexType> DualQuaternion& DynamicSceneGraph<IndexType>::absoluteTransformationSafe(Id id) {
    const IndexType index = liveIndex(id);
    computeAbsoluteTransformation(index);
    return _absoluteTransformations[index];
}

template<class IndexType> Vector3& DynamicSceneGraph<IndexType>::absoluteScalingSafe(Id id) {
    const IndexType index = liveIndex(id);
    computeAbsoluteTransformation(index);
    return _absoluteScalings[index];
}

template<class IndexType> Matrix4 DynamicSceneGraph<IndexType>::localTransformationAsMatrix(IndexType index) const {
    return toScaledMatrix(_localTransformations[index], _localScalings[index]);
}

// Reads the stored world values as they are. For a dirty object they are outdated;
// `absoluteTransformationAsMatrixSafe()` computes them first.
template<class IndexType> Matrix4 DynamicSceneGraph<IndexType>::absoluteTransformationAsMatrix(IndexType index) const {
    return toScaledMatrix(_absoluteTransformations[index], _absoluteScalings[index]);
}

template<class IndexType> Matrix4 DynamicSceneGraph<IndexType>::absoluteTransformationAsMatrixSafe(IndexType index) {
    computeAbsoluteTransformation(index);
    return absoluteTransformationAsMatrix(index);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::computeAbsoluteTransformations() {
    const std::size_t count = header().objectCount;
    /* Pre-order puts every parent before its children, so one ascending pass suffices */
    for(std::size_t word = 0; word != _dirty.size() && word*32 < count; ++word) {
        // `bits &= bits - 1` drops the lowest set bit, so the objects of a word come in ascending
        // order: binary 10100 gives 2, then 4.
        for(std::uint32_t bits = _dirty[word]; bits; bits &= bits - 1) {
            const std::size_t j = word*32 + std::size_t(std::countr_zero(bits));
            if(j >= count) break;
            const IndexType p = _objectData[j].parent;
            // Parent 0 is the root, whose own transformation is not applied: its direct children
            // take their local values as world values.
            if(p != 0) {
                Math::concatenate(_absoluteTransformations[p], _absoluteScalings[p],
                    _localTransformations[j], _localScalings[j],
                    _absoluteTransformations[j], _absoluteScalings[j]);
            } else {
                _absoluteTransformations[j] = _localTransformations[j];
                _absoluteScalings[j] = _localScalings[j];
            }
        }
    }
    std::fill(_dirty.begin(), _dirty.end(), 0u);
}

// Walks up to the nearest clean ancestor or the root, then computes downwards. This relies on
// dirty flags covering whole subtrees: a clean ancestor is taken as current without looking above
// it.
template<class IndexType> void DynamicSceneGraph<IndexType>::computeAbsoluteTransformation(IndexType index) {
    if(!isDirty(index)) return;

    /* The object and its dirty ancestors below the root, nearest first */
    std::vector<IndexType> stack{index};
    IndexType x = _objectData[index].parent;
    while(x != 0 && isDirty(x)) {
        stack.push_back(x);
        x = _objectData[x].parent;
    }

    std::size_t next = stack.size();
    IndexType parent = x;
    // With no clean ancestor below the root, the topmost object copies its local values and
    // becomes the first parent. For a dirty chain 2, 3, 4 under the root, computing 4 gives the
    // stack {4, 3, 2}: 2 is copied, then 3 and 4 build on it.
    if(x == 0) {
        const IndexType top = stack[--next];
        _absoluteTransformations[top] = _localTransformations[top];
        _absoluteScalings[top] = _localScalings[top];
        parent = top;
    }
    while(next--) {
        const IndexType i = stack[next];
        Math::concatenateScaled(_absoluteTransformations[parent], _absoluteScalings[parent],
            _localTransformations[i], _localScalings[i],
            _absoluteTransformations[i], _absoluteScalings[i]);
        parent = i;
    }

    // Only the objects on the path are current now; their other descendants stay dirty. Object 37
    // is bit 5 of word 1.
    for(const IndexType i: stack) _dirty[i >> 5] &= ~(1u << (i & 31));
}

/* The class itself is instantiated in DynamicSceneGraph.cpp; these are the members defined here */
using Graph = DynamicSceneGraph<unsigned short>;
// A member defined in this file needs its own line here, or callers in other files find no
// definition to link.
template void Graph::setDirty(unsigned short);
template void Graph::setChildrenDirty(unsigned short);
template void Graph::setChanged(unsigned short);
template void Graph::resetChanged();
template BitSetView Graph::dirty() const;
template DualQuaternion& Graph::absoluteTransformationSafe(Id);
template Vector3& Graph::absoluteScalingSafe(Id);
template Matrix4 Graph::localTransformationAsMatrix(unsigned short) const;
template Matrix4 Graph::absoluteTransformationAsMatrix(unsigned short) const;
template Matrix4 Graph::absoluteTransformationAsMatrixSafe(unsigned short);
template void Graph::computeAbsoluteTransformations();
template void Graph::computeAbsoluteTransformation(unsigned short);

}
