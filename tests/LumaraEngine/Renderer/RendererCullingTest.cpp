/*
 * Checks how a renderer gets objects to the GPU: it marks meshes outside the frustum as invisible,
 * drops them from the draw ranges, uploads the transformations of what is left in drawing order,
 * and deforms skinned meshes by transform feedback. The tests call these stages directly and read
 * textures and vertex buffers back to compare them with values derived from the object's index.
 * Batches must be prepared and meshes updated before culling or skinning runs. Multi-draw decides
 * whether draws are dropped and where skinned vertices go, so several tests run with and without
 * it.
 */
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "LumaraEngine/Data/Owning.h"
#include "LumaraEngine/Data/SkinData.h"
#include "LumaraEngine/Shaders/OverdrawPass.h"
#include "LumaraEngine/Shaders/Skinning.h"
#include "RendererTestSupport.h"

using namespace LumaraEngine;
using Test::Scene;
using Test::TestRenderer;
using Test::positionMesh;
using Test::skinnedMesh;
using Test::textureRow;
using TestSupport::CapturedOutput;

namespace {

/* Object o's dual quaternion: a translation by (o, 0, 0) and scaling vectors (o, o, o, 100 + o),
   (−o, 0, 0, 0) */
std::vector<DualQuaternion> transformations(std::size_t count) {
    // The dual part holds half the translation: object 3 has the real part (0, 0, 0, 1) and the
    // dual part (1.5, 0, 0, 0).
    std::vector<DualQuaternion> out;
    for(std::size_t o = 0; o != count; ++o) out.push_back(DualQuaternion::translation({float(o), 0.0f, 0.0f}));
    return out;
}
// Two vectors for each object, one after the other: those of object o are at 2o and 2o + 1, the
// indexing the upload tests use.
std::vector<Vector4> objectData(std::size_t count) {
    std::vector<Vector4> out;
    for(std::size_t o = 0; o != count; ++o) {
        out.emplace_back(float(o), float(o), float(o), 100.0f + float(o));
        out.emplace_back(-float(o), 0.0f, 0.0f, 0.0f);
    }
    return out;
}

// Components are named one by one so that the scalar part comes last, as in the texels, whatever
// order the quaternion type stores them in.
Vector4 realOf(const DualQuaternion& q) { return {q.real.x, q.real.y, q.real.z, q.real.w}; }
Vector4 dualOf(const DualQuaternion& q) { return {q.dual.x, q.dual.y, q.dual.z, q.dual.w}; }

class RendererCulling: public GL::GLTest {
protected:
    // Depends on the context the test runs in, so tests that need multi-draw skip themselves or
    // leave out that round when this is false.
    bool multiDraw() const { return _context->context().isMultiDrawSupported(); }
};

/* The skinning shader the project's shader library provides, reduced to positions: every vertex
   blends its four joints of the skin its mesh (or its draw, with multi-draw) uses; object ids
   pass through */
const char* const SkinningSource = R"GLSL(
#ifdef MULTIDRAW
#if __VERSION__ >= 460
#define DRAW_ID gl_DrawID
#else
#extension GL_ARB_shader_draw_parameters : require
#define DRAW_ID gl_DrawIDARB
#endif
#endif
layout(location = 0) in highp vec3 position;
layout(location = 6) in highp uvec4 joints;
layout(location = 7) in highp vec4 weights;
#ifndef MULTIDRAW
layout(location = 4) in highp uint vertexObjectId;
uniform highp uint idOffset;
flat out highp uint objectId;
#endif
uniform highp sampler2DArray skinDataTexture;
uniform highp uint skinList[SKIN_COUNT/2u];
out highp vec3 positionWorld;

highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}

void main() {
#ifdef MULTIDRAW
    highp uint entry = uint(DRAW_ID);
#else
    highp uint entry = vertexObjectId - idOffset;
#endif
    highp uint skin = (skinList[entry/2u] >> (16u*(entry % 2u))) & 0xffffu;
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
    objectId = vertexObjectId;
#endif
}
)GLSL";

/* A skin record with one joint on object `joint`, its inverse bind pose the identity */
Data::Owning<Data::SkinData> skinRecord(std::uint16_t joint) {
    // The record is the joint count (4 bytes), then for its single joint a dual quaternion (32), a
    // scaling (12) and an object index (2), so the parts start at 0, 4, 36 and 48.
    Array<char> bytes{4 + 32 + 12 + 2};
    const std::uint32_t count = 1;
    // The real part comes first with its scalar last, so the 1 in fourth place makes the identity
    // rotation, and the zero dual part means no translation.
    const float transformation[8]{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float scaling[3]{1.0f, 1.0f, 1.0f};
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, transformation, 32);
    std::memcpy(bytes.data() + 36, scaling, 12);
    std::memcpy(bytes.data() + 48, &joint, 2);
    return Data::Owning<Data::SkinData>{std::move(bytes)};
}

/* Overwrites bytes of a GL buffer, so that a test sees whether a pass writes them again */
void scribble(GL::Buffer& buffer, std::size_t offset, std::size_t size) {
    // As a float, four bytes of 0x7f are a huge number, far from any position the tests expect.
    const std::vector<char> junk(size, char(0x7f));
    buffer.setSubData(offset, junk.data(), junk.size());
}

/* A scene for skinning: an unskinned mesh and a skinned one on skin 1, whose only joint is the
   object `joint` */
struct SkinnedScene {
    // Index 0 of the mesh and skin lists is a placeholder, since 0 stands for no skin on a
    // component. The layout flags are set before the batches are prepared from them, and the
    // meshes are updated last, once the batches exist.
    explicit SkinnedScene(TestRenderer& renderer) {
        meshes.emplace_back();
        meshes.push_back(positionMesh(3));
        meshes.push_back(skinnedMesh(5, 2.0f));
        joint = scene.graph.addObject(Data::Id{0});
        scene.addMesh(0, 1);
        scene.addMesh(0, 2, 1);
        scene.update();
        skins.emplace_back();
        skins.push_back(skinRecord(std::uint16_t(joint)));
        renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position|MeshDataFlag::Skinning);
        renderer.addSkinningShader(SkinningSource);
        renderer.prepareBatches(scene.meshes, scene.texts);
        renderer.updateMeshes(scene.meshes, meshes);
    }

    void moveJoint(const Vector3& translation) {
        scene.graph.localTransformation(joint) = DualQuaternion::translation(translation);
        // The changed transformation has to be marked dirty before the recomputation, which is
        // what passes the move on to the absolute transformation that skinning reads.
        scene.graph.setDirty(joint);
        scene.graph.computeAbsoluteTransformations();
    }

    Scene scene;
    std::vector<MeshData> meshes;
    std::vector<Data::Owning<Data::SkinData>> skins;
    Data::Id joint;
};

/* The positions of the skinned mesh's vertices, moved */
std::vector<Vector3> skinnedPositions(const Vector3& offset) {
    std::vector<Vector3> out;
    // Adds the 2 the mesh was made with to every coordinate. Without an offset, vertex 1 is (1,
    // 1.5, −1) + 2 = (3, 3.5, 1).
    for(int i = 0; i != 5; ++i) out.push_back(Vector3{float(i), float(i) + 0.5f, -float(i)} + Vector3{2.0f} + offset);
    return out;
}

}

TEST_F(RendererCulling, ObjectsFillPairsOfRowsOfTheTexture) {
    TestRenderer renderer;
    if(renderer.objectsPerRow() != 1024) GTEST_SKIP() << "the context's texture size limit gives another row length";
    const std::uint32_t batch = renderer.addBatch(BatchType::Mesh);
    // One object more than a row holds, so the last one has to wrap around.
    const std::vector<DualQuaternion> q = transformations(1025);
    const std::vector<Vector4> v = objectData(1025);
    renderer.uploadTransformations(batch, q, v);

    GL::Texture2D& texture = renderer.transformationsTexture(batch);
    const std::vector<Vector4> row0 = textureRow(texture, 0), row1 = textureRow(texture, 1);
    // An object takes two texels in each of two rows: the dual quaternion in the upper one, the
    // two vectors in the lower. Object 1023 is therefore at x = 2046 and 2047 of rows 0 and 1.
    EXPECT_EQ(row0[2*1023], realOf(q[1023]));
    EXPECT_EQ(row0[2*1023 + 1], dualOf(q[1023]));
    EXPECT_EQ(row1[2*1023], v[2*1023]);
    EXPECT_EQ(row1[2*1023 + 1], v[2*1023 + 1]);
    /* Object 1024 starts rows 2 and 3 at x = 0 */
    const std::vector<Vector4> row2 = textureRow(texture, 2), row3 = textureRow(texture, 3);
    EXPECT_EQ(row2[0], realOf(q[1024]));
    EXPECT_EQ(row2[1], dualOf(q[1024]));
    // The fourth component is 100 + 1024 = 1124, which shows that the vectors belong to object
    // 1024 and were not shifted by a row.
    EXPECT_EQ(row3[0], Vector4(1024.0f, 1024.0f, 1024.0f, 1124.0f));
    EXPECT_EQ(row3[1], Vector4(-1024.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(RendererCulling, ObjectsBeyondTheTextureAreNotUploaded) {
    TestRenderer renderer;
    // Has to come before the batch is added, which creates the texture. Two objects in a row give
    // a width of 4, and 128 rows make 64 pairs, so 64 · 2 = 128 objects fit.
    renderer.setObjectsPerRow(2);
    const std::uint32_t batch = renderer.addBatch(BatchType::Mesh);
    ASSERT_EQ(renderer.transformationsTexture(batch).size(), Vector2i(4, 128));
    const std::vector<DualQuaternion> q = transformations(130);
    const std::vector<Vector4> v = objectData(130);
    CapturedOutput output;
    renderer.uploadTransformations(batch, q, v);
    // The second upload must not repeat the warning, which would otherwise come every frame.
    renderer.uploadTransformations(batch, q, v);
    EXPECT_EQ(output.warnings(), "AbstractRenderer::uploadTransformations(): batch 0 has 130 objects, only the first 128 "
        "fit its transformations texture\n");
    EXPECT_EQ(output.errors(), "");
    /* The last object that fits, 127, ends the last pair of rows */
    EXPECT_EQ(textureRow(renderer.transformationsTexture(batch), 126)[3], dualOf(q[127]));
    EXPECT_EQ(textureRow(renderer.transformationsTexture(batch), 127)[2], v[254]);
}

TEST_F(RendererCulling, VisibleObjectsAreCompactedForMultiDraw) {
    if(!multiDraw()) GTEST_SKIP() << "the GL context has no multi-draw";
    // The list holds the indices of the draws expected to remain, in order. Without multi-draw the
    // cleared visibility bits must have no effect, even with culling enabled.
    struct Case {
        const char* name;
        bool multiDraw, culling;
        std::vector<std::uint32_t> drawn;
    } cases[]{
        {"multi-draw with culling", true, true, {0, 1, 3}},
        {"culling off", true, false, {0, 1, 2, 3, 4}},
        {"without multi-draw", false, true, {0, 1, 2, 3, 4}},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        TestRenderer renderer{data.multiDraw};
        renderer.frustumCullingEnabled = data.culling;
        renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position|MeshDataFlag::Skinning);
        std::vector<MeshData> meshes(1);
        // Each mesh gets a different size, so that the count of a draw tells which mesh it belongs
        // to.
        for(int i = 1; i != 6; ++i) meshes.push_back(positionMesh(2 + i));
        Scene scene;
        for(std::uint16_t mesh = 1; mesh != 6; ++mesh)
            scene.addMesh(0, mesh, 0, DualQuaternion::translation({float(mesh), 0.0f, 0.0f}), std::uint16_t(10 + mesh));
        scene.update();
        renderer.prepareBatches(scene.meshes, scene.texts);
        renderer.updateMeshes(scene.meshes, meshes);
        /* Objects 2 and 4 are outside the frustum */
        scene.meshes.visibility().setAll(true);
        // The bits are cleared by hand, which keeps this test independent of the frustum test that
        // normally sets them.
        scene.meshes.visibility().reset(2);
        scene.meshes.visibility().reset(4);
        renderer.updateCulling();

        AbstractRenderer::CompactedBatch& compacted = renderer.compactedBatch(0);
        Batch& batch = renderer.batch(0);
        if(data.drawn.size() == 5) {
            // When nothing can be dropped, the compacted batch points at the batch's own ranges
            // and transformations instead of copying them. The addresses are compared to prove
            // that.
            EXPECT_EQ(compacted.drawRanges, &batch._drawRanges);
            EXPECT_EQ(compacted.transformations.data(), batch._transformations.data());
        } else {
            ASSERT_EQ(compacted.drawRanges, &compacted.compactedRanges);
            ASSERT_EQ(compacted.compactedRanges.size(), 3u);
            EXPECT_EQ(compacted.compactedRanges._mesh, batch._drawRanges._mesh);
            for(std::size_t k = 0; k != 3; ++k) {
                // Entry k of the compacted ranges must equal the original entry it came from: k =
                // 2 is draw 3, since draw 2 was dropped.
                EXPECT_EQ(compacted.compactedRanges._counts[k], batch._drawRanges._counts[data.drawn[k]]);
                EXPECT_EQ(compacted.compactedRanges._indexOffsets[k], batch._drawRanges._indexOffsets[data.drawn[k]]);
            }
        }

        /* Uploaded in drawing order: object k of the texture is the k-th object drawn */
        const std::vector<Vector4> row0 = textureRow(renderer.transformationsTexture(0), 0);
        const std::vector<Vector4> row1 = textureRow(renderer.transformationsTexture(0), 1);
        for(std::size_t k = 0; k != data.drawn.size(); ++k) {
            SCOPED_TRACE(k);
            // Draw d shows mesh d + 1, which was translated by that number. With culling, k = 2 is
            // draw 3 and so mesh 4: its dual part starts with 4 · 0.5 = 2 and its scaling vector
            // ends in 10 + 4 = 14.
            const float object = float(data.drawn[k] + 1);
            EXPECT_EQ(row0[2*k + 1], Vector4(object*0.5f, 0.0f, 0.0f, 0.0f));
            EXPECT_EQ(row1[2*k], Vector4(1.0f, 1.0f, 1.0f, 10.0f + object));
            EXPECT_EQ(row1[2*k + 1], Vector4(0.0f));
        }
    }
}

TEST_F(RendererCulling, EmptyBatchesAreNotUploaded) {
    TestRenderer renderer;
    renderer.addBatch(BatchType::Mesh);
    renderer.updateCulling();
    // A batch without draws is passed over before its ranges are set, so users of a compacted
    // batch have to expect a null pointer here.
    EXPECT_EQ(renderer.compactedBatch(0).drawRanges, nullptr);
}

TEST_F(RendererCulling, MeshesOutsideTheFrustumAreInvisible) {
    /* A 90° camera at the origin looking down −Z: its right plane is x = −z */
    const Matrix4 viewProjection = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    // Indexed by mesh, with an unused entry for mesh 0. The two spheres differ only in radius, 1
    // and 0.25.
    const std::vector<Math::BoundingSphere> bounds{{}, {{0.0f, 0.0f, 0.0f}, 1.0f}, {{0.0f, 0.0f, 0.0f}, 0.25f}};
    // At z = −10 the right plane is at x = 10, and the distance to it is (x − 10) / √2. For x =
    // 10.5 that is about 0.35, less than radius 1 but more than 0.25; for x = 12 it is about 1.41,
    // outside both. A skinned mesh stays visible wherever it is, since its bounds at rest say
    // nothing about where its joints carry it.
    struct Case {
        const char* name;
        Vector3 position;
        std::uint16_t mesh, skin;
        bool visible;
    } cases[]{
        {"in front", {0.0f, 0.0f, -10.0f}, 1, 0, true},
        {"outside by less than the radius", {10.5f, 0.0f, -10.0f}, 1, 0, true},
        {"outside by more than the radius", {12.0f, 0.0f, -10.0f}, 1, 0, false},
        {"a smaller sphere at the same place", {10.5f, 0.0f, -10.0f}, 2, 0, false},
        {"behind the camera", {0.0f, 0.0f, 10.0f}, 1, 0, false},
        {"beyond the far plane", {0.0f, 0.0f, -200.0f}, 1, 0, false},
        {"skinned, behind the camera", {0.0f, 0.0f, 10.0f}, 1, 1, true},
    };
    for(const bool multiDrawOn: {true, false}) {
        // Leaves out only this round, so the one without multi-draw still runs on such a context.
        if(multiDrawOn && !multiDraw()) continue;
        TestRenderer renderer{multiDrawOn};
        Scene scene;
        std::vector<Data::Id> components;
        for(const Case& data: cases)
            components.push_back(scene.addMesh(0, data.mesh, data.skin, DualQuaternion::translation(data.position)));
        scene.update();
        renderer.updateMeshVisibility(scene.meshes, viewProjection, bounds);
        for(std::size_t i = 0; i != std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            SCOPED_TRACE(multiDrawOn);
            // The visibility bits are in the manager's own order, so the component is looked up by
            // its id. Without multi-draw all are expected to be visible.
            EXPECT_EQ(scene.meshes.visibility()[scene.meshes.toIndex(components[i])], !multiDrawOn || cases[i].visible);
        }
        /* Culling off: everything visible again */
        renderer.frustumCullingEnabled = false;
        renderer.updateMeshVisibility(scene.meshes, viewProjection, bounds);
        // Component 2 lies outside the frustum and was just marked invisible with multi-draw, so
        // its bit has to be set again, not merely left alone.
        EXPECT_TRUE(scene.meshes.visibility()[scene.meshes.toIndex(components[2])]);
    }
}

TEST_F(RendererCulling, SkinsAreComputedWhenTheirJointsMove) {
    /* Transform feedback draws need a complete framebuffer even with rasterization off; a window's
       default framebuffer is, the surfaceless one is not */
    GL::Texture2D color;
    color.setStorage(1, GL::TextureFormat::RGBA8, {1, 1});
    GL::Framebuffer framebuffer{Range2Di{{0, 0}, {1, 1}}};
    // Stays bound for the rest of the test, so the skinning passes below draw with it.
    framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0).bind();

    for(const bool multiDrawOn: {false, true}) {
        if(multiDrawOn && !multiDraw()) continue;
        SCOPED_TRACE(multiDrawOn);
        TestRenderer renderer{multiDrawOn};
        CapturedOutput output;
        SkinnedScene scene{renderer};
        ASSERT_TRUE(renderer.skinning());
        ASSERT_TRUE(renderer.skinning()->shader(multiDrawOn).isLinked() || renderer.skinning()->shader(false).isLinked())
            << output.errors();

        /* Where the skinned vertices land: behind the shared mesh batch's data with multi-draw,
           over the skinned mesh's copy in the mesh batch without */
        MeshBatch& target = multiDrawOn ? renderer.sharedMeshBatch() : renderer.batch(0)._meshBatch;
        const std::size_t stride = target.stride();
        // With multi-draw the output starts where the batch's own vertex data ends. Without it,
        // the output replaces region 1, the skinned mesh, which follows the unskinned one in
        // region 0.
        const std::size_t offset = multiDrawOn ? target.meshData().vertexData().size() : target.vertexRegions().offsets()[1];
        const std::size_t size = 5*stride;
        auto positions = [&] {
            const std::vector<char> bytes = target.vertexBuffer().subData(offset, size);
            std::vector<Vector3> out(5);
            // A range outside the buffer is reported as a failure here, before the loop below
            // would read past the end of the bytes.
            if(bytes.size() != size) {
                ADD_FAILURE() << "the vertex buffer has no bytes " << offset << " to " << offset + size;
                return out;
            }
            // The position is the first attribute, so it is the first 12 bytes of each vertex.
            // Whatever follows it in the stride is skipped.
            for(std::size_t i = 0; i != 5; ++i) std::memcpy(&out[i], bytes.data() + i*stride, 12);
            return out;
        };

        /* An identity skin gives back the mesh as it is, object ids included */
        scribble(target.vertexBuffer(), offset, size);
        renderer.updateSkinning(scene.scene.graph, scene.skins);
        EXPECT_EQ(positions(), skinnedPositions({}));
        if(!multiDrawOn) {
            const std::vector<char> bytes = target.vertexBuffer().subData(offset, size);
            // Compares whole vertices with the batch's copy in memory, not only positions, so an
            // object id lost in transform feedback would show.
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), target.meshData().vertexData().begin() + offset));
        }
        EXPECT_TRUE(renderer.skinsComputed()[1]);
        // Entry 0 is the placeholder for no skin and must never count as computed.
        EXPECT_FALSE(renderer.skinsComputed()[0]);

        /* Nothing moved: no pass runs */
        scene.scene.graph.resetChanged();
        scribble(target.vertexBuffer(), offset, size);
        renderer.updateSkinning(scene.scene.graph, scene.skins);
        // An empty range of dirty skins means nothing to upload, and the junk bytes surviving
        // below shows that no draw wrote the vertices either.
        EXPECT_EQ(renderer.skinning()->dirtyFirst(), renderer.skinning()->dirtyEnd());
        const std::vector<char> untouched = target.vertexBuffer().subData(offset, size);
        EXPECT_EQ(untouched, std::vector<char>(size, char(0x7f)));

        /* The joint moves: the skin is recomputed and deformed again */
        scene.moveJoint({1.0f, 0.0f, 0.0f});
        renderer.updateSkinning(scene.scene.graph, scene.skins);
        // The skin has a single joint, so the whole mesh follows it: vertex 0 goes from (2, 2.5,
        // 2) to (3, 2.5, 2).
        EXPECT_EQ(positions(), skinnedPositions({1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(output.errors(), "");
    }
}

TEST_F(RendererCulling, OverdrawTrackingSwitches) {
    TestRenderer renderer;
    EXPECT_FALSE(renderer.overdrawTracking());
    EXPECT_FALSE(renderer.overdrawPass());
    renderer.beginOverdrawTracking();
    EXPECT_TRUE(renderer.overdrawTracking());
    // The pass is created when tracking first begins and is kept when it ends. The pointer is
    // compared after a second start to show that it is reused.
    Shaders::OverdrawPass* pass = renderer.overdrawPass();
    ASSERT_TRUE(pass);
    renderer.endOverdrawTracking();
    EXPECT_FALSE(renderer.overdrawTracking());
    renderer.beginOverdrawTracking();
    EXPECT_EQ(renderer.overdrawPass(), pass);
}

TEST_F(RendererCulling, DamagedSkinsAndMeshIndicesAreErrorsNotCrashes) {
    GL::Texture2D color;
    color.setStorage(1, GL::TextureFormat::RGBA8, {1, 1});
    GL::Framebuffer framebuffer{Range2Di{{0, 0}, {1, 1}}};
    framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0).bind();

    TestRenderer renderer;
    CapturedOutput output;
    SkinnedScene scene{renderer};

    /* A skin with more joints than the stage holds per skin: the first 256 are used */
    Array<char> bytes{4 + 300*46};
    // A joint takes 32 + 12 + 2 = 46 bytes, but the record stores array after array: 300
    // transformations from 4, the scalings from 4 + 300 · 32 = 9604 and the object indices from 4
    // + 300 · 44 = 13204.
    const std::uint32_t count = 300;
    std::memcpy(bytes.data(), &count, 4);
    for(std::size_t j = 0; j != 300; ++j) {
        const float identity[4]{0.0f, 0.0f, 0.0f, 1.0f};
        const float scaling[3]{1.0f, 1.0f, 1.0f};
        const std::uint16_t joint = std::uint16_t(scene.joint);
        std::memcpy(bytes.data() + 4 + 32*j, identity, 16);
        std::memcpy(bytes.data() + 4 + 300*32 + 12*j, scaling, 12);
        std::memcpy(bytes.data() + 4 + 300*44 + 2*j, &joint, 2);
    }
    // Replaces the valid skin before any skinning has run, so the first update already meets the
    // long record.
    scene.skins[1] = Data::Owning<Data::SkinData>{std::move(bytes)};
    renderer.updateSkinning(scene.scene.graph, scene.skins);
    EXPECT_EQ(output.errors(), "AbstractRenderer::updateSkinning(): skin 1 has 300 joints, only the first 256 are used\n");
    // Joint 255 is the last one within the limit. Its scaling shows that the skin was filled up to
    // there and not rejected as a whole.
    EXPECT_EQ(renderer.skinning()->skinData()[1][255].scaling, Vector4(1.0f, 1.0f, 1.0f, 0.0f));

    /* A component whose mesh is not in the list draws nothing */
    const Data::Id stray = scene.scene.addMesh(0, 40);
    scene.scene.update();
    renderer.prepareBatches(scene.scene.meshes, scene.scene.texts);
    renderer.updateMeshes(scene.scene.meshes, scene.meshes);
    // The second update shows that the message is given once for the mesh, not every time.
    renderer.updateMeshes(scene.scene.meshes, scene.meshes);
    // The component still gets a mesh to draw, but one with no vertices, so drawing code needs no
    // special case for it.
    EXPECT_EQ(renderer.mesh(scene.scene.meshes, stray).count(), 0);
    // The captured output accumulates, so the skin's message from above comes first.
    EXPECT_EQ(output.errors(), "AbstractRenderer::updateSkinning(): skin 1 has 300 joints, only the first 256 are used\n"
        "AbstractRenderer::updateMeshes(): mesh 40 is not in the list of 3 meshes, its components draw nothing\n");
}
