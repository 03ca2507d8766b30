#pragma once
// `Data::SkinData`: a read-only view of a skin record as `createSkinData()` writes it: a u32 joint
// count n, n joint transformations (8 floats each: real x, y, z, w, dual x, y, z, w), n joint
// scalings (3 floats each) and n u16 joint object ids, little-endian. The editor's scene data keeps
// compiled skins as `Owning<SkinData>`.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

class SkinData {
public:
    // A view of `data`, which must outlive it; empty or truncated bytes read as no joints.
    explicit SkinData(std::span<const char> data): _data{data} {}

    std::span<const char> data() const { return _data; }
    bool empty() const { return jointCount() == 0; }

    // The stored joint count, 0 when the bytes cannot hold that many joints.
    std::size_t jointCount() const {
        if(_data.size() < 4) return 0;
        std::uint32_t count;
        std::memcpy(&count, _data.data(), 4);
        return _data.size() >= 4 + 46*std::size_t(count) ? count : 0;
    }
    // Joint `i`'s transformation; i must be below jointCount().
    DualQuaternion transformation(std::size_t i) const {
        float v[8];
        std::memcpy(v, _data.data() + 4 + 32*i, sizeof(v));
        return {Quaternion{v[3], v[0], v[1], v[2]}, Quaternion{v[7], v[4], v[5], v[6]}};
    }
    // Joint `i`'s scaling.
    Vector3 scaling(std::size_t i) const {
        float v[3];
        std::memcpy(v, _data.data() + 4 + 32*jointCount() + 12*i, sizeof(v));
        return {v[0], v[1], v[2]};
    }
    // Joint `i`'s object id.
    std::uint16_t jointId(std::size_t i) const {
        std::uint16_t id;
        std::memcpy(&id, _data.data() + 4 + 44*jointCount() + 2*i, 2);
        return id;
    }

private:
    std::span<const char> _data;
};

}
