/*
 * Checks how imported content becomes cached data: processMesh brings single meshes into the
 * engine's vertex formats, cacheScene flattens an object tree into lists, and cacheResources
 * collects images, meshes, cameras and lights. Meshes are built by hand with MeshBuilder, while
 * scenes and resources come from FakeImporter, whose public fields a test fills before handing it
 * to the cache. Messages are read from a CapturedOutput, which has to exist before the call under
 * test. Many of these texts are compared whole, so an added or reordered message breaks the test.
 * The last test covers matrix decomposition by itself.
 */
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "LumaraEngine/Tools/Decompose.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;

namespace {

using F = MeshDataFlag;
using A = MeshAttribute;
using V = VertexFormat;

/* An importer serving prepared data, for the caching steps without a file format */
class FakeImporter: public Trade::AbstractImporter {
public:
    // Names by object id; the size doubles as the object count.
    std::vector<std::string> objects;
    // A negative id also makes doSceneCount report zero scenes.
    std::int32_t defaultSceneId = 0;
    // When empty, the scene is still counted but loading it fails.
    std::optional<Trade::SceneData> sceneData;
    std::vector<std::string> imageNames;
    // Indexed by image id without a bounds check, so it needs an entry for each name in
    // imageNames.
    std::vector<bool> imageFails;
    std::vector<std::string> meshNamesList;

private:
    bool doIsOpened() const override { return true; }
    void doClose() override {}
    bool doOpenData(std::span<const char>) override { return true; }
    std::int32_t doDefaultScene() const override { return defaultSceneId; }
    std::uint32_t doSceneCount() const override { return defaultSceneId < 0 ? 0 : 1; }
    // Assembles a new SceneData field by field and leaves the stored one intact, so the same
    // importer can be asked again. A field not copied here would never reach the cache, and tests
    // filling it would fail.
    std::optional<Trade::SceneData> doScene(std::uint32_t) override {
        if(!sceneData) return std::nullopt;
        Trade::SceneData copy{sceneData->mappingBound(), sceneData->is3D()};
        copy.parents = sceneData->parents;
        copy.transformations = sceneData->transformations;
        copy.translationsRotationsScalings = sceneData->translationsRotationsScalings;
        copy.meshesMaterials = sceneData->meshesMaterials;
        copy.skins = sceneData->skins;
        copy.cameras = sceneData->cameras;
        copy.lights = sceneData->lights;
        return copy;
    }
    std::uint64_t doObjectCount() const override { return objects.size(); }
    std::string doObjectName(std::uint64_t id) const override { return objects[id]; }

    std::uint32_t doImage2DCount() const override { return std::uint32_t(imageNames.size()); }
    std::string doImage2DName(std::uint32_t id) const override { return imageNames[id]; }
    std::optional<Trade::ImageData2D> doImage2D(std::uint32_t id, std::uint32_t) override {
        if(imageFails[id]) return std::nullopt;
        return Trade::ImageData2D{PixelFormat::R8Unorm, {1, 1}, std::vector<char>(4, char(id))};
    }
    std::uint32_t doMeshCount() const override { return std::uint32_t(meshNamesList.size()); }
    std::string doMeshName(std::uint32_t id) const override { return meshNamesList[id]; }
    // Ignores the id: three vertices at the origin are enough where only the number and names of
    // the meshes are checked.
    std::optional<MeshData> doMesh(std::uint32_t, std::uint32_t) override {
        return MeshBuilder{3}.add(A::Position, V::Vector3, std::vector<Vector3>(3, Vector3{0.0f})).build();
    }
    std::uint32_t doCameraCount() const override { return 1; }
    std::optional<Trade::CameraData> doCamera(std::uint32_t) override { return Trade::CameraData::perspective(1.0f, 1.0f, 0.1f, 10.0f); }
    std::uint32_t doLightCount() const override { return 2; }
    // Light 1 is counted but fails to load, which gives the cache a gap to deal with.
    std::optional<Trade::LightData> doLight(std::uint32_t id) override {
        if(id == 1) return std::nullopt;
        return Trade::LightData{Trade::LightType::Point, Color3{1.0f}, 2.0f, Vector3{1.0f, 0.0f, 1.0f}, 5.0f, 0.0f, 0.0f};
    }
};

// Builds consecutive right triangles, each facing +z and one unit further along z than the one
// before. Vertex 4, for instance, has 4 % 3 = 1 and 4/3 = 1, giving (1, 0, 1). A count that isn't
// a multiple of three leaves the last triangle incomplete, which the cutting test makes use of.
std::vector<Vector3> trianglePositions(std::size_t count) {
    std::vector<Vector3> positions;
    for(std::size_t i = 0; i != count; ++i) positions.push_back(Vector3{float(i % 3 == 1), float(i % 3 == 2), float(i/3)});
    return positions;
}

const std::vector<Vector3> QuadPositions{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
// Equal to x and y of the positions, so a tangent computed from them points along +x.
const std::vector<Vector2> QuadUvs{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
// Two triangles sharing the edge from 0 to 2, both counterclockwise seen from +z.
const std::vector<std::uint16_t> QuadIndices{0, 1, 2, 0, 2, 3};
const std::vector<Vector3> QuadNormals(4, Vector3{0.0f, 0.0f, 1.0f});

// True only if the attribute exists and has the given format, so a false result doesn't tell which
// of the two failed. The id selects among attributes of the same name, with 0 for the first.
bool hasAttribute(const MeshData& mesh, MeshAttribute name, VertexFormat format, std::uint32_t id = 0) {
    const std::optional<std::uint32_t> found = mesh.findAttributeId(name, id);
    // The && keeps an empty result from being dereferenced.
    return found && mesh.attributeFormat(*found) == format;
}

}

TEST(SceneCacheProcessMesh, IncompleteTrianglesAreCut) {
    TestSupport::CapturedOutput output;
    const MeshData indexed = ImportedSceneCache::processMesh({},
        MeshBuilder{7}.add(A::Position, V::Vector3, trianglePositions(7)).add(A::Normal, V::Vector3, std::vector<Vector3>(7, Vector3{0.0f, 0.0f, 1.0f}))
            .indices(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}).build(), "indexed");
    EXPECT_EQ(indexed.indexCount(), 6u);
    EXPECT_EQ(indexed.indexType(), MeshIndexType::UnsignedInt);
    // Cutting an indexed mesh shortens the index list from 7 to 6 and leaves the vertices alone.
    // The unindexed mesh below has to lose the seventh vertex itself.
    EXPECT_EQ(indexed.vertexCount(), 7u);

    const MeshData plain = ImportedSceneCache::processMesh({},
        MeshBuilder{7}.add(A::Position, V::Vector3, trianglePositions(7)).build(), "plain");
    EXPECT_FALSE(plain.isIndexed());
    EXPECT_EQ(plain.vertexCount(), 6u);
    // One capture spans both calls, so this also shows that cutting is silent and that the first
    // mesh, which brought normals, caused no warning.
    EXPECT_EQ(output.warnings(), "[SceneLoader] Generating normals: Unsupported/missing normals in mesh plain\n");
}

TEST(SceneCacheProcessMesh, MissingNormalsAndTangentsAreGeneratedAndQuantized) {
    TestSupport::CapturedOutput output;
    const MeshData mesh = ImportedSceneCache::processMesh({},
        MeshBuilder{4}.add(A::Position, V::Vector3, QuadPositions).add(A::TextureCoordinates, V::Vector2, QuadUvs)
            .indices(QuadIndices).build(), "quad");
    EXPECT_EQ(output.warnings(), "[SceneLoader] Generating normals: Unsupported/missing normals in mesh quad\n");
    EXPECT_EQ(output.debug(), "[SceneLoader] Generating tangents for mesh quad\n");
    EXPECT_TRUE(hasAttribute(mesh, A::Normal, V::Vector3sNormalized));
    EXPECT_TRUE(hasAttribute(mesh, meshAttributeCustom(42), V::UnsignedShort));
    EXPECT_TRUE(hasAttribute(mesh, A::Tangent, V::Vector4sNormalized));
    // The quad lies in the xy plane, so its generated normal is +z, and 1.0 packs to 32767.
    EXPECT_EQ(mesh.attribute<Vector3s>(A::Normal)[2], Vector3s(0, 0, 32767));
    // Along +x because u grows with x. The fourth component is the handedness, here +1.
    EXPECT_EQ(mesh.attribute<Vector4s>(A::Tangent)[1], Vector4s(32767, 0, 0, 32767));
}

TEST(SceneCacheProcessMesh, TextureCoordinateFormats) {
    // Held in an optional so that the capture can be ended and a new one started partway through,
    // which keeps the warnings of the first two meshes out of the last comparison.
    std::optional<TestSupport::CapturedOutput> output{std::in_place};
    const std::vector<Vector2us> uvs{{65535, 0}, {0, 65535}, {32768, 7}};
    const MeshData normalized = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3)).add(A::TextureCoordinates, V::Vector2usNormalized, uvs).build(), "n");
    EXPECT_EQ(normalized.attribute<Vector2>(A::TextureCoordinates)[0], Vector2(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(normalized.attribute<Vector2>(A::TextureCoordinates)[2].x, 32768.0f/65535.0f);

    const MeshData integers = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3)).add(A::TextureCoordinates, V::Vector2us, uvs).build(), "i");
    // Without normalization the integers are converted by value: 32768 becomes 32768.0, not about
    // 0.5 as above.
    EXPECT_EQ(integers.attribute<Vector2>(A::TextureCoordinates)[2], Vector2(32768.0f, 7.0f));

    /* A second set of three components drops both sets, and no tangents come from them */
    output.reset();
    output.emplace();
    const MeshData dropped = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3)).add(A::Normal, V::Vector3, std::vector<Vector3>(3, Vector3{0.0f, 0.0f, 1.0f}))
            .add(A::TextureCoordinates, V::Vector2, std::vector<Vector2>(3, Vector2{0.5f}))
            .add(A::TextureCoordinates, V::Vector3, std::vector<Vector3>(3, Vector3{0.5f})).build(), "bad");
    EXPECT_FALSE(dropped.hasAttribute(A::TextureCoordinates));
    EXPECT_FALSE(dropped.hasAttribute(A::Tangent));
    EXPECT_EQ(output->warnings(), "[SceneLoader] Unsupported texture coordinates format in mesh bad , ignoring\n");
    // Tangent generation announces itself in the debug text, as the quad test shows, so empty text
    // means it wasn't started.
    EXPECT_EQ(output->debug(), "");
}

TEST(SceneCacheProcessMesh, SkinningFormatsAreWidenedAndPacked) {
    TestSupport::CapturedOutput output;
    // 70000 doesn't fit into 16 bits and wraps to 70000 - 65536 = 4464, which is the loss the
    // warning announces.
    const std::vector<std::uint32_t> joints{1, 2, 3, 70000, 4, 5, 6, 7, 0, 0, 0, 0};
    const std::vector<std::uint8_t> weights{255, 0, 0, 0, 128, 127, 0, 0, 0, 0, 0, 255};
    const MeshData mesh = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3))
            .add(A::JointIds, V::UnsignedInt, joints, 4).add(A::Weights, V::UnsignedByteNormalized, weights, 4).build(), "skinned");
    // Matched as a substring because the mesh also lacks normals, which causes a warning of its
    // own.
    EXPECT_THAT(output.warnings(), ::testing::HasSubstr(
        "[SceneLoader] Casting joint ids down to UnsignedShort. If the skeleton has more than 65535 bones, this is will lose information.\n"));
    ASSERT_TRUE(hasAttribute(mesh, A::JointIds, V::UnsignedShort));
    ASSERT_TRUE(hasAttribute(mesh, A::Weights, V::UnsignedShortNormalized));
    EXPECT_EQ(mesh.attributeArraySize(A::JointIds), 4);
    EXPECT_EQ(mesh.arrayAttribute<std::uint16_t>(A::JointIds)(0, 3), 70000 & 0xffff);
    // Byte weights are rescaled, not copied: 255 stands for 1.0 and becomes 65535.
    EXPECT_EQ(mesh.arrayAttribute<std::uint16_t>(A::Weights)(0, 0), 65535);
    EXPECT_EQ(mesh.arrayAttribute<std::uint16_t>(A::Weights)(2, 3), 65535);
}

/* Twelve joints per vertex: the first eight survive, their weights renormalized; a vertex whose
   first eight weights are all zero must not turn into NaN */
TEST(SceneCacheProcessMesh, MoreThanEightJointsAreCutAndRenormalized) {
    std::vector<std::uint16_t> joints;
    std::vector<float> weights;
    // Joint ids encode their place as vertex × 100 + element, so a misplaced value can be traced
    // back. The weights of vertices 0 and 1 sum to 8 × 0.1 + 4 × 0.05 = 1, while vertex 2 has all
    // its weight in the four elements that get cut.
    for(std::uint16_t v = 0; v != 3; ++v)
        for(std::uint16_t e = 0; e != 12; ++e) {
            joints.push_back(std::uint16_t(v*100 + e));
            weights.push_back(v == 2 ? (e < 8 ? 0.0f : 0.25f) : (e < 8 ? 0.1f : 0.05f));
        }
    TestSupport::CapturedOutput output;
    const MeshData mesh = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3))
            .add(A::JointIds, V::UnsignedShort, joints, 12).add(A::Weights, V::Float, weights, 12).build(), "many");
    EXPECT_THAT(output.warnings(), ::testing::HasSubstr(
        "[SceneLoader] Skinning attributes have more than 8 elements, only importing the first 8\n"));
    ASSERT_EQ(mesh.attributeArraySize(A::JointIds), 8);
    ASSERT_EQ(mesh.attributeArraySize(A::Weights), 8);
    const StridedArrayView2D<const std::uint16_t> outJoints = mesh.arrayAttribute<std::uint16_t>(A::JointIds);
    const StridedArrayView2D<const std::uint16_t> outWeights = mesh.arrayAttribute<std::uint16_t>(A::Weights);
    // Vertex 1, element 7: 1 × 100 + 7, the last joint that is kept.
    EXPECT_EQ(outJoints(1, 7), 107);
    for(std::size_t e = 0; e != 8; ++e) {
        // 0.125 × 65535 = 8191.875 isn't whole, so the expected value goes through Math::pack to
        // get its rounding.
        EXPECT_EQ(outWeights(0, e), Math::pack<std::uint16_t>(0.125f));   /* 0.1 / 0.8 */
        // The remaining weights of this vertex sum to 0, so a plain division by the sum would be
        // 0/0.
        EXPECT_EQ(outWeights(2, e), 0);
    }
}

TEST(SceneCacheProcessMesh, ColorsGetAlpha) {
    const std::vector<Vector3ub> colors{{255, 0, 51}, {0, 255, 0}, {0, 0, 255}};
    const MeshData mesh = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3)).add(A::Color, V::Vector3ubNormalized, colors).build(), "c");
    ASSERT_TRUE(hasAttribute(mesh, A::Color, V::Vector4usNormalized));
    // 51/255 = 0.2, and 0.2 × 65535 = 13107. The added alpha is 1.0, stored as 65535.
    EXPECT_EQ(mesh.attribute<Vector4us>(A::Color)[0], Vector4us(65535, 0, 13107, 65535));
}

// A non-empty target set limits the result to its flags, whereas the empty set used by the other
// tests keeps the supported attributes of the mesh. Normals are requested but missing from the
// source, so they have to be generated.
TEST(SceneCacheProcessMesh, TargetFlagsDropEverythingElse) {
    TestSupport::CapturedOutput output;
    const MeshData mesh = ImportedSceneCache::processMesh(F::Position | F::Normals,
        MeshBuilder{4}.add(A::Position, V::Vector3, QuadPositions).add(A::TextureCoordinates, V::Vector2, QuadUvs)
            .add(A::Color, V::Vector4, std::vector<Vector4>(4, Vector4{1.0f})).indices(QuadIndices).build(), "quad");
    // The third attribute is the padding that comes with a quantized normal. Colours and texture
    // coordinates are gone, and no tangents were added.
    ASSERT_EQ(mesh.attributeCount(), 3u);
    EXPECT_TRUE(hasAttribute(mesh, A::Position, V::Vector3));
    EXPECT_TRUE(hasAttribute(mesh, A::Normal, V::Vector3sNormalized));
    EXPECT_TRUE(hasAttribute(mesh, meshAttributeCustom(42), V::UnsignedShort));
}

TEST(SceneCacheProcessMesh, StripsBecomeListsAndQuantizedInputsUnpack) {
    const std::vector<Vector3s> positions{{0, 0, 0}, {32767, 0, 0}, {0, 32767, 0}, {32767, 32767, 0}};
    const std::vector<Vector3b> normals(4, Vector3b{0, 0, 127});
    const MeshData mesh = ImportedSceneCache::processMesh({},
        MeshBuilder{4, MeshPrimitive::TriangleStrip}.add(A::Position, V::Vector3sNormalized, positions)
            .add(A::Normal, V::Vector3bNormalized, normals).build(), "strip");
    EXPECT_EQ(mesh.primitive(), MeshPrimitive::Triangles);
    // A strip of 4 vertices holds 4 - 2 = 2 triangles, so an input without indices comes out with
    // 6 of them.
    EXPECT_EQ(mesh.indexCount(), 6u);
    // Positions end up as floats, with 32767 read as 1.0. Normals only change their packed width:
    // 127 in a byte and 32767 in a short both mean 1.0.
    EXPECT_EQ(mesh.attribute<Vector3>(A::Position)[3], Vector3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(mesh.attribute<Vector3s>(A::Normal)[0], Vector3s(0, 0, 32767));
}

TEST(SceneCacheProcessMesh, UnsupportedFormatsAreWarnedAbout) {
    std::optional<TestSupport::CapturedOutput> output{std::in_place};
    const std::vector<Vector3d> positions(3, Vector3d{0.0});
    const MeshData unconverted = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3d, positions).build(), "doubles");
    // An unsupported position format stops the processing: the mesh keeps its double positions,
    // and the missing normals aren't even reported.
    EXPECT_EQ(unconverted.attributeFormat(A::Position), V::Vector3d);
    EXPECT_EQ(output->warnings(), "[SceneLoader] Skipping mesh doubles : Unsupported position format VertexFormat::Vector3d\n");

    output.reset();
    output.emplace();
    // The tangent has three components, the colour two, and the joint ids are floats. Each of
    // these loses only the attribute concerned, and the mesh is still processed.
    const MeshData dropped = ImportedSceneCache::processMesh({},
        MeshBuilder{3}.add(A::Position, V::Vector3, trianglePositions(3))
            .add(A::Tangent, V::Vector3, std::vector<Vector3>(3, Vector3{1.0f, 0.0f, 0.0f}))
            .add(A::Color, V::Vector2, std::vector<Vector2>(3, Vector2{1.0f}))
            .add(A::JointIds, V::Float, std::vector<float>(12, 0.0f), 4)
            .add(A::Weights, V::Float, std::vector<float>(12, 0.25f), 4).build(), "odd");
    // Comparing the whole text also fixes the order of the checks: normals, tangents, joint ids,
    // then colours.
    EXPECT_EQ(output->warnings(),
        "[SceneLoader] Generating normals: Unsupported/missing normals in mesh odd\n"
        "[SceneLoader] Unsupported tangents format in mesh odd , ignoring\n"
        "[SceneLoader] Unsupported joint ids format in mesh odd , ignoring\n"
        "[SceneLoader] Unsupported colors format in mesh odd , ignoring\n");
    EXPECT_FALSE(dropped.hasAttribute(A::Tangent));
    EXPECT_FALSE(dropped.hasAttribute(A::Color));
    EXPECT_FALSE(dropped.hasAttribute(A::JointIds));
    EXPECT_TRUE(dropped.hasAttribute(A::Normal));
}

TEST(SceneCacheProcessMesh, MeshesMustOwnTheirData) {
    // The mesh below only points at these 36 bytes, three positions of 12 each, and its empty
    // DataFlags mark them as not owned.
    static const std::vector<Vector3> positions = trianglePositions(3);
    LUMARA_EXPECT_ABORT(ImportedSceneCache::processMesh({}, MeshData{MeshPrimitive::Triangles, DataFlags{},
        std::span<const char>{reinterpret_cast<const char*>(positions.data()), 36},
        {MeshAttributeData{A::Position, V::Vector3, 0, 3, 12}}}, "borrowed"),
        "SceneLoader::addMesh(): MeshData vertex data is not owned");
}

TEST(SceneCache, CanProcessOnlyTrianglesWithPositions) {
    ImportedSceneCache cache;
    TestSupport::CapturedOutput output;
    // A fan counts as a triangle primitive and gives no warning. The two warnings below belong to
    // the rejected meshes, in call order.
    EXPECT_TRUE(cache.canProcessMesh(MeshBuilder{3, MeshPrimitive::TriangleFan}.add(A::Position, V::Vector3, trianglePositions(3)).build()));
    EXPECT_FALSE(cache.canProcessMesh(MeshBuilder{2, MeshPrimitive::Lines}.add(A::Position, V::Vector3, trianglePositions(2)).build()));
    EXPECT_FALSE(cache.canProcessMesh(MeshBuilder{3}.add(A::Normal, V::Vector3, trianglePositions(3)).build()));
    EXPECT_EQ(output.warnings(), "[SceneLoader] Skipping mesh: Only triangle primitives are supported\n"
        "[SceneLoader] Skipping mesh: Missing position attribute\n");
}

TEST(SceneCache, CacheSceneWalksTheTreeAndNamesUnnamedChildren) {
    FakeImporter importer;
    importer.objects = {"root", "", "", "other", "", "", ""};
    Trade::SceneData scene{7};
    /* 0 and 3 top-level; 1, 2 unnamed children of 0; 4 unnamed child of 3; 5 child of 2 */
    scene.parents = {{{0, -1}, {1, 0}, {3, -1}, {2, 0}, {4, 3}, {5, 2}}};
    const Matrix4 moved = glm::translate(Matrix4{1.0f}, Vector3{1.0f, 2.0f, 3.0f});
    // Object 0 has only a matrix, which must be decomposed. Object 4 has an identity matrix here
    // and separate components on the next line; the values expected below are the components, so
    // they take precedence.
    scene.transformations = {{{0, moved}, {4, Matrix4{1.0f}}}};
    scene.translationsRotationsScalings = {{{4, Vector3{5.0f}, Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, Vector3{2.0f}}}};
    // Each entry is object, mesh and material, with -1 for no material.
    scene.meshesMaterials = {{{1, 0, -1}, {5, 1, 0}}};
    scene.skins = {{{5, 0}}};
    importer.sceneData = std::move(scene);

    ImportedSceneCache cache;
    // Put there before the call because this scene has no cameras, which makes it visible whether
    // the list gets cleared.
    cache.objects.objectCameras = {{9, 9}};
    ASSERT_TRUE(cache.cacheScene(importer));
    // Numbering restarts under each parent: 1 and 2 become object_0 and object_1 below object 0,
    // while 4 and 5 are each a first child and become object_0. Object 6 isn't in the hierarchy,
    // so the walk doesn't reach it and its name stays empty.
    EXPECT_EQ(cache.objectNames, (std::vector<std::string>{"root", "object_0", "object_1", "other", "object_0", "object_0", ""}));
    EXPECT_EQ(cache.objects.count, 7u);
    EXPECT_EQ(cache.objects.roots, (std::vector<std::uint64_t>{0, 3}));
    // Entries come in the order of the walk, not of scene.parents: the subtree of 0, with
    // grandchild 5, is finished before root 3 begins. The list is as long as the object count, so
    // the unreached object 6 leaves one {0, 0} at the end.
    EXPECT_EQ(cache.objects.hierarchy, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
        {0, -1}, {1, 0}, {2, 0}, {5, 2}, {3, -1}, {4, 3}, {0, 0}}));
    ASSERT_EQ(cache.objects.transformations.size(), 2u);
    EXPECT_EQ(cache.objects.transformations[0].translation, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(cache.objects.transformations[1].translation, Vector3{5.0f});
    EXPECT_EQ(cache.objects.transformations[1].scaling, Vector3{2.0f});
    EXPECT_EQ(cache.objects.meshMaterials, (std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::int32_t>>>{
        {1, {0, -1}}, {5, {1, 0}}}));
    EXPECT_EQ(cache.objects.objectSkins, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 0}}));
    /* absent fields keep what they held */
    EXPECT_EQ(cache.objects.objectCameras, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{9, 9}}));
}

TEST(SceneCache, CacheSceneOfTheSingleChildCase) {
    FakeImporter importer;
    importer.objects = std::vector<std::string>(6, "named");
    Trade::SceneData scene{6};
    // Only objects 2 and 5 of the six are placed in the tree, so four {0, 0} entries follow the
    // two real ones. They read like object 0 being its own parent but are just filler.
    scene.parents = {{{2, -1}, {5, 2}}};
    importer.sceneData = std::move(scene);
    ImportedSceneCache cache;
    ASSERT_TRUE(cache.cacheScene(importer));
    EXPECT_EQ(cache.objects.hierarchy, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
        {2, -1}, {5, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(SceneCache, CacheSceneReportsMissingAndBrokenScenes) {
    TestSupport::CapturedOutput output;
    ImportedSceneCache cache;
    FakeImporter none;
    none.defaultSceneId = -1;
    EXPECT_FALSE(cache.cacheScene(none));
    FakeImporter failing;
    EXPECT_FALSE(cache.cacheScene(failing));
    FakeImporter flat;
    flat.sceneData = Trade::SceneData{1, false};
    EXPECT_FALSE(cache.cacheScene(flat));
    // Each importer gets one step further than the one before: no scene counted, a scene that
    // fails to load, and a loaded scene that isn't 3D. The shared capture collects the errors in
    // call order.
    EXPECT_EQ(output.errors(), "No scene found in file\nCannot load scene\nScene is not 3D\n");
}

/* A parent cycle reachable from the top level must end the walk with an error */
TEST(SceneCache, CacheSceneRejectsCyclicHierarchies) {
    std::optional<TestSupport::CapturedOutput> output{std::in_place};
    FakeImporter importer;
    importer.objects = {"a", "b", "c"};
    Trade::SceneData scene{3};
    // Object 1 is listed twice, as a child of 0 and of 2, so the walk goes 0, 1, 2 and then meets
    // 1 again. Without the check it would go round forever.
    scene.parents = {{{0, -1}, {1, 0}, {2, 1}, {1, 2}}};
    importer.sceneData = std::move(scene);
    ImportedSceneCache cache;
    EXPECT_FALSE(cache.cacheScene(importer));
    EXPECT_EQ(output->errors(), "Object 1 appears more than once in the scene hierarchy\n");

    output.reset();
    output.emplace();
    // The bound of 2 given here is the limit named in the error, not the three names still held by
    // the importer.
    Trade::SceneData outOfRange{2};
    outOfRange.parents = {{{0, -1}, {5, 0}}};
    importer.sceneData = std::move(outOfRange);
    EXPECT_FALSE(cache.cacheScene(importer));
    EXPECT_EQ(output->errors(), "Object 5 with parent 0 is out of range for a scene of 2 objects\n");
}

TEST(SceneCache, CacheResourcesNamesUnnamedAndKeepsFailuresEmpty) {
    FakeImporter importer;
    importer.imageNames = {"albedo", ""};
    importer.imageFails = {false, true};
    importer.meshNamesList = {"", "body"};
    ImportedSceneCache cache;
    cache.cacheResources(importer);
    ASSERT_EQ(cache.images.size(), 2u);
    EXPECT_TRUE(cache.images[0]);
    // A failed load keeps its empty slot, so positions in the list still match the importer's ids.
    // The lights below follow the same rule.
    EXPECT_FALSE(cache.images[1]);
    // The fallback name carries the image's index and is given even though that image failed to
    // load.
    EXPECT_EQ(cache.imageNames, (std::vector<std::string>{"albedo", "image_1"}));
    EXPECT_EQ(cache.meshNames, (std::vector<std::string>{"mesh_0", "body"}));
    EXPECT_EQ(cache.meshes.size(), 2u);
    EXPECT_EQ(cache.cameras.size(), 1u);
    ASSERT_EQ(cache.lights.size(), 2u);
    EXPECT_TRUE(cache.lights[0]);
    EXPECT_FALSE(cache.lights[1]);
    // FakeImporter overrides no texture functions, so there is nothing to cache here.
    EXPECT_TRUE(cache.textures.empty());
    EXPECT_TRUE(cache.textureNames.empty());
}

TEST(SceneCache, MoveAssignmentExchangesArrays) {
    ImportedSceneCache a, b;
    a.imageNames = {"a"};
    a.sceneLoaderFlag = true;
    a.objects.count = 3;
    b.imageNames = {"b"};
    b = std::move(a);
    EXPECT_EQ(b.imageNames, std::vector<std::string>{"a"});
    EXPECT_TRUE(b.sceneLoaderFlag);
    EXPECT_EQ(b.objects.count, 3u);
    // The assignment swaps instead of clearing: the source ends up with the names that the target
    // held before.
    EXPECT_EQ(a.imageNames, std::vector<std::string>{"b"});
    const ImportedSceneCache c{std::move(b)};
    EXPECT_TRUE(c.sceneLoaderFlag);
}

TEST(Decompose, SplitsTranslationRotationScaling) {
    Vector3 translation, scaling;
    Quaternion rotation;
    /* A uniform scale of −1 is a reflection in x plus a half turn about x */
    Math::decompose(Matrix4{-1.0f}, translation, rotation, scaling);
    // The upper 3×3 part is -I, whose determinant is -1, so no rotation alone can produce it.
    // Taking out the scaling diag(-1, 1, 1) leaves diag(1, -1, -1), the half turn about x, written
    // with w first as (0, 1, 0, 0).
    EXPECT_EQ(scaling, Vector3(-1.0f, 1.0f, 1.0f));
    EXPECT_EQ(rotation, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));

    const Quaternion turn = glm::angleAxis(0.7f, glm::normalize(Vector3{1.0f, 2.0f, 3.0f}));
    // Composed as translation × rotation × scaling, the order decompose has to undo. With these
    // unequal factors, scaling after the rotation would add shear, which the three outputs can't
    // express.
    const Matrix4 matrix = glm::translate(Matrix4{1.0f}, Vector3{4.0f, 5.0f, 6.0f})*glm::mat4_cast(turn)*glm::scale(Matrix4{1.0f}, Vector3{2.0f, 3.0f, 0.5f});
    Math::decompose(matrix, translation, rotation, scaling);
    LUMARA_EXPECT_FUZZY(translation, Vector3(4.0f, 5.0f, 6.0f));
    LUMARA_EXPECT_FUZZY(scaling, Vector3(2.0f, 3.0f, 0.5f));
    // A quaternion and its negative describe the same rotation. Here w is cos(0.35), about 0.94,
    // so the positive form is expected.
    LUMARA_EXPECT_FUZZY(rotation, turn);
}
