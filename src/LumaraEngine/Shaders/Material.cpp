/*
 * Encodes and decodes parameter values in one packed byte array whose layout comes entirely from
 * the definition. Each accessor skips a negative index, checks the index, type and span length,
 * asks the definition for the byte offset and then handles one component at a time. As
 * paramIndex() returns -1 for an unknown name, its result can be passed straight in, and a
 * parameter the shader lacks is ignored.
 */
#include "LumaraEngine/Shaders/Material.h"

#include <cmath>

#include "Base/Assert.h"

namespace LumaraEngine::Shaders {

using DataType = MaterialDefinition::DataType;

Material::Material(const MaterialDefinition& definition): _definition{&definition}, _data{definition.dataSize()} {
    constexpr float OpaqueBlack[4]{0.0f, 0.0f, 0.0f, 1.0f};
    for(std::size_t i = 0; i != definition.paramCount(); ++i) {
        const MaterialDefinition::MaterialParamType& param = definition.paramType(i);
        // A three-component colour needs no preset, since its zeroed bytes already mean black.
        // With four components the alpha of 1.0 has to be written, and it becomes byte 255.
        if(param.isColor() && param.type == DataType::Float && param.count == 4)
            setParamValue(int(i), std::span<const float>{OpaqueBlack});
    }
}

// Callers have already returned on a negative index. One that got here would turn into a huge
// std::size_t and fail the same check.
const MaterialDefinition::MaterialParamType& Material::checkedParam(int index, const char* function) const {
    LUMARA_ASSERT(std::size_t(index) < _definition->paramCount(), function << "index" << index
        << "out of range for" << _definition->paramCount() << "parameters");
    return _definition->paramType(std::size_t(index));
}

void Material::setParamValue(int index, std::span<const float> values) {
    if(index < 0) return;
    const MaterialDefinition::MaterialParamType& param = checkedParam(index, "Material::setParamValue(float):");
    LUMARA_ASSERT(param.type == DataType::Float, "Material::setParamValue(float): Expected" << DataType::Float
        << "but got" << param.type);
    // A longer span is accepted and its surplus ignored, because the loop stops at the component
    // count.
    LUMARA_ASSERT(values.size() >= param.count, "Material::setParamValue(float): Insufficient source size");
    char* out = _data.data() + _definition->paramOffset(std::size_t(index));
    for(std::size_t c = 0; c != param.count; ++c) {
        /* The byte encoding covers 0..1 only; outside values (and NaN) would not convert */
        const float value = std::isnan(values[c]) ? 0.0f : std::fmin(std::fmax(values[c], 0.0f), 1.0f);
        // The product is truncated, not rounded: 0.5 gives 127.5 and is stored as 127, while 1.0
        // gives exactly 255.
        out[c] = char(std::uint8_t(value*255.0f));
    }
}

void Material::setParamValue(int index, std::span<const std::int32_t> values) {
    if(index < 0) return;
    const MaterialDefinition::MaterialParamType& param = checkedParam(index, "Material::setParamValue(int):");
    LUMARA_ASSERT(param.type == DataType::Int, "Material::setParamValue(int): Expected" << DataType::Int
        << "but got" << param.type);
    LUMARA_ASSERT(values.size() >= param.count, "Material::setParamValue(int): Insufficient source size");
    char* out = _data.data() + _definition->paramOffset(std::size_t(index));
    // Going through unsigned makes the mask keep the low byte of the two's complement form: -1 is
    // stored as 255 and 300 as 44.
    for(std::size_t c = 0; c != param.count; ++c) out[c] = char(std::uint8_t(std::uint32_t(values[c]) & 0xff));
}

void Material::setParamValue(int index, std::span<const std::uint32_t> values) {
    if(index < 0) return;
    const MaterialDefinition::MaterialParamType& param = checkedParam(index, "Material::setParamValue(unsigned int):");
    LUMARA_ASSERT(param.type == DataType::UnsignedInt || param.type == DataType::Font || param.type == DataType::Sampler,
        "Material::setParamValue(unsigned int): Expected" << DataType::UnsignedInt << "or" << DataType::Font << "or"
        << DataType::Sampler << "but got" << param.type);
    LUMARA_ASSERT(values.size() >= param.count, "Material::setParamValue(unsigned int): Insufficient source size");
    char* out = _data.data() + _definition->paramOffset(std::size_t(index));
    for(std::size_t c = 0; c != param.count; ++c) {
        // A sampler component fills two bytes, hence the 2*c stride: 0x1234 is stored as 0x34
        // followed by 0x12. paramValueUnsignedInt() joins them in the same order, so the two must
        // change together.
        if(param.type == DataType::Sampler) {
            out[2*c] = char(std::uint8_t(values[c] & 0xff));
            out[2*c + 1] = char(std::uint8_t((values[c] >> 8) & 0xff));
        } else {
            out[c] = char(std::uint8_t(values[c] & 0xff));
        }
    }
}

void Material::paramValueUnsignedInt(int index, std::span<std::uint32_t> destination) const {
    if(index < 0) return;
    const MaterialDefinition::MaterialParamType& param = checkedParam(index, "Material::paramValueUnsignedInt():");
    LUMARA_ASSERT(param.type == DataType::UnsignedInt || param.type == DataType::Font || param.type == DataType::Sampler,
        "Material::paramValueUnsignedInt(): Expected" << DataType::UnsignedInt << "or" << DataType::Font << "or"
        << DataType::Sampler << "but got" << param.type);
    LUMARA_ASSERT(destination.size() >= param.count, "Material::paramValueUnsignedInt(): Insufficient destination size");
    // Reading as unsigned bytes keeps a stored 200 at 200; where char is signed, widening it
    // directly would give a negative number.
    const auto* in = reinterpret_cast<const std::uint8_t*>(_data.data() + _definition->paramOffset(std::size_t(index)));
    for(std::size_t c = 0; c != param.count; ++c)
        destination[c] = param.type == DataType::Sampler ? std::uint32_t(in[2*c]) | std::uint32_t(in[2*c + 1]) << 8 :
            std::uint32_t(in[c]);
}

}
