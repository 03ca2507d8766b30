// One edit of a large project: a transform change committed through the change manager (its
// "objects" handler queues the object) and the editor's per-frame update that recompiles it, in a
// project of 10,000 objects with a mesh component each. The anchor is the edit budget of 1 ms;
// the ratio printed is the time per edit divided by it (the goal: below 1.0). The same edit in a
// project of 1,000 objects is measured too; their ratio is about 1.0 when an edit costs the same
// whatever the size of the project.
//
// The editor root is the tree's data folder (shaders and the default font placed by scripts/setup);
// the project lives in a temporary folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

#include "FastestTimeReporter.h"

namespace {

using namespace LumaraEngine;

/* An editor over the tree's data folder with an empty project in a temporary folder, created
   once for the process (there is one editor per process) */
struct BenchmarkEditor {
    BenchmarkEditor() {
        projectFolder = std::filesystem::temp_directory_path()/format("lumara-edit-benchmark-{}", ::getpid());
        std::filesystem::create_directories(projectFolder/"app");
        setenv("LUMARA_EDITOR_ROOT", LUMARA_BENCHMARK_EDITOR_ROOT, 1);
        setenv("LUMARA_APP_DIR", (projectFolder/"app").c_str(), 1);
        /* A login shell that reads no profile keeps the start quick */
        setenv("SHELL", "/bin/sh", 1);
        editor = std::make_unique<LumaraEditor>(std::string_view{});
    }
    ~BenchmarkEditor() {
        editor.reset();
        std::error_code error;
        std::filesystem::remove_all(projectFolder, error);
    }

    std::filesystem::path projectFolder;
    std::unique_ptr<LumaraEditor> editor;
};

BenchmarkEditor& benchmarkEditor() {
    static BenchmarkEditor instance;
    return instance;
}

/* A fresh project of `count` objects, each a cube with a Phong material under the root, compiled.
   The records are written straight into the document after the reset, which leaves the change
   manager (with the handlers the reset registered) as it was. */
void makeProject(LumaraEditor& editor, const std::filesystem::path& folder, std::size_t count) {
    std::ostringstream discard;
    Debug quiet{&discard};
    Warning quietWarnings{&discard};
    initProject(editor, "", "");
    ProjectFile& project = editor._editorData.projectFile;
    const std::string phong{project.sections().pipelines.resourceByName("Phong Opaque")};

    std::string objects = "{";
    for(std::size_t i = 0; i != count; ++i)
        objects += format(R"({}"o{}": {{"name": "Cube {}", "translation": [{}, 0, 0], "rotation": [0, 0, 0, 1],)"
            R"( "scaling": [1, 1, 1], "components": [{{"type": "mesh", "mesh": {{"mesh": "p1", "material": "cubes"}}}}]}})",
            i ? ", " : "", i, i, float(i));
    objects += "}";
    rapidjson::Document parsed;
    parsed.Parse(objects.data(), objects.size());
    rapidjson::Document& document = project.project();
    document["objects"].CopyFrom(parsed, document.GetAllocator());
    rapidjson::Value material{rapidjson::kObjectType};
    material.AddMember("name", "Cubes", document.GetAllocator());
    material.AddMember("pipeline", rapidjson::Value{phong.c_str(), document.GetAllocator()}, document.GetAllocator());
    document["materials"].AddMember("cubes", material, document.GetAllocator());
    project.resetSections();
    editor._editorData.projectData->setRoot(folder.string());
    editor._assetCompiler->compileAll();
    editor._jobSystem->waitForIdle();
}

void transformEdit(benchmark::State& state) {
    BenchmarkEditor& instance = benchmarkEditor();
    LumaraEditor& editor = *instance.editor;
    const auto count = std::size_t(state.range(0));
    makeProject(editor, instance.projectFolder, count);
    std::size_t edit = 0;
    for(auto _: state) {
        const std::string key = format("/objects/o{}", (edit*7919) % count);
        editor._changeManager->pushChange(key + "/translation", Vector3{float(edit), 1.0f, 2.0f}, false);
        editor.update();
        ++edit;
    }
    if(!editor._transformsToCompile.empty()) state.SkipWithError("the edit was not compiled by the update");
}
BENCHMARK(transformEdit)->Name("ProjectEdit/Transform")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}

int main(int argc, char** argv) {
    FastestTimeReporter reporter;
    if(!runBenchmarks(argc, argv, reporter)) return 1;

    /* Times are in microseconds (the benchmarks' unit) */
    const auto small = reporter.times.find("ProjectEdit/Transform/1000");
    const auto large = reporter.times.find("ProjectEdit/Transform/10000");
    if(large != reporter.times.end())
        std::printf("ProjectEdit/Transform/10000 against the anchor, the 1 ms edit budget: ratio %.3f (goal below 1.0)\n",
            large->second/1000.0);
    if(small != reporter.times.end() && large != reporter.times.end() && small->second > 0.0)
        std::printf("ProjectEdit/Transform/10000 against ProjectEdit/Transform/1000: ratio %.2f "
                    "(1.0 when an edit costs the same at any project size)\n", large->second/small->second);
    return 0;
}
