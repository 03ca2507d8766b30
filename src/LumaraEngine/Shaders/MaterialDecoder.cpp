/*
 * Generates GLSL by walking the parameters in definition order with a cursor of texel, word and
 * byte that follows the packing of MaterialDefinition. Each parameter yields one assignment to
 * mat; unpacking lines are added when a word is begun and fetches when a texel is used up. Nothing
 * is ever padded: a parameter that would straddle a word ends the function with an error, so in
 * finished output the cursor agrees with paramOffset().
 */
#include "LumaraEngine/Shaders/MaterialDecoder.h"

#include <string_view>

#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine::Shaders {

std::optional<std::string> getDecoderForMaterial(const MaterialDefinition& definition) {
    using DataType = MaterialDefinition::DataType;
    constexpr std::string_view Components = "xyzw";

    Utils::StringWriter out{1024};
    // The first texel is fetched here unconditionally, so the loop only emits fetches for the ones
    // after it.
    Utils::formatWrite(out, "{}", "const float inv = 1.0/255.0;\nMaterial mat;\n"
        "ivec2 matPos = materialCoordinate(matIndex);\nhighp uvec4 v = texelFetch(materials, matPos, 0);\n"
        "lowp uvec4 val;\n\n");

    std::uint32_t word = 0;        // component of the current texel
    std::uint32_t byte = 0;        // byte within that word
    std::uint32_t extraTexels = 0; // texels fetched after the first

    const std::size_t count = definition.paramCount();
    for(std::size_t i = 0; i != count; ++i) {
        const MaterialDefinition::MaterialParamType& param = definition.paramType(i);
        const std::string_view name = definition.paramName(i);
        /* A four-component colour is one whole word; a three-component one is packed like any
           other float vector, byte by byte, so it is read like one. */
        const bool wholeWordColor = param.isColor() && param.type == DataType::Float && param.count == 4;

        if(wholeWordColor) {
            // The colour is read as a whole word, so it must start one: after a single scalar,
            // byte is 1 and the layout is refused.
            if(byte != 0) {
                Error{} << "getDecoderForMaterial(): Material cannot be tightly packed";
                return std::nullopt;
            }
            Utils::formatWrite(out, "mat.{} = uintToColor4ub(v.{:c});\n", name, Components[word]);
            ++word;
            byte = 0;
        } else if(param.type == DataType::Sampler) {
            // Two bytes fit when starting at 0, 1 or 2. After one scalar the sampler reads val.yz;
            // at byte 3 its second half would fall into the next word.
            if(byte > 2 || param.count != 1) {
                Error{} << "getDecoderForMaterial(): texture property '" << Debug::nospace << name
                    << Debug::nospace << "' cannot overlap 4-byte boundaries";
                return std::nullopt;
            }
            if(byte == 0) Utils::formatWrite(out, "val = uintToVec4u(v.{:c});\n", Components[word]);
            Utils::formatWrite(out, "mat.{} = uvec2ToUint(val.{});\n", name, Components.substr(byte, 2));
            byte += 2;
        } else {
            // A three-component vector after one scalar ends exactly at 4 and passes; after two
            // scalars it would end at 5 and is refused. Counts above 4, such as the 9 of a 3x3
            // matrix, never fit.
            if(byte + param.count > 4) {
                Error{} << "getDecoderForMaterial(): property '" << Debug::nospace << name
                    << Debug::nospace << "' cannot overlap 4-byte boundaries";
                return std::nullopt;
            }
            // val keeps the unpacked word for the parameters that follow in it, so it is assigned
            // only at byte 0.
            if(byte == 0) Utils::formatWrite(out, "val = uintToVec4u(v.{:c});\n", Components[word]);
            const std::string_view swizzle = Components.substr(byte, param.count);
            switch(param.type) {
                case DataType::UnsignedInt:
                case DataType::Font:
                    Utils::formatWrite(out, "mat.{} = val.{};\n", name, swizzle);
                    break;
                case DataType::Int:
                    if(param.count == 1) Utils::formatWrite(out, "mat.{} = int(val.{});\n", name, swizzle);
                    else Utils::formatWrite(out, "mat.{} = ivec{}(val.{});\n", name, unsigned(param.count), swizzle);
                    break;
                case DataType::Float:
                    // Multiplying by inv undoes the scaling by 255 in Material::setParamValue().
                    // Three floats starting at byte 1 become vec3(val.yzw)*inv.
                    if(param.count == 1) Utils::formatWrite(out, "mat.{} = float(val.{})*inv;\n", name, swizzle);
                    else Utils::formatWrite(out, "mat.{} = vec{}(val.{})*inv;\n", name, unsigned(param.count), swizzle);
                    break;
                case DataType::Sampler:
                    break;
                default:
                    Error{} << "getDecoderForMaterial(): property '" << Debug::nospace << name
                        << Debug::nospace << "' has the unknown type" << param.type;
                    return std::nullopt;
            }
            byte += param.count;
        }

        // The checks above stop byte from passing 4, so testing for equality is enough. A
        // whole-word colour has advanced word itself and arrives with byte 0.
        if(byte == 4) {
            byte = 0;
            ++word;
        }
        if(word == 4) {
            word = 0;
            // No fetch follows the last parameter: a material of exactly 16 bytes needs only the
            // first texel.
            if(i + 1 != count) {
                // Two extra texels make 3*16 = 48 bytes, which is MaxSize; parameters left over
                // after that are refused.
                if(++extraTexels > 2) {
                    Error{} << "getDecoderForMaterial(): Material exceeds the maximum size of"
                        << MaterialDefinition::MaxSize << "bytes";
                    return std::nullopt;
                }
                // The texels of a material form an L: matPos, its neighbour in x, then its
                // neighbour in y. Code that fills the materials texture has to place them the same
                // way.
                Utils::formatWrite(out, "v = texelFetch(materials, matPos + {}, 0);\n",
                    extraTexels == 1 ? "ivec2(1, 0)" : "ivec2(0, 1)");
            }
        }
    }

    return out.toString();
}

}
