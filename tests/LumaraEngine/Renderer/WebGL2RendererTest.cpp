/*
 * Renders small scenes into an off-screen target and reads pixels, depth, stencil and GL state
 * back to check the renderer. The frame tests make a Frame, add pipelines, meshes, lights or text
 * to it, call build() with a draw list, then frame(). build() has to come before frame(), since it
 * hands over the draws. Pixel positions follow from a 64×64 target whose origin is at the bottom
 * left, so normalized coordinate −1 falls on pixel 0, 0 on pixel 32 and 1 on pixel 64. Where the
 * order of passes matters, a DrawRecorder shows the GL state each program drew with.
 */
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "GLHooks.h"
#include "LumaraEngine/Renderer/CopyAtlasTileShader.h"
#include "LumaraEngine/Renderer/CopyDepthShader.h"
#include "LumaraEngine/Renderer/VisualizeTileFeedbackShader.h"
#include "LumaraEngine/Renderer/VisualizeVirtualAtlasShader.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "LumaraEngine/Shaders/OverdrawPass.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"

using namespace LumaraEngine;
namespace Frames = LumaraEngine::Test;
using Test::DrawRecord;
using Test::DrawRecorder;
using Test::Frame;
using Test::FrameScene;
using Test::Target;
using Test::TestWebGL2Renderer;
using Test::unorm;
using TestSupport::CapturedOutput;

namespace {

const Color4 DefaultClear{0.168f, 0.168f, 0.168f, 1.0f};
const Vector4ub Red{255, 0, 0, 255};
const Vector4ub Green{0, 255, 0, 255};

/* A draw record as the scene file stores it: 12 bytes, the type first */
Data::Draw rawDraw(std::uint32_t type, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t words[3]{type, a, b};
    Data::Draw draw;
    // Copying the bytes gives records that the typed draw constructors do not make, such as type 4
    // or 0xffffffff. The cast to void* keeps compilers quiet about writing over an object of class
    // type.
    std::memcpy(static_cast<void*>(&draw), words, sizeof(words));
    return draw;
}

/* Channels within one step of each other; `channels` 3 leaves alpha out */
testing::AssertionResult near(const Vector4ub& actual, const Vector4ub& expected, int channels = 4) {
    // One step of tolerance absorbs rounding to 8 bits: 127 passes against an expected 128, while
    // 126 fails. The message prints all four channels even when only three were compared.
    for(int i = 0; i != channels; ++i)
        if(std::abs(int(actual[i]) - int(expected[i])) > 1)
            return testing::AssertionFailure() << "got (" << int(actual.r) << ", " << int(actual.g) << ", "
                << int(actual.b) << ", " << int(actual.a) << "), expected (" << int(expected.r) << ", "
                << int(expected.g) << ", " << int(expected.b) << ", " << int(expected.a) << ")";
    return testing::AssertionSuccess();
}

// Gives source × a + destination × (1 − a). The same factors apply to alpha, so a source alpha of
// 0.5 over an opaque pixel leaves 0.5 × 0.5 + 0.5 × 1 = 0.75, not 1. That is why the pre-pass test
// compares only three channels of a blended pixel.
Data::Pipeline blended() {
    Data::Pipeline pipeline;
    pipeline.blending = 1;
    pipeline.blendSrcRgb = pipeline.blendSrcAlpha = 6;   /* SourceAlpha */
    pipeline.blendDestRgb = pipeline.blendDestAlpha = 8; /* OneMinusSourceAlpha */
    return pipeline;
}

// Adds nothing to the GL fixture and only gives these tests a suite name of their own.
class WebGL2RendererFrame: public GL::GLTest {};

}

TEST_F(WebGL2RendererFrame, ConstructionPicksMultiDrawFromTheContext) {
    // The capture has to exist before the renderer, because the extension message is printed
    // during construction.
    CapturedOutput output;
    WebGL2Renderer renderer;
    const bool supported = GL::Context::current().isMultiDrawSupported();
    EXPECT_EQ(renderer.multiDrawEnabled, supported);
    EXPECT_EQ(output.debug().find("Multi draw extension is available\n") != std::string::npos, supported);
    EXPECT_EQ(output.errors(), "");

    // The four programs have different types, so the list is spelled out with their common base
    // for the loop to take them together.
    for(auto* program: std::initializer_list<Shaders::FullScreenShaderProgram*>{renderer.copyAtlasTileShader(),
        renderer.copyDepthShader(), renderer.visualizeVirtualAtlasShader(), renderer.visualizeTileFeedbackShader()})
    {
        ASSERT_TRUE(program);
        EXPECT_TRUE(program->isLinked());
    }
    // GL reports −1 for a uniform that is not active in the linked program, so these checks show
    // that the names still match the shader sources.
    EXPECT_NE(renderer.copyAtlasTileShader()->layersPerRowUniform(), -1);
    EXPECT_NE(renderer.copyDepthShader()->layerUniform(), -1);
    EXPECT_NE(renderer.visualizeVirtualAtlasShader()->layerUniform(), -1);

    // Switching on is a request that the context can refuse: without the extension the flag stays
    // false. Switching off works in either case.
    renderer.setMultiDrawEnabled(true);
    EXPECT_EQ(renderer.multiDrawEnabled, supported);
    renderer.setMultiDrawEnabled(false);
    EXPECT_FALSE(renderer.multiDrawEnabled);
}

TEST_F(WebGL2RendererFrame, DrawListKeepsItsReservedEntryAndDropsDamagedRecords) {
    Frame f{false};
    f.renderer.addPipeline(Data::Pipeline{}, "A", 1, false);
    f.build({});
    // These two counts set the valid ranges for the lists below: batches 0 to 2 and pipelines 0 to
    // 1. One pipeline was added and two are counted, as index 0 is taken already.
    ASSERT_EQ(f.renderer.batchCount(), 3u);
    ASSERT_EQ(f.renderer.pipelines().size(), 2u);

    // Records at the edges of what is accepted: batch 2 is the last one, batch 0 with pipeline 0
    // is allowed, and the material 77 of the full-screen draw is not checked against anything.
    const Data::Draw good[]{Data::MeshBatchDraw{2, 1}, Data::TextBatchDraw{1, 0}, Data::FullscreenDraw{1, 77},
        Data::MeshBatchDraw{0, 0}};
    // Ten records, four of them good. Types 4 and 0xffffffff, batch 3, pipeline 2 and pipeline 9
    // make the five reported drops. The default-constructed draw is left out as well, but is not
    // counted as damage.
    const Data::Draw list[]{good[0], Data::Draw{}, rawDraw(4, 1, 1), good[1], rawDraw(0xffffffff, 0, 0),
        Data::MeshBatchDraw{3, 1}, Data::TextBatchDraw{1, 2}, good[2], Data::FullscreenDraw{9, 0}, good[3]};
    {
        CapturedOutput output;
        f.renderer.prepareDrawsList(list);
        EXPECT_EQ(output.errors(), "AbstractRenderer::prepareDrawsList(): dropped 5 damaged draws of an unknown "
            "type or naming a batch or pipeline that does not exist\n");
    }
    const std::span<const Data::Draw> draws = f.renderer.draws();
    // One reserved entry of type None in front plus the four good records, which keep their order.
    // Index 0 is therefore not the first draw of the list passed in, hence the i + 1 below.
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0].type(), Data::DrawType::None);
    for(std::size_t i = 0; i != 4; ++i) {
        SCOPED_TRACE(i);
        // Comparing whole records shows that the batch, pipeline and material words come through
        // unchanged, not just the type.
        EXPECT_EQ(std::memcmp(&draws[i + 1], &good[i], sizeof(Data::Draw)), 0);
    }

    /* A list without damage says nothing; code appends and overwrites as it likes */
    {
        CapturedOutput output;
        // A new list replaces the old one, so three entries remain: the reserved one and these
        // two.
        f.renderer.prepareDrawsList(std::span<const Data::Draw>{good, 2});
        EXPECT_EQ(output.errors(), "");
    }
    // Without an index the draw is appended, here as entry 3. With an index it overwrites, so the
    // next call replaces entry 1 and the size stays at 4. Index 4 is then the first one out of
    // range.
    f.renderer.addDraw(rawDraw(0, 5, 5));
    f.renderer.addDraw(good[2], 1);
    ASSERT_EQ(f.renderer.draws().size(), 4u);
    EXPECT_EQ(f.renderer.draws()[1].type(), Data::DrawType::Fullscreen);
    EXPECT_EQ(f.renderer.draws()[3].type(), Data::DrawType::None);
    /* The frame's captured output would swallow the message */
    LUMARA_EXPECT_ABORT({ Error toStderr{&std::cerr}; f.renderer.addDraw(good[0], 4); },
        "AbstractRenderer::addDraw(): index 4 out of range for 4 draws");
}

TEST_F(WebGL2RendererFrame, UnknownDrawTypeAddedByCodeIsFatal) {
    Frame f{false};
    f.build({});
    // Type 4 would be dropped by prepareDrawsList(), but addDraw() takes it as it is. The abort
    // comes only when the frame reaches the record.
    f.renderer.addDraw(rawDraw(4, 1, 1));
    LUMARA_EXPECT_ABORT({ Error toStderr{&std::cerr}; f.frame(); }, "Draw type not recognized");
}

TEST_F(WebGL2RendererFrame, ReservedEntryAloneClearsTheTarget) {
    Frame f{false};
    // An empty list still leaves the reserved entry, so the frame has something to process and
    // clears colour and depth.
    f.build({});
    f.frame();
    EXPECT_EQ(f.target.pixel(5, 5), unorm(DefaultClear));
    EXPECT_EQ(f.target.pixel(60, 60), unorm(DefaultClear));
    EXPECT_EQ(f.target.depth(5, 5), 1.0f);

    /* Another clear colour, and none at all */
    f.renderer.setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
    f.frame();
    EXPECT_EQ(f.target.pixel(5, 5), Vector4ub(0, 0, 255, 255));
    // With colour clearing off, the newly set red must not show; the blue of the previous frame
    // stays in the target.
    f.renderer.clearColorEnabled = false;
    f.renderer.setClearColor({1.0f, 0.0f, 0.0f, 1.0f});
    f.frame();
    EXPECT_EQ(f.target.pixel(5, 5), Vector4ub(0, 0, 255, 255));
}

TEST_F(WebGL2RendererFrame, MeshBatchShowsEveryObjectAtItsPlace) {
    for(const bool multiDraw: {false, true}) {
        SCOPED_TRACE(multiDraw);
        Frame f{multiDraw};
        // Frame asked for multi-draw and the renderer refused it, so a second round would only
        // repeat the first one.
        if(multiDraw && !f.renderer.multiDrawEnabled) continue;
        f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
        /* One quad in the bottom-left quarter, the second object moved to the top-right one */
        f.meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        // Mesh 0 is an empty placeholder, so this quad is mesh 1. It runs from −1 to 0 on both
        // axes, which is pixels 0 to 31; moved by (1, 1) it covers pixels 32 to 63. Its z of 0
        // becomes a window depth of (0 + 1) / 2 = 0.5.
        f.meshes.push_back(Frames::quad(-1.0f, -1.0f, 0.0f, 0.0f));
        f.scene.addMesh(1, 1);
        f.scene.addMesh(1, 1, {1.0f, 1.0f, 0.0f});
        f.build({Data::MeshBatchDraw{1, 1}});
        f.frame();
        EXPECT_EQ(f.target.pixel(10, 10), Red);
        EXPECT_EQ(f.target.pixel(50, 50), Red);
        // The two quarters without an object must keep the clear colour. If both objects were
        // drawn with the same transformation, one of the red checks above would fail.
        EXPECT_EQ(f.target.pixel(50, 10), unorm(DefaultClear));
        EXPECT_EQ(f.target.pixel(10, 50), unorm(DefaultClear));
        /* The pre-pass wrote the quads' depth */
        EXPECT_NEAR(f.target.depth(10, 10), 0.5f, 1.0e-6f);
        EXPECT_EQ(f.output.warnings(), "");
    }
}

TEST_F(WebGL2RendererFrame, DrawsOfAProgramStillLinkingWaitForIt) {
    Frame f{false};
    Shaders::ShaderProgram& program = f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
    f.buildQuad();
    {
        // The program is made to look unfinished for as long as this object lives, so the frame
        // inside the block has to skip its draws instead of waiting. The frame after the block
        // finds it linked and draws without the scene being built again.
        Frames::StillLinking linking{{program.id()}};
        f.frame();
        EXPECT_TRUE(program.isPending());
        EXPECT_EQ(f.target.pixel(30, 30), unorm(DefaultClear));
    }
    f.frame();
    EXPECT_FALSE(program.isPending());
    EXPECT_EQ(f.target.pixel(30, 30), Red);

    /* A pipeline without program draws nothing */
    f.renderer.addPipeline(Data::Pipeline{}, "Empty", 2, false);
    // Pipeline 2 exists, so the record passes the damage check and the frame has to cope with the
    // missing program. The new list also replaces the draw with pipeline 1, so red from that one
    // cannot hide the result.
    f.renderer.prepareDrawsList(std::vector<Data::Draw>{Data::MeshBatchDraw{1, 2}});
    f.frame();
    EXPECT_EQ(f.target.pixel(30, 30), unorm(DefaultClear));
}

TEST_F(WebGL2RendererFrame, ViewWithoutFramebufferIsSkippedAndTheOthersDraw) {
    Frame f{false};
    /* View 0 the left half, view 1 without framebuffer the top-right quarter, view 2 the
       bottom-right quarter; every view draws into view 0's target */
    f.scene.views.viewport(0) = {0, 0, 32, 64};
    // A view with a null framebuffer is allowed in the scene; the frame warns about it and goes on
    // with the next view.
    f.scene.addView({32, 32, 32, 32}, nullptr);
    f.scene.addView({32, 0, 32, 32}, &f.target.framebuffer);
    f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
    f.buildQuad();
    f.frame();
    EXPECT_EQ(f.output.warnings(), "WebGL2Renderer::render(): Framebuffer for view Id(1) is not set.\n");
    // Views 0 and 2 share one target, so both red pixels must be there at the end: the view drawn
    // later must not wipe what the other one drew.
    EXPECT_EQ(f.target.pixel(10, 60), Red);
    EXPECT_EQ(f.target.pixel(50, 10), Red);
    // GL clears ignore the viewport and are limited only by the scissor test, so this quarter can
    // hold the clear colour although no view drew into it.
    EXPECT_EQ(f.target.pixel(50, 50), unorm(DefaultClear));
}

TEST_F(WebGL2RendererFrame, LightsAreCountedPointThenSpotThenSun) {
    struct Case {
        std::uint32_t programLights;
        Vector4ub expected;
    };
    /* 3 point, 2 spot and 1 sun light; a count of c shows as c × 32 */
    const Case cases[]{{4, {96, 32, 0, 0}}, {6, {96, 64, 32, 0}}, {2, {64, 0, 0, 0}}};
    // The lights are added as point, sun, spot, but counted as point, spot, sun. A limit of 4
    // takes 3 point lights and 1 spot light, giving (96, 32, 0). A limit of 6 takes all of them,
    // giving (96, 64, 32). A limit of 2 stops within the point lights, giving (64, 0, 0).
    for(const Case& c: cases) {
        SCOPED_TRACE(c.programLights);
        Frame f{false};
        for(int i = 0; i != 3; ++i) f.scene.addLight(Data::LightType::Point);
        f.scene.addLight(Data::LightType::Sun);
        for(int i = 0; i != 2; ++i) f.scene.addLight(Data::LightType::Spot);
        // Set before the pipeline is added, as the program carries its own light count, which is
        // compared with this limit below.
        f.renderer.setMaxLights(c.programLights);
        f.renderer.shadowsEnabled = false;
        Shaders::ShaderProgram& program = f.addPipeline(1, Data::Pipeline{}, Frames::LightCountsFragmentSource);
        f.buildQuad();
        f.renderer.updateLights(f.scene.lights);
        // Empties binding point 0 after the upload, so that the buffer found there later must have
        // been bound by the frame itself.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        f.frame();
        ASSERT_TRUE(program.flags().contains(Shaders::ShaderProgram::Flag::Lights));
        EXPECT_EQ(program.lightCount(), c.programLights);
        EXPECT_TRUE(near(f.target.pixel(30, 30), c.expected));
        /* The lights buffer is bound for the draw */
        GLint bound = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
        EXPECT_EQ(GLuint(bound), f.renderer.lightsBuffer().id());
    }
}

TEST_F(WebGL2RendererFrame, ShadowMapsAreSampledWithDepthComparison) {
    Frame f{false};
    f.scene.addLight(Data::LightType::Spot);
    // The light alone has no shadow; the shadow data is a separate entry, sent by updateShadows()
    // next to updateLights().
    f.scene.lights.shadowsData().addShadow();
    Shaders::ShaderProgram& program = f.addPipeline(1, Data::Pipeline{}, Frames::LightCountsFragmentSource);
    f.buildQuad();
    f.renderer.updateLights(f.scene.lights);
    f.renderer.updateShadows(f.scene.lights);
    f.frame();
    ASSERT_TRUE(program.flags().contains(Shaders::ShaderProgram::Flag::Lights));

    GL::Texture2DArray& shadows = f.renderer.viewBuffers(0)._shadowTexture;
    ASSERT_TRUE(shadows.isCreated());
    // Texture bindings belong to the active unit, so the unit has to be selected before the
    // binding is queried.
    glActiveTexture(GL_TEXTURE0 + Shaders::ShaderProgram::ShadowAtlasUnit);
    GLint bound = 0, compareMode = 0, compareFunction = 0, filter = 0, wrap = 0;
    // The parameter queries below read whichever texture is bound here. Only the comparison with
    // the id of the shadow texture makes their results say something about that texture.
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, &compareMode);
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, &compareFunction);
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GLuint(bound), shadows.id());
    // In this mode a shadow sampler returns the result of the comparison, not the stored depth.
    // With GL_LESS a lookup gives 1 where the reference is nearer than the stored value, and
    // linear filtering mixes the results of neighbouring texels, for example 0.5 when half of them
    // pass.
    EXPECT_EQ(compareMode, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(compareFunction, GL_LESS);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    // Lights use uniform binding 0 and shadows binding 1.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &bound);
    EXPECT_EQ(GLuint(bound), f.renderer.shadowsBuffer().id());
}

TEST_F(WebGL2RendererFrame, PreZPipelinesAreDrawnDepthOnlyThenWithEqualDepth) {
    for(const bool multiDraw: {false, true}) {
        SCOPED_TRACE(multiDraw);
        Frame f{multiDraw};
        if(multiDraw && !f.renderer.multiDrawEnabled) continue;
        Shaders::ShaderProgram& opaque = f.addPipeline(1, Data::Pipeline{},
            Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
        Shaders::ShaderProgram& transparent = f.addPipeline(2, blended(),
            Frames::colorFragmentSource("0.0, 1.0, 0.0, 0.5"));
        // Blending is what sets the two pipelines apart: the opaque one takes part in the
        // pre-pass, the blended one does not, because it must not hide what lies behind it.
        ASSERT_TRUE(f.renderer.pipelines()[1].depthPrepass);
        ASSERT_FALSE(f.renderer.pipelines()[2].depthPrepass);
        f.meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        f.meshes.push_back(Frames::quad(-1.0f, -1.0f, 0.0f, 1.0f));
        f.meshes.push_back(Frames::quad(0.0f, -1.0f, 1.0f, 1.0f));
        f.scene.addMesh(1, 1);
        f.scene.addMesh(2, 2);
        f.build({Data::MeshBatchDraw{1, 1}, Data::MeshBatchDraw{2, 2}});
        // Both calls finish the programs before recording starts. A program still linking has its
        // draws skipped, and the exact draw counts below would not hold.
        ASSERT_TRUE(f.renderer.checkAsyncShaderCompile(true));
        ASSERT_TRUE(f.renderer.depthShader()->asyncCompile(true));

        DrawRecorder recorder;
        f.frame();
        const std::vector<DrawRecord> depth = recorder.of(f.renderer.depthShader()->id());
        // One draw only: the opaque quad. A second one would mean that the transparent quad had
        // written depth too.
        ASSERT_EQ(depth.size(), 1u);
        EXPECT_EQ(depth[0].colorMask, GL_FALSE);
        EXPECT_EQ(depth[0].depthMask, GL_TRUE);
        EXPECT_EQ(depth[0].depthFunction, GL_LESS);
        const std::vector<DrawRecord> color = recorder.of(opaque.id());
        ASSERT_EQ(color.size(), 1u);
        EXPECT_EQ(color[0].colorMask, GL_TRUE);
        // The depth is final by now, so the colour draw leaves it alone and shades only fragments
        // whose depth is equal to it. This needs the depth program and the pipeline's program to
        // compute the same positions bit for bit; the smallest difference would leave holes.
        EXPECT_EQ(color[0].depthMask, GL_FALSE);
        EXPECT_EQ(color[0].depthFunction, GL_EQUAL);
        const std::vector<DrawRecord> blend = recorder.of(transparent.id());
        ASSERT_EQ(blend.size(), 1u);
        EXPECT_TRUE(blend[0].blending);
        EXPECT_EQ(blend[0].colorMask, GL_TRUE);
        /* The pre-pass comes first */
        EXPECT_EQ(recorder.draws.front().program, GLint(f.renderer.depthShader()->id()));
        EXPECT_EQ(f.target.pixel(10, 30), Red);
        // Half green over half clear colour: green is 0.5 + 0.5 × 0.168 = 0.584, about 149, and
        // red and blue are 0.084, about 21. Alpha is left out because blending changes it as well.
        EXPECT_TRUE(near(f.target.pixel(50, 30), unorm(0.5f*Color4{0.0f, 1.0f, 0.0f, 1.0f} + 0.5f*DefaultClear), 3));

        /* Without the pre-pass the opaque pipeline is drawn once with its own state */
        f.renderer.preZEnabled = false;
        // Forgets the first frame, so that the counts below belong to the frame without the
        // pre-pass.
        recorder.draws.clear();
        f.frame();
        EXPECT_TRUE(recorder.of(f.renderer.depthShader()->id()).empty());
        const std::vector<DrawRecord> once = recorder.of(opaque.id());
        ASSERT_EQ(once.size(), 1u);
        EXPECT_EQ(once[0].depthMask, GL_TRUE);
        EXPECT_EQ(once[0].depthFunction, GL_LESS);
        EXPECT_EQ(f.target.pixel(10, 30), Red);
    }
}

TEST_F(WebGL2RendererFrame, MissingDepthProgramLeavesOnlyThePrePassOut) {
    Frame f{false};
    // Has to come before addPipeline(): it removes the depth program, while the program added
    // afterwards stays and can be drawn.
    f.renderer.clearShaders();
    f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
    f.buildQuad();
    f.frame();
    EXPECT_EQ(f.output.warnings(), "Missing depth shader\n");
    /* Drawn with depth function Equal against the cleared depth: nothing passes */
    EXPECT_EQ(f.target.pixel(30, 30), unorm(DefaultClear));
}

TEST_F(WebGL2RendererFrame, ClearsWriteDepthWhateverTheLastDrawLeft) {
    /* A draw with depth writes off and then one without depth test leave GL's depth mask off,
       which the state mirror does not send while depth testing is off */
    for(const bool preZ: {false, true}) {
        SCOPED_TRACE(preZ);
        Frame f{false};
        f.renderer.preZEnabled = preZ;
        f.build({});
        // A depth other than the clear value of 1.0, so that reading 1.0 later can only come from
        // a clear that really wrote.
        f.target.fillDepthStencil(0.25f, 0);
        Frames::leaveDepthMaskOff(f.renderer);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        // Checks the starting point of the test. GL's depth clear obeys the depth mask, so with
        // the mask off a plain clear would leave 0.25 in place.
        ASSERT_EQ(mask, GL_FALSE);

        f.frame();
        EXPECT_EQ(f.target.depth(30, 30), 1.0f);
        /* The mirror follows what was sent */
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_TRUE);
        // If the mirror still held the old value, a later request for that value would look
        // redundant and not be sent, and GL would keep the wrong mask.
        EXPECT_EQ(f.renderer.state.current.depthWrite, 1);
    }
}

TEST_F(WebGL2RendererFrame, OverdrawIsCountedFromZeroEveryFrame) {
    for(const bool preZ: {false, true}) {
        SCOPED_TRACE(preZ);
        Frame f{false};
        f.renderer.preZEnabled = preZ;
        f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
        /* Two quads overlapping in the middle column, the second nearer: both pass the depth
           test there without the pre-pass, only the second with it */
        Shaders::ShaderProgram& program = *f.renderer.program(f.renderer.pipelines()[1].shader);
        // The first quad has depth 0.5, the second 0.25. Drawn in that order without the pre-pass,
        // both pass GL_LESS, which counts 2. With it the stored depth is already 0.25, only the
        // second quad is equal to it, and the count is 1.
        const int overlap = preZ ? 1 : 2;
        f.meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        // This quad covers pixels 0 to 47 across and the next one 16 to 63, so column 5 has only
        // the first and column 32 has both.
        f.meshes.push_back(Frames::quad(-1.0f, -1.0f, 0.5f, 1.0f));
        f.meshes.push_back(Frames::quad(-0.5f, -1.0f, 1.0f, 1.0f, -0.5f));
        f.scene.addMesh(1, 1);
        f.scene.addMesh(1, 2);
        f.build({Data::MeshBatchDraw{1, 1}});
        // A stencil of 7 stands for leftovers from earlier work: without a clear, the first frame
        // would count up from 7.
        f.target.fillDepthStencil(1.0f, 7);
        f.renderer.beginOverdrawTracking();
        // The second frame must give the same numbers as the first; counts carried over would
        // double them. With the pre-pass on, this also shows that its own draws are not counted.
        for(int frame = 0; frame != 2; ++frame) {
            SCOPED_TRACE(frame);
            DrawRecorder recorder;
            f.frame();
            const std::vector<DrawRecord> draws = recorder.of(program.id());
            ASSERT_FALSE(draws.empty());
            EXPECT_TRUE(draws.back().stencilTest);
            EXPECT_EQ(draws.back().stencilPass, GL_INCR);
            EXPECT_EQ(f.target.stencil(5, 30), 1);
            EXPECT_EQ(f.target.stencil(32, 30), overlap);
        }
        // Tracking ends before the heat map is drawn, as that pass reads the counts and must not
        // add to them.
        f.renderer.endOverdrawTracking();

        /* The heat map: the ramp colour of each count */
        f.renderer.renderOverdraw(f.scene.views);
        EXPECT_TRUE(near(f.target.pixel(5, 30), unorm(Shaders::OverdrawPass::rampColor(1))));
        EXPECT_TRUE(near(f.target.pixel(32, 30), unorm(Shaders::OverdrawPass::rampColor(overlap))));
    }
}

TEST_F(WebGL2RendererFrame, TextDrawsBindTheFontTextures) {
    Frame f{false};
    f.renderer.resetFonts();
    f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
    f.scene.addText(1);
    f.build({Data::TextBatchDraw{1, 1}});
    ASSERT_EQ(f.renderer.batchType(1), BatchType::Text);
    f.frame();
    GLint curve = 0, band = 0;
    // As with other textures, the binding is read from the active unit, so each query needs its
    // unit selected first.
    glActiveTexture(GL_TEXTURE0 + Shaders::ShaderProgram::CurveTextureUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &curve);
    glActiveTexture(GL_TEXTURE0 + Shaders::ShaderProgram::BandTextureUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &band);
    EXPECT_EQ(GLuint(curve), f.renderer.curveTexture().id());
    EXPECT_EQ(GLuint(band), f.renderer.bandTexture().id());
    /* Without glyphs nothing is drawn */
    EXPECT_EQ(f.target.pixel(30, 30), unorm(DefaultClear));
}

TEST_F(WebGL2RendererFrame, FullscreenDrawsGetTheirMaterialAndView) {
    Frame f{false};
    // The shader turns each uniform into one colour channel: material to red, viewport width to
    // green, the dual part of the view-to-world transformation to blue and the inverse projection
    // to alpha.
    f.addPipeline(1, Data::Pipeline{}, R"(
uniform highp uint material;
uniform highp ivec4 viewport;
uniform highp vec4 viewToWorld[2];
uniform highp mat4 inverseProjectionMatrix;
out highp vec4 color;
void main() {
    color = vec4(float(material)/255.0, float(viewport.z)/255.0, viewToWorld[1].x + 0.5, inverseProjectionMatrix[3][0]);
}
)", Frames::FullScreenVertexSource);
    /* The view moved by −1 along x: its view-to-world dual part is (0.5, 0, 0, 0) */
    f.scene.views.viewTransform(0) = DualQuaternion::translation({-1.0f, 0.0f, 0.0f});
    // The inverse moves by +1, and glm stores columns first, so [3][0] is 1 and alpha becomes 255.
    // The expected pixel is then 7 for the material, 64 for the viewport width, (0.5 + 0.5) × 255
    // = 255 for blue and 255 for alpha.
    f.scene.views.projectionMatrix(0) = glm::translate(Matrix4{1.0f}, Vector3{-1.0f, 0.0f, 0.0f});
    f.build({Data::FullscreenDraw{1, 7}});
    f.frame();
    EXPECT_EQ(f.output.errors(), "");
    EXPECT_EQ(f.target.pixel(30, 30), Vector4ub(7, 64, 255, 255));
}

TEST_F(WebGL2RendererFrame, BloomResolvesIntoTheViewTarget) {
    Frame f{false};
    f.renderer.setBloomEnabled(true);
    f.renderer.bloomPass()->setNumberOfFilterPasses(1);
    // Gives the view the same size as the 64×64 target.
    f.renderer.setViewportSize(0, {64, 64});
    f.addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
    // Covers the left half only, so the right half shows what bloom and tone mapping make of the
    // background.
    f.buildQuad(-1.0f, -1.0f, 0.0f, 1.0f);
    f.frame();
    /* Tone-mapped scene colour: red stays the strongest channel, the right half is no red at all */
    const Vector4ub left = f.target.pixel(10, 30), right = f.target.pixel(50, 30);
    EXPECT_GT(left.r, 128);
    EXPECT_LT(left.g, left.r);
    EXPECT_LT(right.r, 128);
    // The bloom passes run full-screen draws of their own. Afterwards GL and the state mirror must
    // still agree, or the next frame would skip state changes it needs.
    EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), f.renderer.state.current.depthTest != 0);
}
