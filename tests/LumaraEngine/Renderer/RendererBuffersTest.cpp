/*
 * Checks the GL buffers a renderer keeps outside its mesh batches: the uniform buffers for lights
 * and shadows, the offscreen targets of a view, and the vertex layout shared by batches. The light
 * and shadow tests fill a small scene, let the renderer upload it, then read the buffer back and
 * compare vectors at byte offsets worked out by hand. Lights are expected at uniform binding 0 and
 * shadows at binding 1, state that outlives a test, so the fixture resets both. The view tests
 * resize views and compare sizes, formats and GL object names to tell reuse from rebuilding.
 */
#include <cstring>
#include <vector>

#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "RendererTestSupport.h"

using namespace LumaraEngine;
using Test::TestRenderer;
using TestSupport::CapturedOutput;

namespace {

/* A light manager with `count` active lights whose four arrays hold recognizable values: light i
   has position (i, 1, 0, 1), direction (0, i, 2, 0), colour (1, 1, i, 3) and computed values
   (i, i, 0, 4) */
struct Lights {
    // The manager is attached to the graph before the lights are added, and the lights are all
    // active before the second loop writes, since the four arrays are indexed by active light.
    explicit Lights(int count) {
        graph.setComponentManager(0, "light", &lights);
        for(int i = 0; i != count; ++i) lights.activate(lights.addComponent(graph.addObject(Data::Id{0})));
        for(int i = 0; i != count; ++i) {
            const float f = float(i);
            lights.positions()[i] = {f, 1.0f, 0.0f, 1.0f};
            lights.directions()[i] = {0.0f, f, 2.0f, 0.0f};
            lights.colors()[i] = {1.0f, 1.0f, f, 3.0f};
            lights.computedParameters()[i] = {f, f, 0.0f, 4.0f};
        }
    }

    // Members are constructed in this order and destroyed in reverse, so the output object exists
    // for the whole life of the graph and the light manager.
    Debug quiet{nullptr};
    Data::DynamicSceneGraph<unsigned short> graph{16, 1, 16};
    Data::LightManager<unsigned short> lights{8};
};

// Copies 16 bytes, since a char buffer promises no alignment for a vector. The offset is not
// checked: the caller must know that offset + 16 lies within the bytes, which is why most tests
// assert the buffer size first.
Vector4 vectorAt(const std::vector<char>& bytes, std::size_t offset) {
    Vector4 value;
    std::memcpy(&value, bytes.data() + offset, 16);
    return value;
}

GLuint boundUniformBuffer(GLuint binding) {
    // Starting from −1 keeps a query that writes nothing from looking like 0, the name GL gives
    // for no buffer.
    GLint id = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &id);
    return GLuint(id);
}

class RendererBuffers: public GL::GLTest {
protected:
    void SetUp() override {
        GL::GLTest::SetUp();
        /* The context is shared by the whole test program: start without uniform buffers bound */
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        // Binding 1 is the one the shadow tests look at. A buffer left there or at 0 by another
        // test would break the checks that expect nothing bound.
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
    }
};

using RendererViewBuffers = GL::GLTest;

}

// With n lights the buffer holds n positions, then n directions, n colours and n computed values,
// 16 bytes a vector. Three lights need 4 · 3 · 16 = 192 bytes.
TEST_F(RendererBuffers, LightsAreFourArraysOfVectors) {
    TestRenderer renderer;
    Lights scene{3};
    renderer.updateLights(scene.lights);
    ASSERT_EQ(renderer.lightsBuffer().size(), 192u);
    EXPECT_EQ(boundUniformBuffer(0), renderer.lightsBuffer().id());

    const std::vector<char> bytes = renderer.lightsBuffer().data();
    // Array a of light i starts at 16 · (3a + i): the third position is at 32, the first direction
    // at 48, the first colour at 96 and the third computed values at 16 · (9 + 2) = 176.
    EXPECT_EQ(vectorAt(bytes, 32), Vector4(2.0f, 1.0f, 0.0f, 1.0f));   /* third position */
    EXPECT_EQ(vectorAt(bytes, 48), Vector4(0.0f, 0.0f, 2.0f, 0.0f));   /* first direction */
    EXPECT_EQ(vectorAt(bytes, 96), Vector4(1.0f, 1.0f, 0.0f, 3.0f));   /* first colour */
    EXPECT_EQ(vectorAt(bytes, 176), Vector4(2.0f, 2.0f, 0.0f, 4.0f));  /* third computed values */

    /* Fewer lights reuse the buffer */
    const GLuint id = renderer.lightsBuffer().id();
    Lights fewer{1};
    renderer.updateLights(fewer.lights);
    EXPECT_EQ(renderer.lightsBuffer().id(), id);
    EXPECT_EQ(renderer.lightsBuffer().size(), 192u);
    // The arrays are packed for the new count although the buffer keeps its 192 bytes: with one
    // light the direction moves from offset 48 to 16.
    EXPECT_EQ(vectorAt(renderer.lightsBuffer().data(), 16), Vector4(0.0f, 0.0f, 2.0f, 0.0f));
}

TEST_F(RendererBuffers, WithoutLightsNothingIsBound) {
    TestRenderer renderer;
    Lights none{0};
    renderer.updateLights(none.lights);
    renderer.updateShadows(none.lights);
    // With a count of zero the update returns without making a buffer, so the binding points stay
    // at 0 too.
    EXPECT_FALSE(renderer.lightsBuffer().isCreated());
    EXPECT_FALSE(renderer.shadowsBuffer().isCreated());
    EXPECT_EQ(boundUniformBuffer(0), 0u);
    EXPECT_EQ(boundUniformBuffer(1), 0u);

    /* A later frame with lights grows the buffer */
    Lights two{2};
    renderer.updateLights(two.lights);
    // Two lights take 4 · 2 · 16 = 128 bytes, and the buffer is bound as soon as it exists.
    EXPECT_EQ(renderer.lightsBuffer().size(), 128u);
    EXPECT_EQ(boundUniformBuffer(0), renderer.lightsBuffer().id());
}

TEST_F(RendererBuffers, UploadsGrowTheBufferToWhatTheyWrite) {
    /* As the material thumbnails light their samples with one light of their own, also in a
       scene without lights, whose update made no buffer */
    TestRenderer renderer;
    Lights none{0};
    renderer.updateLights(none.lights);
    renderer.updateShadows(none.lights);
    CapturedOutput output;
    const std::vector<Vector4> one{{1.0f, 2.0f, 3.0f, 4.0f}};
    // The upload has to make the buffer itself here. One light takes 64 bytes, and the vector at
    // 48 is the last of them, so the fourth array was written in full.
    renderer.uploadLights(1, one, one, one, one);
    ASSERT_EQ(renderer.lightsBuffer().size(), 64u);
    EXPECT_EQ(vectorAt(renderer.lightsBuffer().data(), 48), one[0]);

    /* More lights than the scene's update made room for */
    Lights two{2};
    renderer.updateLights(two.lights);
    const std::vector<Vector4> three(3, Vector4{5.0f});
    // The update left room for two lights, 128 bytes. Three need 192, and the vector at 176 ends
    // exactly at that size.
    renderer.uploadLights(3, three, three, three, three);
    ASSERT_EQ(renderer.lightsBuffer().size(), 192u);
    EXPECT_EQ(vectorAt(renderer.lightsBuffer().data(), 176), Vector4{5.0f});

    const std::vector<Matrix4> matrices(1, Matrix4{2.0f});
    const std::vector<Data::ShadowCameraSplits> splits(1);
    const std::vector<DualQuaternion> views(1);
    renderer.uploadShadows(1, matrices, one, splits, views, matrices);
    // One shadow takes a matrix of 64 bytes, parameters and splits of 16 each, a light view of 32,
    // a projection of 64 and 32 bytes of tail: 224. The parameters follow the only matrix, at 64.
    ASSERT_EQ(renderer.shadowsBuffer().size(), 224u);
    EXPECT_EQ(vectorAt(renderer.shadowsBuffer().data(), 64), one[0]);
    EXPECT_EQ(output.errors(), "");
}

TEST_F(RendererBuffers, ShadowsAreFiveArraysAndAZeroTail) {
    TestRenderer renderer;
    Lights scene{1};
    Data::ShadowsData& shadows = scene.lights.shadowsData();
    for(int s = 0; s != 2; ++s) {
        // The entry has to exist before the arrays are written at index s.
        shadows.addShadow();
        // A matrix made from one number has it on the diagonal, so the first column, which is what
        // the checks below read, is (s + 2, 0, 0, 0).
        shadows.shadowMatrices[s] = Matrix4{float(s + 2)};
        shadows.shadowParameters[s] = Vector4{float(s + 10)};
        shadows.cameraSplits[s] = Data::ShadowCameraSplits{{float(s), 1.0f, 2.0f, 3.0f}};
        // The dual part of a translation is half of it, so moving by 2s gives s: the second view
        // reads (1, 0, 0, 0) at offset 240.
        shadows.viewTransforms[s] = DualQuaternion::translation({2.0f*float(s), 0.0f, 0.0f});
        shadows.projectionMatrices[s] = Matrix4{float(s + 20)};
    }
    renderer.updateShadows(scene.lights);
    ASSERT_EQ(renderer.shadowsBuffer().size(), 448u);
    EXPECT_EQ(boundUniformBuffer(1), renderer.shadowsBuffer().id());

    const std::vector<char> bytes = renderer.shadowsBuffer().data();
    // For two shadows the matrices start at 0, the parameters at 128, the splits at 160, the light
    // views at 192 and the projections at 256. The second entry of an array lies one element
    // further, for example the second parameters at 128 + 16 = 144.
    EXPECT_EQ(vectorAt(bytes, 64), Vector4(3.0f, 0.0f, 0.0f, 0.0f));      /* second shadow matrix */
    EXPECT_EQ(vectorAt(bytes, 144), Vector4(11.0f));                      /* second parameters */
    EXPECT_EQ(vectorAt(bytes, 176), Vector4(1.0f, 1.0f, 2.0f, 3.0f));     /* second splits */
    EXPECT_EQ(vectorAt(bytes, 224), Vector4(0.0f, 0.0f, 0.0f, 1.0f));     /* second light view, real */
    EXPECT_EQ(vectorAt(bytes, 240), Vector4(1.0f, 0.0f, 0.0f, 0.0f));     /* and dual part */
    EXPECT_EQ(vectorAt(bytes, 256), Vector4(20.0f, 0.0f, 0.0f, 0.0f));    /* first projection */
    EXPECT_EQ(vectorAt(bytes, 320), Vector4(21.0f, 0.0f, 0.0f, 0.0f));    /* second projection */
    // The arrays end at 2 · 192 = 384. The remaining 64 bytes, 32 for each shadow, must be written
    // as zeros.
    for(std::size_t i = 384; i != 448; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(RendererBuffers, CountsBeyondTheUniformBlockAreClamped) {
    TestRenderer renderer;
    renderer.setMaxLights(2);
    renderer.setMaxShadows(1);
    Lights scene{3};
    scene.lights.shadowsData().addShadow();
    scene.lights.shadowsData().addShadow();
    CapturedOutput output;
    renderer.updateLights(scene.lights);
    // Repeating the update shows that the warning is given once, not every frame: the expected
    // output has a single line for the lights.
    renderer.updateLights(scene.lights);
    renderer.updateShadows(scene.lights);
    EXPECT_EQ(renderer.lightsBuffer().size(), 128u);
    // The second position sits right behind the first, and the size of 128 shows that the arrays
    // are spaced for the clamped count of 2, not for 3.
    EXPECT_EQ(vectorAt(renderer.lightsBuffer().data(), 16), Vector4(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(renderer.shadowsBuffer().size(), 224u);
    EXPECT_EQ(output.warnings(),
        "AbstractRenderer::updateLights(): 3 lights exceed what a uniform block holds, only the first 2 are used\n"
        "AbstractRenderer::updateShadows(): 2 shadows exceed what a uniform block holds, only the first 1 are used\n");
    EXPECT_EQ(output.errors(), "");
}

TEST_F(RendererBuffers, ArraysOfTheWrongSizeAbort) {
    TestRenderer renderer;
    const std::vector<Vector4> two(2), one(1);
    const std::vector<Matrix4> matrices(2);
    const std::vector<Data::ShadowCameraSplits> splits(2);
    const std::vector<DualQuaternion> views(1);
    // One array shorter than the count is enough to abort, here the third of four, and the light
    // views in the shadow upload below.
    LUMARA_EXPECT_ABORT(renderer.uploadLights(2, two, two, one, two), "Lights array sizes must match lights UBO count");
    LUMARA_EXPECT_ABORT(renderer.uploadShadows(2, matrices, two, splits, views, matrices),
        "Shadows array sizes must match shadows UBO count");
}

TEST_F(RendererViewBuffers, TileFeedbackIsASixteenthOfTheView) {
    // Sides are divided by 16 and rounded down, but never below 1: 1000 / 16 = 62.5 gives 62, 33 /
    // 16 gives 2, and 10 / 16 would give 0 but becomes 1.
    struct Case {
        Vector2i size, feedback;
    } cases[]{
        {{1000, 600}, {62, 37}},
        {{10, 10}, {1, 1}},
        {{16, 33}, {1, 2}},
    };
    TestRenderer renderer;
    EXPECT_EQ(renderer.viewBufferCount(), 1u);
    for(const Case& data: cases) {
        SCOPED_TRACE(data.size.x);
        // The cases resize the same view, so the later ones also check that existing feedback
        // targets are replaced.
        renderer.setViewportSize(0, data.size);
        ViewBuffers& vb = renderer.viewBuffers(0);
        EXPECT_EQ(vb._tileFeedbackSize, data.feedback);
        EXPECT_EQ(vb._tileFeedbackTexture.size(), data.feedback);
        EXPECT_EQ(vb._tileFeedbackTexture.format(), GL::TextureFormat::RGBA32UI);
        EXPECT_EQ(vb._tileFeedbackImage.size(), data.feedback);
        EXPECT_EQ(vb._tileFeedbackImage.format(), PixelFormat::RGBA32UI);
        EXPECT_EQ(vb._tileFeedbackBuffer.viewport(), Range2Di({0, 0}, data.feedback));
        EXPECT_EQ(vb._tileFeedbackBuffer.checkStatus(GL::FramebufferTarget::Draw), GL::Framebuffer::Status::Complete);
        EXPECT_EQ(vb._offscreenSize, data.size);
        /* Without bloom no offscreen targets */
        EXPECT_EQ(vb._framebuffer.id(), 0u);
    }

    /* A zero side changes nothing, a new index grows the list */
    renderer.setViewportSize(3, {0, 100});
    // The zero width is rejected before the list grows, otherwise index 3 would have made four
    // entries.
    EXPECT_EQ(renderer.viewBufferCount(), 1u);
    renderer.setViewportSize(2, {32, 32});
    EXPECT_EQ(renderer.viewBufferCount(), 3u);
    EXPECT_EQ(renderer.viewBuffers(2)._tileFeedbackSize, Vector2i(2, 2));
    // Growing to index 2 also creates entry 1, which stays without GL objects until it gets a size
    // of its own.
    EXPECT_EQ(renderer.viewBuffers(1)._tileFeedbackBuffer.id(), 0u);

    renderer.setViewBufferForView(3, 2);
    // Assigning view 3 extends the map to four entries, and the views before it fall back to
    // buffer 0.
    EXPECT_EQ(std::vector<std::uint16_t>(renderer.viewBufferForView().begin(), renderer.viewBufferForView().end()),
        (std::vector<std::uint16_t>{0, 0, 0, 2}));

    /* Clearing the images drops a pending read-back */
    renderer.viewBuffers(0)._tileFeedbackFence.insert();
    renderer.clearImages();
    EXPECT_FALSE(renderer.viewBuffers(0)._tileFeedbackFence.isInserted());
}

TEST_F(RendererViewBuffers, BloomTargetsAreRebuiltOnlyForANewSize) {
    TestRenderer renderer;
    EXPECT_FALSE(renderer.bloomPass());
    // Even switching bloom off creates the pass, so a pass that exists does not mean that bloom is
    // enabled.
    renderer.setBloomEnabled(false);
    ASSERT_TRUE(renderer.bloomPass());
    EXPECT_FALSE(renderer.bloomEnabled());
    renderer.setBloomEnabled(true);

    // Bloom has to be on by now, since the size change is what makes the offscreen targets, and it
    // makes none without bloom.
    renderer.setViewportSize(0, {64, 48});
    ViewBuffers& vb = renderer.viewBuffers(0);
    EXPECT_EQ(vb._colorTexture.size(), Vector2i(64, 48));
    EXPECT_EQ(vb._colorTexture.format(), GL::TextureFormat::RGBA16F);
    EXPECT_EQ(vb._depthTexture.format(), GL::TextureFormat::DepthComponent24);
    EXPECT_EQ(vb._colorBufferMS.size(), Vector2i(64, 48));
    EXPECT_EQ(vb._framebuffer.checkStatus(GL::FramebufferTarget::Draw), GL::Framebuffer::Status::Complete);
    EXPECT_EQ(vb._framebufferMS.checkStatus(GL::FramebufferTarget::Draw), GL::Framebuffer::Status::Complete);
    GLint samples = 0;
    // The sample count is queried from the bound renderbuffer, not by name.
    glBindRenderbuffer(GL_RENDERBUFFER, vb._colorBufferMS.id());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    // An eighth of the view: 64 / 8 = 8 and 48 / 8 = 6.
    EXPECT_EQ(renderer.bloomPass()->reducedSize(), Vector2i(8, 6));

    const GLuint color = vb._colorTexture.id(), colorMS = vb._colorBufferMS.id(), feedback = vb._tileFeedbackTexture.id();
    renderer.setViewportSize(0, {64, 48});
    EXPECT_EQ(vb._colorTexture.id(), color);
    EXPECT_EQ(vb._colorBufferMS.id(), colorMS);
    // The tile feedback texture is made anew at every call, even for an unchanged size, so its
    // name must not be kept across calls.
    EXPECT_NE(vb._tileFeedbackTexture.id(), feedback);

    const GLuint framebuffer = vb._framebuffer.id();
    renderer.setViewportSize(0, {128, 64});
    EXPECT_NE(vb._colorTexture.id(), color);
    // Only the attachments are replaced for a new size. The framebuffer object stays and must be
    // complete again with them.
    EXPECT_EQ(vb._framebuffer.id(), framebuffer);
    EXPECT_EQ(vb._colorTexture.size(), Vector2i(128, 64));
    EXPECT_EQ(vb._framebuffer.checkStatus(GL::FramebufferTarget::Draw), GL::Framebuffer::Status::Complete);

    renderer.loadPostProcessShaders();
    EXPECT_EQ(renderer.bloomPass()->kernelSize(), 9u);
}

TEST_F(RendererViewBuffers, LayoutFlagsReportChanges) {
    TestRenderer renderer;
    using F = MeshDataFlag;
    /* The defaults, with object ids and quantization added */
    EXPECT_FALSE(renderer.setLayoutFlags(F::Position|F::TextureCoordinates|F::Normals,
        F::Position|F::TextureCoordinates|F::Normals|F::Skinning));
    // The return value tells whether the stored flags differ afterwards, so the same call returns
    // false when repeated below.
    EXPECT_TRUE(renderer.setLayoutFlags(F::Position, F::Position|F::Skinning));
    EXPECT_EQ(renderer.firstLayoutFlags(), F::Position|F::ObjectIds|F::Quantized);
    EXPECT_FALSE(renderer.setLayoutFlags(F::Position, F::Position|F::Skinning));

    /* Switching multi-draw on counts as a change and rebuilds the shared batches without object ids */
    renderer.multiDrawEnabled = true;
    // The flags equal the previous ones, so the change reported comes from the switch alone.
    EXPECT_TRUE(renderer.setLayoutFlags(F::Position, F::Position|F::Skinning));
    // A position is three floats, 12 bytes, and object ids would add to that. The skinning batch
    // has two more attributes of 8 bytes each.
    EXPECT_EQ(renderer.sharedMeshBatch().stride(), 12u);
    EXPECT_EQ(renderer.sharedSkinningBatch().stride(), 12u + 8u + 8u);
    EXPECT_FALSE(renderer.setLayoutFlags(F::Position, F::Position|F::Skinning));
}
