/*
 * Feeds GLSL source to parseMaterial() and checks both the returned definition and the text it
 * logs. Parsing is tolerant: a missing struct, a malformed declaration or an oversized material
 * leads to a message and a definition holding what could be kept, still under the given pipeline
 * name. structOf() wraps declarations in a minimal shader, and parse() runs the parser with its
 * output captured.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Shaders/MaterialParser.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

using DataType = MaterialDefinition::DataType;
using ParamType = MaterialDefinition::MaterialParamType;

// Result of one parser run, with the logged text copied out so that it can be checked after the
// capture has ended.
struct Parsed {
    MaterialDefinition definition;
    std::string warnings;
    std::string errors;
};

Parsed parse(const std::string& source) {
    // Has to exist before the parser runs, or the messages would escape it. Its text is read while
    // it is still in scope.
    TestSupport::CapturedOutput captured;
    MaterialDefinition definition = parseMaterial("pipeline", source);
    return {std::move(definition), captured.warnings(), captured.errors()};
}

std::string structOf(const std::string& body) {
    return "precision lowp float;\nstruct Material {\n" + body + "\n};\nvoid main() {}\n";
}

// A single declaration with its expected outcome. An empty warning or error means that nothing may
// be logged on that channel.
struct DeclarationCase {
    const char* declaration;
    ParamType type;
    const char* warning;
    const char* error;
};

TEST(MaterialParser, ClassifiesDeclarations) {
    // A uint is classified by its name: albedoTexture becomes Sampler, labelFont becomes Font and
    // mode stays UnsignedInt. The 2 in third place goes to baseColor and emissiveCOLOR, so letter
    // case does not matter, while the two-component tintColor keeps 0. mat2 flattens to 2 * 2 = 4
    // floats. An unknown type falls back to one UnsignedInt.
    const DeclarationCase cases[]{
        {"lowp float roughness;", {DataType::Float, 1, 0}, "", ""},
        {"lowp int layer;", {DataType::Int, 1, 0}, "", ""},
        {"lowp vec4 baseColor;", {DataType::Float, 4, 2}, "", ""},
        {"lowp vec3 emissiveCOLOR;", {DataType::Float, 3, 2}, "", ""},
        {"lowp vec2 tintColor;", {DataType::Float, 2, 0}, "", ""},
        {"lowp vec4 tint;", {DataType::Float, 4, 0}, "", ""},
        {"lowp ivec3 offsets;", {DataType::Int, 3, 0}, "", ""},
        {"lowp uvec2 steps;", {DataType::UnsignedInt, 2, 0}, "", ""},
        {"lowp mat2 rotation;", {DataType::Float, 4, 0}, "", ""},
        {"mediump uint albedoTexture;", {DataType::Sampler, 1, 0}, "", ""},
        {"lowp uint albedoTexture;", {DataType::Sampler, 1, 0}, "",
            "ShaderProgram::parseMaterial(): Expected mediump for texture property 'albedoTexture'\n"},
        {"lowp uint labelFont;", {DataType::Font, 1, 0}, "", ""},
        {"lowp uint mode;", {DataType::UnsignedInt, 1, 0}, "", ""},
        {"mediump float speed;", {DataType::Float, 1, 0},
            "ShaderProgram::parseMaterial(): Use lowp for property 'speed'\n", ""},
        {"lowp bool enabled;", {DataType::UnsignedInt, 1, 0},
            "ShaderProgram::parseMaterial(): Unknown type bool for material property 'enabled'\n", ""},
        {"lowp bvec2 mask;", {DataType::UnsignedInt, 1, 0},
            "ShaderProgram::parseMaterial(): Unknown type bvec2 for material property 'mask'\n", ""},
        /* No component digit: not a vector type this parser knows */
        {"lowp vec scale;", {DataType::UnsignedInt, 1, 0},
            "ShaderProgram::parseMaterial(): Unknown type vec for material property 'scale'\n", ""},
    };
    for(const DeclarationCase& c: cases) {
        SCOPED_TRACE(c.declaration);
        const Parsed parsed = parse(structOf(c.declaration));
        // A complaint about type or precision does not drop the parameter, so the count is one in
        // the rows that log something too.
        ASSERT_EQ(parsed.definition.paramCount(), 1u);
        EXPECT_EQ(parsed.definition.name(), "pipeline");
        EXPECT_EQ(parsed.definition.paramType(0), c.type);
        EXPECT_EQ(parsed.warnings, c.warning);
        EXPECT_EQ(parsed.errors, c.error);
    }
}

TEST(MaterialParser, KeepsDeclarationOrderAndNames) {
    const Parsed parsed = parse(structOf("  lowp vec4 baseColor;\n  mediump uint albedoTexture;\n\tlowp float roughness;"));
    ASSERT_EQ(parsed.definition.paramCount(), 3u);
    EXPECT_EQ(parsed.definition.paramName(0), "baseColor");
    EXPECT_EQ(parsed.definition.paramName(1), "albedoTexture");
    EXPECT_EQ(parsed.definition.paramName(2), "roughness");
    // 4 bytes for the colour, 2 for the texture and 1 for the float.
    EXPECT_EQ(parsed.definition.packedSize(), 7u);
    EXPECT_EQ(parsed.warnings, "");
}

TEST(MaterialParser, SourcesWithoutUsableStruct) {
    const struct {
        const char* source;
        const char* warning;
    } cases[]{
        {"void main() {}\n", "ShaderProgram::parseMaterial(): Unable to find Material struct\n"},
        {"struct Material {};\n", "ShaderProgram::parseMaterial(): Unable to find Material struct\n"},
        /* The name must be followed by white space to be found */
        {"struct Material{ lowp float a; };\n", "ShaderProgram::parseMaterial(): Unable to find Material struct\n"},
        {"struct Material\n", "ShaderProgram::parseMaterial(): Material struct has no body\n"},
        {"struct Material lowp float a; };\n", "ShaderProgram::parseMaterial(): Material struct has no body\n"},
        {"struct Material { lowp float a;\n", "ShaderProgram::parseMaterial(): Material struct missing terminating '}'\n"},
    };
    // A struct with an empty body gets the same warning as an absent one. Lacking the opening
    // brace counts as having no body, even if a closing brace follows.
    for(const auto& c: cases) {
        SCOPED_TRACE(c.source);
        const Parsed parsed = parse(c.source);
        EXPECT_TRUE(parsed.definition.empty());
        EXPECT_EQ(parsed.definition.name(), "pipeline");
        EXPECT_EQ(parsed.warnings, c.warning);
    }
}

TEST(MaterialParser, SkipsOtherStructs) {
    // The name must match as a whole word, so MaterialX is passed over although it begins with
    // Material. A tab after struct and a line break before the brace are accepted.
    const Parsed parsed = parse("struct Light { vec3 position; };\nstruct MaterialX { lowp float b; };\n"
        "struct\tMaterial\n{\n lowp float a;\n};\n");
    ASSERT_EQ(parsed.definition.paramCount(), 1u);
    EXPECT_EQ(parsed.definition.paramName(0), "a");
}

TEST(MaterialParser, MalformedDeclarationsAreSkipped) {
    // Declarations end at semicolons, and block comments are dropped. A line comment is not: its
    // words count as tokens and the semicolon inside it ends the declaration, so the second entry
    // has six tokens and is skipped. The empty entries from ;; are passed over silently, and d is
    // kept though only the end of the body closes it.
    const Parsed parsed = parse(structOf(
        "lowp float;\n"
        "lowp float a // two words;\n"
        "/* a block comment */ lowp float b /**/;\n"
        "lowp /*inline*/ float c;\n"
        ";;\n"
        "lowp float d"));
    ASSERT_EQ(parsed.definition.paramCount(), 3u);
    EXPECT_EQ(parsed.definition.paramName(0), "b");
    EXPECT_EQ(parsed.definition.paramName(1), "c");
    EXPECT_EQ(parsed.definition.paramName(2), "d");
    EXPECT_EQ(parsed.warnings,
        "ShaderProgram::parseMaterial(): Incomplete parameter declaration: lowp float\n"
        "ShaderProgram::parseMaterial(): Too many tokens in parameter declaration: lowp float a // two words\n");
}

TEST(MaterialParser, DropsParametersBeyondFortyEightBytes) {
    std::string body;
    for(int i = 0; i != 50; ++i) body += "lowp float p" + std::to_string(i) + ";\n";
    const Parsed parsed = parse(structOf(body));
    ASSERT_EQ(parsed.definition.paramCount(), 48u);
    // Names must be cut along with the types, since a definition aborts when their counts differ.
    EXPECT_EQ(parsed.definition.paramNames().size(), 48u);
    EXPECT_EQ(parsed.definition.paramName(47), "p47");
    EXPECT_EQ(parsed.definition.packedSize(), 48u);
    EXPECT_EQ(parsed.warnings,
        "ShaderProgram::parseMaterial(): Exceeded max material size of 48 bytes, ignoring property 'p48'\n"
        "ShaderProgram::parseMaterial(): Exceeded max material size of 48 bytes, ignoring property 'p49'\n");
}

TEST(MaterialParser, LaterSmallParametersAreDroppedToo) {
    /* 46 bytes, then a vector that does not fit: the single byte after it is dropped as well */
    std::string body;
    for(int i = 0; i != 46; ++i) body += "lowp float p" + std::to_string(i) + ";\n";
    // 46 + 4 = 50 exceeds 48, whereas 46 + 1 = 47 would have fitted: the first overflow closes the
    // material to what follows.
    body += "lowp vec4 big;\nlowp float small;\n";
    const Parsed parsed = parse(structOf(body));
    EXPECT_EQ(parsed.definition.paramCount(), 46u);
    EXPECT_THAT(parsed.warnings, ::testing::HasSubstr("ignoring property 'big'\n"));
    EXPECT_THAT(parsed.warnings, ::testing::HasSubstr("ignoring property 'small'\n"));
}

TEST(MaterialParser, UnknownTypesCountTowardsTheLimit) {
    /* The unknown parameter keeps its one-byte entry, so the packed material never outgrows the
       limit */
    std::string body = "lowp bool flag;\n";
    for(int i = 0; i != 48; ++i) body += "lowp float p" + std::to_string(i) + ";\n";
    const Parsed parsed = parse(structOf(body));
    // flag and p0 to p46 fill the 48 bytes, which leaves no room for p47.
    ASSERT_EQ(parsed.definition.paramCount(), 48u);
    EXPECT_EQ(parsed.definition.paramName(0), "flag");
    EXPECT_EQ(parsed.definition.packedSize(), 48u);
    EXPECT_THAT(parsed.warnings, ::testing::HasSubstr("ignoring property 'p47'\n"));
}

}
}
