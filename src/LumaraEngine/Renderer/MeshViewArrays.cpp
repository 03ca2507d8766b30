/*
 * Keeps three vectors in lockstep, so that one index describes the same draw range in each. Every
 * member that changes the length touches all three, because size() reads the counts alone.
 * Appending from another instance copies its ranges but not its mesh pointer.
 */
#include "LumaraEngine/Renderer/MeshViewArrays.h"

#include <algorithm>

#include "Base/Assert.h"

namespace LumaraEngine {

MeshViewArrays::MeshViewArrays(std::size_t capacity) {
    if(capacity) reserve(capacity);
}

void MeshViewArrays::reserve(std::size_t capacity) {
    _counts.reserve(capacity);
    _vertexOffsets.reserve(capacity);
    _indexOffsets.reserve(capacity);
}

void MeshViewArrays::resize(std::size_t size) {
    _counts.resize(size);
    _vertexOffsets.resize(size);
    _indexOffsets.resize(size);
}

void MeshViewArrays::append(const MeshView& view) {
    append(view._count, view._baseVertex, view._indexOffset);
}

void MeshViewArrays::append(std::uint32_t count, std::uint32_t vertexOffset, std::uint64_t indexOffset) {
    _counts.push_back(count);
    _vertexOffsets.push_back(vertexOffset);
    _indexOffsets.push_back(indexOffset);
}

void MeshViewArrays::append(const MeshViewArrays& other) {
    _counts.insert(_counts.end(), other._counts.begin(), other._counts.end());
    _vertexOffsets.insert(_vertexOffsets.end(), other._vertexOffsets.begin(), other._vertexOffsets.end());
    _indexOffsets.insert(_indexOffsets.end(), other._indexOffsets.begin(), other._indexOffsets.end());
}

void MeshViewArrays::append(const MeshViewArrays& other, std::size_t index) {
    LUMARA_INTERNAL_ASSERT(index < other.size());
    append(other._counts[index], other._vertexOffsets[index], other._indexOffsets[index]);
}

void MeshViewArrays::removeSuffix(std::size_t n) {
    // Clamping keeps the unsigned subtraction from wrapping: with 3 ranges and n = 5 the new size
    // is 3 - 3 = 0.
    resize(size() - std::min(n, size()));
}

MeshView MeshViewArrays::meshView(std::size_t index) const {
    LUMARA_ASSERT(_mesh, "MeshViewArrays::meshView(): _mesh is not set, cannot create mesh views");
    // Offsets are kept in 64 bits while MeshView takes 32, so the cast below would cut 4294967296
    // down to 0.
    LUMARA_ASSERT(_indexOffsets[index] < (std::uint64_t{1} << 32),
        "MeshViewArrays::meshView(): index offset exceeds 32 bits");
    return MeshView{_mesh, _counts[index], _vertexOffsets[index], std::uint32_t(_indexOffsets[index])};
}

}
