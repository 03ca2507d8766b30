/*
 * Exercises the glTF importer from opening a file to the cached scene, and checks the exact error
 * text when input is refused. The fixture tests go through cacheFile(), which takes an importer
 * from the plugin registry, fills an ImportedSceneCache and closes the importer, so what they
 * compare is what the cache kept. The other tests mostly construct Trade::GltfImporter directly
 * and feed it fixture bytes, small JSON texts or files written to a temporary folder. A
 * CapturedOutput has to be alive before the call whose messages are compared, and it accumulates
 * them until it goes out of scope.
 */
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/PluginRegistry.h"
#include "LumaraEditor/SceneLoader/GltfImporter.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using A = MeshAttribute;

// Fixtures are read in place from the source tree. A test that needs a neighbouring file changed
// or absent writes its own copy into a TemporaryFolder instead.
std::string fixture(const char* name) {
    return (TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name).string();
}

// The view is of chars, so its second dimension counts bytes, not pixels: a row of two RGB8 pixels
// gives 6. The explicit length keeps zero bytes, which would otherwise end the string.
std::string rowBytes(const Trade::ImageData2D& image, std::size_t row) {
    const StridedArrayView2D<const char> pixels = image.pixels();
    return std::string{pixels.rowData(row), pixels.size().second};
}

/* Opens a file through the registry and caches everything, as the scene loader does */
bool cacheFile(const std::string& path, ImportedSceneCache& cache) {
    const std::unique_ptr<Trade::AbstractImporter> importer = PluginRegistry::instantiateImporter("GltfImporter");
    // Leaves before the cache is touched, so a false result can mean an unavailable importer, a
    // file that did not open, or a scene that failed further down.
    if(!importer || !importer->openFile(path)) return false;
    cache.cacheResources(*importer);
    // Only the scene decides the result. A resource that fails leaves a null entry in the cache,
    // which is why the tests check an entry before dereferencing it. The importer must stay open
    // until both cache calls are done.
    const bool scene = cache.cacheScene(*importer);
    importer->close();
    return scene;
}

// Sine and cosine of 45 degrees, about 0.7071. As the z and w of a quaternion they make a 90
// degree rotation around Z.
const float Half = std::sqrt(0.5f);

}

// The parameter is a file name inside the fixture folder. Each check in the test runs once per
// name, so the text and binary forms have to give identical caches.
class GltfImporterFixture: public ::testing::TestWithParam<const char*> {};

/* The skinned, animated fixture, through the importer into the cache, from both file forms */
TEST_P(GltfImporterFixture, CachesTheWholeFile) {
    ImportedSceneCache cache;
    ASSERT_TRUE(cacheFile(fixture(GetParam()), cache));

    /* Image: decoded, rows bottom to top */
    ASSERT_EQ(cache.images.size(), 1u);
    // The assertions on sizes and entries end the test at once, as the lines after them index and
    // dereference. The plain expectations let it go on and report more than one difference.
    ASSERT_TRUE(cache.images[0]);
    EXPECT_EQ(cache.imageNames[0], "Checker");
    EXPECT_EQ(cache.images[0]->format(), PixelFormat::RGB8Unorm);
    EXPECT_EQ(cache.images[0]->size(), Vector2i(2, 2));
    // Blue then white is the bottom row, and red then green the top one. The length of 6 is needed
    // because the literal begins with a zero byte and would otherwise give an empty string.
    EXPECT_EQ(rowBytes(*cache.images[0], 0), std::string("\x00\x00\xff\xff\xff\xff", 6));
    EXPECT_EQ(rowBytes(*cache.images[0], 1), std::string("\xff\x00\x00\x00\xff\x00", 6));

    ASSERT_EQ(cache.textures.size(), 1u);
    ASSERT_TRUE(cache.textures[0]);
    EXPECT_EQ(cache.textureNames[0], "texture_0");
    EXPECT_EQ(cache.textures[0]->image(), 0u);
    EXPECT_EQ(cache.textures[0]->minificationFilter(), SamplerFilter::Linear);
    EXPECT_EQ(cache.textures[0]->magnificationFilter(), SamplerFilter::Nearest);
    EXPECT_EQ(cache.textures[0]->mipmapFilter(), SamplerMipmap::Nearest);
    // The parentheses around the array keep the preprocessor from splitting the braced list at its
    // commas into more macro arguments.
    EXPECT_EQ(cache.textures[0]->wrapping(), (std::array<SamplerWrapping, 3>{SamplerWrapping::ClampToEdge,
        SamplerWrapping::MirroredRepeat, SamplerWrapping::Repeat}));

    ASSERT_EQ(cache.materials.size(), 1u);
    ASSERT_TRUE(cache.materials[0]);
    const Trade::MaterialData& material = *cache.materials[0];
    EXPECT_EQ(cache.materialNames[0], "Skin");
    EXPECT_EQ(material.attribute<Vector4>(Trade::MaterialAttribute::BaseColor), Vector4(1.0f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(material.attribute<std::uint32_t>(Trade::MaterialAttribute::BaseColorTexture), 0u);
    // 0.7 and 0.3 have no exact binary form, so they are compared with a tolerance. The colour's
    // 1.0 and 0.5 do, so equality is enough there.
    EXPECT_FLOAT_EQ(material.attribute<float>(Trade::MaterialAttribute::Roughness), 0.7f);
    EXPECT_EQ(material.alphaMode(), Trade::MaterialAlphaMode::Mask);
    EXPECT_FLOAT_EQ(material.alphaMask(), 0.3f);
    EXPECT_TRUE(material.isDoubleSided());

    /* Mesh: twelve joints per vertex as one array, texture coordinates flipped */
    ASSERT_EQ(cache.meshes.size(), 1u);
    ASSERT_TRUE(cache.meshes[0]);
    EXPECT_EQ(cache.meshNames[0], "Body");
    const MeshData& mesh = *cache.meshes[0];
    EXPECT_EQ(mesh.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(mesh.indexType(), MeshIndexType::UnsignedShort);
    EXPECT_EQ(mesh.vertexCount(), 3u);
    EXPECT_EQ(mesh.attribute<Vector3>(A::Position)[1], Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(mesh.attribute<Vector3>(A::Normal)[2], Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(mesh.attribute<Vector2>(A::TextureCoordinates)[0], Vector2(0.0f, 1.0f));
    EXPECT_EQ(mesh.attribute<Vector2>(A::TextureCoordinates)[2], Vector2(0.0f, 0.0f));
    EXPECT_EQ(mesh.attributeFormat(A::JointIds), VertexFormat::UnsignedByte);
    // glTF stores joints and weights in sets of four, so twelve per vertex come from three sets
    // joined into one array. Element 11 of the last vertex below is in the third set and shows
    // that none was dropped.
    EXPECT_EQ(mesh.attributeArraySize(A::JointIds), 12);
    EXPECT_EQ(mesh.arrayAttribute<std::uint8_t>(A::JointIds)(2, 11), 11);
    EXPECT_EQ(mesh.attributeArraySize(A::Weights), 12);

    /* ... and imported into the packed layout: the first eight joints, renormalized weights, a
       vertex whose first eight weights are zero keeps zeros */
    TestSupport::CapturedOutput output;
    // A copy is handed over, so the mesh in the cache stays as it was imported. The name is passed
    // along because the messages about the mesh contain it.
    const MeshData packed = ImportedSceneCache::processMesh({}, mesh.copy(), cache.meshNames[0]);
    EXPECT_THAT(output.warnings(), ::testing::HasSubstr(
        "[SceneLoader] Skinning attributes have more than 8 elements, only importing the first 8\n"));
    EXPECT_EQ(output.debug(), "[SceneLoader] Generating tangents for mesh Body\n");
    // Has to hold before the loop, which reads elements 0 to 7 of each vertex.
    ASSERT_EQ(packed.attributeArraySize(A::JointIds), 8);
    const StridedArrayView2D<const std::uint16_t> joints = packed.arrayAttribute<std::uint16_t>(A::JointIds);
    const StridedArrayView2D<const std::uint16_t> weights = packed.arrayAttribute<std::uint16_t>(A::Weights);
    for(std::uint16_t e = 0; e != 8; ++e) {
        EXPECT_EQ(joints(0, e), e);
        // Eight equal weights are an eighth each: 65535 / 8 = 8191.875, rounded to 8192. Their sum
        // is then 65536, one more than the full value, so a check for an exact total would fail.
        EXPECT_EQ(weights(0, e), 8192);
        // The whole weight is on the first joint, which gives the largest 16-bit value, 65535, and
        // zeros for the rest.
        EXPECT_EQ(weights(1, e), e == 0 ? 65535 : 0);
        // With a sum of zero there is nothing to renormalize by, so the zeros have to pass through
        // without a division.
        EXPECT_EQ(weights(2, e), 0);
    }
    EXPECT_TRUE(packed.hasAttribute(A::Tangent));

    ASSERT_EQ(cache.skins.size(), 1u);
    ASSERT_TRUE(cache.skins[0]);
    EXPECT_EQ(cache.skinNames[0], "Rig");
    // Joints are object ids, not positions in the skin: 2 to 13 are the twelve objects from
    // object_1 to joint_11 in the name list below.
    EXPECT_EQ(cache.skins[0]->joints().front(), 2u);
    EXPECT_EQ(cache.skins[0]->joints().back(), 13u);
    // Column 3 of the fourth joint's matrix holds its translation, here -3 along X.
    EXPECT_EQ(cache.skins[0]->inverseBindMatrices()[3][3], Vector4(-3.0f, 0.0f, 0.0f, 1.0f));

    ASSERT_EQ(cache.cameras.size(), 1u);
    ASSERT_TRUE(cache.cameras[0]);
    EXPECT_EQ(cache.cameras[0]->type(), Trade::CameraType::Perspective3D);
    // glTF stores the vertical angle, while the expected value is the horizontal one. From half
    // the vertical angle, 0.4, and an aspect ratio of 1.5: tan(0.4) * 1.5 is about 0.634, whose
    // arctangent doubled is about 1.13 radians.
    EXPECT_FLOAT_EQ(cache.cameras[0]->fov(), 2.0f*std::atan(std::tan(0.4f)*1.5f));
    EXPECT_FLOAT_EQ(cache.cameras[0]->near(), 0.1f);
    EXPECT_FLOAT_EQ(cache.cameras[0]->far(), 100.0f);

    ASSERT_EQ(cache.lights.size(), 2u);
    ASSERT_TRUE(cache.lights[0] && cache.lights[1]);
    EXPECT_EQ(cache.lights[0]->type(), Trade::LightType::Point);
    EXPECT_EQ(cache.lights[0]->color(), Color3(1.0f, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(cache.lights[0]->intensity(), 3.0f);
    EXPECT_FLOAT_EQ(cache.lights[0]->range(), 10.0f);
    EXPECT_EQ(cache.lights[1]->type(), Trade::LightType::Spot);
    EXPECT_FLOAT_EQ(cache.lights[1]->innerConeAngle(), 0.4f);
    EXPECT_FLOAT_EQ(cache.lights[1]->outerConeAngle(), 0.8f);
    // A glTF light without a range reaches infinitely far, and infinity has to be tested for as
    // such.
    EXPECT_TRUE(std::isinf(cache.lights[1]->range()));

    ASSERT_EQ(cache.animations.size(), 1u);
    ASSERT_TRUE(cache.animations[0]);
    EXPECT_EQ(cache.animationNames[0], "Wave");
    const Trade::AnimationData& animation = *cache.animations[0];
    ASSERT_EQ(animation.trackCount(), 2u);
    EXPECT_EQ(animation.duration(), Range1D(0.0f, 1.0f));
    EXPECT_EQ(animation.trackTargetName(0), Trade::AnimationTrackTarget::Rotation3D);
    // Targets are object ids as well: this track turns joint_1, which is object 3, and the next
    // one moves object_1, which is object 2.
    EXPECT_EQ(animation.trackTarget(0), 3u);
    EXPECT_EQ(animation.trackType(0), Trade::AnimationTrackType::Quaternion);
    EXPECT_EQ(animation.track(0).interpolation, Trade::AnimationInterpolation::Linear);
    // Copied into a Vector4 in x, y, z, w order for the comparison. Element 1 is the value at the
    // second key.
    const Quaternion turned = animation.trackValues<Quaternion>(0)[1];
    EXPECT_EQ(Vector4(turned.x, turned.y, turned.z, turned.w), Vector4(0.0f, 0.0f, Half, Half));
    EXPECT_EQ(animation.trackTargetName(1), Trade::AnimationTrackTarget::Translation3D);
    EXPECT_EQ(animation.trackTarget(1), 2u);
    // The glTF step interpolation arrives as Constant, so the value holds until the next key
    // instead of being blended.
    EXPECT_EQ(animation.track(1).interpolation, Trade::AnimationInterpolation::Constant);
    EXPECT_EQ(animation.trackValues<Vector3>(1)[1], Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(animation.trackKeys(1)[1], 1.0f);

    /* Scene: unnamed children of one parent numbered from 0 */
    std::vector<std::string> names{"Armature", "object_0", "object_1"};
    // Adds joint_1 to joint_11 as objects 3 to 13. With the three names before and the three
    // after, that makes 3 + 11 + 3 = 17 objects.
    for(int i = 1; i != 12; ++i) names.push_back("joint_" + std::to_string(i));
    names.insert(names.end(), {"Camera", "Lamp", "Sun"});
    EXPECT_EQ(cache.objectNames, names);
    EXPECT_EQ(cache.objects.count, 17u);
    EXPECT_EQ(cache.objects.roots, (std::vector<std::uint64_t>{0, 14, 16}));
    // Pairs of object and parent, with -1 for a root. The order is compared too: it is depth
    // first, each parent before its children.
    std::vector<std::pair<std::uint32_t, std::int32_t>> hierarchy{{0, -1}, {1, 0}, {2, 0}};
    for(std::uint32_t joint = 3; joint != 14; ++joint) hierarchy.emplace_back(joint, 2);
    // Lamp, object 15, comes before Camera, object 14, because it is still under the first root,
    // and the roots 14 and 16 are visited only after that subtree is finished.
    hierarchy.insert(hierarchy.end(), {{15, 0}, {14, -1}, {16, -1}});
    EXPECT_EQ(cache.objects.hierarchy, hierarchy);

    ASSERT_EQ(cache.objects.transformations.size(), 17u);
    EXPECT_EQ(cache.objects.transformations[0].object, 0u);
    EXPECT_EQ(cache.objects.transformations[0].translation, Vector3(0.0f, 1.0f, 0.0f));
    const ImportedSceneCache::Objects::Transformation& sun = cache.objects.transformations.back();
    EXPECT_EQ(sun.object, 16u);
    EXPECT_EQ(sun.translation, Vector3(0.0f, 3.0f, 0.0f));
    // A rotation cannot mirror, so the mirroring has to stay in the scaling as a negative X while
    // the quaternion holds the pure rotation.
    EXPECT_EQ(sun.scaling, Vector3(-1.0f, 1.0f, 1.0f));
    EXPECT_EQ(sun.rotation, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));

    // Reads as object 1 having mesh 0 with material 0. The skin, camera and light lists below
    // likewise begin each pair with the object id.
    EXPECT_EQ(cache.objects.meshMaterials, (std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::int32_t>>>{{1, {0, 0}}}));
    EXPECT_EQ(cache.objects.objectSkins, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}}));
    EXPECT_EQ(cache.objects.objectCameras, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{14, 0}}));
    EXPECT_EQ(cache.objects.objectLights, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{15, 0}, {16, 1}}));
}

// A test name may hold only letters, digits and underscores, so the file names with their dots
// cannot be used and the generator returns Binary or Text.
INSTANTIATE_TEST_SUITE_P(Files, GltfImporterFixture, ::testing::Values("skinned.gltf", "skinned.glb"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string{info.param}.find(".glb") != std::string::npos ? "Binary" : "Text"; });

TEST(GltfImporter, BinaryFilesOpenFromMemory) {
    const std::string glb = TestSupport::readFile(fixture("skinned.glb"));
    Trade::GltfImporter importer;
    ASSERT_TRUE(importer.openData(std::span<const char>{glb.data(), glb.size()}));
    EXPECT_EQ(importer.meshCount(), 1u);
    // A file opened from memory has no folder to look in, so a decoded image shows that the binary
    // form carries its image data itself.
    EXPECT_TRUE(importer.image2D(0));
}

TEST(GltfImporter, ExternalFilesNeedAFile) {
    const std::string gltf = TestSupport::readFile(fixture("skinned.gltf"));
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    // The text form names its buffer as a separate file. Without a folder to resolve that name
    // against, opening fails as a whole.
    EXPECT_FALSE(importer.openData(std::span<const char>{gltf.data(), gltf.size()}));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::GltfImporter::openData(): cannot load the file:"));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("cannot be read from a file opened from memory"));
}

TEST(GltfImporter, MissingFilesAreErrors) {
    TestSupport::TemporaryFolder folder;
    const std::string gltf = TestSupport::readFile(fixture("skinned.gltf"));
    const std::string path = folder.write("scene.gltf", gltf).string();
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    /* Without its buffer the file does not open, nor with a folder in the buffer's place */
    EXPECT_FALSE(importer.openFile(path));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::GltfImporter::openData(): cannot load the file:"));
    // On some platforms a directory can be opened as a stream and only reading from it fails, so
    // finding something under the right name is not enough.
    std::filesystem::create_directory(folder.path()/"skinned.bin");
    EXPECT_FALSE(importer.openFile(path));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("cannot open file"));
    // The name has to be free again, as a regular file is written under it below.
    std::filesystem::remove(folder.path()/"skinned.bin");

    /* A folder is no file to open */
    EXPECT_FALSE(importer.openFile(folder.path().string()));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::GltfImporter::openFile(): cannot open file " +
        folder.path().string()));

    /* Without its image the image alone fails */
    folder.write("skinned.bin", TestSupport::readFile(fixture("skinned.bin")));
    ImportedSceneCache cache;
    // The same importer opens the file after three failed attempts, so a failure must not leave
    // state behind that blocks the next one.
    ASSERT_TRUE(importer.openFile(path));
    cache.cacheResources(importer);
    ASSERT_EQ(cache.images.size(), 1u);
    // The failed image keeps its slot as a null entry, so the count is still 1 and ids that refer
    // to images do not shift. The mesh beside it loads normally.
    EXPECT_FALSE(cache.images[0]);
    EXPECT_TRUE(cache.meshes[0]);
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::GltfImporter::image2D(): image 0 has no data"));
}

/* A file can name any text as a URI; it is a path, never something a shell expands */
TEST(GltfImporter, UrisAreNotShellExpanded) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path marker = folder.path()/"marker";
    // The raw strings need the json delimiter because the second one starts with a parenthesis and
    // a quote, which would end an undelimited raw string immediately.
    const std::string path = folder.write("scene.gltf", R"json({"asset": {"version": "2.0"},
        "buffers": [{"uri": "$(touch )json" + marker.string() + R"json()", "byteLength": 4}]})json").string();
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    EXPECT_FALSE(importer.openFile(path));
    // If the URI were expanded by a shell, the touch command would create this file. A failed open
    // alone would not tell the two apart.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

/* A node hierarchy with a cycle fails to load instead of recursing forever */
TEST(GltfImporter, CyclicNodeHierarchyIsAnError) {
    const std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "a", "children": [1]}, {"name": "b", "children": [2]}, {"children": [1]}]})";
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    // Opening succeeds because the hierarchy is walked only when the scene is read. The walk goes
    // 0, 1, 2 and then reaches 1 again, and that second visit is the error.
    ASSERT_TRUE(importer.openData(std::span<const char>{gltf.data(), gltf.size()}));
    ImportedSceneCache cache;
    EXPECT_FALSE(cache.cacheScene(importer));
    EXPECT_EQ(output.errors(), "Trade::GltfImporter::scene(): node 1 is reached more than once, the node hierarchy has a cycle or a node with two parents\n"
        "Cannot load scene\n");
}

TEST(GltfImporter, DataOutsideItsBufferIsAnError) {
    /* A 12-byte buffer view (one position) behind an accessor of `count` positions, and an index
       past the vertices */
    const auto gltf = [](int count) {
        return R"({"asset": {"version": "2.0"},
        "buffers": [{"uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABQA=", "byteLength": 38}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 12}, {"buffer": 0, "byteOffset": 0, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 36, "byteLength": 2}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" + std::to_string(count) + R"(, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                      {"bufferView": 2, "componentType": 5123, "count": 1, "type": "SCALAR"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]},
                   {"primitives": [{"attributes": {"POSITION": 1}, "indices": 2}]}]})";
    };
    /* The accessors' ranges are checked when the file opens */
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    // Three positions need 36 bytes and the view has 12, so the whole file is refused.
    EXPECT_FALSE(importer.openData(std::span<const char>{gltf(3)}));
    EXPECT_EQ(output.errors(), "Trade::GltfImporter::openData(): cannot load the file: accessor 0: data of buffer view 0 out of bounds\n");

    /* The indices' values when the mesh is read */
    ASSERT_TRUE(importer.openData(std::span<const char>{gltf(1)}));
    EXPECT_TRUE(importer.mesh(0));
    EXPECT_FALSE(importer.mesh(1));
    // The 0 is the place in the index list and not the value found there, since 0 would be in
    // range for 3 vertices. The leading line break makes the message start its own line after the
    // error captured earlier.
    EXPECT_THAT(output.errors(), ::testing::EndsWith("\nTrade::GltfImporter::mesh(): index 0 out of range for 3 vertices\n"));
}

TEST(GltfImporter, RegisteredByName) {
    // cacheFile() finds the importer by this name, while the tests that construct the class
    // directly would still pass without the registration.
    EXPECT_TRUE(PluginRegistry::hasImporter("GltfImporter"));
}

/* External files come only from the opened file's folder or the project, by their real paths */
TEST(GltfImporter, ExternalFilesOutsideTheProjectAndTheFileFolderAreRefused) {
    namespace fs = std::filesystem;
    TestSupport::TemporaryFolder folder;
    // Four bytes, just as the generated buffers declare, so a refusal cannot come from a size that
    // does not match.
    folder.write("private.bin", "priv");
    folder.write("project/shared/buffer.bin", "data");
    folder.write("project/models/own.bin", "data");
    const fs::path project = folder.path()/"project";
    // A relative link target is resolved from the folder holding the link, so models/linked leads
    // to the temporary folder itself. The path linked/private.bin looks as if it stayed inside the
    // project, and only its real path shows that it does not.
    fs::create_directory_symlink("../..", project/"models/linked");
    const std::string scenePath = (project/"models/scene.gltf").string();
    const std::string privatePath = (folder.path()/"private.bin").string();

    // One URI with its expected outcome. The list field picks the JSON array it is put in, so
    // buffers and images go through the same checks.
    struct Case {
        const char* list;
        std::string uri;
        bool withProjectRoot;
        std::string reason; /* empty when the file opens */
        std::string named{}; /* how the error names the URI, when not as written */
    } cases[]{
        {"buffers", "own.bin", false, ""},
        {"buffers", "../shared/buffer.bin", true, ""},
        {"buffers", "../shared/buffer.bin", false, "it lies outside the project and the file's folder"},
        {"buffers", "../../private.bin", true, "it lies outside the project and the file's folder"},
        {"buffers", "%2E%2E/%2E%2E/private.bin", true, "it lies outside the project and the file's folder", "../../private.bin"},
        {"buffers", "linked/private.bin", true, "it lies outside the project and the file's folder"},
        {"images", "../../private.bin", true, "it lies outside the project and the file's folder"},
        {"buffers", privatePath, true, "only relative paths and data URIs are allowed"},
        {"buffers", "%2F" + privatePath.substr(1), true, "only relative paths and data URIs are allowed"},
        {"buffers", "file://" + privatePath, true, "only relative paths and data URIs are allowed"},
        {"images", "https://example.com/private.png", true, "only relative paths and data URIs are allowed"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.uri);
        folder.write("project/models/scene.gltf", std::string{R"({"asset": {"version": "2.0"}, ")"} + c.list +
            R"(": [{"uri": ")" + c.uri + R"(", "byteLength": 4}]})");
        TestSupport::CapturedOutput output;
        Trade::GltfImporter importer;
        // Set before opening, because the URIs are checked during openFile(). Each case has its
        // own importer, so a root from one case cannot carry over to the next.
        if(c.withProjectRoot) importer.configuration().setValue("projectRoot", project.string());
        // An outside path is reported after percent-decoding, so that case gives its name
        // separately. The refusals of absolute paths and schemes repeat the URI as written, even
        // with an encoded slash.
        const std::string expected = (c.reason.empty() ? "" :
            "Trade::GltfImporter::openData(): refusing the URI " + (c.named.empty() ? c.uri : c.named) +
            ": " + c.reason + "\n");
        EXPECT_EQ(importer.openFile(scenePath), c.reason.empty());
        EXPECT_EQ(output.errors(), expected);
    }
}

TEST(GltfImporter, DataUrisAreLimitedInSize) {
    /* Eight bytes of data */
    const std::string gltf = R"({"asset": {"version": "2.0"},
        "buffers": [{"uri": "data:application/octet-stream;base64,AAECAwQFBgc=", "byteLength": 8}]})";
    struct Case {
        const char* limit;
        const char* error;
    } cases[]{
        {"8", ""},
        {"7", "Trade::GltfImporter::openData(): refusing the URI data:application/octet-stream;base64,...: its data exceeds the limit of 7 bytes\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.limit);
        TestSupport::CapturedOutput output;
        Trade::GltfImporter importer;
        importer.configuration().setValue("maxDataUriSize", c.limit);
        // An empty expected error means that the file has to open. The message below shortens the
        // data to dots, so a large URI does not fill the log.
        EXPECT_EQ(importer.openData(std::span<const char>{gltf.data(), gltf.size()}), *c.error == '\0');
        EXPECT_EQ(output.errors(), c.error);
    }

    /* Data URIs that are not base64 of a type tinygltf decodes are no paths either */
    const std::string plain = R"({"asset": {"version": "2.0"}, "images": [{"uri": "data:text/html,<b>hi</b>"}]})";
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    EXPECT_FALSE(importer.openData(std::span<const char>{plain.data(), plain.size()}));
    EXPECT_EQ(output.errors(), "Trade::GltfImporter::openData(): refusing the URI data:text/html,...: "
        "the data URI is not a base64 one of a supported type\n");
    // 256 shifted left by 20 is 268435456 bytes, or 256 MiB.
    EXPECT_EQ(Trade::GltfImporter::DefaultMaxDataUriSize, 256u << 20);
}

/* The URIs are checked on the JSON before tinygltf reads it, so text that is no JSON goes no further */
TEST(GltfImporter, TextThatIsNoJsonIsAnError) {
    // The text breaks off where the value of uri would begin. It is 50 bytes long, so the error at
    // byte 50 points to its end.
    const std::string gltf = R"({"asset": {"version": "2.0"}, "buffers": [{"uri": )";
    TestSupport::CapturedOutput output;
    Trade::GltfImporter importer;
    EXPECT_FALSE(importer.openData(std::span<const char>{gltf.data(), gltf.size()}));
    EXPECT_EQ(output.errors(), "Trade::GltfImporter::openData(): cannot load the file: invalid JSON at byte 50\n");
}
