#pragma once
// The editor of the benchmark programs that measure editing and viewport frames: one editor per
// process over the tree's data folder (LUMARA_BENCHMARK_EDITOR_ROOT) with its application folder
// and projects in a temporary folder, and a generated project of cube objects that share one
// Phong material, compiled.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine::Benchmarks {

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

inline BenchmarkEditor& benchmarkEditor() {
    static BenchmarkEditor instance;
    return instance;
}

/* A fresh project of `count` objects, each a cube with a Phong material under the root, compiled;
   object i is "o<i>", at (i, 0, 0) or, with a `rowLength`, on a grid of rows that long, centred
   on x = 0 and going back along −z from z = 0.
   The records are written straight into the document after the reset, which leaves the change
   manager (with the handlers the reset registered) as it was. */
inline void makeProject(LumaraEditor& editor, const std::filesystem::path& folder, std::size_t count,
    std::size_t rowLength = 0)
{
    std::ostringstream discard;
    Debug quiet{&discard};
    Warning quietWarnings{&discard};
    initProject(editor, "", "");
    ProjectFile& project = editor._editorData.projectFile;
    const std::string phong{project.sections().pipelines.resourceByName("Phong Opaque")};

    std::string objects = "{";
    for(std::size_t i = 0; i != count; ++i)
        objects += format(R"({}"o{}": {{"name": "Cube {}", "translation": [{}, 0, {}], "rotation": [0, 0, 0, 1],)"
            R"( "scaling": [1, 1, 1], "components": [{{"type": "mesh", "mesh": {{"mesh": "p1", "material": "cubes"}}}}]}})",
            i ? ", " : "", i, i,
            rowLength ? float(i % rowLength) - 0.5f*float(rowLength) : float(i), rowLength ? -float(i/rowLength) : 0.0f);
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

}
