/*
 * Keeps parameter names and types in two parallel arrays that share one index, and derives the
 * byte layout from the types alone. Offsets are not stored: paramOffset() adds up the sizes on
 * each request and packedSize() is the same sum over all parameters. The order is therefore part
 * of the format, and changing it changes the meaning of bytes that are already packed.
 */
#include "LumaraEngine/Shaders/MaterialDefinition.h"

#include <utility>

#include "Base/Assert.h"
#include "Base/Format.h"

namespace LumaraEngine::Shaders {

MaterialDefinition::MaterialDefinition(std::string_view name): _name{name} {}

MaterialDefinition::MaterialDefinition(std::string_view name, StringArray&& paramNames,
    Array<MaterialParamType>&& paramTypes):
    _name{name}, _paramNames{std::move(paramNames)}, _paramTypes{std::move(paramTypes)}
{
    // The members are compared because the arguments have been moved from by now. Equal lengths
    // let paramCount(), which looks at the types only, bound the name lookups as well.
    LUMARA_ASSERT(_paramNames.size() == _paramTypes.size(),
        "MaterialDefinition::MaterialDefinition(): got" << _paramNames.size() << "names for"
        << _paramTypes.size() << "types");
}

// The members start out empty and are then swapped, which leaves the source empty and unnamed. A
// Material made from the source still points at that object, not at this one.
MaterialDefinition::MaterialDefinition(MaterialDefinition&& other) noexcept {
    *this = std::move(other);
}

MaterialDefinition& MaterialDefinition::operator=(MaterialDefinition&& other) noexcept {
    std::swap(_name, other._name);
    std::swap(_paramNames, other._paramNames);
    std::swap(_paramTypes, other._paramTypes);
    return *this;
}

MaterialDefinition::~MaterialDefinition() = default;

// Types and order are kept, so bytes packed by the original have the same layout under the copy.
MaterialDefinition MaterialDefinition::copy(std::string_view name) const {
    StringArray names{_paramNames.data().size()};
    names.append(_paramNames);
    Array<MaterialParamType> types{_paramTypes.size()};
    for(std::size_t i = 0; i != _paramTypes.size(); ++i) types[i] = _paramTypes[i];
    return MaterialDefinition{name, std::move(names), std::move(types)};
}

const MaterialDefinition::MaterialParamType& MaterialDefinition::paramType(std::size_t index) const {
    LUMARA_ASSERT(index < _paramTypes.size(), "MaterialDefinition::paramType(): index" << index
        << "out of range for" << _paramTypes.size() << "parameters");
    return _paramTypes[index];
}

int MaterialDefinition::paramIndex(std::string_view name) const {
    for(std::size_t i = 0; i != _paramNames.size(); ++i)
        if(_paramNames.get(i) == name) return int(i);
    return -1;
}

std::vector<std::uint32_t> MaterialDefinition::findProperties(DataType type) const {
    // Counting first lets the vector allocate once.
    std::size_t count = 0;
    for(const MaterialParamType& p: _paramTypes) if(p.type == type) ++count;
    std::vector<std::uint32_t> indices;
    indices.reserve(count);
    for(std::size_t i = 0; i != _paramTypes.size(); ++i)
        if(_paramTypes[i].type == type) indices.push_back(std::uint32_t(i));
    return indices;
}

std::uint32_t MaterialDefinition::paramOffset(std::size_t index) const {
    // An index equal to the count is allowed here, unlike in paramType(): it gives the end of the
    // last parameter, which packedSize() relies on.
    LUMARA_ASSERT(index <= _paramTypes.size(), "MaterialDefinition::paramOffset(): index" << index
        << "out of range for" << _paramTypes.size() << "parameters");
    // Example: three floats, one unsigned int and one sampler take 3, 1 and 2 bytes, so their
    // offsets are 0, 3 and 4 and the packed size is 6, which dataSize() rounds up to 16.
    std::uint32_t offset = 0;
    for(std::size_t i = 0; i != index; ++i) offset += _paramTypes[i].packedSize();
    return offset;
}

std::uint32_t MaterialDefinition::packedSize() const {
    return paramOffset(_paramTypes.size());
}

Debug& operator<<(Debug& debug, MaterialDefinition::DataType value) {
    // Without a default case compilers can warn when a new enumerator is missing here; a value
    // outside the enum drops to the hexadecimal form below.
    switch(value) {
        case MaterialDefinition::DataType::UnsignedInt: return debug << "MaterialDefinition::DataType::UnsignedInt";
        case MaterialDefinition::DataType::Int: return debug << "MaterialDefinition::DataType::Int";
        case MaterialDefinition::DataType::Float: return debug << "MaterialDefinition::DataType::Float";
        case MaterialDefinition::DataType::Sampler: return debug << "MaterialDefinition::DataType::Sampler";
        case MaterialDefinition::DataType::Font: return debug << "MaterialDefinition::DataType::Font";
    }
    // Widening to unsigned makes the value format as a number instead of a character type.
    return debug << "MaterialDefinition::DataType(" << Debug::nospace
        << format("0x{:x}", unsigned(std::uint8_t(value))) << Debug::nospace << ")";
}

}
