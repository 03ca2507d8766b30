/*
 * Builds shader programs in a GL context and checks their state, bindings, log output and drawn
 * pixels. A program takes its sources, counts, flags and features at construction, which rejects
 * bad preprocessing or an undecodable material at once; the GL stages are collected later through
 * asyncCompile(), and the tests require that to succeed before they use bindings, uniforms or
 * draws. Some tests read state back from GL, while others render into small targets and compare
 * exact values. The draw fixture shares its buffers and range arrays between its helpers and
 * tests.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Buffer.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/Texture2D.h"
#include "Base/Image.h"
#include "GLTestSupport.h"
#include "Base/ImageView.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/MaterialDecoder.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

using GL::GLTest;
using TestSupport::CapturedOutput;

// Both branches compile, so this stage can be paired with fragment shaders that do or do not ask
// for texture coordinates.
constexpr const char* VertexSource = R"(
layout(location = 0) in highp vec4 position;
void main() {
#ifdef TEXTURE_COORDS
    gl_Position = position;
#else
    gl_Position = -position;
#endif
}
)";

/* The helpers the decoder calls, as the shader library provides them */
constexpr const char* MaterialHelpers = R"(
ivec2 materialCoordinate(uint i) { return ivec2(2*int(i % 256u), 2*int(i/256u)); }
uvec4 uintToVec4u(uint v) { return uvec4(v & 0xffu, (v >> 8) & 0xffu, (v >> 16) & 0xffu, v >> 24); }
vec4 uintToColor4ub(uint v) { return vec4(uintToVec4u(v))/255.0; }
uint uvec2ToUint(uvec2 v) { return v.x + 256u*v.y; }
)";

/* A lit, textured material shader that uses every sampler, block and uniform of the renderer */
std::string litFragmentSource(const std::string& materialStruct) {
    // The struct goes between the defines and the uniforms, ahead of the decoder that fills a
    // variable of that type. The decoder placeholder in main() is replaced by generated code that
    // reads matIndex and declares mat, so matIndex has to be set before it. Each uniform feeds
    // into color, because a linker may drop unused ones and their locations would then be -1. The
    // body reads element 0 of both blocks, so callers pass at least one light and one shadow.
    return std::string{R"(
#define USE_MATERIAL_ID
#define USE_LIGHTS
#define USE_TEXTURE_COORDS
#define USE_VIEW_POSITION
#define TEXTURED
#define FEATURE_FOG
)"} + materialStruct + R"(
uniform highp usampler2D materials;
uniform highp sampler2D transformations;
uniform highp sampler2DArray textures[2];
uniform highp usampler2D indirectionTexture;
uniform highp sampler2D textureBounds;
uniform highp sampler2D curveTexture;
uniform highp usampler2D bandTexture;
uniform highp sampler2D shadowAtlas;
uniform uint material;
uniform uint textureCount;
uniform uvec4 lightCounts;
uniform vec3 viewPositionWorld;
uniform ivec4 viewport;
uniform vec4 cameraParams;
uniform mat4 projectionMatrix;
uniform mat4 inverseProjectionMatrix;
uniform vec4 viewToWorld[2];
uniform vec4 worldToView[2];
layout(std140) uniform Lights { vec4 lightData[NUM_LIGHTS]; };
layout(std140) uniform Shadows { mat4 shadowMatrices[NUM_SHADOWS]; };
out vec4 color;
)" + MaterialHelpers + R"(
void main() {
    uint matIndex = material;
    {{ decoder }}
    color = mat.baseColor*mat.roughness + vec4(float(mat.albedoTexture + textureCount + lightCounts.x));
    color += texture(transformations, vec2(0.0)) + texture(textures[0], vec3(0.0)) + texture(textures[1], vec3(0.0));
    color += vec4(texelFetch(indirectionTexture, ivec2(0), 0)) + texture(textureBounds, vec2(0.0));
    color += texture(curveTexture, vec2(0.0)) + vec4(texelFetch(bandTexture, ivec2(0), 0));
    color += texture(shadowAtlas, vec2(0.0)) + lightData[0] + shadowMatrices[0][0];
    color += vec4(viewPositionWorld, 0.0) + vec4(viewport) + cameraParams + viewToWorld[1] + worldToView[0] + worldToView[1];
    color += projectionMatrix[0] + inverseProjectionMatrix[1];
}
)";
}

// Packed, the colour takes bytes 0 to 3, the roughness byte 4 and the texture index bytes 5 and 6.
// The colour starts on a word and the index stays inside one, which are the two conditions the
// broken materials below violate.
constexpr const char* GoodMaterial = R"(
struct Material {
    lowp vec4 baseColor;
    lowp float roughness;
    mediump uint albedoTexture;
};
)";

// Reads the unit back from the linked program, where a sampler uniform's value is its texture
// unit. A missing sampler records a failure and yields -1, which matches no unit, so the caller's
// comparison fails too and the remaining checks still run.
GLint samplerUnit(GLuint program, const char* name) {
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_NE(location, -1) << name;
    GLint unit = -1;
    if(location != -1) glGetUniformiv(program, location, &unit);
    return unit;
}

// Same scheme as samplerUnit(), but for uniform blocks, which are found by index and report a
// missing name as GL_INVALID_INDEX instead of -1.
GLint blockBinding(GLuint program, const char* name) {
    const GLuint index = glGetUniformBlockIndex(program, name);
    EXPECT_NE(index, GL_INVALID_INDEX) << name;
    GLint binding = -1;
    if(index != GL_INVALID_INDEX) glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
    return binding;
}

using ShaderProgramGL = GLTest;

TEST_F(ShaderProgramGL, MaterialShaderCompilesLinksAndGetsTheRendererBindings) {
    CapturedOutput output;
    // Only MultiDraw is passed as a flag; the other flags expected below have to be derived from
    // the defines in the fragment source.
    ShaderProgram program{"Lit", VertexSource, litFragmentSource(GoodMaterial), 4, 2, 1024, 5,
        ShaderProgram::Flag::MultiDraw, {"EXTRA"}};
    EXPECT_TRUE(program.valid());
    // A program whose stages have been submitted counts as valid while it is still pending, so
    // valid() alone does not mean it can be drawn with.
    EXPECT_TRUE(program.isPending());
    ASSERT_TRUE(program.asyncCompile(true)) << output.errors();
    EXPECT_FALSE(program.isPending());
    EXPECT_TRUE(program.isLinked());
    /* Collected once: later calls give the same answer without touching the stages */
    EXPECT_TRUE(program.asyncCompile(false));

    // Lights, Textured and ViewPosition come from USE_LIGHTS, TEXTURED and USE_VIEW_POSITION.
    // USE_TEXTURE_COORDS and FEATURE_FOG set no flag here.
    EXPECT_EQ(program.flags(), ShaderProgram::Flag::MultiDraw | ShaderProgram::Flag::Lights |
        ShaderProgram::Flag::Textured | ShaderProgram::Flag::ViewPosition);
    // Five textures were asked for, but a textured program gets at least 48.
    EXPECT_EQ(program.textureCount(), 48u);
    EXPECT_EQ(program.lightCount(), 4u);
    EXPECT_EQ(program.shadowCount(), 2u);
    EXPECT_EQ(program.meshCount(), 1024u);
    /* 4 + 1 + 2 bytes: one texel */
    EXPECT_EQ(program.materialSize(), 1u);
    ASSERT_TRUE(program.materialDefinition());
    // The definition takes the name of the program, not that of the struct, which is Material in
    // the source.
    EXPECT_EQ(program.materialDefinition()->name(), "Lit");
    EXPECT_EQ(program.materialDefinition()->paramCount(), 3u);

    // These numbers are a contract with the code that binds textures: it binds to fixed units and
    // does not ask the program. The two elements of the textures array take neighbouring units, 2
    // and 3, so indirectionTexture cannot start before 4.
    const GLuint id = program.id();
    EXPECT_EQ(samplerUnit(id, "transformations"), 0);
    EXPECT_EQ(samplerUnit(id, "materials"), 1);
    EXPECT_EQ(samplerUnit(id, "textures[0]"), 2);
    EXPECT_EQ(samplerUnit(id, "textures[1]"), 3);
    EXPECT_EQ(samplerUnit(id, "indirectionTexture"), 4);
    EXPECT_EQ(samplerUnit(id, "textureBounds"), 5);
    EXPECT_EQ(samplerUnit(id, "curveTexture"), 7);
    EXPECT_EQ(samplerUnit(id, "bandTexture"), 8);
    EXPECT_EQ(samplerUnit(id, "shadowAtlas"), 9);
    EXPECT_EQ(blockBinding(id, "Lights"), 0);
    EXPECT_EQ(blockBinding(id, "Shadows"), 1);

    // Each location must exist because the fragment source declares and uses the uniform behind
    // it.
    for(GLint location: {program.viewPositionWorldUniform(), program.projectionMatrixUniform(),
        program.inverseProjectionMatrixUniform(), program.viewportUniform(), program.cameraParamsUniform(),
        program.viewToWorldUniform(), program.worldToViewUniform(), program.lightCountsUniform(),
        program.textureCountUniform(), program.materialUniform()})
        EXPECT_NE(location, -1);
    /* Missing uniforms are normal: nothing warned */
    EXPECT_EQ(output.warnings(), "");

    // The size, light and shadow lines depend on the shader using a material and lights; the unlit
    // program further down logs none of them. The texture count is logged after rounding, 48 and
    // not 5.
    EXPECT_EQ(output.debug(),
        "Compiling Lit with parameters:\n"
        "    materialSize: 1\n"
        "    lightCount: 4\n"
        "    shadowCount: 2\n"
        "    meshCount: 1024\n"
        "    textureCount: 48\n"
        "    Flag(MultiDraw): true\n"
        "    Flag(PreZ): false\n");
}

TEST_F(ShaderProgramGL, UniformSettersReachTheProgram) {
    // One light and one shadow are the smallest counts this source accepts, since it reads the
    // first element of both arrays.
    ShaderProgram program{"Lit", VertexSource, litFragmentSource(GoodMaterial), 1, 1, 64, 0,
        ShaderProgram::Flag::NoCompileLog, {}};
    ASSERT_TRUE(program.asyncCompile(true));

    // The quaternion constructor takes the scalar part first, while the shader receives it last:
    // 0.5 is given first here and is expected in the fourth component below.
    DualQuaternion transformation{Quaternion{0.5f, 0.1f, 0.2f, 0.3f}, Quaternion{0.0f, 4.0f, 5.0f, 6.0f}};
    // The setters are chained without the test making the program current. The values are then
    // read back by program id, so the check does not depend on which program is in use.
    program.setViewport(Vector4i{1, 2, 3, 4})
        .setCameraParams(0.75f, 0.1f, 100.0f, 1.5f)
        .setWorldToView(transformation)
        .setViewPosition(Vector3{7.0f, 8.0f, 9.0f});

    GLint viewport[4]{};
    glGetUniformiv(program.id(), program.viewportUniform(), viewport);
    EXPECT_EQ((Vector4i{viewport[0], viewport[1], viewport[2], viewport[3]}), (Vector4i{1, 2, 3, 4}));
    // Eight floats hold both halves of the dual quaternion; the single-vector reads use only the
    // front of the array.
    float values[8]{};
    glGetUniformfv(program.id(), program.cameraParamsUniform(), values);
    EXPECT_EQ((Vector4{values[0], values[1], values[2], values[3]}), (Vector4{0.75f, 0.1f, 100.0f, 1.5f}));
    /* Real part then dual part, each x, y, z, w */
    glGetUniformfv(program.id(), program.worldToViewUniform(), values);
    // A query by location returns one array element, so the second half needs the location of
    // worldToView[1] and goes four floats further on.
    glGetUniformfv(program.id(), glGetUniformLocation(program.id(), "worldToView[1]"), values + 4);
    EXPECT_EQ((Vector4{values[0], values[1], values[2], values[3]}), (Vector4{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ((Vector4{values[4], values[5], values[6], values[7]}), (Vector4{4.0f, 5.0f, 6.0f, 0.0f}));
    glGetUniformfv(program.id(), program.viewPositionWorldUniform(), values);
    EXPECT_EQ((Vector3{values[0], values[1], values[2]}), (Vector3{7.0f, 8.0f, 9.0f}));
}

// Four lights, two shadows and seven textures are requested, but the source defines none of the
// symbols that switch those parts on. The texture count therefore drops to 0 and no flag is set,
// while MATERIAL_SIZE is still defined, or the source would not compile.
TEST_F(ShaderProgramGL, WithoutTexturedLightsOrMaterialNothingOfThemIsBound) {
    CapturedOutput output;
    ShaderProgram program{"Plain", VertexSource, R"(
uniform highp sampler2D textureBounds;
uniform uint material;
out vec4 color;
void main() { color = texture(textureBounds, vec2(0.0)) + vec4(float(material + MATERIAL_SIZE)); }
)", 4, 2, 1, 7, {}, {}};
    ASSERT_TRUE(program.asyncCompile(true)) << output.errors();
    EXPECT_EQ(program.flags(), ShaderProgram::Flags{});
    EXPECT_EQ(program.textureCount(), 0u);
    EXPECT_EQ(program.materialSize(), 0u);
    ASSERT_TRUE(program.materialDefinition());
    // A shader without a material has an empty definition rather than none; a null pointer is what
    // a failed preprocessing run leaves.
    EXPECT_TRUE(program.materialDefinition()->empty());
    // textureBounds gets its unit even though the program is not textured.
    EXPECT_EQ(samplerUnit(program.id(), "textureBounds"), 5);
    EXPECT_EQ(program.lightCountsUniform(), -1);
    // The size, light and shadow lines are left out, but the texture count is still logged as 0.
    EXPECT_EQ(output.debug(),
        "Compiling Plain with parameters:\n"
        "    meshCount: 1\n"
        "    textureCount: 0\n"
        "    Flag(MultiDraw): false\n"
        "    Flag(PreZ): false\n");
}

TEST_F(ShaderProgramGL, TexturedCountIsRoundedToFourAndAtLeastFortyEight) {
    // The pairs sit around both rules: 0 and 5 are lifted to 48, 48 and 100 are multiples of four
    // and stay as they are, and 49 and 101 go up to 52 and 104.
    const struct {
        std::uint32_t given, expected;
    } cases[]{{0, 48}, {5, 48}, {48, 48}, {49, 52}, {100, 100}, {101, 104}};
    for(const auto& data: cases) {
        SCOPED_TRACE(data.given);
        ShaderProgram program{"Textured", VertexSource, R"(
#define TEXTURED
uniform highp sampler2DArray textures[2];
out vec4 color;
void main() { color = texture(textures[0], vec3(0.0)) + texture(textures[1], vec3(0.0)); }
)", 0, 0, 1, data.given, ShaderProgram::Flag::NoCompileLog, StringIterable{}};
        // The rounded count and the flag are available straight after construction, before the
        // stages have been collected.
        EXPECT_EQ(program.textureCount(), data.expected);
        EXPECT_TRUE(program.flags().contains(ShaderProgram::Flag::Textured));
        ASSERT_TRUE(program.asyncCompile(true));
        EXPECT_EQ(samplerUnit(program.id(), "textures[1]"), 3);
    }
}

TEST_F(ShaderProgramGL, AGivenDefinitionReplacesTheSourceStruct) {
    StringArray names;
    names.add("roughness");
    // Names and types are matched by position, so the single type here describes "roughness".
    Array<MaterialDefinition::MaterialParamType> types{1};
    types[0] = {MaterialDefinition::DataType::Float, 1, 0};
    const MaterialDefinition given{"Other", std::move(names), std::move(types)};

    // The placeholder is written without inner spaces here and with them in the lit source; both
    // spellings have to be replaced, as the leftover braces would not compile.
    ShaderProgram program{"Rough", VertexSource, std::string{R"(
#define USE_MATERIAL_ID
struct Material {
    lowp float roughness;
};
uniform highp usampler2D materials;
uniform uint material;
out vec4 color;
)"} + MaterialHelpers + R"(
void main() {
    uint matIndex = material;
    {{decoder}}
    color = vec4(mat.roughness);
}
)", 0, 0, 1, 0, ShaderProgram::Flag::NoCompileLog, {}, &given};
    ASSERT_TRUE(program.asyncCompile(true));
    ASSERT_TRUE(program.materialDefinition());
    // The program's own copy is renamed after the program, while the caller's object keeps the
    // name it was given.
    EXPECT_EQ(program.materialDefinition()->name(), "Rough");
    EXPECT_EQ(program.materialDefinition()->paramCount(), 1u);
    EXPECT_EQ(samplerUnit(program.id(), "materials"), 1);
    /* The given definition is copied, not kept */
    EXPECT_EQ(given.name(), "Other");
}

// The first three cases fail inside the constructor, before any GL stage exists, so they are never
// pending. The GLSL error is known only once the stages are collected, so that program starts out
// pending. A null error text means that some message must be logged, without fixing its wording,
// which for GLSL comes from the driver. In the first case the colour would start at byte 1; in the
// second the texture index would cover bytes 7 and 8, on both sides of a word boundary.
TEST_F(ShaderProgramGL, BrokenProgramsAreInvalidAndLoggedWithoutAborting) {
    const struct {
        const char* name;
        std::string fragment;
        const char* error;
        bool hasStages;
    } cases[]{
        {"colour off a word boundary", litFragmentSource(R"(
struct Material {
    lowp float roughness;
    lowp vec4 baseColor;
    mediump uint albedoTexture;
};
)"), "getDecoderForMaterial(): Material cannot be tightly packed\n"
     "ShaderProgram: Broken not built, its material cannot be decoded\n", false},
        {"sampler on the last byte of a word", litFragmentSource(R"(
struct Material {
    lowp vec4 baseColor;
    lowp vec3 tint;
    mediump uint albedoTexture;
    lowp float roughness;
};
)"), "getDecoderForMaterial(): texture property 'albedoTexture' cannot overlap 4-byte boundaries\n"
     "ShaderProgram: Broken not built, its material cannot be decoded\n", false},
        {"stray #endif", "#define USE_LIGHTS\n#endif\nout vec4 color;\nvoid main() {}\n", nullptr, false},
        {"GLSL that does not compile", "out vec4 color;\nvoid main() { color = undeclared; }\n", nullptr, true},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        CapturedOutput output;
        ShaderProgram program{"Broken", VertexSource, data.fragment, 1, 1, 1, 0,
            ShaderProgram::Flag::NoCompileLog, {}};
        // Checked before collecting, because asyncCompile() ends the pending state whether it
        // succeeds or fails.
        EXPECT_EQ(program.isPending(), data.hasStages);
        if(!data.hasStages) EXPECT_FALSE(program.valid());
        // A failed program keeps answering false, also when it is asked again without waiting.
        EXPECT_FALSE(program.asyncCompile(true));
        EXPECT_FALSE(program.asyncCompile(false));
        EXPECT_FALSE(program.valid());
        EXPECT_FALSE(program.isPending());
        if(data.error) {
            EXPECT_EQ(output.errors(), data.error);
        } else {
            EXPECT_NE(output.errors(), "");
        }
        // With no linked program there are no locations, and -1 is the value GL ignores when a
        // uniform is set.
        EXPECT_EQ(program.viewportUniform(), -1);
    }
}

TEST_F(ShaderProgramGL, SyntaxErrorNamesTheProgramAndLeavesNoDefinition) {
    CapturedOutput output;
    // An #else without an opening #if stops the preprocessor, so no material is parsed and the
    // parameter log is not printed although logging is enabled.
    ShaderProgram program{"Stray", VertexSource, "#define USE_LIGHTS\n#else\nvoid main() {}\n", 1, 1, 1, 0, {}, {}};
    EXPECT_FALSE(program.valid());
    EXPECT_EQ(program.materialDefinition(), nullptr);
    EXPECT_NE(output.errors().find("Syntax error in Stray\n"), std::string::npos) << output.errors();
    EXPECT_EQ(output.debug(), "");
}

/* Multi-draw of batch ranges into a 4×1 target: each quad half has its own colour */
struct IdVertex {
    // Position takes the first 8 bytes and the id the next 4. mesh() relies on that layout for its
    // attribute offset of 8.
    float x, y;
    std::uint32_t id;
};
// Ids 1 and 2 mark the left and right halves. Each quad lists its corners in order around the
// edge, so four vertices in a row also form a triangle fan, which the non-indexed test uses.
const IdVertex IdVertices[]{
    {-1.0f, -1.0f, 1}, {0.0f, -1.0f, 1}, {0.0f, 1.0f, 1}, {-1.0f, 1.0f, 1},
    {0.0f, -1.0f, 2}, {1.0f, -1.0f, 2}, {1.0f, 1.0f, 2}, {0.0f, 1.0f, 2},
};
// The values are absolute vertex numbers, so the second quad needs no base vertex. Its six indices
// begin at byte 12, after six indices of 2 bytes.
const std::uint16_t IdIndices[]{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

// Holds a 4×1 render target, the two-quad geometry and the range arrays. A test fills the arrays
// it needs and passes a mesh and a range to drawnRow(), which returns the pixels as text.
class ShaderProgramDraw: public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // tested here before any GL call is made.
        if(HasFatalFailure()) return;
        // The members start out with NoCreate and get their GL objects here, since the context is
        // only set up by the base SetUp().
        _color = GL::Texture2D{};
        _color.setStorage(1, GL::TextureFormat::RGBA8, {4, 1});
        _framebuffer = GL::Framebuffer{Range2Di{{0, 0}, {4, 1}}};
        _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _color, 0);
        _framebuffer.bind();
        _vertices = GL::Buffer{GL::Buffer::TargetHint::Array};
        _vertices.setData(IdVertices, sizeof(IdVertices));
        _indices = GL::Buffer{GL::Buffer::TargetHint::ElementArray};
        _indices.setData(IdIndices, sizeof(IdIndices));
    }

    // Draws the half-open range [begin, end) of the batch arrays and turns each pixel into a
    // letter: R for id 1, G for id 2 and a dot where only the clear colour is left. Clearing first
    // keeps one call's pixels out of the next.
    std::string drawnRow(ShaderProgram& program, const GL::Mesh& mesh, std::size_t begin, std::size_t end) {
        _framebuffer.clearColor(0, Color4{0.0f});
        program.draw(mesh, _counts, _vertexOffsets, _indexOffsets, begin, end);
        const Image2D image = _framebuffer.read(Range2Di{{0, 0}, {4, 1}}, PixelFormat::RGBA8Unorm);
        std::string out;
        for(int x = 0; x != 4; ++x) {
            // Four pixels of four bytes each make one row, so pixel x starts at byte 4*x.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data().data()) + 4*x;
            out += p[0] == 255 ? 'R' : p[1] == 255 ? 'G' : '.';
        }
        return out;
    }

    // Both attributes are read from one interleaved buffer with a stride of 12 bytes. No count is
    // set on the mesh, because the draws take theirs from the range arrays.
    GL::Mesh mesh(MeshPrimitive primitive, bool indexed) {
        GL::Mesh mesh{primitive};
        mesh.addVertexBuffer(_vertices, 0, sizeof(IdVertex), 0, VertexFormat::Vector2)
            .addVertexBuffer(_vertices, 8, sizeof(IdVertex), 1, VertexFormat::UnsignedInt);
        if(indexed) mesh.setIndexBuffer(_indices, 0, MeshIndexType::UnsignedShort);
        return mesh;
    }

    GL::Texture2D _color{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
    GL::Buffer _vertices{GL::NoCreate}, _indices{GL::NoCreate};
    // One entry per range. Indexed draws take their start from the index offsets, in bytes, and
    // the others from the vertex offsets, in vertices.
    std::vector<std::uint32_t> _counts, _vertexOffsets;
    std::vector<std::uint64_t> _indexOffsets;
};

std::unique_ptr<ShaderProgram> idProgram() {
    // The id is passed on flat because integer varyings cannot be interpolated. Red for id 1 and
    // green for the rest are the colours drawnRow() looks for.
    auto program = std::make_unique<ShaderProgram>("Ids", R"(
layout(location = 0) in vec2 position;
layout(location = 1) in uint id;
flat out uint vertexId;
void main() { vertexId = id; gl_Position = vec4(position, 0.0, 1.0); }
)", R"(
flat in uint vertexId;
out vec4 result;
void main() { result = vertexId == 1u ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }
)", 0, 0, 1, 0, ShaderProgram::Flag::NoCompileLog, StringIterable{});
    // Not an ASSERT, which can only be used in functions that return void.
    EXPECT_TRUE(program->asyncCompile(true));
    return program;
}

TEST_F(ShaderProgramDraw, IndexedRangesDrawByIndexOffset) {
    const std::unique_ptr<ShaderProgram> program = idProgram();
    const GL::Mesh indexed = mesh(MeshPrimitive::Triangles, true);
    /* Vertex offsets of an indexed batch are not read */
    _counts = {6, 6, 3};
    // Offset 12 is the byte where the right quad's indices begin. The third range stays outside
    // every drawn interval.
    _indexOffsets = {0, 12, 0};
    EXPECT_EQ(drawnRow(*program, indexed, 0, 2), "RRGG");
    EXPECT_EQ(drawnRow(*program, indexed, 1, 2), "..GG");
    // An empty range draws nothing and leaves the cleared row.
    EXPECT_EQ(drawnRow(*program, indexed, 1, 1), "....");
}

TEST_F(ShaderProgramDraw, NonIndexedRangesDrawFromTheirFirstVertex) {
    const std::unique_ptr<ShaderProgram> program = idProgram();
    const GL::Mesh fans = mesh(MeshPrimitive::TriangleFan, false);
    _counts = {4, 4};
    // The order is reversed on purpose: range 0 starts at vertex 4 and so draws the right half,
    // which would show if the offsets were ignored.
    _vertexOffsets = {4, 0};
    EXPECT_EQ(drawnRow(*program, fans, 0, 1), "..GG");
    EXPECT_EQ(drawnRow(*program, fans, 1, 2), "RR..");
    EXPECT_EQ(drawnRow(*program, fans, 0, 2), "RRGG");
}

TEST_F(ShaderProgramGL, StageHeadersCarryCountsFlagsSymbolsAndFeatures) {
    // Logging is switched off through NoCompileLog below, so the debug output must stay empty
    // while errors are still captured for the failure message.
    CapturedOutput output;
    /* The GLSL compiler itself checks the headers: any missing define fails the compile */
    ShaderProgram program{"Headers", R"(
#if !defined(TEXTURE_COORDS) || !defined(MULTIDRAW) || !defined(PRE_Z_PASS) || !defined(PARABOLOID)
#error vertex flags or symbols missing
#endif
#if !defined(NEW_GLSL) || !defined(FOG) || defined(TEXTURED) || defined(MATERIAL_SIZE)
#error vertex defines wrong
#endif
#if NUM_LIGHTS != 3 || NUM_SHADOWS != 2 || OBJECTS_PER_ROW_MASK != 1023 || OBJECTS_PER_ROW_LOG2 != 10
#error vertex counts wrong
#endif
uniform vec4 worldToView[2];
void main() { gl_Position = viewTransform[0] + viewTransform[1]; }
)", R"(
#define USE_TEXTURE_COORDS
#if !defined(PRE_Z_PASS) || !defined(PARABOLOID) || !defined(NEW_GLSL) || !defined(FOG) || !defined(MATERIAL_SIZE)
#error fragment defines missing
#endif
#if defined(MULTIDRAW) || NUM_LIGHTS != 3 || NUM_SHADOWS != 2 || OBJECTS_PER_ROW_LOG2 != 10
#error fragment defines wrong
#endif
out vec4 color;
void main() { color = vec4(1.0); }
)", 3, 2, 1024, 0, ShaderProgram::Flag::MultiDraw | ShaderProgram::Flag::PreZ | ShaderProgram::Flag::Paraboloid |
        ShaderProgram::Flag::NoCompileLog, {"FOG"}};
    // Success means that no #error was reached. TEXTURE_COORDS in the vertex stage follows from
    // USE_TEXTURE_COORDS in the fragment source, MULTIDRAW is for the vertex stage only and
    // MATERIAL_SIZE for the fragment stage only. The vertex source declares worldToView but reads
    // viewTransform, so its header has to supply that name.
    EXPECT_TRUE(program.asyncCompile(true)) << output.errors();
    EXPECT_EQ(output.debug(), "");
}

TEST_F(ShaderProgramGL, CollectingWaitsForTheLinkAndRunsOnCompileOnce) {
    // Counts the calls of the hook that runs after a successful collection. The base version is
    // called first, so the program is set up as usual.
    struct CountingProgram: ShaderProgram {
        using ShaderProgram::ShaderProgram;
        void onCompile() override {
            ShaderProgram::onCompile();
            ++calls;
        }
        int calls = 0;
    } program{"Counted", VertexSource, "out vec4 color;\nvoid main() { color = vec4(1.0); }\n", 0, 0, 1, 0,
        ShaderProgram::Flag::NoCompileLog, StringIterable{}};
    // The driver may already have finished linking, so the not-yet-ready answers are checked only
    // when it has not. A false result here means "ask again later", and the program stays valid
    // and pending.
    if(!program.isLinkFinished()) {
        EXPECT_FALSE(program.asyncCompile(false));
        EXPECT_TRUE(program.isPending());
        EXPECT_TRUE(program.valid());
    }
    EXPECT_TRUE(program.asyncCompile(true));
    EXPECT_TRUE(program.asyncCompile(false));
    EXPECT_TRUE(program.asyncCompile(true));
    // Later successful calls must not run the hook again.
    EXPECT_EQ(program.calls, 1);
}

TEST_F(ShaderProgramGL, SplicedDecoderReadsTheMaterialFromUnitOne) {
    CapturedOutput output;
    // Three vertices without any buffer form a triangle from (-1, -1) to (3, -1) and (-1, 3),
    // which covers the whole target. The struct packs into 9 bytes: colour 0 to 3, roughness 4,
    // offset 5, texture index 6 and 7, font index 8. That rounds up to one texel, so MATERIAL_SIZE
    // is 1.
    ShaderProgram program{"Decoded", R"(
void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }
)", std::string{R"(
#define USE_MATERIAL_ID
struct Material {
    lowp vec4 baseColor;
    lowp float roughness;
    lowp int offset;
    mediump uint albedoTexture;
    lowp uint labelFont;
};
uniform highp usampler2D materials;
uniform uint material;
out uvec4 result;
)"} + MaterialHelpers + R"(
void main() {
    uint matIndex = material;
    {{ decoder }}
    result = uvec4(uint(mat.baseColor.g*255.0 + 0.5), uint(mat.roughness*255.0 + 0.5),
        mat.albedoTexture, mat.labelFont*1000u + uint(mat.offset) + MATERIAL_SIZE*100000u);
}
)", 0, 0, 1, 0, ShaderProgram::Flag::NoCompileLog, StringIterable{}};
    ASSERT_TRUE(program.asyncCompile(true)) << output.errors();
    ASSERT_TRUE(program.materialDefinition());
    ASSERT_EQ(program.materialDefinition()->paramCount(), 5u);

    /* Material 1 lies at texel (2, 0) of the materials texture */
    Material values{*program.materialDefinition()};
    // Parameters are set by their position in the struct, and the value type has to suit the
    // declared one.
    values.setParamValue(0, std::span<const float>{std::initializer_list<float>{0.0f, 0.6f, 0.0f, 1.0f}});
    values.setParamValue(1, std::span<const float>{std::initializer_list<float>{0.2f}});
    values.setParamValue(2, std::span<const std::int32_t>{std::initializer_list<std::int32_t>{7}});
    values.setParamValue(3, std::span<const std::uint32_t>{std::initializer_list<std::uint32_t>{700}});
    values.setParamValue(4, std::span<const std::uint32_t>{std::initializer_list<std::uint32_t>{9}});
    ASSERT_EQ(values.data().size(), 16u);
    // The filler byte is not zero, so a decoder reading the wrong texel returns visibly wrong
    // numbers instead of plausible zeros.
    std::vector<char> texels(4*2*16, '\xee');
    // Material 1 gives x = 2*(1 % 256) = 2 in row 0, and at 16 bytes a texel that is byte 32.
    std::copy(values.data().begin(), values.data().end(), texels.begin() + 2*16);
    GL::Texture2D materials;
    // Integer textures cannot be filtered linearly; with the default filters the texture would be
    // incomplete and could not be read.
    materials.setStorage(1, GL::TextureFormat::RGBA32UI, {4, 2})
        .setMinificationFilter(GL::SamplerFilter::Nearest)
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA32UI, {4, 2}, std::span<const char>{texels}});

    // An unsigned integer target keeps the shader's results exact, with no scaling to colours.
    GL::Texture2D target;
    target.setStorage(1, GL::TextureFormat::RGBA32UI, {1, 1});
    GL::Framebuffer framebuffer{Range2Di{{0, 0}, {1, 1}}};
    framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, target, 0);
    framebuffer.bind();
    /* Bound last: setting up other textures may use the active unit */
    materials.bind(ShaderProgram::MaterialsUnit);
    // glUniform1ui() writes to the program in use, so the program has to be made current first.
    glUseProgram(program.id());
    glUniform1ui(program.materialUniform(), 1);
    GL::Mesh triangle;
    triangle.setPrimitive(MeshPrimitive::Triangles).setCount(3);
    program.draw(triangle);

    const Image2D image = framebuffer.read(Range2Di{{0, 0}, {1, 1}}, PixelFormat::RGBA32UI);
    std::uint32_t result[4];
    // Copying the bytes avoids reading integers through a pointer to character data.
    std::memcpy(result, image.data().data(), sizeof(result));
    /* 0.6 and 0.2 are stored as 153 and 51 */
    EXPECT_EQ(result[0], 153u);
    EXPECT_EQ(result[1], 51u);
    EXPECT_EQ(result[2], 700u);
    // The three parts use separate decimal places: font 9 gives 9000, the offset adds 7 and the
    // size of one texel adds 100000, in all 109007.
    EXPECT_EQ(result[3], 9u*1000u + 7u + 100000u);
    // Unbinds the local framebuffer before it is destroyed at the end of the test.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Uses no GL fixture, as these static functions work on text and definitions alone.
TEST(ShaderProgram, StaticsForwardToTheDefinitionFunctions) {
    CapturedOutput output;
    const MaterialDefinition definition = ShaderProgram::parseMaterial("p", GoodMaterial);
    EXPECT_EQ(definition.paramCount(), 3u);
    EXPECT_EQ(ShaderProgram::getDecoderForMaterial(definition), getDecoderForMaterial(definition));
    // The feature name is defined exactly as it is passed, without adding or removing a prefix, so
    // the source tests for FEATURE_FOG itself.
    const Utils::Preprocessor preprocessor = ShaderProgram::processFragmentSource(
        "#ifdef FEATURE_FOG\n#define USE_FOG\n#endif\n", 1, 0, 1, std::vector<std::string>{"FEATURE_FOG"}, {});
    EXPECT_TRUE(preprocessor.isValid());
    EXPECT_TRUE(preprocessor.isDefined("USE_FOG"));
}

}
}
