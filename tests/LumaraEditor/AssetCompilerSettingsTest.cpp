/*
 * Runs compileSettings() on small project texts and checks what it changes: the PhysX manager's
 * settings and meshes, the project file's id mode, the app icon PNGs in the cache folder, and the
 * settings revision. A test calls load() first, which parses the text and resets the compiler,
 * then enters images or cooked mesh records, then compiles. In these tests the call returns false
 * for an unfit icon image, while skipped icons, failed writes and bad mesh records are reported in
 * the output and the call still succeeds.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AssetCompilerFixture.h"
#include "Base/AbstractImporter.h"
#include "Base/ImageData.h"
#include "Base/PluginRegistry.h"
#include "EditorFixture.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"

using namespace LumaraEngine;

namespace {

using Manager = Data::PhysXManager<unsigned short>;

constexpr int IconSizes[]{512, 192, 168, 144, 96, 72, 48};

/* The cooked hull of a tetrahedron of edge `size` */
std::vector<char> cookedTetrahedron(float size) {
    const Vector3 points[]{{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    // No faces are given, just four points, so ComputeConvex is needed to have the cooker find the
    // hull. Three edges of length size meet at the origin; the other three are size·√2 long.
    Data::PhysXConvexMeshDesc desc;
    desc.points = {4, sizeof(Vector3), points};
    desc.flags = Data::PhysXConvexMeshDesc::ComputeConvex;
    std::vector<char> out;
    // EXPECT and not ASSERT, because the ASSERT macros need a void function. After a failed cook
    // the test goes on with whatever bytes out holds.
    EXPECT_TRUE(Data::PhysXCooking::create(Data::PhysXVersion, Data::_pxFoundation)->cookConvexMesh(desc, out));
    return out;
}

/* A triangle with 32-bit indices, cooked */
std::vector<char> cookedTriangle() {
    const Vector3 points[]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::uint32_t indices[]{0, 1, 2};
    Data::PhysXTriangleMeshDesc desc;
    desc.points = {3, sizeof(Vector3), points};
    // One triangle, with 12 bytes from one triangle to the next: three indices of 4 bytes.
    desc.triangles = {1, 12, indices};
    std::vector<char> out;
    EXPECT_TRUE(Data::PhysXCooking::create(Data::PhysXVersion, Data::_pxFoundation)->cookTriangleMesh(desc, out));
    return out;
}

struct AssetCompilerSettings: EditorFixture {
    void SetUp() override { makeEditor(); }

    // Loads a project with these settings (and other sections) and resets the compiler to the
    // editor.
    void load(const std::string& settings, const std::string& sections = {}) {
        // The sections text is pasted in right after the settings object, so when it is not empty
        // it must start with a comma. A parse failure leaves load() at once but not the calling
        // test, which then runs on with a compiler that was not reset.
        ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({"settings": )" + settings + sections + "}"));
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_assetCompiler->reset(*editor);
    }

    // An RGBA8 image of this size entered as compiled image "icon".
    void addIconImage(int width, int height) {
        std::vector<char> pixels(std::size_t(width)*std::size_t(height)*4);
        // Every fourth byte is alpha and opaque; the other three hold the pixel's index modulo
        // 256. Pixel 300 starts at byte 1200 and gets 44, 44, 44, 255.
        for(std::size_t i = 0; i != pixels.size(); ++i) pixels[i] = char(i % 4 == 3 ? 255 : (i/4) % 256);
        sceneData()._images.emplace_back(PixelFormat::RGBA8Unorm, Vector2i{width, height}, std::move(pixels));
        AssetCompilerTestAccess::maps(compiler()).images["icon"] = std::uint16_t(sceneData()._images.size() - 1);
    }

    AssetCompiler& compiler() { return *editor->_assetCompiler; }
    EditorSceneData& sceneData() { return *editor->_editorData.sceneData; }
    Scene& scene() { return sceneData().main(); }
    Manager& manager() { return scene().physxManager; }
    std::filesystem::path cache() const { return projectRoot.path()/"cache"; }
};

}

TEST_F(AssetCompilerSettings, PhysicsValuesAreRaisedToTheirBounds) {
    // The expected values are maxTimestep, contactOffset, restOffset, gravity,
    // lengthToleranceScale and speedToleranceScale. A missing value gets its default, such as 0.05
    // for the timestep, while one that is present is raised to its bound if lower: 0.001 becomes
    // 0.002 and a scale of 0 becomes 0.0001. The contact offset is not raised, as −0.5 passes
    // through.
    const struct {
        const char* physx;
        Data::PhysXSceneSettings expected;
    } cases[]{
        {"{}", {0.05f, 0.02f, 0.0f, {0.0f, -9.81f, 0.0f}, 1.0f, 10.0f}},
        {R"({"maxTimestep": 0.001, "lengthToleranceScale": 0, "speedToleranceScale": -1})",
            {0.002f, 0.02f, 0.0f, {0.0f, -9.81f, 0.0f}, 0.0001f, 0.0001f}},
        {R"({"maxTimestep": 0.01, "contactOffset": -0.5, "restOffset": 0.25, "gravity": [1, 2, 3],
             "lengthToleranceScale": 2, "speedToleranceScale": 20})",
            {0.01f, -0.5f, 0.25f, {1.0f, 2.0f, 3.0f}, 2.0f, 20.0f}},
        /* A value that is not a number gives the bound */
        {R"({"maxTimestep": "fast", "lengthToleranceScale": null})",
            {0.002f, 0.02f, 0.0f, {0.0f, -9.81f, 0.0f}, 0.0001f, 10.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.physx);
        load(std::string{R"({"physx": )"} + c.physx + "}");
        EXPECT_TRUE(compiler().compileSettings());
        const Data::PhysXSceneSettings& settings = manager().sceneSettings();
        EXPECT_EQ(settings.maxTimestep, c.expected.maxTimestep);
        EXPECT_EQ(settings.contactOffset, c.expected.contactOffset);
        EXPECT_EQ(settings.restOffset, c.expected.restOffset);
        // gravity is a plain array, and comparing arrays directly would compare addresses instead
        // of the three components.
        EXPECT_EQ(std::vector<float>(settings.gravity, settings.gravity + 3),
            std::vector<float>(c.expected.gravity, c.expected.gravity + 3));
        EXPECT_EQ(settings.lengthToleranceScale, c.expected.lengthToleranceScale);
        EXPECT_EQ(settings.speedToleranceScale, c.expected.speedToleranceScale);
    }
}

TEST_F(AssetCompilerSettings, ManagerIsRebuiltWithItsMeshesAndActiveComponents) {
    load(R"({"physx": {"enable": true}})");
    Data::DynamicSceneGraph<unsigned short>& graph = scene().sceneGraph;
    const Data::Id object = graph.addObject(Data::Id{0});
    // The offset of 3 along y shows later that the body was placed from its object; the test makes
    // no call of its own to update the body.
    graph.localTransformation(object) = DualQuaternion::translation({0.0f, 3.0f, 0.0f});
    graph.setDirty(object);
    const Data::Id convex = manager().addComponent(object);
    const Data::Id triangle = manager().addComponent(object);
    manager().record(convex).shape = Data::PhysXShape::ConvexMesh;
    // The convex record uses slot 1 and the triangle one slot 0, so mixing up the lists or their
    // order would show.
    manager().record(convex).meshSlot = 1;
    manager().record(triangle).shape = Data::PhysXShape::TriangleMesh;
    manager().record(triangle).meshSlot = 0;
    manager().activate(convex);
    const std::vector<char> small = cookedTetrahedron(1.0f), large = cookedTetrahedron(2.0f), flat = cookedTriangle();
    // The middle argument is the slot a record goes to. The hulls differ in size and so in bytes,
    // which lets slot 1 be checked for the one of edge 2.
    sceneData()._physxConvexMeshes.push_back(Data::createPhysXData(Data::PhysXData::Type::ConvexMesh, 0, small));
    sceneData()._physxConvexMeshes.push_back(Data::createPhysXData(Data::PhysXData::Type::ConvexMesh, 1, large));
    sceneData()._physxTriangleMeshes.push_back(Data::createPhysXData(Data::PhysXData::Type::TriangleMesh, 0, flat));
    const std::uint32_t revision = sceneData()._settingsRevision;

    EXPECT_TRUE(compiler().compileSettings());
    EXPECT_EQ(graph.componentManager(static_cast<unsigned short>(scene().physxManagerIndex)), &manager());
    EXPECT_EQ(manager().sceneGraph(), &graph);
    ASSERT_EQ(manager().convexMeshes().size(), 2u);
    ASSERT_EQ(manager().triangleMeshes().size(), 1u);
    EXPECT_EQ(std::vector<char>(manager().convexMeshes()[1]->cooked().begin(), manager().convexMeshes()[1]->cooked().end()), large);
    EXPECT_EQ(manager().triangleMeshes()[0]->type(), Data::PhysXMesh::Type::TriangleMesh);
    /* Records and activity survive; the active component is applied again and follows its object */
    EXPECT_EQ(manager().record(convex).meshSlot, 1);
    EXPECT_TRUE(manager().isActive(convex));
    EXPECT_FALSE(manager().isActive(triangle));
    // The body holds a raw pointer into the manager's mesh list, so it must refer to the list as
    // it is after the rebuild.
    EXPECT_EQ(manager().body(convex).mesh, manager().convexMeshes()[1].get());
    EXPECT_EQ(manager().body(convex).transformation.translation(), (Vector3{0.0f, 3.0f, 0.0f}));
    EXPECT_TRUE(manager().visualizationEnabled());
    EXPECT_EQ(sceneData()._settingsRevision, revision + 1);
    EXPECT_EQ(sceneData()._revision, sceneData()._settingsRevision);
}

TEST_F(AssetCompilerSettings, MalformedCookedRecordsGiveNoMesh) {
    load("{}");
    std::vector<char> truncated = cookedTetrahedron(1.0f);
    // The missing last byte cuts into the face indices, so this record has a valid slot, 0, but
    // mesh data that cannot be read.
    truncated.resize(truncated.size() - 1);
    sceneData()._physxConvexMeshes.push_back(Data::createPhysXData(Data::PhysXData::Type::ConvexMesh, 0, truncated));
    // The mesh is whole here, but slot 7 is out of range: two convex records give slots 0 and 1.
    sceneData()._physxConvexMeshes.push_back(Data::createPhysXData(Data::PhysXData::Type::ConvexMesh, 7, cookedTetrahedron(1.0f)));
    // A bare array not made by createPhysXData() names no usable slot either and gets the same
    // kind of message.
    sceneData()._physxTriangleMeshes.emplace_back(Array<char>{3});

    EXPECT_TRUE(compiler().compileSettings());
    // Each list is as long as its records, with null where no mesh could be made, so code that
    // takes a mesh from a slot must allow for null.
    ASSERT_EQ(manager().convexMeshes().size(), 2u);
    EXPECT_FALSE(manager().convexMeshes()[0]);
    EXPECT_FALSE(manager().convexMeshes()[1]);
    ASSERT_EQ(manager().triangleMeshes().size(), 1u);
    EXPECT_FALSE(manager().triangleMeshes()[0]);
    EXPECT_EQ(output.errors(),
        "PhysXManager::createConvexMesh(): invalid cooked mesh: truncated convex mesh face indices\n"
        "AssetCompiler::compileSettings(): cooked convex mesh record 1 names no slot of the 2 there are\n"
        "AssetCompiler::compileSettings(): cooked triangle mesh record 0 names no slot of the 1 there are\n");
}

TEST_F(AssetCompilerSettings, WithoutMeshRecordsBothMeshListsAreEmpty) {
    load("{}");
    // A leftover entry, so that an empty list afterwards shows that compiling clears it.
    manager().convexMeshes().push_back(nullptr);
    EXPECT_TRUE(compiler().compileSettings());
    EXPECT_TRUE(manager().convexMeshes().empty());
    EXPECT_TRUE(manager().triangleMeshes().empty());
    EXPECT_FALSE(manager().visualizationEnabled());
}

TEST_F(AssetCompilerSettings, IdModeIsCaseSensitive) {
    const struct {
        const char* editor;
        bool uuids;
    } cases[]{
        {"{}", false},
        {R"({"ids": "uuid"})", true},
        {R"({"ids": "UUID"})", false},
        {R"({"ids": "incremental-number"})", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.editor);
        load(std::string{R"({"editor": )"} + c.editor + "}");
        // The opposite mode is set first, so a compile that left the mode alone would fail in all
        // four cases, including those that expect false.
        editor->_editorData.projectFile.setUseUuids(!c.uuids);
        EXPECT_TRUE(compiler().compileSettings());
        EXPECT_EQ(editor->_editorData.projectFile.useUuids(), c.uuids);
    }
}

TEST_F(AssetCompilerSettings, AppIconsInSevenSizes) {
    load(R"({"runtime": {"pwa": {"enable": true, "appIcon": "icon"}}})");
    addIconImage(1024, 1024);
    EXPECT_TRUE(compiler().compileSettings());
    EXPECT_EQ(output.warnings(), "");
    EXPECT_EQ(output.errors(), "");
    std::unique_ptr<Trade::AbstractImporter> png = PluginRegistry::instantiateImporter("PngImporter");
    ASSERT_TRUE(png);
    for(const int size: IconSizes) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(png->openFile((cache()/format("icon{}.png", size)).string()));
        const std::optional<Trade::ImageData2D> icon = png->image2D(0);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->size(), (Vector2i{size, size}));
    }
    // Counts the whole folder, so a stray file next to the seven icons fails the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{cache()}, std::filesystem::directory_iterator{}), 7);
}

TEST_F(AssetCompilerSettings, AppIconImageIsCompiledOnTheWay) {
    load(R"({"runtime": {"pwa": {"enable": true, "appIcon": "img"}}})",
        R"(, "images": {"img": {"link": {"file": "images.png", "name": "icon"}, "compression": "none"}})");
    std::vector<char> pixels(512*512*4, '\x80');
    {
        TestSupport::CapturedOutput quiet;
        editor->_editorData.resources->images.add(FileLink{"images.png", "icon"},
            Trade::ImageData2D{PixelFormat::RGBA8Unorm, {512, 512}, std::move(pixels)});
    }
    // Index 0 means not compiled yet, so the non-zero index below must come from the
    // compileSettings() call.
    ASSERT_EQ(compiler().imageInstance("img"), 0);
    EXPECT_TRUE(compiler().compileSettings());
    editor->_jobSystem->waitForIdle();
    EXPECT_NE(compiler().imageInstance("img"), 0);
    for(const int size: IconSizes) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(std::filesystem::exists(cache()/format("icon{}.png", size)));
    }
}

TEST_F(AssetCompilerSettings, RejectedAppIconStillSetsTheIdMode) {
    // The first image is wide enough but not square, the second is square but too small, so each
    // breaks one half of the rule.
    const struct {
        int width, height;
    } cases[]{
        {512, 256},
        {256, 256},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.width);
        TestSupport::CapturedOutput errors;
        load(R"({"editor": {"ids": "uuid"}, "runtime": {"pwa": {"enable": true, "appIcon": "icon"}}})");
        addIconImage(c.width, c.height);
        const std::uint32_t revision = sceneData()._settingsRevision;
        EXPECT_FALSE(compiler().compileSettings());
        EXPECT_EQ(errors.errors(), "App icon needs to be a square image, at least 512x512 pixels\n");
        // The id mode is applied although the call fails, so a false return does not mean that
        // nothing changed. The revision does stay as it was, and no cache folder is made.
        EXPECT_TRUE(editor->_editorData.projectFile.useUuids());
        EXPECT_EQ(sceneData()._settingsRevision, revision);
        EXPECT_FALSE(std::filesystem::exists(cache()));
    }
}

TEST_F(AssetCompilerSettings, AppIconSkippedWithAWarning) {
    // None of these is a failure: each compile returns true, raises the revision by one and leaves
    // the cache folder uncreated. An empty appIcon counts as a missing one.
    const struct {
        const char* pwa;
        bool pngConverter;
        const char* warnings;
    } cases[]{
        {R"({"enable": true})", true, "Enabling PWA requires an appIcon to be set\n"},
        {R"({"enable": true, "appIcon": ""})", true, "Enabling PWA requires an appIcon to be set\n"},
        /* Without PWA, whatever the icon */
        {R"({"enable": false, "appIcon": "icon"})", true, ""},
        {R"({"enable": true, "appIcon": "icon"})", false, "AssetCompiler::compileSettings(): no png converter, skipping the app icons\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.pwa);
        TestSupport::CapturedOutput warnings;
        load(std::string{R"({"runtime": {"pwa": )"} + c.pwa + "}}");
        addIconImage(512, 512);
        if(!c.pngConverter) AssetCompilerTestAccess::pngConverter(compiler()).reset();
        const std::uint32_t revision = sceneData()._settingsRevision;
        EXPECT_TRUE(compiler().compileSettings());
        EXPECT_EQ(warnings.warnings(), c.warnings);
        EXPECT_FALSE(std::filesystem::exists(cache()));
        EXPECT_EQ(sceneData()._settingsRevision, revision + 1);
    }
}

TEST_F(AssetCompilerSettings, FailedIconWritesAreErrors) {
    load(R"({"runtime": {"pwa": {"enable": true, "appIcon": "icon"}}})");
    addIconImage(512, 512);
    /* A file where the cache folder belongs */
    std::ofstream{cache()} << "in the way";
    EXPECT_TRUE(compiler().compileSettings());
    EXPECT_EQ(output.errors(), "Failed writing the app icons: cannot open the folder " + cache().string() + ": Not a directory\n");
    /* A file in an icon's place is replaced, a folder there fails that icon */
    std::filesystem::remove(cache());
    // The folder has a child, so a plain remove cannot clear it to make way for the icon.
    std::filesystem::create_directories(cache()/"icon192.png"/"taken");
    TestSupport::CapturedOutput again;
    EXPECT_TRUE(compiler().compileSettings());
    EXPECT_THAT(again.errors(), testing::HasSubstr("Failed writing app icon " + (cache()/"icon192.png").string() + ": cannot replace "));
    for(const int size: IconSizes) {
        SCOPED_TRACE(size);
        // One failed icon does not stop the rest: the other six are there as files, while
        // icon192.png is still a folder.
        EXPECT_EQ(std::filesystem::is_regular_file(cache()/format("icon{}.png", size)), size != 192);
    }
}
