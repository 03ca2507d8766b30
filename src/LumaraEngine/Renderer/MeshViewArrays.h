#pragma once
// `MeshViewArrays`: the draw ranges of one multi-draw call over one GL mesh, as three parallel
// arrays shaped for GL's multi-draw entry points (counts, first vertices, index byte offsets).
// Batches keep their ranges in it; culling compacts the visible ones into another.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LumaraEngine/Tools/MeshView.h"

namespace LumaraEngine {

namespace GL { class Mesh; }

class MeshViewArrays {
public:
    // Empty; reserves room for `capacity` ranges when it is not 0.
    explicit MeshViewArrays(std::size_t capacity = 0);

    MeshViewArrays(MeshViewArrays&&) noexcept = default;
    MeshViewArrays& operator=(MeshViewArrays&&) noexcept = default;
    MeshViewArrays(const MeshViewArrays&) = delete;
    MeshViewArrays& operator=(const MeshViewArrays&) = delete;

    std::size_t size() const { return _counts.size(); }
    bool empty() const { return _counts.empty(); }

    void reserve(std::size_t capacity);
    // Grows or shrinks to `size` ranges; new ranges are all zero.
    void resize(std::size_t size);
    // Appends a mesh view's count, base vertex and index offset.
    void append(const MeshView& view);
    void append(std::uint32_t count, std::uint32_t vertexOffset, std::uint64_t indexOffset);
    // Appends every range of `other`.
    void append(const MeshViewArrays& other);
    // Appends range `index` of `other` (which must have it).
    void append(const MeshViewArrays& other, std::size_t index);
    // Drops the last `n` ranges (at most all of them).
    void removeSuffix(std::size_t n);
    // Drops every range.
    void clear() { removeSuffix(size()); }

    // Range `index` as a view of `_mesh`. Fatal when `_mesh` is not set or the index offset does
    // not fit 32 bits.
    MeshView meshView(std::size_t index) const;

    // The GL mesh the ranges belong to; not owned, set by the owner (no member function changes it).
    GL::Mesh* _mesh = nullptr;
    // Indices (indexed mesh) or vertices to draw per range.
    std::vector<std::uint32_t> _counts;
    // First vertex per range (non-indexed mesh).
    std::vector<std::uint32_t> _vertexOffsets;
    // Byte offset of the first index per range (indexed mesh).
    std::vector<std::uint64_t> _indexOffsets;
};

}
