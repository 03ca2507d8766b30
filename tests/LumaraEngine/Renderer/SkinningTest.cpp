/*
 * Skins three points on the GPU and reads the results back to check the joint data upload, the
 * shader set-up and the transform feedback output. Joint data starts in the memory behind
 * skinData(), is announced with markDirty(), goes to an array texture with one row per skin, and
 * is fetched there by the vertex shader. dispatch() uploads what is still dirty, draws with
 * rasterization off and captures the vertices in a buffer. setSkinCount() has to come before
 * joints are written, since it creates the storage. The first two tests need no GL context; the
 * others share the fixture's mesh and framebuffer.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Buffer.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/MeshView.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Shaders/Skinning.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

/* A small skinning shader in the form the project's shader library provides: position at location
   0, four joint ids at 1 and weights at 2; each joint scales, rotates by the real part of its dual
   quaternion and translates by 2 × dual × conjugate(real); results are blended by weight. The
   skin is the first entry of the skin list (indexed by the vertex id so that the whole list stays
   in the program; the tests draw fewer than 1024 vertices). */
const char* const VertexSource = R"GLSL(
layout(location = 0) in highp vec3 position;
layout(location = 1) in highp uvec4 joints;
layout(location = 2) in highp vec4 weights;

uniform highp sampler2DArray skinDataTexture;
uniform highp uint skinList[SKIN_COUNT/2u];
#ifndef MULTIDRAW
uniform highp uint idOffset;
flat out highp uint objectId;
#endif
out highp vec3 positionWorld;

highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}

void main() {
    highp uint skin = skinList[uint(gl_VertexID)/1024u] & 0xffffu;
    highp int row = int(skin & ((1u << NUM_ROWS_LOG2) - 1u));
    highp int layer = int(skin >> NUM_ROWS_LOG2);
    positionWorld = vec3(0.0);
    for(int i = 0; i != 4; ++i) {
        highp int texel = 3*int(joints[i]);
        highp vec4 real = texelFetch(skinDataTexture, ivec3(texel, row, layer), 0);
        highp vec4 dual = texelFetch(skinDataTexture, ivec3(texel + 1, row, layer), 0);
        highp vec3 scaling = texelFetch(skinDataTexture, ivec3(texel + 2, row, layer), 0).xyz;
        highp vec3 translation = 2.0*(real.w*dual.xyz - dual.w*real.xyz + cross(real.xyz, dual.xyz));
        positionWorld += weights[i]*(rotate(real, position*scaling) + translation);
    }
#ifndef MULTIDRAW
    objectId = uint(gl_VertexID) + idOffset;
#endif
}
)GLSL";

// The expected values read as first skin, first row in its layer, row count, first layer and layer
// count, for a range whose end is exclusive. With 2048 rows per layer, skin 2050 is row 2 of layer
// 1.
TEST(SkinningUpload, DirtyRowsOrWholeLayers) {
    /* Within one layer only the dirty rows; across a boundary whole layers */
    EXPECT_EQ(Skinning::uploadRegion(10, 20, 2048), (Skinning::UploadRegion{10, 10, 10, 0, 1}));
    // Skin 2040 lies in layer 0 and the last skin, 2059, in layer 1, so the start is pulled back
    // to 0 and both layers are covered.
    EXPECT_EQ(Skinning::uploadRegion(2040, 2060, 2048), (Skinning::UploadRegion{0, 0, 2048, 0, 2}));
    EXPECT_EQ(Skinning::uploadRegion(2050, 2060, 2048), (Skinning::UploadRegion{2050, 2, 10, 1, 1}));
    // The end falls exactly on the layer boundary. The last skin is 3, still in layer 0, so no
    // second layer is counted.
    EXPECT_EQ(Skinning::uploadRegion(0, 4, 4), (Skinning::UploadRegion{0, 0, 4, 0, 1}));
    // The last skin, 8, is in layer 8 / 4 = 2, so three layers of four rows go up for six dirty
    // skins.
    EXPECT_EQ(Skinning::uploadRegion(3, 9, 4), (Skinning::UploadRegion{0, 0, 4, 0, 3}));
}

TEST(SkinningShaderOutputs, FollowTheLayout) {
    using F = MeshDataFlag;
    // The order of the names is the order of the values within an output vertex, so whoever reads
    // the buffer depends on it.
    EXPECT_EQ(SkinningShader::outputs(F::Position, {}), (std::vector<std::string>{"positionWorld", "objectId"}));
    // The attributes follow a fixed order that differs from the order of the flags, and multi-draw
    // drops the object id.
    EXPECT_EQ(SkinningShader::outputs(F::Position|F::Normals|F::Tangents|F::Colors|F::TextureCoordinates|F::TextureCoordinates1,
            SkinningShader::Flag::MultiDraw),
        (std::vector<std::string>{"positionWorld", "textureCoords", "textureCoords1", "color", "tangent", "normal"}));
    EXPECT_EQ(SkinningShader::outputs(F::Position|F::Normals, {}),
        (std::vector<std::string>{"positionWorld", "objectId", "normal"}));
}

class SkinningGL: public GL::GLTest {
protected:
    /* Three vertices: fully on joint 0, fully on joint 1, half and half */
    void SetUp() override {
        GL::GLTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the GL calls below would run without a working context.
        if(HasFatalFailure()) return;
        const float positions[]{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        // Unused slots name joint 0 with weight 0: the shader still fetches it, but it adds
        // nothing. The weights of a vertex sum to 1.
        const std::uint32_t joints[]{0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
        const float weights[]{1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
        _positions = GL::Buffer{};
        _positions.setData(positions, sizeof(positions));
        _joints = GL::Buffer{};
        _joints.setData(joints, sizeof(joints));
        _weights = GL::Buffer{};
        _weights.setData(weights, sizeof(weights));
        /* Transform feedback draws need a complete framebuffer even with rasterization off */
        _colorTarget = GL::Texture2D{};
        _colorTarget.setStorage(1, GL::TextureFormat::RGBA8, {1, 1});
        _framebuffer = GL::Framebuffer{Range2Di{{0, 0}, {1, 1}}};
        _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _colorTarget, 0).bind();
        // With points each vertex is a primitive of its own, so feedback records it once, in
        // order, and a draw can consist of a single vertex.
        _mesh = GL::Mesh{MeshPrimitive::Points};
        // Locations 0, 1 and 2 have to match the layout qualifiers in VertexSource; 12 and 16 are
        // the byte strides of the tightly packed arrays.
        _mesh.setCount(3)
            .addVertexBuffer(_positions, 0, 12, 0, VertexFormat::Vector3)
            .addVertexBuffer(_joints, 0, 16, 1, VertexFormat::Vector4ui)
            .addVertexBuffer(_weights, 0, 16, 2, VertexFormat::Vector4);
    }

    /* Joint 0 of `skin`: translation (1, 2, 3); joint 1: 90° about Z and scaling 2 */
    static void setJoints(Skinning& skinning, std::uint16_t skin) {
        auto data = skinning.skinData();
        Skinning::SkinData& translate = data[skin][0];
        translate.real = {0.0f, 0.0f, 0.0f, 1.0f};
        // Half the translation: with an identity real part the shader computes 2 × dual.xyz, here
        // (1, 2, 3).
        translate.dual = {0.5f, 1.0f, 1.5f, 0.0f};
        translate.scaling = {1.0f, 1.0f, 1.0f, 0.0f};
        Skinning::SkinData& rotate = data[skin][1];
        // Sine and cosine of 45°, as a quaternion holds half of the 90° angle.
        const float h = std::sqrt(0.5f);
        rotate.real = {0.0f, 0.0f, h, h};
        rotate.dual = {0.0f, 0.0f, 0.0f, 0.0f};
        // Scaling comes before rotation in the shader, so (0, 1, 0) becomes (0, 2, 0) and then
        // (-2, 0, 0).
        rotate.scaling = {2.0f, 2.0f, 2.0f, 0.0f};
        // Writes through skinData() are not noticed by themselves; without this mark the texture
        // keeps its old rows.
        skinning.markDirty(skin, skin + 1);
    }

    // Created empty, because member initializers run before SetUp() has made sure of a GL context.
    GL::Buffer _positions{GL::NoCreate}, _joints{GL::NoCreate}, _weights{GL::NoCreate};
    GL::Mesh _mesh{GL::NoCreate};
    GL::Texture2D _colorTarget{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
};

std::vector<float> floats(const std::vector<char>& bytes) {
    // Bytes beyond the last whole float are dropped.
    std::vector<float> out(bytes.size()/4);
    std::memcpy(out.data(), bytes.data(), out.size()*4);
    return out;
}

TEST_F(SkinningGL, CompilingLogsTheParameters) {
    // Has to exist before the shader is constructed, or the log would be missed.
    TestSupport::CapturedOutput output;
    SkinningShader shader{VertexSource, 256, 1024, MeshDataFlag::Position, SkinningShader::Flag::SecondaryJoints};
    EXPECT_TRUE(shader.isLinked());
    EXPECT_EQ(output.debug(), "Compiling Skinning with parameters:\n    Skin count: 256\n"
        "    Rows per layer: 1024\n    Secondary joints: true\n");
    EXPECT_EQ(output.errors(), "");
    EXPECT_NE(shader.idOffsetUniform(), -1);
    EXPECT_NE(shader.skinListUniform(), -1);

    SkinningShader multiDraw{VertexSource, 256, 1024, MeshDataFlag::Position, SkinningShader::Flag::MultiDraw};
    EXPECT_TRUE(multiDraw.isLinked());
    // The multi-draw variant leaves the uniform out of the source, and GL reports an absent
    // uniform as location -1.
    EXPECT_EQ(multiDraw.idOffsetUniform(), -1);
}

TEST_F(SkinningGL, BrokenParametersAbortOrFail) {
    // The shader splits a skin id with a mask and a shift, for 1024 rows `skin & 1023` and `skin
    // >> 10`, which only works for powers of two.
    LUMARA_EXPECT_ABORT((SkinningShader{VertexSource, 256, 1000, MeshDataFlag::Position}),
        "SkinningShader::SkinningShader(): rowsPerLayer must be a power of two");
    EXPECT_DEATH((SkinningShader{VertexSource, 256, 1024, MeshDataFlag::Normals}),
        testing::HasSubstr("Assertion layoutFlags >= MeshDataFlag::Position failed at "));

    /* An output the source does not write fails the link: reported, the stage still exists */
    TestSupport::CapturedOutput output;
    SkinningShader broken{VertexSource, 256, 1024, MeshDataFlag::Position|MeshDataFlag::Normals};
    EXPECT_FALSE(broken.isLinked());
    // Searches for the message instead of comparing the whole text, since the driver's own link
    // log differs between systems.
    EXPECT_NE(output.errors().find("SkinningShader: linking shader failed.\n"), std::string::npos);
}

TEST_F(SkinningGL, OddSkinListAborts) {
    SkinningShader shader{VertexSource, 256, 1024, MeshDataFlag::Position};
    const std::uint16_t four[]{1, 2, 3, 4};
    shader.setSkinList(four);
    // Two 16-bit skin ids share one uint, the first in the low half: 1 and 2 give 1 + (2 << 16) =
    // 0x00020001.
    GLuint packed[2]{};
    glGetUniformuiv(shader.id(), shader.skinListUniform(), &packed[0]);
    // A uniform query returns one array element, so the second needs its own location.
    glGetUniformuiv(shader.id(), glGetUniformLocation(shader.id(), "skinList[1]"), &packed[1]);
    EXPECT_EQ(packed[0], 0x00020001u);
    EXPECT_EQ(packed[1], 0x00040003u);
    const std::uint16_t three[]{1, 2, 3};
    LUMARA_EXPECT_ABORT(shader.setSkinList(three),
        "SkinningShader::setSkinList(): skinList size needs to be even for packing to int");
}

TEST_F(SkinningGL, CapacityGrowsKeepingSkins) {
    Skinning skinning{VertexSource, 4, MeshDataFlag::Position};
    EXPECT_EQ(skinning.skinCapacity(), 0);
    EXPECT_EQ(skinning.jointsPerSkin(), 4);
    EXPECT_FALSE(skinning.skinDataTexture().isCreated());
    // Both shaders read the same data texture, so they must split skin ids into row and layer in
    // the same way.
    EXPECT_EQ(skinning.shader(false).rowsPerLayer(), skinning.shader(true).rowsPerLayer());

    skinning.setSkinCount(4);
    EXPECT_EQ(skinning.rowsPerLayer(), 4u);
    // Four joints of three texels each (real, dual, scaling) make a width of 12, with one row per
    // skin.
    EXPECT_EQ(skinning.skinDataTexture().size(), Vector3i(12, 4, 1));
    EXPECT_EQ(skinning.skinDataTexture().format(), GL::TextureFormat::RGBA32F);
    setJoints(skinning, 3);
    skinning.updateSkinDataTexture();

    skinning.setSkinCount(10);
    // Growing replaces the texture, so the four old skins are dirty again although they had just
    // been uploaded.
    EXPECT_EQ(skinning.dirtyFirst(), 0u);
    EXPECT_EQ(skinning.dirtyEnd(), 4u);
    EXPECT_EQ(skinning.skinDataTexture().size(), Vector3i(12, 10, 1));
    EXPECT_EQ(skinning.skinData()[3][0].dual, Vector4(0.5f, 1.0f, 1.5f, 0.0f));
    /* New skins are identity entries */
    EXPECT_EQ(skinning.skinData()[9][3].real, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(skinning.skinData()[9][3].scaling, Vector4(0.0f));
    /* A smaller count changes nothing */
    skinning.setSkinCount(5);
    EXPECT_EQ(skinning.skinCapacity(), 10);

    /* The old skin reaches the new texture with the next update */
    skinning.updateSkinDataTexture();
    EXPECT_EQ(skinning.dirtyFirst(), skinning.dirtyEnd());
    const Image2D layer = skinning.skinDataTexture().image(0, 0, PixelFormat::RGBA32F);
    const std::vector<float> texels = floats(std::vector<char>(layer.data().begin(), layer.data().end()));
    // Row 3 of 12 texels with four floats each. Floats 4 to 7 are the second texel, the dual part.
    const float* joint0 = texels.data() + (3*12 + 0)*4;
    EXPECT_EQ(Vector4(joint0[4], joint0[5], joint0[6], joint0[7]), Vector4(0.5f, 1.0f, 1.5f, 0.0f));
    // Joint 1 starts at texel 3 of the row; float 8 is the x of its third texel, the scaling.
    const float* joint1 = texels.data() + (3*12 + 3)*4;
    EXPECT_EQ(joint1[8], 2.0f);
}

TEST_F(SkinningGL, RangesAcrossALayerUploadWholeLayers) {
    Skinning skinning{VertexSource, 1, MeshDataFlag::Position};
    const std::uint32_t rows = skinning.shader(false).rowsPerLayer();
    // The row count depends on the driver's limits. One skin more than a layer holds is needed to
    // get a second layer, and that count must fit the 16-bit parameter.
    if(rows + 1 > 65535) GTEST_SKIP() << "the texture height limit leaves no second layer for 16-bit skin counts";
    skinning.setSkinCount(std::uint16_t(rows + 1));
    // Stops here on a mismatch, because the helpers below compute layers and offsets from `rows`.
    ASSERT_EQ(skinning.rowsPerLayer(), rows);
    ASSERT_EQ(skinning.skinDataTexture().size(), Vector3i(3, int(rows), 2));

    auto dual = [&](std::uint32_t skin) -> Vector4& { return skinning.skinData()[skin][0].dual; };
    auto uploaded = [&](std::uint32_t skin) {
        const Image2D layer = skinning.skinDataTexture().image(0, int(skin/rows), PixelFormat::RGBA32F);
        const std::vector<float> texels = floats(std::vector<char>(layer.data().begin(), layer.data().end()));
        // One joint per skin makes 12 floats per row, and the dual part starts at float 4: skin 5
        // is read at 5 × 12 + 4 = 64.
        return texels[(skin % rows)*3*4 + 4];
    };
    /* Skin 5 changes without being marked; the range rows - 1 .. rows + 1 crosses into layer 1, so
       both layers go up whole and carry skin 5 along */
    dual(5).x = 5.0f;
    dual(rows - 1).x = 7.0f;
    dual(rows).x = 8.0f;
    skinning.markDirty(rows - 1, rows + 1);
    skinning.updateSkinDataTexture();
    EXPECT_EQ(uploaded(5), 5.0f);
    EXPECT_EQ(uploaded(rows - 1), 7.0f);
    EXPECT_EQ(uploaded(rows), 8.0f);

    /* Within one layer only the dirty rows */
    dual(6).x = 6.0f;
    dual(9).x = 9.0f;
    skinning.markDirty(9, 10);
    skinning.updateSkinDataTexture();
    // Skin 6 changed in memory but was not marked, so the texture still has the zero from the
    // whole-layer upload before.
    EXPECT_EQ(uploaded(6), 0.0f);
    EXPECT_EQ(uploaded(9), 9.0f);
}

TEST_F(SkinningGL, DispatchTransformsVerticesByTheirJoints) {
    Skinning skinning{VertexSource, 2, MeshDataFlag::Position};
    skinning.setSkinCount(3);
    setJoints(skinning, 2);
    skinning.setObjectIdOffset(100);

    GL::Buffer output;
    // The extra 16 bytes in front check that dispatch() honours a non-zero output offset.
    output.setData(nullptr, 3*16 + 16, GL::BufferUsage::DynamicCopy);
    // The shader takes the first entry for vertex ids below 1024; the second only makes the count
    // even, as setSkinList() demands.
    const std::uint16_t skins[]{2, 0};
    skinning.dispatch(GL::MeshView{_mesh}, skins, output, 16, 3*16, false);
    // No explicit update was called: dispatch() itself uploaded the joints set above.
    EXPECT_EQ(skinning.dirtyFirst(), skinning.dirtyEnd());

    const std::vector<char> bytes = output.subData(16, 3*16);
    // Mirrors the captured layout: 12 bytes of position, then the object id, 16 in total.
    struct Vertex { float x, y, z; std::uint32_t objectId; };
    std::vector<Vertex> vertices(3);
    std::memcpy(vertices.data(), bytes.data(), bytes.size());
    /* (1, 0, 0) on joint 0: translated; (0, 1, 0) on joint 1: scaled and rotated to (-2, 0, 0);
       (1, 1, 1) half on each: mean of (2, 3, 4) and (-2, 2, 2) */
    const Vector3 expected[]{{2.0f, 2.0f, 3.0f}, {-2.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 3.0f}};
    for(int i = 0; i != 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vertices[i].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(vertices[i].y, expected[i].y, 1e-5f);
        EXPECT_NEAR(vertices[i].z, expected[i].z, 1e-5f);
        EXPECT_EQ(vertices[i].objectId, 100u + i);
    }
    // Left enabled, it would make later draws produce no pixels.
    EXPECT_FALSE(glIsEnabled(GL_RASTERIZER_DISCARD));

    /* Skin 0 is still identity with zero scaling: every vertex collapses to the origin */
    const std::uint16_t identity[]{0, 0};
    skinning.dispatch(GL::MeshView{_mesh}, identity, output, 0, 3*16, false);
    const std::vector<float> collapsed = floats(output.subData(0, 3*16));
    for(int i = 0; i != 3; ++i) EXPECT_EQ(Vector3(collapsed[4*i], collapsed[4*i + 1], collapsed[4*i + 2]), Vector3(0.0f));
}

TEST_F(SkinningGL, MultiDrawDispatchWritesTheRangeOfViews) {
    Skinning skinning{VertexSource, 2, MeshDataFlag::Position, SkinningShader::Flag::MultiDraw};
    skinning.setSkinCount(1);
    setJoints(skinning, 0);
    /* The batch's multi-draw arrays: one vertex per range */
    const std::uint32_t counts[]{1, 1, 1};
    const std::uint32_t vertexOffsets[]{0, 1, 2};

    GL::Buffer output;
    // Room for two vertices of 12 bytes, as positions are the only output.
    output.setData(nullptr, 2*12, GL::BufferUsage::DynamicCopy);
    const std::uint16_t skins[]{0, 0};
    /* Views 1 and 2 only, positions alone (no object id with multi-draw) */
    skinning.dispatch(_mesh, counts, vertexOffsets, {}, 1, 3, skins, output, 0, 2*12, true);
    const std::vector<float> out = floats(output.data());
    EXPECT_NEAR(out[0], -2.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
    EXPECT_NEAR(out[3], 0.0f, 1e-5f);
    EXPECT_NEAR(out[4], 2.5f, 1e-5f);
    EXPECT_NEAR(out[5], 3.0f, 1e-5f);

    // The end may be at most the number of entries, so 4 aborts for three views.
    LUMARA_EXPECT_ABORT(skinning.dispatch(_mesh, counts, vertexOffsets, {}, 2, 4, skins, output, 0, 2*12, true),
        "Skinning::dispatch(): range [2, 4) out of bounds for 3 entries");
}

}
}
