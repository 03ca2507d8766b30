#pragma once
// `Shaders::Material`: the parameter values of one material, packed as its `MaterialDefinition`
// says and as the generated decoder reads them. The renderer uploads `data()` into the materials
// texture; the scene file stores it after the material's pipeline index and alpha settings.

#include <cstdint>
#include <span>

#include "LumaraEngine/Array.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine::Shaders {

class Material {
public:
    // Zeroed values for every parameter of `definition`, which must outlive the material, except
    // four-component colours, which start as opaque black (bytes 0, 0, 0, 255). The data array is
    // the packed size rounded up to 16 bytes, empty without parameters.
    explicit Material(const MaterialDefinition& definition);

    Material(Material&&) noexcept = default;
    Material& operator=(Material&&) noexcept = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    const MaterialDefinition& definition() const { return *_definition; }
    // The packed parameter bytes.
    std::span<const char> data() const { return _data.span(); }

    // Write parameter `index` from the first `count` values (the parameter's component count);
    // a negative index does nothing. Float values are clamped to 0..1 and stored as bytes of
    // value × 255 truncated; ints as their low 8 bits; unsigned values as their low 8 bits, or
    // low 16 bits (little-endian) for a sampler. Aborts when the parameter's type does not match
    // the overload (float: Float; int: Int; unsigned: UnsignedInt, Font or Sampler), the index is
    // out of range or `values` is shorter than the component count.
    void setParamValue(int index, std::span<const float> values);
    void setParamValue(int index, std::span<const std::int32_t> values);
    void setParamValue(int index, std::span<const std::uint32_t> values);

    // Reads an UnsignedInt, Font or Sampler parameter into `destination`, each component
    // zero-extended; a negative index does nothing. Aborts on another type, an index out of range
    // or a destination shorter than the component count.
    void paramValueUnsignedInt(int index, std::span<std::uint32_t> destination) const;

private:
    const MaterialDefinition::MaterialParamType& checkedParam(int index, const char* function) const;

    const MaterialDefinition* _definition;
    Array<char> _data;
};

}
