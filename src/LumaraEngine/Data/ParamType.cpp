/*
 * Prints a parameter type to the debug output as "ParamType::" and its name, or as a hexadecimal
 * number when the value has no name here.
 */
#include "LumaraEngine/Data/ParamType.h"

#include "Base/Format.h"

namespace LumaraEngine::Data {

Debug& operator<<(Debug& debug, ParamType value) {
    const char* name = nullptr;
    switch(value) {
        case ParamType::Bool: name = "Bool"; break;
        case ParamType::Int: name = "Int"; break;
        case ParamType::Float: name = "Float"; break;
        case ParamType::String: name = "String"; break;
        case ParamType::Enum: name = "Enum"; break;
        case ParamType::Object: name = "Object"; break;
        case ParamType::Mesh: name = "Mesh"; break;
        case ParamType::Texture: name = "Texture"; break;
        case ParamType::Material: name = "Material"; break;
        case ParamType::Animation: name = "Animation"; break;
        case ParamType::Skin: name = "Skin"; break;
        case ParamType::Color: name = "Color"; break;
        case ParamType::IntType: name = "IntType"; break;
    }
    if(name) return debug << "ParamType::" << Debug::nospace << name;
    // Reached for values that equal none of the cases exactly. Only the low byte is shown, so
    // 0x1234 prints as ParamType(0x34).
    return debug << "ParamType(" << Debug::nospace << format("0x{:x}", unsigned(std::uint16_t(value) & 0xff))
        << Debug::nospace << ")";
}

}
