/*
 * Turns the text of a material struct into a MaterialDefinition by scanning for words, without a
 * GLSL grammar. parseMaterial() takes the text between the braces from findMaterialBody(), cuts it
 * at semicolons and passes the pieces to declarationTokens(), which must leave precision, type and
 * name. Type and name choose the data type, while the precision is only checked. Names and types
 * are collected in two lists that must stay in step, because entry i of one belongs to entry i of
 * the other.
 */
#include "LumaraEngine/Shaders/MaterialParser.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LumaraEngine::Shaders {

namespace {

using DataType = MaterialDefinition::DataType;
using MaterialParamType = MaterialDefinition::MaterialParamType;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string toLower(std::string_view text) {
    std::string out{text};
    // std::tolower() is undefined for negative values other than EOF, and a plain char can be
    // negative, hence the cast.
    for(char& c: out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The component count from the digit at `position` of a type token; 0 when there is none.
std::uint8_t digitAt(std::string_view token, std::size_t position) {
    // '0' counts as no digit too, so callers can use the result both as a test and as the count:
    // "vec3" at position 3 gives 3, "vec" gives 0.
    if(position >= token.size() || token[position] < '1' || token[position] > '9') return 0;
    return std::uint8_t(token[position] - '0');
}

// The body of the first "struct Material", or nothing after the matching warning.
std::optional<std::string_view> findMaterialBody(std::string_view source) {
    std::size_t searchFrom = 0;
    while(true) {
        const std::size_t structAt = source.find("struct", searchFrom);
        // An empty view rather than nullopt, because no warning has been printed yet:
        // parseMaterial() does that when it sees an empty body. A struct written as "{}" takes the
        // same path.
        if(structAt == std::string_view::npos) return std::string_view{};
        std::size_t i = structAt + 6;
        while(i < source.size() && (source[i] == ' ' || source[i] == '\t')) ++i;
        const std::size_t wordBegin = i;
        while(i < source.size() && source[i] != ' ' && source[i] != '\t' && source[i] != '\n' && source[i] != '\r') ++i;
        if(source.substr(wordBegin, i - wordBegin) != "Material") {
            // Resuming behind the word just read moves the search forward, so the loop ends. After
            // "struct Light" it goes on behind "Light".
            searchFrom = i > structAt + 6 ? i : structAt + 6;
            continue;
        }

        while(i < source.size() && isSpace(source[i])) ++i;
        if(i >= source.size() || source[i] != '{') {
            Warning{} << "ShaderProgram::parseMaterial(): Material struct has no body";
            return std::nullopt;
        }
        // The first '}' ends the body, so the struct cannot contain nested braces.
        const std::size_t close = source.find('}', i + 1);
        if(close == std::string_view::npos) {
            Warning{} << "ShaderProgram::parseMaterial(): Material struct missing terminating '}'";
            return std::nullopt;
        }
        return source.substr(i + 1, close - i - 1);
    }
}

// Splits at white space into non-empty tokens and drops block comments ("/*" up to the first token
// that ends with "*/").
std::vector<std::string_view> declarationTokens(std::string_view part) {
    std::vector<std::string_view> tokens;
    bool inComment = false;
    std::size_t i = 0;
    while(i < part.size()) {
        while(i < part.size() && isSpace(part[i])) ++i;
        const std::size_t begin = i;
        while(i < part.size() && !isSpace(part[i])) ++i;
        if(begin == i) break;
        const std::string_view token = part.substr(begin, i - begin);
        if(!inComment && token.starts_with("/*")) inComment = true;
        if(inComment) {
            if(token.ends_with("*/")) inComment = false;
            continue;
        }
        tokens.push_back(token);
    }
    return tokens;
}

std::string joined(const std::vector<std::string_view>& tokens) {
    std::string out;
    for(std::size_t i = 0; i != tokens.size(); ++i) {
        if(i) out += ' ';
        out += tokens[i];
    }
    return out;
}

}

MaterialDefinition parseMaterial(std::string_view name, std::string_view source) {
    const std::optional<std::string_view> body = findMaterialBody(source);
    if(!body) return MaterialDefinition{name};
    if(body->empty()) {
        Warning{} << "ShaderProgram::parseMaterial(): Unable to find Material struct";
        return MaterialDefinition{name};
    }

    StringArray names{std::size_t(64)};
    std::vector<MaterialParamType> types;
    std::uint32_t totalSize = 0;
    std::size_t dropped = 0;

    std::size_t partBegin = 0;
    // The bound includes the end, where a body that closes with ';' yields one last empty piece
    // that the token check skips. For "a;b" the pieces start at 0 and 2, then partBegin becomes 4
    // and the loop ends.
    while(partBegin <= body->size()) {
        std::size_t partEnd = body->find(';', partBegin);
        if(partEnd == std::string_view::npos) partEnd = body->size();
        const std::string_view part = body->substr(partBegin, partEnd - partBegin);
        partBegin = partEnd + 1;

        const std::vector<std::string_view> tokens = declarationTokens(part);
        if(tokens.empty()) continue;
        if(tokens.size() < 3) {
            Warning{} << "ShaderProgram::parseMaterial(): Incomplete parameter declaration:" << joined(tokens);
            continue;
        }
        if(tokens.size() > 3) {
            Warning{} << "ShaderProgram::parseMaterial(): Too many tokens in parameter declaration:" << joined(tokens);
            continue;
        }

        const std::string_view precision = tokens[0];
        const std::string_view type = tokens[1];
        const std::string_view paramName = tokens[2];
        names.add(paramName);
        types.push_back(MaterialParamType{});
        MaterialParamType& param = types.back();
        const std::string lowerName = toLower(paramName);

        bool known = true;
        if(type == "float") {
            param.type = DataType::Float;
        } else if(type == "int") {
            param.type = DataType::Int;
        } else if(type == "uint") {
            // For a uint the name decides, ignoring case, and "texture" is tested first:
            // "textureFont" becomes a sampler, "titleFont" a font and "layer" a plain unsigned
            // integer.
            if(lowerName.find("texture") != std::string::npos) {
                param.type = DataType::Sampler;
                if(precision != "mediump")
                    Error{} << "ShaderProgram::parseMaterial():" << "Expected mediump for texture property '"
                        << Debug::nospace << paramName << Debug::nospace << "'";
            } else if(lowerName.ends_with("font")) {
                param.type = DataType::Font;
            } else {
                param.type = DataType::UnsignedInt;
            }
        } else if(type.starts_with("vec") && digitAt(type, 3)) {
            param.type = DataType::Float;
            param.count = digitAt(type, 3);
        } else if(type.size() > 4 && type.substr(1, 3) == "vec" && (type[0] == 'i' || type[0] == 'u') && digitAt(type, 4)) {
            /* uvecN holds unsigned bytes like uint does; other prefixes (bvecN, dvecN) cannot be
               packed and count as unknown types */
            param.type = type[0] == 'i' ? DataType::Int : DataType::UnsignedInt;
            param.count = digitAt(type, 4);
        } else if(type.starts_with("mat") && digitAt(type, 3)) {
            param.type = DataType::Float;
            // A square matrix counts its elements: mat3 gives 3*3 = 9, mat4 gives 4*4 = 16.
            param.count = std::uint8_t(digitAt(type, 3)*digitAt(type, 3));
        } else {
            known = false;
            Warning{} << "ShaderProgram::parseMaterial(): Unknown type" << type << "for material property '"
                << Debug::nospace << paramName << Debug::nospace << "'";
        }

        // Samplers had their mediump check above and unknown types their own warning, so neither
        // is measured against lowp.
        if(known && param.type != DataType::Sampler) {
            if(precision != "lowp")
                Warning{} << "ShaderProgram::parseMaterial():" << "Use lowp for property '" << Debug::nospace
                    << paramName << Debug::nospace << "'";
            if((param.count == 3 || param.count == 4) && lowerName.find("color") != std::string::npos)
                param.flags = MaterialDefinition::ColorFlag;
        }

        /* A parameter of unknown type keeps its one-byte entry, so it counts towards the limit
           too: otherwise the packed material could outgrow its three texels. */
        totalSize += param.packedSize();
        // The total is not lowered again, so after the first parameter over the limit all later
        // ones are dropped too. Sizes 40, 16 and 4 give totals of 40, 56 and 60: the last two go,
        // although 40 + 4 would fit.
        if(totalSize > MaterialDefinition::MaxSize) {
            Warning{} << "ShaderProgram::parseMaterial():" << "Exceeded max material size of 48 bytes, ignoring property '"
                << Debug::nospace << paramName << Debug::nospace << "'";
            ++dropped;
        }
    }

    if(dropped) {
        // Cutting the tail is enough because the dropped parameters are the last ones in both
        // lists.
        names.removeSuffix(dropped);
        types.resize(types.size() - dropped);
    }

    Array<MaterialParamType> typeArray{types.size()};
    for(std::size_t i = 0; i != types.size(); ++i) typeArray[i] = types[i];
    return MaterialDefinition{name, std::move(names), std::move(typeArray)};
}

}
