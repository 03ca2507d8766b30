/*
 * Runs initProject() on the editor that the fixture provides and checks what a reset leaves behind
 * in memory, on disk and in the services around the editor. The tests set some state, reset once
 * or more, then read the outcome through the editor's data or through the fixture's captured
 * output and recorded calls. State of the previous project is planted on purpose, such as high
 * revisions, running watches or a used change group, so that leftovers show up. A reset can put
 * new objects in place, so what is compared afterwards is fetched again from the editor.
 */
#include <cstring>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;

namespace {

using ProjectReset = ProjectFilesFixture;

// The order matters: the name at index i must belong to the mesh with key "p" plus i, so "p1"
// links to "PrimitiveCube".
constexpr std::string_view PrimitiveNames[]{
    "PrimitivePlane", "PrimitiveCube", "PrimitiveSphere", "PrimitiveCone", "PrimitiveCylinder", "PrimitiveCircle"};

}

TEST_F(ProjectReset, BuiltInMeshesFontAndFontMaterial) {
    EXPECT_TRUE(initProject(*editor, "", ""));
    EXPECT_TRUE(editor->_editorData.projectOpen);
    EXPECT_NE(output.debug().find("Resetting editor data\n"), std::string::npos);
    EXPECT_NE(output.debug().find("Initializing new project\n"), std::string::npos);

    /* Exactly "p0" to "p5", each linked to its primitive in "default", packed triangle meshes */
    ProjectSection& meshes = project().sections().meshes;
    // Collecting the keys first lets one comparison cover names, order and count, so an extra or
    // missing mesh fails here too.
    std::vector<std::string_view> keys;
    for(const std::string_view key: meshes.keys()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"p0", "p1", "p2", "p3", "p4", "p5"}));
    ResourceManager<MeshData>& meshData = editor->_editorData.resources->meshes;
    EXPECT_EQ(meshData.size(), 6u);
    for(std::size_t i = 0; i != 6; ++i) {
        SCOPED_TRACE(PrimitiveNames[i]);
        const FileLink link{"default", PrimitiveNames[i]};
        EXPECT_EQ(ValueAccess{meshes[format("p{}", i)]}.fileLink(), link);
        EXPECT_EQ(meshes.getOriginal(link)["name"].asString(), PrimitiveNames[i]);
        const MeshData* mesh = meshData.resolveLink(link).get();
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->primitive(), MeshPrimitive::Triangles);
        EXPECT_EQ(mesh->indexCount() % 3, 0u);
        EXPECT_EQ(getMeshFlags(*mesh), MeshDataFlag::Position|MeshDataFlag::Normals|MeshDataFlag::TextureCoordinates|MeshDataFlag::Tangents);
        /* Packed: the quantized normals of the shared layout */
        EXPECT_EQ(mesh->attributeFormat(MeshAttribute::Normal), VertexFormat::Vector3sNormalized);
    }
    /* The strip and the fan became lists */
    EXPECT_EQ(meshData.resolveLink(FileLink{"default", "PrimitivePlane"}).get()->indexCount(), 6u);
    // A strip of 4 vertices gives 2 triangles, hence 6 indices for the plane. A fan of n vertices
    // gives n - 2 triangles, so the circle's 36 indices are 12 triangles, as from a fan of 14
    // vertices.
    EXPECT_EQ(meshData.resolveLink(FileLink{"default", "PrimitiveCircle"}).get()->indexCount(), 36u);

    /* The default font: its bytes, its original and one record */
    ProjectSection& fonts = project().sections().fonts;
    const FileLink fontLink{"default", "DejaVuSans.ttf"};
    // The key is copied into a string of its own because it is needed again below, where the font
    // material must refer to the font by this key.
    const std::string fontKey{fonts.firstResourceWithLink(fontLink)};
    ASSERT_FALSE(fontKey.empty());
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts.getOriginal(fontLink)["name"].asString(), "DejaVuSans.ttf");
    const Array<char>* font = editor->_editorData.resources->fonts.resolveLink(fontLink).get();
    ASSERT_TRUE(font);
    // Building the string with an explicit size keeps zero bytes inside the binary font file from
    // cutting the comparison short.
    EXPECT_EQ(std::string(font->data(), font->size()), TestSupport::readFile(root.path()/"fonts"/"DejaVuSans.ttf"));

    /* The font material draws with the "Text" pipeline and that font */
    ProjectSection& materials = project().sections().materials;
    const OriginalAccess material = materials.getOriginal(FileLink{"default", "DefaultFontMaterial"});
    const std::string_view textPipeline = project().sections().pipelines.resourceByName("Text");
    ASSERT_FALSE(textPipeline.empty());
    EXPECT_EQ(material["name"].asString(), "DefaultFontMaterial");
    // The material stores the key of the pipeline, not its name, so the expected value has to be
    // looked up by the name "Text" first.
    EXPECT_EQ(material["pipeline"].asString(), textPipeline);
    EXPECT_EQ(material["Text/font"].asString(), fontKey);
    EXPECT_EQ(ValueAccess{materials["DefaultFontMaterial"]}.fileLink(), (FileLink{"default", "DefaultFontMaterial"}));

    /* No name, nothing saved, no history */
    EXPECT_EQ(project()["settings/project/name"].readValueNoDefault(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(projectRoot.path()));
    EXPECT_TRUE(editor->_changeManager->changes().empty());
}

TEST_F(ProjectReset, CubeSolidIsTheBuiltInCube) {
    const MeshData cube = cubeSolid();
    EXPECT_EQ(cube.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(cube.vertexCount(), 24u);
    // One vertex takes 12 bytes of position, 12 of normal, 8 of texture coordinates and 16 of
    // tangent, 48 together. 24 vertices come from 6 faces with 4 corners, since corners can't be
    // shared between faces with different normals.
    EXPECT_EQ(cube.vertexData().size(), 24u*48);
    // The mesh only refers to its vertex memory and does not own it.
    EXPECT_FALSE(cube.vertexDataFlags() & DataFlag::Owned);
    ASSERT_EQ(cube.indexType(), MeshIndexType::UnsignedShort);
    std::vector<std::uint16_t> expectedIndices;
    // Two triangles per face share the diagonal from corner 0 to corner 2. Face 1 starts at vertex
    // 4 and gives 4, 5, 6 and 4, 6, 7.
    for(std::uint16_t f = 0; f != 6; ++f)
        expectedIndices.insert(expectedIndices.end(), {std::uint16_t(4*f), std::uint16_t(4*f + 1), std::uint16_t(4*f + 2),
            std::uint16_t(4*f), std::uint16_t(4*f + 2), std::uint16_t(4*f + 3)});
    const std::span<const std::uint16_t> indices = cube.indices<std::uint16_t>();
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.end()), expectedIndices);

    const std::pair<MeshAttribute, VertexFormat> layout[]{
        {MeshAttribute::Position, VertexFormat::Vector3}, {MeshAttribute::Normal, VertexFormat::Vector3},
        {MeshAttribute::TextureCoordinates, VertexFormat::Vector2}, {MeshAttribute::Tangent, VertexFormat::Vector4}};
    // The running sums of the attribute sizes: 12, then 12 + 12 = 24, then 24 + 8 = 32. The
    // tangent's 16 bytes end at the stride of 48, so there is no padding.
    const std::size_t offsets[]{0, 12, 24, 32};
    ASSERT_EQ(cube.attributeCount(), 4u);
    for(std::uint32_t i = 0; i != 4; ++i) {
        EXPECT_EQ(cube.attributeName(i), layout[i].first);
        EXPECT_EQ(cube.attributeFormat(i), layout[i].second);
        EXPECT_EQ(cube.attributeOffset(i), offsets[i]);
        EXPECT_EQ(cube.attributeStride(i), 48);
    }

    /* Per face: normal, corners, texture coordinates and tangent */
    struct Face { Vector3 normal; Vector3 corners[4]; Vector2 uvs[4]; Vector4 tangent; };
    // The faces stand in the order of the vertex data. Corners run counterclockwise seen from
    // outside, which together with the index pattern above makes the triangles face along the
    // normal. Texture coordinates don't start at the same corner on every face: the two Y faces
    // begin elsewhere.
    const Face faces[]{
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {-1, 0, 0, 1}},
        {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 1, 1}},
        {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {1, 0, 0, 1}},
        {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 0, 0, 1}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {-1, 0, 0, 1}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, -1, 1}},
    };
    const auto positions = cube.attribute<Vector3>(MeshAttribute::Position);
    const auto normals = cube.attribute<Vector3>(MeshAttribute::Normal);
    const auto uvs = cube.attribute<Vector2>(MeshAttribute::TextureCoordinates);
    const auto tangents = cube.attribute<Vector4>(MeshAttribute::Tangent);
    for(std::uint32_t f = 0; f != 6; ++f) for(std::uint32_t c = 0; c != 4; ++c) {
        // Vertex 4*f + c is corner c of face f, so face 2 corner 3 is vertex 11. The trace names
        // the pair because the loop repeats the same four checks 24 times.
        SCOPED_TRACE(testing::Message{} << "face " << f << " corner " << c);
        EXPECT_EQ(positions[4*f + c], faces[f].corners[c]);
        EXPECT_EQ(normals[4*f + c], faces[f].normal);
        EXPECT_EQ(uvs[4*f + c], faces[f].uvs[c]);
        EXPECT_EQ(tangents[4*f + c], faces[f].tangent);
    }
}

TEST_F(ProjectReset, RevisionsGrowOverResetsAndTheUpdateTimeStays) {
    EditorSceneData* scene = editor->_editorData.sceneData.get();
    // The counters start uneven on purpose. A reset takes the highest old value plus one for all
    // of them: 41 becomes 42, then 43, and the settings counter reaches 43 as well although it
    // began at 3.
    scene->_revision = 41;
    scene->_meshesRevision = 41;
    scene->_settingsRevision = 3;
    editor->_editorData.timeSinceStart = 1234.5f;
    initProject(*editor, "", "");
    initProject(*editor, "", "");
    // The scene is fetched again because the pointer from before the resets may no longer refer to
    // the current one.
    scene = editor->_editorData.sceneData.get();
    for(const std::uint32_t counter: {scene->_revision, scene->_objectsRevision, scene->_componentsRevision,
            scene->_meshesRevision, scene->_imagesRevision, scene->_shadersRevision, scene->_pipelinesRevision,
            scene->_drawsRevision, scene->_texturesRevision, scene->_materialsRevision, scene->_animationsRevision,
            scene->_skinsRevision, scene->_settingsRevision, scene->_fontsRevision, scene->_languagesRevision})
        EXPECT_EQ(counter, 43u);
    EXPECT_EQ(editor->_editorData.timeSinceStart, 1234.5f);
}

TEST_F(ProjectReset, PreviewServerKeepsItsState) {
    for(const bool started: {false, true}) {
        SCOPED_TRACE(started);
        webServer->wasStarted = started;
        // The result is dropped: this call uses up what was recorded earlier, so the next one
        // returns just the calls made during the reset.
        newCalls();
        initProject(*editor, "", "");
        const std::vector<std::string> after = newCalls();
        // A server that was running gets exactly one start, and a stopped one is not started by
        // the reset.
        EXPECT_EQ(std::count(after.begin(), after.end(), "server.start"), started ? 1 : 0);
        EXPECT_EQ(webServer->started(), started);
    }
}

TEST_F(ProjectReset, WatchesOfTheOldProjectEnd) {
    const std::filesystem::path watched = projectRoot.write("scene.glb", "x");
    initProject(*editor, "", "");
    /* The shader watches that loadShaders() renews on every reset */
    const std::size_t before = editor->_fileWatch->watchCount();
    // The callback does nothing, as only the number of watches matters here. The id goes into
    // fileWatches, the list that the reset has to end and empty.
    editor->_editorData.fileWatches.push_back(std::uint32_t(editor->_fileWatch->watch(watched.string(), [](std::string_view, FileWatch::Event) {})));
    // The root is set before watching starts, since startWatchingProjectRoot() takes no path
    // itself.
    editor->_editorData.projectData->setRoot(projectPath());
    editor->startWatchingProjectRoot();
    ASSERT_NE(editor->_projectRootWatch, -1);
    // One watch for the file and one for the project root. Without this check the return to the
    // old count below could pass with nothing to remove.
    ASSERT_EQ(editor->_fileWatch->watchCount(), before + 2);

    initProject(*editor, "", "");
    EXPECT_EQ(editor->_projectRootWatch, -1);
    EXPECT_TRUE(editor->_editorData.fileWatches.empty());
    // An equal count also shows that the renewed shader watches replace the earlier ones instead
    // of adding to them.
    EXPECT_EQ(editor->_fileWatch->watchCount(), before);
}

TEST_F(ProjectReset, ScriptingGetsTheNewSceneAndDefaults) {
    initProject(*editor, "", "");
    EXPECT_TRUE(called("scripting.reset"));
    // The addresses are compared, not the contents: scripting must point at the objects that are
    // current after the reset, not at those of the previous project.
    EXPECT_EQ(scripting->manager, &editor->_editorData.sceneData->main().jsManager);
    EXPECT_EQ(scripting->defaults, &project().defaults());
}

TEST_F(ProjectReset, NameAndPathSaveTheProject) {
    const std::string path = (projectRoot.path()/"demo.lmp").string();
    EXPECT_TRUE(initProject(*editor, "Demo", path));
    const std::optional<std::string> saved = readFileText(path);
    ASSERT_TRUE(saved);
    // Parsing the saved text into a separate ProjectFile proves that the name reached the disk and
    // isn't just present in the editor's memory.
    ProjectFile reread;
    ASSERT_TRUE(reread.parse(*saved));
    EXPECT_EQ(reread["settings/project/name"].asString(), "Demo");
    EXPECT_EQ(editor->_editorData.projectData->root(), projectPath());
}

/* A failed save is no success: the caller must learn that the new project is not on disk */
TEST_F(ProjectReset, FailedSaveIsReported) {
    // A regular file named "occupied" makes it impossible to create a folder of that name, so
    // writing "occupied/demo.lmp" has to fail.
    projectRoot.write("occupied", "a file where the folder should be");
    const std::string path = (projectRoot.path()/"occupied"/"demo.lmp").string();
    EXPECT_FALSE(initProject(*editor, "Demo", path));
    // The false result concerns the saving alone; the new project is still set up and open in the
    // editor.
    EXPECT_TRUE(editor->_editorData.projectOpen);
    EXPECT_FALSE(newProject(*editor, "Demo", path, false));
    EXPECT_NE(output.errors().find("Failed saving project to"), std::string::npos);
}

TEST_F(ProjectReset, MissingDefaultFontEndsTheProcess) {
    // The font is removed before the death test, which runs its statement in a child process. That
    // child ends on the missing font while the test program goes on.
    std::filesystem::remove(root.path()/"fonts"/"DejaVuSans.ttf");
    /* The fixture captures the error stream of this thread; the dying process prints to stderr */
    EXPECT_DEATH({
        Error redirect{&std::cerr};
        initProject(*editor, "", "");
    }, "Failed to load default font");
}

/* The "languages" handler compiles a language once per change group; a group number the new
   project hands out again must not count as the old project's group */
TEST_F(ProjectReset, LanguageGroupOfThePreviousProjectIsForgotten) {
    // Both runs use group number 5. If the handler still remembered 5 from the first run, it would
    // take the second change as already compiled and the revision would not move.
    for(int run = 0; run != 2; ++run) {
        SCOPED_TRACE(run);
        initProject(*editor, "", "");
        ChangeManager& changes = *editor->_changeManager;
        // Read after the reset, because the reset raises this counter too and only the step caused
        // by the change should count.
        const std::uint32_t before = editor->_editorData.sceneData->_languagesRevision;
        // Setting the counter to 4 makes beginGroup() hand out 5 in either run, whatever groups
        // the reset itself used.
        changes._groupCounter = 4;
        changes.beginGroup();
        ASSERT_EQ(changes._group, 5);
        ASSERT_TRUE(changes.pushChange("/languages/en/name", "English", false));
        changes.commit();
        EXPECT_EQ(editor->_editorData.sceneData->_languagesRevision, before + 1);
    }
}
