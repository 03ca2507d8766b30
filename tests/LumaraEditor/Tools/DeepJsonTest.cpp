/* JSON text from outside that nests deeper than the editor reads: every reader refuses it before
   parsing with one error naming the file or source and changes nothing. 200,000 "[" end the editor
   by stack overflow in any recursive parser, copy or writer, the import ahead of a project's OBJ
   files included. */

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "LumaraEditor/BenchmarkRunner.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/Core/Preferences.h"
#include "LumaraEditor/Data/EditorState.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/SceneLoader/GltfImporter.h"
#include "LumaraEditor/SceneLoader/ObjPrefetch.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;

namespace {

using DeepJson = ProjectFilesFixture;

/* A binary glTF whose JSON chunk is `json` */
std::string glb(const std::string& json) {
    std::string out{"glTF"};
    const auto append = [&](std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    append(2);
    append(std::uint32_t(12 + 8 + json.size()));
    append(std::uint32_t(json.size()));
    out += "JSON";
    return out + json;
}

}

TEST_F(DeepJson, EveryReaderRefusesItWithOneError) {
    const std::string deep(200000, '[');
    const std::string tooDeep = "JSON nested deeper than 512 levels at offset 512";
    const std::string project = projectText("[1, 1, 0]");

    struct Case {
        const char* name;
        /* Reads `deep` as the source does; whether the source's reader accepted it */
        std::function<bool()> read;
        std::string error;
    };
    const std::string projectFile = (projectRoot.path()/"deep.lmp").string();
    const std::string benchmarkFile = (projectRoot.path()/"bench.json").string();
    const std::string gltfFile = (projectRoot.path()/"deep.gltf").string();
    const std::string glbFile = (projectRoot.path()/"deep.glb").string();
    const std::string lockFile = (projectRoot.path()/"package-lock.json").string();
    const Case cases[]{
        {"project file", [&] {
            writeProject("deep.lmp", deep);
            return bool(loadProject(projectFile, *editor));
        }, "Failed parsing project from " + projectFile},
        /* The import ahead of the project's OBJ files reads the file before the load: it leaves
           the file to the load, which refuses it */
        {"project file read ahead for its OBJ files", [&] {
            writeProject("deep.lmp", R"({"files": {}, "settings": {"a": )" + deep);
            prefetchProjectObjFiles(projectFile);
            return bool(loadProject(projectFile, *editor));
        }, "Failed parsing project from " + projectFile},
        {"editor state", [&] {
            EditorState state;
            state.showInfo = false;
            const bool read = state.deserialize(deep);
            EXPECT_FALSE(state.showInfo);
            return read;
        }, "Could not parse state.json: " + tooDeep},
        {"preferences", [&] {
            Preferences preferences;
            preferences.adbPath = "kept";
            const bool read = preferences.deserialize(deep);
            EXPECT_EQ(preferences.adbPath, "kept");
            return read;
        }, "Could not parse preferences.json: " + tooDeep},
        {"benchmark configuration", [&] {
            projectRoot.write("bench.json", deep);
            BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
            return loadBenchmark(*editor, state, benchmarkFile, ClientPlatform::Desktop, projectFile, false);
        }, "Failed to load benchmark configuration " + benchmarkFile + ": " + tooDeep},
        {"package lock", [&] {
            /* The load goes on without the lock file, which stays as it was */
            projectRoot.write("package-lock.json", deep);
            const std::optional<int> job = loadProject(writeProject("ok.lmp", project), *editor);
            if(job) editor->_jobSystem->waitForTermination(*job);
            EXPECT_EQ(TestSupport::readFile(lockFile), deep);
            std::filesystem::remove(lockFile);
            return !job;
        }, "Could not parse " + lockFile + ": " + tooDeep},
        {"component metadata", [&] {
            rapidjson::Document defaults{rapidjson::kObjectType};
            return !JavaScripting::parseComponentJson(deep, defaults).name().empty();
        }, "Could not parse JSON for component metadata: " + tooDeep},
        {"glTF", [&] {
            projectRoot.write("deep.gltf", deep);
            Trade::GltfImporter importer;
            return importer.openFile(gltfFile);
        }, "Trade::GltfImporter::openData(): cannot load the file: " + tooDeep},
        {"binary glTF", [&] {
            projectRoot.write("deep.glb", glb(deep));
            Trade::GltfImporter importer;
            return importer.openFile(glbFile);
        }, "Trade::GltfImporter::openData(): cannot load the file: " + tooDeep},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::size_t errorsBefore = output.errors().size();
        EXPECT_FALSE(data.read());
        EXPECT_EQ(output.errors().substr(errorsBefore), data.error + "\n");
    }
}
