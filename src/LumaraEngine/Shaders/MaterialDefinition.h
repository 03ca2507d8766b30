#pragma once
// `Shaders::MaterialDefinition`: the layout of one pipeline's per-material parameters, read from the
// `struct Material` of its fragment shader (see MaterialParser.h). The renderer, the asset compiler
// and the material editors all pack material values by it (see Material.h).
//
// Packing: parameters lie back to back in declaration order; a parameter takes `count` bytes, twice
// that for a `Sampler`. A whole material is at most `MaxSize` bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Debug.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Shaders {

class MaterialDefinition {
public:
    // The largest packed material in bytes (three texels of the materials texture).
    static constexpr std::uint32_t MaxSize = 48;

    // How a parameter's components are packed; the numbers are stored and compared as bytes.
    enum class DataType: std::uint8_t {
        UnsignedInt = 0, // one byte, 0..255
        Int = 1,         // one byte, the low 8 bits
        Float = 2,       // one byte, a value in 0..1 as an unsigned normalized byte
        Sampler = 3,     // two bytes, a 16-bit texture index
        Font = 4,        // one byte, a font index
    };

    // Flag of `MaterialParamType::flags`: a colour packed as the four bytes of one 32-bit word.
    static constexpr std::uint8_t ColorFlag = 2;

    // One parameter: 3 plain bytes.
    struct MaterialParamType {
        DataType type = DataType::UnsignedInt;
        std::uint8_t count = 1;  // components: 1 for scalars, N for vecN, N×N for matN
        std::uint8_t flags = 0;  // 0 or ColorFlag

        // Packed bytes: the component count, doubled for a sampler.
        std::uint32_t packedSize() const { return type == DataType::Sampler ? 2u*count : count; }
        bool isColor() const { return flags == ColorFlag; }
        bool operator==(const MaterialParamType&) const = default;
    };

    // An empty definition without a name.
    MaterialDefinition() = default;
    // A definition without parameters (the shader has no material).
    explicit MaterialDefinition(std::string_view name);
    // Takes the parameter names and their types, which must be as many (aborts otherwise).
    MaterialDefinition(std::string_view name, StringArray&& paramNames, Array<MaterialParamType>&& paramTypes);

    // Moving exchanges all members.
    MaterialDefinition(MaterialDefinition&& other) noexcept;
    MaterialDefinition& operator=(MaterialDefinition&& other) noexcept;
    MaterialDefinition(const MaterialDefinition&) = delete;
    MaterialDefinition& operator=(const MaterialDefinition&) = delete;
    ~MaterialDefinition();

    // A copy of the parameters under another name (a program adopting a given definition).
    MaterialDefinition copy(std::string_view name) const;

    // The name of the program (pipeline) the definition belongs to.
    const std::string& name() const { return _name; }
    std::size_t paramCount() const { return _paramTypes.size(); }
    bool empty() const { return paramCount() == 0; }
    const StringArray& paramNames() const { return _paramNames; }
    std::string_view paramName(std::size_t index) const { return _paramNames.get(index); }
    std::span<const MaterialParamType> paramTypes() const { return _paramTypes.span(); }
    const MaterialParamType& paramType(std::size_t index) const;

    // Index of the first parameter called exactly `name`, -1 when there is none.
    int paramIndex(std::string_view name) const;
    // Indices of all parameters of `type`, ascending.
    std::vector<std::uint32_t> findProperties(DataType type) const;

    // Byte offset of parameter `index` in a packed material: the sizes of those before it.
    std::uint32_t paramOffset(std::size_t index) const;
    // Packed bytes of all parameters.
    std::uint32_t packedSize() const;
    // Bytes a material's data array takes: the packed size rounded up to 16 (one texel).
    std::uint32_t dataSize() const { return (packedSize() + 15)/16*16; }
    // Texels of the materials texture one material takes: (packed size + 15) / 16.
    std::uint32_t materialSize() const { return (packedSize() + 15)/16; }

private:
    std::string _name;
    StringArray _paramNames;
    Array<MaterialParamType> _paramTypes;
};

static_assert(sizeof(MaterialDefinition::MaterialParamType) == 3, "a parameter type is three plain bytes");

// Prints "MaterialDefinition::DataType::Float" and so on; other values as
// "MaterialDefinition::DataType(0x7)".
Debug& operator<<(Debug& debug, MaterialDefinition::DataType value);
inline Debug& operator<<(Debug&& debug, MaterialDefinition::DataType value) { return debug << value; }

}
