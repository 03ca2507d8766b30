/* OBJ files imported ahead of the project load: the load takes the import only for the same file
   under the same project, when nothing the import read has changed, and builds what it builds
   without the import ahead */

#include <filesystem>
#include <string>

#include "LumaraEditor/SceneLoader/BuiltScene.h"
#include "LumaraEditor/SceneLoader/ObjPrefetch.h"
#include "LumaraEditor/SceneLoader/ObjRead.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "SceneFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* A project "project" with "models/quad.obj" and its .mtl in a temporary folder */
struct ObjPrefetchTest: testing::Test {
    ObjPrefetchTest() {
        folder.write("project/models/quad.obj", TestSupport::objQuad());
        folder.write("project/models/quad.mtl", TestSupport::objMaterial());
        folder.write("project/models/quad.png", TestSupport::readFile(
            TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.png"));
        folder.write("outside.obj", TestSupport::objQuad());
        /* A sibling named like the project plus a suffix is outside it too */
        folder.write("project2/outside.obj", TestSupport::objQuad());
        folder.write("project/bench.lmp", R"({"files": {
            "a": {"fileName": "models/quad.obj", "importerName": ""},
            "b": {"fileName": "../outside.obj", "importerName": ""},
            "e": {"fileName": "../project2/outside.obj", "importerName": ""},
            "c": {"fileName": "models/quad.png", "importerName": ""},
            "d": 7}})");
    }
    ~ObjPrefetchTest() override {
        /* No read left over for the next test */
        takePrefetchedScene(obj(), root());
        takePrefetchedScene(root() + "/../outside.obj", root());
        takePrefetchedScene(root() + "/../project2/outside.obj", root());
    }

    std::string root() const { return (folder.path()/"project").string(); }
    std::string obj() const { return (folder.path()/"project/models/quad.obj").string(); }
    void prefetch() const { prefetchProjectObjFiles((folder.path()/"project/bench.lmp").string()); }

    /* The packed meshes, names and printed lines the build of the scene gives, without a cache */
    std::string built() const {
        JobSystem jobSystem{2, false};
        TestSupport::CapturedOutput output;
        const std::optional<BuiltScene> scene = buildScene(obj(), root(), {}, jobSystem);
        if(!scene) return "not built: " + output.errors();
        std::string out = output.debug() + output.warnings();
        for(std::size_t i = 0; i != scene->meshes.size(); ++i) {
            out += scene->meshNames[i] + ":";
            out.append(scene->meshes[i]->vertexData().begin(), scene->meshes[i]->vertexData().end());
            out.append(scene->meshes[i]->indexData().begin(), scene->meshes[i]->indexData().end());
        }
        for(const std::string& name: scene->materialNames) out += name + ";";
        for(const std::string& name: scene->imageNames) out += "image " + name + ";";
        return out;
    }

    TestSupport::TemporaryFolder folder;
};

}

TEST_F(ObjPrefetchTest, LoadTakesTheImportOnce) {
    const std::string alone = built();
    prefetch();
    const std::optional<SceneImport> import = takePrefetchedScene(obj(), root());
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->scene);
    EXPECT_EQ(import->scene->meshes.size(), 1u);
    EXPECT_TRUE(import->stamp.present);
    EXPECT_THAT(import->lines.debug, ::testing::HasSubstr("[SceneLoader] Generating tangents for mesh Quad"));
    /* The material file and its texture, as the import reports them for the imported-scene cache */
    ASSERT_EQ(import->files.size(), 3u);
    EXPECT_EQ(import->files[1], std::make_pair((folder.path()/"project/models/quad.mtl").string(), true));
    EXPECT_FALSE(takePrefetchedScene(obj(), root()));

    /* The build with the import ahead gives what it gives without */
    prefetch();
    EXPECT_EQ(built(), alone);
    EXPECT_FALSE(takePrefetchedScene(obj(), root()));
}

/* An import is not taken for another project root, and not made for files outside the project or
   of other kinds */
TEST_F(ObjPrefetchTest, ImportsOnlyTheProjectsObjFiles) {
    prefetch();
    EXPECT_FALSE(takePrefetchedScene(obj(), (folder.path()/"other").string()));
    EXPECT_FALSE(takePrefetchedScene(root() + "/../outside.obj", root()));
    EXPECT_FALSE(takePrefetchedScene(root() + "/../project2/outside.obj", root()));
    EXPECT_FALSE(takePrefetchedScene((folder.path()/"project/models/quad.png").string(), root()));
    EXPECT_TRUE(takePrefetchedScene(obj(), root()));
}

/* A file changed after the import ahead, the OBJ file or its material file, is imported again */
TEST_F(ObjPrefetchTest, ChangedFilesAreImportedAgain) {
    const struct {
        const char* name;
        const char* file;
        std::string contents;
    } cases[]{
        {"OBJ file", "project/models/quad.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/1 3/3/1\n")},
        {"material file", "project/models/quad.mtl", "newmtl Painted\nKd 0 0 1\n"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string before = TestSupport::readFile(folder.path()/data.file);
        folder.write(data.file, data.contents);
        const std::string changed = built();
        folder.write(data.file, before);
        ASSERT_NE(built(), changed);

        prefetch();
        /* The change comes after the import */
        waitForPrefetchedScenes();
        folder.write(data.file, data.contents);
        EXPECT_EQ(built(), changed);
        EXPECT_FALSE(takePrefetchedScene(obj(), root()));
        folder.write(data.file, before);
    }
}

/* A file the imported-scene cache has an entry for is read from there by the load, not imported
   ahead */
TEST_F(ObjPrefetchTest, FilesInTheSceneCacheAreNotImported) {
    folder.write(std::filesystem::relative(sceneCacheEntryPath(root() + "/cache", obj()), folder.path()).string(), "entry");
    prefetch();
    EXPECT_FALSE(takePrefetchedScene(obj(), root()));
}

/* A project of many OBJ files, or of large ones, has only a few imported ahead, whose reads take a
   bounded memory together (tens of bytes per byte of OBJ text); the load imports the rest itself */
TEST_F(ObjPrefetchTest, ImportsAheadAFewFilesOfBoundedMemory) {
    /* A sparse file whose read may take more than the total, first in the list (some tens of
       megabytes: its text alone is far within what was once taken), then more small files than
       are taken */
    const std::filesystem::path large = folder.path()/"project/models/large.obj";
    folder.write("project/models/large.obj", "");
    std::uint64_t size = 1 << 20;
    while(Trade::objReadMemory(size) <= MaxMemoryImportedAhead) size += size/8;
    std::filesystem::resize_file(large, size);
    std::string list = R"({"files": {"large": {"fileName": "models/large.obj", "importerName": ""})";
    std::vector<std::string> small;
    for(std::size_t i = 0; i != MaxImportsAhead + 2; ++i) {
        const std::string name = "models/quad" + std::to_string(i) + ".obj";
        folder.write("project/" + name, TestSupport::objQuad());
        small.push_back(root() + "/" + name);
        list += ", \"" + std::to_string(i) + "\": {\"fileName\": \"" + name + "\", \"importerName\": \"\"}";
    }
    folder.write("project/bench.lmp", list + "}}");

    prefetch();
    EXPECT_FALSE(takePrefetchedScene(large.string(), root()));
    for(std::size_t i = 0; i != small.size(); ++i) {
        SCOPED_TRACE(small[i]);
        EXPECT_EQ(bool(takePrefetchedScene(small[i], root())), i < MaxImportsAhead);
    }
}
