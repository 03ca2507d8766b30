/*
 * Tests what a new EditorSceneData holds, how its scene's component managers are ordered and
 * looked up, and the helpers for icons, component types, rigid bodies and skin records. Most lists
 * start with one default entry, so index 0 refers to something from the start. The order of the
 * managers is a contract: names, pointers, cached indices and icons all have to agree on it.
 * Records in binary form are compared byte by byte.
 */
#include <cstring>
#include <string>

#include "LumaraEditor/Data/EditorSceneData.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using Graph = DynamicSceneGraph<unsigned short>;

namespace {

// Copies by length and not up to a terminator, since the records contain zero bytes.
std::string bytesOf(std::span<const char> bytes) { return {bytes.data(), bytes.size()}; }

struct EditorSceneDataTest: testing::Test {
    Debug quiet{nullptr};
    EditorSceneData data;
    // Refers into data, so data has to be declared before it.
    Scene& scene = data.main();
};

}

// Goes through the lists one by one, because they don't all start alike: most have one default
// entry, the streamed images have 32 slots and the last four checked are empty.
TEST_F(EditorSceneDataTest, NewDataHasOneDefaultEntryPerList) {
    EXPECT_EQ(data._meshes.size(), 1u);
    EXPECT_EQ(data._meshes[0].vertexCount(), 0u);
    EXPECT_EQ(data._meshes[0].primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(data._boundingSpheres.size(), 1u);
    EXPECT_EQ(data._boundingSpheres[0].radius, 0.0f);
    EXPECT_EQ(data._compressedImages.size(), 1u);
    EXPECT_EQ(data._basisDatas.size(), 1u);
    EXPECT_EQ(data._shaderDatas.size(), 1u);
    EXPECT_EQ(data._shaderIncludeDatas.size(), 1u);
    EXPECT_EQ(data._shaderSources.size(), 1u);
    EXPECT_EQ(data._imageDatas.size(), 1u);
    EXPECT_EQ(data._streamedImages.size(), 32u);
    EXPECT_FALSE(data._streamedImages[0]);
    EXPECT_EQ(data._alphaMaterials.size(), 1u);
    EXPECT_EQ(data._alphaMaterials[0].alphaMaskTexture, 0u);
    EXPECT_EQ(data._skinDatas.size(), 1u);
    EXPECT_TRUE(data._skinDatas[0]->empty());
    EXPECT_EQ(data._fontDatas.size(), 1u);
    EXPECT_EQ(data._fontDatas[0]->size(), 0u);
    EXPECT_EQ(data._pipelineDatas.size(), 1u);
    EXPECT_EQ(data._languageDatas.size(), 1u);
    EXPECT_EQ(data._localeLanguages.size(), 1u);
    EXPECT_EQ(data._draws.size(), 1u);
    EXPECT_EQ(data._draws[0].type(), DrawType::None);
    EXPECT_EQ(data._pipelineLayouts.size(), 1u);
    EXPECT_EQ(data._pipelineLayouts[0], MeshDataFlags{});

    EXPECT_TRUE(data._physxTriangleMeshes.empty());
    EXPECT_TRUE(data._physxConvexMeshes.empty());
    EXPECT_TRUE(data._localePairs.empty());
    EXPECT_TRUE(data._localeLinks.empty());

    EXPECT_EQ(data._layoutFlags, MeshDataFlags{});
    // Gathered into one array so that a single loop can check that every counter starts at zero.
    const std::uint32_t counters[]{data._revision, data._packagedRevision, data._objectsRevision,
        data._componentsRevision, data._meshesRevision, data._imagesRevision, data._shadersRevision,
        data._pipelinesRevision, data._drawsRevision, data._texturesRevision, data._materialsRevision,
        data._animationsRevision, data._skinsRevision, data._settingsRevision, data._fontsRevision,
        data._languagesRevision};
    for(std::uint32_t counter: counters) EXPECT_EQ(counter, 0u);
}

TEST_F(EditorSceneDataTest, DefaultImageTextureAnimationAndMaterial) {
    ASSERT_EQ(data._images.size(), 1u);
    EXPECT_EQ(data._images[0].format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(data._images[0].size(), (Vector2i{1, 1}));
    // One pixel of four 8-bit channels makes 4 bytes, and with each at 255 it is opaque white.
    EXPECT_EQ(bytesOf(data._images[0].data()), std::string(4, '\xff'));

    /* Image 0, the slot the compiler fills, linear filters, linear mipmaps, repeat, type 2 */
    const char texture[32]{
        // Numbers are stored low byte first, so 1, 0, 0, 0 is 1. The rows add up to 4 + 12 + 12 +
        // 4 = 32 bytes.
        0, 0, 0, 0,
        1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        2, 0, 0, 0};
    ASSERT_EQ(data._textureDatas.size(), 1u);
    // The length is passed because the first byte is zero, which would otherwise end the string at
    // once.
    EXPECT_EQ(bytesOf(data._textureDatas[0].span()), std::string(texture, 32));

    /* One second, packed, no tracks */
    const char animation[8]{0x00, 0x00, char(0x80), 0x3f, 1, 0, 0, 0};
    ASSERT_EQ(data._animationDatas.size(), 1u);
    // Read low byte first, 00 00 80 3f is 0x3f800000, the float 1.0, which is the duration.
    EXPECT_EQ(bytesOf(data._animationDatas[0].span()), std::string(animation, 8));
    ASSERT_EQ(data._animations.size(), 1u);
    EXPECT_EQ(data._animations[0].trackCount(), 0u);

    ASSERT_EQ(data._materialDefinitions.size(), 1u);
    EXPECT_EQ(data._materialDefinitions[0].name(), "NULL");
    EXPECT_TRUE(data._materialDefinitions[0].empty());
    ASSERT_EQ(data._materials.size(), 1u);
    EXPECT_EQ(data._materials[0].definitionIndex(), 0u);
    EXPECT_TRUE(data._materials[0].data().empty());
    // Compares addresses, so materialDefinition() has to return the entry in the list itself and
    // not a copy. The material's definition index of 0 selects it.
    EXPECT_EQ(&data.materialDefinition(data._materials[0]), &data._materialDefinitions[0]);
}

// A manager's position is its index, so inserting or moving one shifts those after it. The two
// arrays below run in parallel and have to be changed together.
TEST_F(EditorSceneDataTest, SceneRegistersTwelveManagersInOrder) {
    const Graph& graph = scene.sceneGraph;
    const char* names[]{"mesh", "light", "view", "animation", "collision", "input", "js", "text", "name",
        "physx", "ids", "skins"};
    const ComponentManager<unsigned short>* managers[]{&scene.meshManager, &scene.lightManager,
        &scene.viewManager, &scene.animationManager, &scene.collisionManager, &scene.inputManager,
        &scene.jsManager, &scene.textManager, &scene.nameManager, &scene.physxManager, &scene.idManager,
        &scene.skinManager};
    // Stops the test on another count, as the loop below would then index past the registered
    // managers or miss some.
    ASSERT_EQ(graph.numComponentManagers(), 12u);
    for(unsigned short i = 0; i != 12; ++i) {
        SCOPED_TRACE(names[i]);
        // Converted to a string so that the text is compared and not the pointers.
        EXPECT_EQ(std::string(graph.componentManagerNames()[i].data()), names[i]);
        EXPECT_EQ(graph.componentManager(i), managers[i]);
        // The reverse lookup, from a name back to the position it was registered at.
        EXPECT_EQ(graph.componentManagerIndex(names[i]), i);
    }

    EXPECT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph.capacity(), 256u);
    EXPECT_EQ(scene.nameManager.nameOf(Id{0}), "root");
    EXPECT_EQ(scene.idManager.nameOf(Id{0}), "");
    EXPECT_EQ(scene.skinManager.nameOf(Id{0}), "");

    const std::int32_t cached[]{scene.meshManagerIndex, scene.lightManagerIndex, scene.viewManagerIndex,
        scene.animationManagerIndex, scene.collisionManagerIndex, scene.inputManagerIndex, scene.jsManagerIndex,
        scene.textManagerIndex};
    // The first eight managers have a cached index equal to their position. Position 8 belongs to
    // "name", so the index for physx is 9 and is checked apart.
    for(std::int32_t i = 0; i != 8; ++i) EXPECT_EQ(cached[i], i);
    EXPECT_EQ(scene.physxManagerIndex, 9);
}

TEST_F(EditorSceneDataTest, IconsByManager) {
    const struct { const char* name; const char* icon; } byName[]{
        {"light", "\uF0EB"}, {"view", "\uF06E"}, {"js", "\uF121"}, {"mesh", "\uF1B2"}, {"input", "\uF11B"},
        {"collision", "\uF61F"}, {"physx", "\uF436"}, {"text", "\uF031"}, {"animation", "\uF70C"},
        /* A type no manager has is a JavaScript component */
        {"MyScript", "\uF121"},
        {"name", ""}, {"ids", ""}, {"skins", ""}};
    for(const auto& c: byName) EXPECT_EQ(scene.iconForManager(c.name), c.icon) << c.name;

    EXPECT_EQ(scene.iconForManagerIndex(6), "\uF121");
    EXPECT_EQ(scene.iconForManagerIndex(0), "\uF1B2");
    // Indices 8, 10 and 11 are name, ids and skins, which have no icon, while 12 and -2 are out of
    // range. An unknown index gives an empty string, whereas an unknown name gives the JavaScript
    // icon.
    for(int index: {8, 10, 11, 12, -2}) EXPECT_EQ(scene.iconForManagerIndex(index), "") << index;
    /* The mesh glyph is three UTF-8 bytes */
    EXPECT_EQ(scene.iconForManagerIndex(0), "\xEF\x86\xB2");
}

// Only an exact, case-sensitive match counts: "Mesh" and "mesh " with a trailing space are
// refused. "js" is the name of a manager but not a native type, and neither are name, ids and
// skins.
TEST(Scene, NativeComponentTypes) {
    for(const char* type: {"animation", "collision", "input", "light", "mesh", "physx", "text", "view"})
        EXPECT_TRUE(isNativeComponentType(type)) << type;
    for(const char* type: {"js", "name", "ids", "skins", "Mesh", "", "mesh ", "MyScript"})
        EXPECT_FALSE(isNativeComponentType(type)) << type;
}

TEST_F(EditorSceneDataTest, SimulatedRigidBodies) {
    Graph& graph = scene.sceneGraph;
    const Id plain = graph.addObject(Id{0});
    const Id dynamic = graph.addObject(Id{0});
    const Id kinematic = graph.addObject(Id{0});
    const Id fixed = graph.addObject(Id{0});
    const Id inactive = graph.addObject(Id{0});

    PhysXManager<unsigned short>& physx = scene.physxManager;
    // Adds a physics component to the object, sets its flags through the record and only then
    // activates it if asked. The component has its own id, which is what record() and activate()
    // take, not the object's.
    const auto addBody = [&](Id object, std::uint8_t flags, bool active) {
        const Id component = physx.addComponent(object);
        physx.record(component).flags = flags;
        if(active) physx.activate(component);
    };
    addBody(dynamic, PhysXFlag::AllowSimulation, true);
    addBody(kinematic, PhysXFlag::Kinematic, true);
    addBody(fixed, PhysXFlag::Static, true);
    addBody(inactive, 0, false);

    // Has no physics component at all, so the answer has to be no without reading a record.
    EXPECT_FALSE(isSimulatedRigidBody(scene, plain));
    EXPECT_TRUE(isSimulatedRigidBody(scene, dynamic));
    EXPECT_TRUE(isSimulatedRigidBody(scene, kinematic));
    EXPECT_FALSE(isSimulatedRigidBody(scene, fixed));
    EXPECT_FALSE(isSimulatedRigidBody(scene, inactive));
    /* An id that names no live object */
    EXPECT_FALSE(isSimulatedRigidBody(scene, Id{200}));
}

TEST(EditorSceneData, OwnedSkinRecordReadsBackAndSurvivesMoves) {
    const DualQuaternion transformations[]{DualQuaternion::translation({1.0f, 2.0f, 3.0f}), DualQuaternion{}};
    const Vector3 scalings[]{Vector3{2.0f}, Vector3{1.0f, 0.5f, 1.0f}};
    const std::uint16_t ids[]{4, 9};
    Owning<SkinData> skin{createSkinData(transformations, scalings, ids)};
    std::vector<Owning<SkinData>> skins;
    skins.emplace_back();
    skins.push_back(std::move(skin));
    /* Growth moves the entries; each view must follow its bytes */
    for(int i = 0; i != 8; ++i) skins.emplace_back();

    // Taken only after the vector has stopped growing, since a reallocation would leave the
    // reference dangling.
    const SkinData& view = *skins[1];
    ASSERT_EQ(view.jointCount(), 2u);
    // The view has to point at the bytes its own entry holds now. Equal values alone would not
    // show that, as stale memory may still contain them.
    EXPECT_EQ(view.data().data(), skins[1].bytes().data());
    EXPECT_EQ(view.transformation(0).translation(), (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(view.transformation(1).real, (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(view.scaling(1), (Vector3{1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(view.jointId(0), 4);
    EXPECT_EQ(view.jointId(1), 9);
    EXPECT_TRUE(skins[0]->empty());

    /* A record shorter than its count says reads as no joints */
    const char truncated[]{3, 0, 0, 0, 1, 2};
    // The first four bytes announce 3 joints, low byte first, but only two bytes follow. The count
    // has to be checked against the size before a joint is read.
    EXPECT_EQ(SkinData{truncated}.jointCount(), 0u);
}
