/*
 * Converts packed material bytes into a renderer material and decides which material parameters
 * the editor may set itself. The conversion walks the definition's parameters, finds each one's
 * bytes by its offset and widens them to the float, signed or unsigned values that the material
 * setter takes. The acceptance test compares a parameter's declared type and size with what the
 * editor is about to write.
 */
#include "LumaraEditor/Views/StageView/RendererMaterial.h"

#include <cstdint>
#include <vector>

#include "Base/Debug.h"

namespace LumaraEngine {

using DataType = Shaders::MaterialDefinition::DataType;

Shaders::Material rendererMaterial(const Shaders::MaterialDefinition& definition, const std::span<const char> data) {
    Shaders::Material material{definition};
    for(std::size_t i = 0; i != definition.paramCount(); ++i) {
        const Shaders::MaterialDefinition::MaterialParamType& param = definition.paramType(i);
        const std::size_t offset = definition.paramOffset(i);
        // A sampler component takes two bytes and any other component one, so a sampler parameter
        // of count 1 at offset 4 needs at least 6 bytes of data.
        const std::size_t bytes = param.type == DataType::Sampler ? 2*param.count : param.count;
        // Skips only this parameter; later ones are still tested against their own offsets.
        if(offset + bytes > data.size()) continue;
        // Plain char may be signed, so the cast keeps a byte such as 200 from reading as -56.
        const auto byte = [&data, offset](std::size_t at) { return std::uint8_t(data[offset + at]); };
        switch(param.type) {
            case DataType::Float: {
                /* Stored as value × 255 truncated: the middle of the byte's interval reads back as it */
                std::vector<float> values(param.count);
                // For example, 0.5 is stored as 127 (127.5 truncated) and reads back as 127.5/255
                // = 0.5; without the added half it would read as about 0.498.
                for(std::size_t c = 0; c != param.count; ++c) values[c] = (float(byte(c)) + 0.5f)/255.0f;
                material.setParamValue(int(i), std::span<const float>{values});
                break;
            }
            case DataType::Int: {
                std::vector<std::int32_t> values(param.count);
                for(std::size_t c = 0; c != param.count; ++c) values[c] = std::int32_t(byte(c));
                material.setParamValue(int(i), std::span<const std::int32_t>{values});
                break;
            }
            case DataType::UnsignedInt:
            case DataType::Font:
            case DataType::Sampler: {
                // Samplers are joined low byte first: the bytes 0x34, 0x12 give 0x1234.
                std::vector<std::uint32_t> values(param.count);
                for(std::size_t c = 0; c != param.count; ++c)
                    values[c] = param.type == DataType::Sampler ? std::uint32_t(byte(2*c)) | std::uint32_t(byte(2*c + 1)) << 8 :
                        std::uint32_t(byte(c));
                material.setParamValue(int(i), std::span<const std::uint32_t>{values});
                break;
            }
        }
    }
    return material;
}

bool acceptsEditorParam(const Shaders::MaterialDefinition& definition, std::string_view pipeline,
    std::string_view name, std::size_t count, bool unsignedValues)
{
    const int index = definition.paramIndex(name);
    if(index < 0) return false;
    const Shaders::MaterialDefinition::MaterialParamType& param = definition.paramType(std::size_t(index));
    const bool typeFits = unsignedValues ?
        param.type == DataType::UnsignedInt || param.type == DataType::Font || param.type == DataType::Sampler :
        param.type == DataType::Float;
    // A smaller parameter is accepted: 3 components fit when the editor sets 4, while 4 are
    // refused when it sets 3. An Int parameter fits neither kind of value.
    if(typeFits && param.count <= count) return true;
    Warning{} << "The" << pipeline << "pipeline's material parameter" << name << "is" << param.type << "with"
        << param.count << "components where the editor sets" << count << (unsignedValues ? "unsigned" : "float")
        << "values, leaving it unset";
    return false;
}

}
