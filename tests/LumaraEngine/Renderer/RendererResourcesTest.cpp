/*
 * Checks the renderer's resource bookkeeping against a live GL context: which index a pipeline,
 * program, material or texture gets, how the tables grow, and which bytes reach the textures. The
 * tests build a fresh renderer, change it through its public calls, then compare its accessors, or
 * texels read back from GL, with values worked out from the expected layout. Helpers at the top
 * make materials and font blobs with predictable content and read them as 32-bit words, the form
 * in which integer texels come back. Index 0 is a recurring rule: pipelines, programs, materials
 * and fonts keep it for a default or empty entry, so real content starts at 1.
 */
#include <cstring>
#include <string>
#include <vector>

#include "../Shaders/DefinitionBuilder.h"
#include "LumaraEngine/Data/FontData.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/Owning.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Shaders/Skinning.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"
#include "RendererTestSupport.h"
#include "TestFonts.h"
#include "TextKit/FontFile.h"

using namespace LumaraEngine;
using Test::TestRenderer;
using TestSupport::CapturedOutput;

namespace {

constexpr const char* VertexSource = "layout(location = 0) in highp vec4 position;\nvoid main() { gl_Position = position; }\n";
constexpr const char* FragmentSource = "out vec4 color;\nvoid main() { color = vec4(1.0); }\n";

/* Texel (x, y) of an RGBA32UI image */
Vector4ui texelAt(const Image2D& image, int x, int y) {
    Vector4ui texel;
    // Rows are read as tightly packed, 16 bytes per texel. In a 512-wide image texel (88, 2)
    // starts at (2*512 + 88)*16 = 17792. Nothing checks the range, so x and y must lie inside the
    // image.
    std::memcpy(&texel, image.data().data() + (std::size_t(y)*image.size().x + x)*16, 16);
    return texel;
}

// Reads four bytes in the machine's own byte order. Copying avoids a cast to a pointer that might
// be misaligned, and material data can be compared with texture components this way.
std::uint32_t word(const char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Bit pattern of a float, needed because the material texture has integer components: 0.5f is
// expected there as 0x3f000000, not as a rounded number.
std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

/* Materials of a definition with `bytes` bytes (a multiple of 16), each byte its position + 1 plus
   the material's index */
std::vector<Shaders::Material> materials(const Shaders::MaterialDefinition& definition, std::size_t count) {
    std::vector<Shaders::Material> out;
    for(std::size_t i = 0; i != count; ++i) {
        out.emplace_back(definition);
        for(int p = 0; p != int(definition.paramCount()); ++p) {
            std::vector<std::uint32_t> values(16);
            // For material 300, parameter 1, the first value is 16*1 + 0 + 1 + 300 = 317. The + 1
            // keeps material 0 from starting with a zero, which would look like a texel that was
            // not written.
            for(std::uint32_t c = 0; c != 16; ++c) values[c] = std::uint32_t(16*p + c + 1 + i);
            out.back().setParamValue(p, values);
        }
    }
    return out;
}

Shaders::MaterialDefinition definitionOf(int texels) {
    using namespace Shaders::Test;
    // Only 1 selects the small definition; any other argument gives the one with three parameters,
    // which fills three texels.
    if(texels == 1) return makeDefinition("one", {{"a", uints(16)}});
    return makeDefinition("three", {{"a", uints(16)}, {"b", uints(16)}, {"c", uints(16)}});
}

/* Latin Extended-A and -B and Greek in UTF-8: many more glyphs than the characters every blob has */
std::string extendedCharacters() {
    std::string out;
    auto add = [&](char32_t first, char32_t last) {
        for(char32_t c = first; c <= last; ++c) {
            // Two-byte UTF-8: the upper bits go into a 0xc0 lead byte, the lower six into a 0x80
            // continuation byte, so 0x100 becomes c4 80. This form is valid only from 0x80 to
            // 0x7ff, which both ranges below respect.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    };
    // 336 code points here and 144 in the next call, so the string has 480 characters in 960
    // bytes.
    add(0x100, 0x24f);
    add(0x370, 0x3ff);
    return out;
}

// The blob is copied into an array that the result takes over, so a test can pass a shared blob or
// a damaged local copy and keep using it afterwards.
Data::Owning<Data::FontData> fontData(std::span<const std::byte> blob) {
    Array<char> bytes{blob.size()};
    std::memcpy(bytes.data(), blob.data(), blob.size());
    return Data::Owning<Data::FontData>{std::move(bytes)};
}

using RendererPipelines = GL::GLTest;
using RendererMaterials = GL::GLTest;
using RendererFonts = GL::GLTest;
using RendererImages = GL::GLTest;

}

TEST_F(RendererPipelines, LimitsComeFromTheContext) {
    TestRenderer renderer;
    GLint maxTextureSize = 0, maxBlockSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &maxBlockSize);
    // With a maximum texture size of 16384 both values stop at 1024. At 1024 the first would drop
    // to 512 while the second stays at 1024, because only the first halves the limit.
    EXPECT_EQ(renderer.objectsPerRow(), std::min(std::uint32_t(maxTextureSize)/2, 1024u));
    EXPECT_EQ(renderer.textureBoundsWidth(), std::min(std::uint32_t(maxTextureSize), 1024u));
    EXPECT_EQ(renderer.skinLimit(), 256u);
    // Integer division of the block size by the bytes per entry: a 16384-byte block gives 256
    // lights, and 16384/224 rounds down to 73 shadows.
    EXPECT_EQ(renderer.maxLights(), std::uint32_t(maxBlockSize)/64);
    EXPECT_EQ(renderer.maxShadows(), std::uint32_t(maxBlockSize)/224);
}

TEST_F(RendererPipelines, NamesMapToTheLastIndexRegistered) {
    TestRenderer renderer;
    CapturedOutput output;
    // A new renderer already has one pipeline in slot 0 under the empty name, so the first free
    // index for real pipelines is 1.
    EXPECT_EQ(renderer.pipelines().size(), 1u);
    EXPECT_EQ(renderer.pipelineName(0), "");
    EXPECT_EQ(renderer.pipelineIndex(""), 0);

    renderer.addPipeline(Data::Pipeline{}, "Lit", VertexSource, FragmentSource, false, 1, nullptr, {}, nullptr);
    EXPECT_EQ(renderer.pipelineIndex("Lit"), 1);
    // An unknown name gives 0, the same index as the default pipeline. A caller can't tell "not
    // found" from slot 0 by the result alone.
    EXPECT_EQ(renderer.pipelineIndex("Unlit"), 0);
    EXPECT_EQ(renderer.meshGroupForPipeline("Unlit"), 0);
    EXPECT_EQ(renderer.meshGroupForPipeline("Lit"), 1);

    /* Again at index 4: the tables grow with default records, the name follows, slot 1 keeps its
       record */
    renderer.addPipeline(Data::Pipeline{}, "Lit", VertexSource, FragmentSource, false, 4, nullptr, {}, nullptr);
    EXPECT_EQ(renderer.pipelineIndex("Lit"), 4);
    ASSERT_EQ(renderer.pipelines().size(), 5u);
    // Both registrations use the same sources, yet each makes a program of its own: slot 1 keeps
    // program 1 and slot 4 gets program 2. With the reserved program 0 the count is 3.
    EXPECT_EQ(renderer.pipelines()[1].shader, 1u);
    EXPECT_EQ(renderer.pipelines()[4].shader, 2u);
    EXPECT_EQ(renderer.pipelines()[2], Data::Pipeline{});
    EXPECT_EQ(renderer.pipelineName(3), "");
    EXPECT_EQ(renderer.programCount(), 3u);

    /* More names than the map had room for: it grows and stays sorted */
    for(std::uint32_t i = 0; i != 40; ++i)
        renderer.addPipeline(Data::Pipeline{}, "P" + std::to_string(39 - i), 10 + i, false);
    // Names were added in falling order, P39 at index 10 down to P0 at 49. As text, "P4" sorts
    // after "P39", so insertions land in the middle of the map as well as at its front.
    for(std::uint32_t i = 0; i != 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderer.pipelineIndex("P" + std::to_string(39 - i)), int(10 + i));
    }
    EXPECT_EQ(renderer.pipelineIndex("Lit"), 4);
}

TEST_F(RendererPipelines, OnlyOpaquePipelinesGetTheDepthPrepass) {
    // Each case starts from a default pipeline and lets `change` turn one setting. Alpha masking
    // has its own column because it is an argument of addPipeline() and not a pipeline field.
    struct Case {
        const char* name;
        void(*change)(Data::Pipeline&);
        bool alphaMasked;
        std::uint8_t expected;
    } cases[]{
        {"opaque", [](Data::Pipeline&) {}, false, 1},
        {"alpha-masked", [](Data::Pipeline&) {}, true, 0},
        {"blended", [](Data::Pipeline& p) { p.blending = 1; }, false, 0},
        {"alpha to coverage", [](Data::Pipeline& p) { p.sampleAlphaToCoverage = 1; }, false, 0},
        {"no depth write", [](Data::Pipeline& p) { p.depthWrite = 0; }, false, 0},
        {"no depth test", [](Data::Pipeline& p) { p.depthTest = 0; }, false, 0},
    };
    TestRenderer renderer;
    CapturedOutput output;
    std::uint32_t index = 1;
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        Data::Pipeline pipeline;
        data.change(pipeline);
        // Presets the opposite of the expected value, 0 where 1 is expected and the reverse. A
        // passing check therefore proves that addPipeline() computes the field itself and ignores
        // what the caller put there.
        pipeline.depthPrepass = 1 - data.expected;
        renderer.addPipeline(pipeline, data.name, VertexSource, FragmentSource, data.alphaMasked, index, nullptr, {}, nullptr);
        EXPECT_EQ(renderer.pipelines()[index].depthPrepass, data.expected);
        EXPECT_EQ(renderer.isAlphaMasked(index), data.alphaMasked);
        ++index;
    }
}

TEST_F(RendererPipelines, ProgramsGetTheRendererSettings) {
    TestRenderer renderer{true};
    // This 16 comes back as the mesh count of the pipeline program and of the tile feedback
    // program, so it is set before either is made.
    renderer.setObjectsPerRow(16);
    renderer.setTextureBoundsWidth(8);
    CapturedOutput output;
    const Shaders::MaterialDefinition given = Shaders::Test::makeDefinition("given", {{"roughness", Shaders::Test::floats(1)}});
    renderer.addPipeline(Data::Pipeline{}, "Given", VertexSource, FragmentSource, false, 1, nullptr, {}, &given);
    Shaders::ShaderProgram* program = renderer.program(1);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->meshCount(), 16u);
    EXPECT_TRUE(program->flags().contains(Shaders::ShaderProgram::Flag::MultiDraw));
    EXPECT_TRUE(program->flags().contains(Shaders::ShaderProgram::Flag::PreZ));
    // The light manager passed above is null, which counts as no lights.
    EXPECT_EQ(program->lightCount(), 0u);

    /* Definitions by program, by pipeline name, and back to the program */
    const Shaders::MaterialDefinition* definition = renderer.materialDefinition("Given");
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition, renderer.materialDefinition(1u));
    EXPECT_EQ(definition->paramCount(), 1u);
    EXPECT_EQ(renderer.materialDefinitionIndex(definition), 1u);
    // The lookup goes by address. The program holds a definition object of its own, so the
    // caller's original, though it describes the same parameters, is not found.
    EXPECT_EQ(renderer.materialDefinitionIndex(&given), std::nullopt);
    // An unknown name leads to pipeline 0 and from there to program 0, which has no definition.
    // The result is null and not an error.
    EXPECT_EQ(renderer.materialDefinition("Missing"), nullptr);
    EXPECT_EQ(renderer.materialDefinition(0u), nullptr);
    // This overload takes no sources and compiles nothing. The record keeps its default shader
    // index, so there is no definition to find.
    renderer.addPipeline(Data::Pipeline{}, "No program", 2, false);
    EXPECT_EQ(renderer.materialDefinition("No program"), nullptr);

    /* Special programs: the paraboloid depth twin, the tile feedback counts */
    renderer.addDepthShader("Depth", VertexSource, FragmentSource);
    // One addDepthShader() call makes both programs from the same sources; they differ in the
    // Paraboloid flag checked below.
    ASSERT_TRUE(renderer.depthShader() && renderer.paraboloidDepthShader());
    EXPECT_FALSE(renderer.depthShader()->flags().contains(Shaders::ShaderProgram::Flag::Paraboloid));
    EXPECT_TRUE(renderer.paraboloidDepthShader()->flags().contains(Shaders::ShaderProgram::Flag::Paraboloid));
    renderer.addTileFeedbackShader(VertexSource, FragmentSource, true);
    // The last argument of addTileFeedbackShader() chooses which of two slots is filled. The other
    // one stays null until it is added separately.
    ASSERT_TRUE(renderer.tileFeedbackShader(true));
    EXPECT_FALSE(renderer.tileFeedbackShader(false));
    EXPECT_EQ(renderer.tileFeedbackShader(true)->meshCount(), 16u);

    EXPECT_TRUE(renderer.checkAsyncShaderCompile(true)) << output.errors();

    /* A program that does not compile makes the collection false, the others are still collected */
    renderer.addPipeline(Data::Pipeline{}, "Broken", VertexSource, "out vec4 color;\nvoid main() { color = undeclared; }\n",
        false, 3, nullptr, {}, nullptr);
    renderer.addPipeline(Data::Pipeline{}, "Fine", VertexSource, FragmentSource, false, 4, nullptr, {}, nullptr);
    // "Broken" comes before "Fine" in the collection, so an early exit at the first failure would
    // leave "Fine" pending and break the check below.
    EXPECT_FALSE(renderer.checkAsyncShaderCompile(true));
    ASSERT_TRUE(renderer.program(renderer.pipelines()[4].shader));
    EXPECT_FALSE(renderer.program(renderer.pipelines()[4].shader)->isPending());

    // Back to the state of a new renderer: the reserved program and the default pipeline remain,
    // while the names and the special programs are gone.
    renderer.clearShaders();
    EXPECT_EQ(renderer.programCount(), 1u);
    EXPECT_EQ(renderer.pipelines().size(), 1u);
    EXPECT_EQ(renderer.pipelineIndex("Given"), 0);
    EXPECT_FALSE(renderer.depthShader());
    EXPECT_FALSE(renderer.paraboloidDepthShader());
    EXPECT_FALSE(renderer.tileFeedbackShader(true));
    // The failed program was dropped with the others, so it no longer makes the result false.
    EXPECT_TRUE(renderer.checkAsyncShaderCompile(false));
}

TEST_F(RendererPipelines, LightAndShadowCountsAreClampedToTheUniformBlock) {
    TestRenderer renderer;
    // Three lights are added below, so each program gets min(3, 2) = 2. Without this call the
    // limit would come from the uniform block size, and three lights would fit.
    renderer.setMaxLights(2);
    Debug quiet{nullptr};
    Data::DynamicSceneGraph<unsigned short> graph{8, 1, 8};
    Data::LightManager<unsigned short> lights{4};
    graph.setComponentManager(0, "light", &lights);
    for(int i = 0; i != 3; ++i) lights.activate(lights.addComponent(graph.addObject(Data::Id{0})));

    CapturedOutput output;
    // Two pipelines with the same lights: the count is clamped for both, but the message must
    // appear only for the first.
    renderer.addPipeline(Data::Pipeline{}, "A", VertexSource, FragmentSource, false, 1, &lights, {}, nullptr);
    renderer.addPipeline(Data::Pipeline{}, "B", VertexSource, FragmentSource, false, 2, &lights, {}, nullptr);
    EXPECT_EQ(renderer.program(1)->lightCount(), 2u);
    EXPECT_EQ(renderer.program(2)->lightCount(), 2u);
    /* Warned once */
    EXPECT_EQ(output.warnings(),
        "AbstractRenderer::addPipeline(): 3 lights exceed what a uniform block holds, only the first 2 are used\n");
}

TEST_F(RendererPipelines, ColliderPipelineDrawsBlendedWithoutDepth) {
    TestRenderer renderer;
    Data::Pipeline source;
    // The shader index has to survive the copy, while the shadow flag has to be cleared. No
    // program 7 exists; the overload used here stores the record without looking for one.
    source.shader = 7;
    source.castShadows = 1;
    renderer.addPipeline(source, "Lit", 3, false);
    // The argument is the pipeline to derive from. The new one goes behind the table's end: slots
    // 0 to 3 exist, so it lands at 4.
    const std::uint32_t index = renderer.addColliderVisualizationPipeline(3);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(renderer.pipelineIndex("Collider Visualization Pipeline"), 4);
    const Data::Pipeline& p = renderer.pipelines()[4];
    EXPECT_EQ(p.shader, 7u);
    EXPECT_EQ(p.doubleSided, 0);
    EXPECT_EQ(p.castShadows, 0);
    EXPECT_EQ(p.depthTest, 0);
    EXPECT_EQ(p.depthWrite, 0);
    EXPECT_EQ(p.depthFunction, 3u);
    EXPECT_EQ(p.stencilFunction, 1u);
    EXPECT_EQ(p.stencilMask, 0xff);
    EXPECT_EQ(p.blending, 1);
    EXPECT_EQ(p.blendSrcRgb, 6u);
    EXPECT_EQ(p.blendSrcAlpha, 6u);
    EXPECT_EQ(p.blendDestRgb, 8u);
    EXPECT_EQ(p.blendDestAlpha, 8u);
    EXPECT_EQ(p.depthPrepass, 0);
    EXPECT_FALSE(renderer.isAlphaMasked(4));
}

TEST_F(RendererPipelines, SkinningShaderReplacesTheStage) {
    TestRenderer renderer;
    // The objectId output is declared and written only without MULTIDRAW, so the same text serves
    // both variants of the shader.
    const char* source = "layout(location = 0) in highp vec3 position;\nout highp vec3 positionWorld;\n"
        "#ifndef MULTIDRAW\nflat out highp uint objectId;\n#endif\n"
        "void main() { positionWorld = position;\n#ifndef MULTIDRAW\nobjectId = 0u;\n#endif\n}\n";
    // The layout with skinning attributes is set up before the skinning shader is added, and a
    // failed setup ends the test here.
    ASSERT_TRUE(renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position|MeshDataFlag::Skinning));
    CapturedOutput output;
    renderer.addSkinningShader(source);
    ASSERT_TRUE(renderer.skinning());
    EXPECT_EQ(renderer.skinning()->jointsPerSkin(), 256);
    EXPECT_TRUE(renderer.skinning()->shader(false).isLinked()) << output.errors();
    // Skinning is dropped together with the pipeline programs, so it has to be added again after a
    // clear.
    renderer.clearShaders();
    EXPECT_FALSE(renderer.skinning());
}

TEST_F(RendererMaterials, AMaterialIsATwoByTwoBlock) {
    TestRenderer renderer;
    const Shaders::MaterialDefinition definition = definitionOf(3);
    // 301 materials reach into the second row of blocks. Material 300 is in block column 300 - 256
    // = 44 and block row 1, so its top-left texel is (2*44, 2*1) = (88, 2).
    const std::vector<Shaders::Material> list = materials(definition, 301);
    std::vector<Shaders::AlphaMaterial> alphas(301);
    // The two 7s lie behind the id and the threshold-sized float, past the first 8 bytes, and must
    // not show up in the texture.
    alphas[300] = Shaders::AlphaMaterial{0x1234, 0.5f, {7, 7}};
    renderer.updateMaterials(list, alphas);
    // 301 materials need two rows of 256 blocks, and a block is two texels high: 2*2 = 4.
    EXPECT_EQ(renderer.materialsStagingHeight(), 4u);

    const Image2D image = renderer.materialsTexture().image(0, PixelFormat::RGBA32UI);
    // 256 blocks of two texels each way, room for 65536 materials, which covers every 16-bit
    // material index.
    ASSERT_EQ(image.size(), Vector2i(512, 512));
    const char* data = list[300].data().data();
    EXPECT_EQ(texelAt(image, 88, 2), Vector4ui(word(data), word(data + 4), word(data + 8), word(data + 12)));
    EXPECT_EQ(texelAt(image, 89, 2).x, word(data + 16));
    // Bytes 32 to 47 of the material go to the lower-left texel, so its last component starts at
    // byte 32 + 12 = 44. The lower-right texel is left for the alpha settings.
    EXPECT_EQ(texelAt(image, 88, 3).w, word(data + 44));
    /* Only the first 8 bytes of the alpha settings */
    EXPECT_EQ(texelAt(image, 89, 3), Vector4ui(0x1234, floatBits(0.5f), 0, 0));
    /* Material 0 is never written */
    EXPECT_EQ(texelAt(image, 0, 0), Vector4ui(0));
    EXPECT_EQ(texelAt(image, 1, 1), Vector4ui(0));
}

TEST_F(RendererMaterials, StagingGrowsByDoubleRowsOf256) {
    TestRenderer renderer;
    const Shaders::MaterialDefinition three = definitionOf(3);
    // One more than fits a row of 256, the smallest count that needs a second double row.
    const std::vector<Shaders::Material> list = materials(three, 257);
    const std::vector<Shaders::AlphaMaterial> alphas(257);
    renderer.updateMaterials(list, alphas);
    EXPECT_EQ(renderer.materialsStagingHeight(), 4u);
    // 512 texels per row, 4 rows, 4 components per texel: 8192 words.
    ASSERT_EQ(renderer.materialsStaging().size(), 512u*4*4);
    /* Material 256 starts the second double row */
    EXPECT_EQ(renderer.materialsStaging()[(2*512 + 0)*4], word(list[256].data().data()));

    /* Fewer, smaller materials: the texels they have no data for keep what was there */
    const Shaders::MaterialDefinition one = definitionOf(1);
    const std::vector<Shaders::Material> small = materials(one, 2);
    renderer.updateMaterials(small, std::vector<Shaders::AlphaMaterial>(2));
    // The staging memory does not shrink with a shorter list, which is why material 256 can
    // survive the second update.
    EXPECT_EQ(renderer.materialsStagingHeight(), 4u);
    const Image2D image = renderer.materialsTexture().image(0, PixelFormat::RGBA32UI);
    EXPECT_EQ(texelAt(image, 2, 0).x, word(small[1].data().data()));
    // Texel (3, 0) would take bytes 16 to 31 of material 1, but the new one has only 16 bytes. The
    // old material's second texel stays, and its third likewise on the next line.
    EXPECT_EQ(texelAt(image, 3, 0).x, word(list[1].data().data() + 16));
    EXPECT_EQ(texelAt(image, 2, 1).x, word(list[1].data().data() + 32));
    /* Material 256 still in place */
    EXPECT_EQ(texelAt(image, 0, 2).x, word(list[256].data().data()));

    // Both lists are indexed together, so a difference in length, here 2 against 3, aborts instead
    // of using the shorter one.
    LUMARA_EXPECT_ABORT(renderer.updateMaterials(small, std::vector<Shaders::AlphaMaterial>(3)),
        "AbstractRenderer::updateMaterials(): Expected materials and alphaMaterials to have the same size but got 2 and 3");
}

TEST_F(RendererMaterials, CustomMaterialsCountDownFromTheTop) {
    TestRenderer renderer;
    EXPECT_EQ(renderer.registerCustomMaterial(), 0xffff);
    // 254 calls after the first one, so the next is number 256 and returns 0xffff - 255 = 0xff00.
    // One more aborts.
    for(int i = 1; i != 255; ++i) renderer.registerCustomMaterial();
    EXPECT_EQ(renderer.registerCustomMaterial(), 0xff00);
    EXPECT_EQ(renderer.customMaterialCount(), 256);
    LUMARA_EXPECT_ABORT(renderer.registerCustomMaterial(),
        "AbstractRenderer::registerCustomMaterial(): Can't register more than 256 custom materials");

    /* A single material goes up as one block, here the top-left of the last double row */
    const Shaders::MaterialDefinition definition = definitionOf(1);
    const std::vector<Shaders::Material> list = materials(definition, 1);
    const Shaders::AlphaMaterial alpha{9, 0.25f, {}};
    // Index 0xff00 is 255*256 + 0: block column 0, block row 255, so the block covers x 0 to 1 and
    // y 510 to 511.
    renderer.updateMaterial(0xff00, list[0], &alpha);
    const Image2D image = renderer.materialsTexture().image(0, PixelFormat::RGBA32UI);
    EXPECT_EQ(texelAt(image, 0, 510).x, word(list[0].data().data()));
    EXPECT_EQ(texelAt(image, 1, 510), Vector4ui(0));
    EXPECT_EQ(texelAt(image, 1, 511), Vector4ui(9, floatBits(0.25f), 0, 0));
}

TEST_F(RendererFonts, EveryFontGetsALayerOfTheLargestSize) {
    const std::vector<std::byte>& small = TextKit::Testing::dejaVuSansBlob("A");
    const std::vector<std::byte>& large = TextKit::Testing::dejaVuSansBlob(extendedCharacters());
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    const TextKit::FontFileHeader a = TextKit::readFontFileHeader(small.data());
    const TextKit::FontFileHeader b = TextKit::readFontFileHeader(large.data());
    // The heights must differ, or the later checks could not tell the largest size from the size
    // of either font.
    ASSERT_LT(a.curveTextureHeight, b.curveTextureHeight);

    TestRenderer renderer;
    std::vector<Data::Owning<Data::FontData>> fonts;
    // Font 0 is an empty placeholder and gets no layer. Font n uses layer n - 1, so these three
    // entries make two layers.
    fonts.emplace_back();
    fonts.push_back(fontData(small));
    fonts.push_back(fontData(large));
    CapturedOutput output;
    renderer.updateFonts(fonts);
    EXPECT_EQ(output.errors(), "");
    ASSERT_EQ(renderer.fontCount(), 3u);
    EXPECT_TRUE(renderer.font(0).empty());
    // The copy is padded to a multiple of 64: 100 bytes would become (100 + 63)/64*64 = 128. Its
    // start is aligned to 64 as well.
    EXPECT_EQ(renderer.font(1).size(), (small.size() + 63)/64*64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(renderer.font(2).data()) % 64, 0u);
    EXPECT_EQ(std::memcmp(renderer.font(2).data(), large.data(), large.size()), 0);

    const int curveHeight = std::max(a.curveTextureHeight, b.curveTextureHeight);
    const int bandHeight = std::max(a.bandTextureHeight, b.bandTextureHeight);
    EXPECT_EQ(renderer.curveTexture().size(), Vector3i(std::max(a.curveTextureWidth, b.curveTextureWidth), curveHeight, 2));
    EXPECT_EQ(renderer.curveTexture().format(), GL::TextureFormat::RGBA16F);
    EXPECT_EQ(renderer.bandTexture().size(), Vector3i(std::max(a.bandTextureWidth, b.bandTextureWidth), bandHeight, 2));
    EXPECT_EQ(renderer.bandTexture().format(), GL::TextureFormat::RG16UI);

    /* Layer 0 holds the first font's curves from its first row on */
    const Image2D curves = renderer.curveTexture().image(0, 0, PixelFormat::RGBA16F);
    const std::size_t rowBytes = std::size_t(a.curveTextureWidth)*TextKit::CurveTexelSize;
    ASSERT_GE(curves.data().size(), rowBytes*a.curveTextureHeight);
    // Compared row by row because the strides differ: the blob packs rows at the font's own width,
    // the layer has the width of the widest font.
    for(int row = 0; row != a.curveTextureHeight; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::memcmp(curves.data().data() + row*std::size_t(curves.size().x)*TextKit::CurveTexelSize,
            small.data() + a.curveTextureOffset + row*rowBytes, rowBytes), 0);
    }
    // The second argument is the layer, so this is font 2. Only its first row is compared.
    const Image2D bands = renderer.bandTexture().image(0, 1, PixelFormat::RG16UI);
    EXPECT_EQ(std::memcmp(bands.data().data(), large.data() + b.bandTextureOffset,
        std::size_t(b.bandTextureWidth)*TextKit::BandTexelSize), 0);

    renderer.resetFonts();
    EXPECT_EQ(renderer.fontCount(), 1u);
    EXPECT_EQ(renderer.curveTexture().size(), Vector3i(0));
}

TEST_F(RendererFonts, ABrokenBlobIsSkippedAndTheOthersLoad) {
    const std::vector<std::byte>& good = TextKit::Testing::dejaVuSansBlob("A");
    ASSERT_FALSE(good.empty());
    // One byte at `offset` is overwritten with `value`; a nonzero `size` first cuts the blob to
    // that length, and 0 keeps it whole. `check` is the text of the condition that the error
    // message must quote.
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t offset;
        std::byte value;
        const char* check;
    } cases[]{
        {"signature", 0, 0, std::byte{'x'}, "header.resourceSignature == TextKit::FontFileSignature"},
        {"version", 0, 5, std::byte{6}, "(header.resourceVersion & 0xff00) == (TextKit::FontFileVersion & 0xff00)"},
        {"resource type", 0, 8, std::byte{'x'}, "header.resourceType == TextKit::FontResourceType"},
        {"curve texture type", 0, 32, std::byte{0}, "header.curveTextureType == TextKit::TextureTypeFloat16"},
        {"shorter than the header", 40, 0, std::byte{'g'}, "blob.size() >= sizeof(TextKit::FontFileHeader)"},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        std::vector<std::byte> broken(good.begin(), good.end());
        // Cutting comes before the overwrite, so `offset` must lie inside the shortened blob.
        if(data.size) broken.resize(data.size);
        broken[data.offset] = data.value;

        TestRenderer renderer;
        std::vector<Data::Owning<Data::FontData>> fonts;
        fonts.emplace_back();
        fonts.push_back(fontData(broken));
        fonts.push_back(fontData(good));
        CapturedOutput output;
        renderer.updateFonts(fonts);
        // The full text is compared, so a second message, for example about the intact font, would
        // fail the case too.
        EXPECT_EQ(output.errors(), std::string{"AbstractRenderer::updateFonts(): skipping font 1, it fails the check "} + data.check + "\n");
        EXPECT_TRUE(renderer.font(1).empty());
        EXPECT_FALSE(renderer.font(2).empty());
        const TextKit::FontFileHeader header = TextKit::readFontFileHeader(good.data());
        // The size comes from the intact font alone, but there are still two layers. A skipped
        // font keeps its index and its layer, so font 2 stays in layer 1.
        EXPECT_EQ(renderer.curveTexture().size(), Vector3i(header.curveTextureWidth, header.curveTextureHeight, 2));
        const Image2D bands = renderer.bandTexture().image(0, 1, PixelFormat::RG16UI);
        EXPECT_EQ(std::memcmp(bands.data().data(), good.data() + header.bandTextureOffset, 64), 0);
    }
}

TEST_F(RendererFonts, WithoutFontsNoTextureStorageIsMade) {
    TestRenderer renderer;
    // The death test runs the call in a child process, so this renderer is unaffected and can be
    // used below. Only the start of the message is matched, as a source location follows it.
    EXPECT_DEATH(renderer.updateFonts({}), testing::HasSubstr("Assertion !fontDatas.isEmpty() failed at "));
    std::vector<Data::Owning<Data::FontData>> fonts(1);
    renderer.updateFonts(fonts);
    EXPECT_EQ(renderer.fontCount(), 1u);
    // The texture object exists even though it has no storage; its size of zero is what marks the
    // missing fonts.
    EXPECT_TRUE(renderer.curveTexture().isCreated());
    EXPECT_EQ(renderer.curveTexture().size(), Vector3i(0));
    EXPECT_EQ(renderer.bandTexture().size(), Vector3i(0));

    /* Only a broken one: the same */
    std::vector<std::byte> broken(100, std::byte{0});
    fonts.push_back(fontData(broken));
    CapturedOutput output;
    renderer.updateFonts(fonts);
    // The rejected font still counts as an entry, but without a usable font no storage is made.
    EXPECT_EQ(renderer.fontCount(), 2u);
    EXPECT_EQ(renderer.curveTexture().size(), Vector3i(0));
}

TEST_F(RendererImages, TextureBoundsPackLayerPositionAndSize) {
    TestRenderer renderer;
    // The arguments are the image index, then x, y, width and height, then the atlas layer. Layer
    // 255 in the next call stands for the virtual atlas.
    renderer.placeImage(0, {0x123, 0x456, 64, 32}, 2);
    renderer.placeImage(1, {0x0a00, 0x1234, 300, 200}, 255);
    // Cleared so that the check below shows that setImageForTexture() sets the flag.
    renderer.setTextureBoundsDirty(false);

    renderer.setImageForTexture(5, 0);
    ASSERT_EQ(renderer.textureBounds().size(), 6u);
    // Layer, y and x are packed into 8, 12 and 12 bits: 2, 0x456 and 0x123 give 0x02456123, stored
    // as the halves 0x0245 and 0x6123. Width and height follow unpacked.
    EXPECT_EQ(renderer.textureBounds()[5], Vector4us(0x0245, 0x6123, 64, 32));
    EXPECT_EQ(renderer.textureImages()[5], 0u);
    EXPECT_TRUE(renderer.textureBoundsDirty());

    /* In the virtual atlas: 256-texel steps */
    renderer.setImageForTexture(2, 1);
    // Only the upper bytes of the position are kept: y 0x1234 gives 0x12 and x 0x0a00 gives 0x0a,
    // together 0x120a. The low 0x34 of y is lost, so positions in this atlas should be multiples
    // of 256.
    EXPECT_EQ(renderer.textureBounds()[2], Vector4us(0xff00, 0x120a, 300, 200));

    /* An image index without an image only grows the tables */
    renderer.setImageForTexture(8, 7);
    // Index 8 needs 9 entries, rounded up to the even count 10.
    EXPECT_EQ(renderer.textureBounds().size(), 10u);
    EXPECT_EQ(renderer.textureBounds()[8], Vector4us(0));
}

TEST_F(RendererImages, ImagesAreReservedInTheAtlases) {
    TestRenderer renderer;
    // Both sizes are set before the first reservation, which is when the atlas texture is made
    // with them.
    renderer.textureAtlasSize = {256, 256};
    renderer.compressedTextureAtlasSize = {1024, 1024};
    Debug quiet{nullptr};
    ASSERT_TRUE(renderer.reserveImage(0, {64, 32}));
    EXPECT_EQ(renderer.textureAtlas().size(), Vector3i(256, 256, 1));
    EXPECT_EQ(renderer.imageBounds().size(), 2u);
    EXPECT_EQ(renderer.imageBounds()[0].z, 64);
    EXPECT_EQ(renderer.imageBounds()[0].w, 32);
    EXPECT_EQ(renderer.imageLayers()[0], 0u);

    /* No room: false, the tables only grew (to an even count) */
    Warning silent{nullptr};
    // 512 is larger than the 256-texel atlas, so no placement exists. The bounds stay zero, which
    // marks an image without a place.
    EXPECT_FALSE(renderer.reserveImage(4, {512, 512}));
    EXPECT_EQ(renderer.imageBounds().size(), 6u);
    EXPECT_EQ(renderer.imageBounds()[4], Vector4us(0));

    /* The virtual atlas without a compressed format: placement without GL textures */
    ASSERT_TRUE(renderer.reserveImage(1, {512, 512}, {"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(renderer.compressedTextureAtlas().cacheTexture().isCreated());
    EXPECT_EQ(renderer.imageLayers()[1], 255u);
    // The atlas numbers its images itself, so imageSlots() translates the renderer's index to the
    // atlas's own before the two bounds are compared.
    EXPECT_EQ(renderer.imageBounds()[1], renderer.compressedTextureAtlas().imageBounds()[renderer.imageSlots()[1]]);

    renderer.setImageForTexture(3, 1);
    EXPECT_EQ(renderer.textureBounds()[3].x, 0xff00);
}

TEST_F(RendererImages, TextureIndicesAreHandedOutOnce) {
    TestRenderer renderer;
    renderer.textureAtlasSize = {256, 256};
    Debug quiet{nullptr};
    ASSERT_TRUE(renderer.reserveImage(0, {16, 16}));
    ASSERT_TRUE(renderer.reserveImage(1, {16, 16}));

    const std::uint32_t first = renderer.acquireFreeTextureIndex();
    // A new renderer does not hand out texture index 0.
    EXPECT_EQ(first, 1u);
    renderer.setImageForTexture(first, 0);
    /* The table grew to 2 and hints at index 2; taken before it is used, it is still not handed
       out again */
    const std::uint32_t second = renderer.acquireFreeTextureIndex();
    EXPECT_EQ(second, 2u);
    // Index 2 has no image yet, so the bounds table alone would still show it as free. The hint
    // moves on with each call, which prevents handing it out twice.
    EXPECT_EQ(renderer.acquireFreeTextureIndex(), 3u);
    renderer.setImageForTexture(second, 1);
    EXPECT_EQ(renderer.textureBounds().size(), 4u);

    /* Removing gives the image back to the atlas and the index back as the hint */
    const Vector4us bounds = renderer.imageBounds()[0];
    renderer.removeTexture(first);
    EXPECT_EQ(renderer.textureBounds()[first], Vector4us(0));
    EXPECT_EQ(renderer.imageBounds()[0], Vector4us(0));
    EXPECT_EQ(renderer.textureAtlas().imageBounds()[0], Vector4us(0));
    EXPECT_EQ(renderer.freeTextureIndexHint(), first);
    EXPECT_NE(bounds, Vector4us(0));
    /* Removing a free index twice frees nothing else */
    renderer.removeTexture(first);
    // Image 1 belongs to texture 2 and must survive the repeated removal of texture 1.
    EXPECT_NE(renderer.imageBounds()[1], Vector4us(0));
    EXPECT_EQ(renderer.acquireFreeTextureIndex(), first);

    renderer.clearImages();
    EXPECT_TRUE(renderer.textureBounds().empty());
    EXPECT_TRUE(renderer.imageBounds().empty());
    EXPECT_TRUE(renderer.textureBoundsDirty());
    // After a clear the indices start at 0, unlike in a new renderer, and go up even though no
    // image is set in between.
    EXPECT_EQ(renderer.acquireFreeTextureIndex(), 0u);
    EXPECT_EQ(renderer.acquireFreeTextureIndex(), 1u);
    EXPECT_EQ(renderer.acquireFreeTextureIndex(), 2u);
}

TEST_F(RendererImages, TextureBoundsBeyondTheWidthAreNotUploaded) {
    TestRenderer renderer;
    // Four entries fill the texture exactly and must not warn; the two appended below lie past its
    // width.
    renderer.setTextureBoundsWidth(4);
    std::vector<AbstractRenderer::TextureBounds> bounds{{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}, {9, 10, 11, 12}};
    CapturedOutput output;
    renderer.uploadTextureBounds(bounds);
    EXPECT_EQ(output.warnings(), "");
    ASSERT_EQ(renderer.textureBoundsTexture().size(), Vector2i(4, 1));
    EXPECT_EQ(renderer.textureBoundsTexture().format(), GL::TextureFormat::RGBA16UI);

    bounds.push_back({13, 14, 15, 16});
    bounds.push_back({0, 0, 0, 0});
    renderer.uploadTextureBounds(bounds);
    // Uploaded twice on purpose: the warning must appear once, not once per upload.
    renderer.uploadTextureBounds(bounds);
    EXPECT_EQ(output.warnings(), "AbstractRenderer::uploadTextureBounds(): texture indices from 4 on do not fit the "
        "texture-bounds texture and are not uploaded\n");
    EXPECT_EQ(output.errors(), "");

    const Image2D image = renderer.textureBoundsTexture().image(0, PixelFormat::RGBA16UI);
    std::vector<Vector4us> texels(4);
    // 32 bytes are four texels of four 16-bit components, the whole texture. The first four
    // entries must be unchanged by the oversized uploads.
    std::memcpy(texels.data(), image.data().data(), 32);
    EXPECT_EQ(texels, (std::vector<Vector4us>{{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}, {9, 10, 11, 12}}));
}
