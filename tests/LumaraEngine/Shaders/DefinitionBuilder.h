/*
 * Lets a shader test write a material as a short list of pairs: makeDefinition() collects them,
 * and the constexpr helpers supply the type half of each pair, as in {"tint", color(3)}.
 */
#pragma once
// Builds material definitions from a list of (name, parameter type) for the shader tests.

#include <initializer_list>
#include <string_view>
#include <utility>

#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine::Shaders::Test {

using Param = std::pair<std::string_view, MaterialDefinition::MaterialParamType>;

inline MaterialDefinition makeDefinition(std::string_view name, std::initializer_list<Param> params) {
    StringArray names;
    // Sized up front and filled by index, while the names are appended, so types[i] belongs to the
    // i-th name. An empty list gives a definition without parameters.
    Array<MaterialDefinition::MaterialParamType> types{params.size()};
    std::size_t i = 0;
    for(const Param& p: params) {
        names.add(p.first);
        types[i++] = p.second;
    }
    return MaterialDefinition{name, std::move(names), std::move(types)};
}

constexpr MaterialDefinition::MaterialParamType floats(std::uint8_t count) {
    return {MaterialDefinition::DataType::Float, count, 0};
}
// Differs from floats() only in the flag: color(3) and floats(3) have the same data type and
// count.
constexpr MaterialDefinition::MaterialParamType color(std::uint8_t count = 4) {
    return {MaterialDefinition::DataType::Float, count, MaterialDefinition::ColorFlag};
}
constexpr MaterialDefinition::MaterialParamType ints(std::uint8_t count) {
    return {MaterialDefinition::DataType::Int, count, 0};
}
constexpr MaterialDefinition::MaterialParamType uints(std::uint8_t count) {
    return {MaterialDefinition::DataType::UnsignedInt, count, 0};
}
constexpr MaterialDefinition::MaterialParamType font() {
    return {MaterialDefinition::DataType::Font, 1, 0};
}
constexpr MaterialDefinition::MaterialParamType sampler() {
    return {MaterialDefinition::DataType::Sampler, 1, 0};
}

}
