// Import and mesh compile cost against the size of content that repeats: entry names made unique
// (one name repeated 10,000 and 40,000 times, as an OBJ file of objects all named alike brings
// them), the install of a scene of many entries into the project (a glTF file of 10,000 and 40,000
// objects, each with a skin of its own, dropped into an empty project, then every skin record read
// with its original as a compile reads them) and the mesh optimiser on a mesh whose vertices are
// each in tens of thousands of triangles (240 positions under face lines "f 1 2 … 240", as an OBJ
// file of many such lines brings them).
// Anchors: the 10,000 repeats; the 10,000-object scene; the optimiser on a grid of about the same
// index count as the smaller face-line mesh. The ratios printed are the 40,000 repeats' and the
// 40,000-object scene's time over 4 × their anchor's (1.0 when linear, 4.0 when quadratic), and the
// face-line meshes' time per index over the grid's (about 1 when they cost what a real mesh of their
// size costs; the larger one four times the smaller's size, so a quadratic cost shows as a ratio
// growing fourfold).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Base/Format.h"
#include "Base/MeshOptimizerSceneConverter.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/SceneLoader/UniqueNames.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

#include "FastestTimeReporter.h"

namespace {

using namespace LumaraEngine;

void repeatedNames(benchmark::State& state) {
    for(auto _: state) {
        UniqueNames names;
        for(std::int64_t i = 0; i != state.range(0); ++i) benchmark::DoNotOptimize(names.take("a"));
    }
    state.SetItemsProcessed(state.iterations()*state.range(0));
}
BENCHMARK(repeatedNames)->Name("UniqueNames/Repeated")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

/* A glTF file of `count` unnamed objects under one root, each the one joint of an unnamed skin of its own */
std::string skinnedObjects(std::int64_t count) {
    std::string nodes, children, skins;
    for(std::int64_t i = 0; i != count; ++i) {
        const char* separator = i ? "," : "";
        nodes += format(R"({}{{"skin": {}}})", separator, i);
        children += format("{}{}", separator, i + 1);
        skins += format(R"({}{{"joints": [{}]}})", separator, i + 1);
    }
    return format(R"({{"asset": {{"version": "2.0"}}, "scene": 0, "scenes": [{{"nodes": [0]}}],
        "nodes": [{{"children": [{}]}},{}], "skins": [{}]}})", children, nodes, skins);
}

/* The scene dropped into an empty project, then every skin record read with its original, as the
   skins' compile walks them. Each run imports from the file: the imported-scene cache goes first. */
void sceneInstall(benchmark::State& state) {
    const std::filesystem::path project = std::filesystem::temp_directory_path()/format("lumara-import-scaling-{}", ::getpid());
    std::filesystem::create_directories(project);
    std::ofstream{project/"objects.gltf"} << skinnedObjects(state.range(0));
    JobSystem jobs{2, true};
    const std::unique_ptr<SceneLoader> loader = SceneLoader::create(jobs);
    for(auto _: state) {
        state.PauseTiming();
        std::filesystem::remove_all(project/"cache");
        auto data = std::make_unique<EditorData>();
        data->projectData->setRoot(project.string());
        state.ResumeTiming();
        if(!loader->loadScene((project/"objects.gltf").string(), *data, LoadMode::Drop, {}).success)
            state.SkipWithError("import failed");
        std::size_t originals = 0;
        for(const RecordAccess record: std::as_const(data->projectFile).sections().skins.range())
            originals += record.original() != nullptr;
        benchmark::DoNotOptimize(originals);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(project);
    state.SetItemsProcessed(state.iterations()*state.range(0));
}
BENCHMARK(sceneInstall)->Name("SceneInstall/SkinnedObjects")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

/* A mesh of `vertexCount` positions (normals equal to them) over `indices` */
MeshData mesh(std::uint32_t vertexCount, const std::vector<std::uint32_t>& indices) {
    std::vector<Vector3> positions;
    for(std::uint32_t i = 0; i != vertexCount; ++i) positions.emplace_back(float(i%1024), float(i/1024), float(i%7));
    std::vector<char> vertexData(positions.size()*sizeof(Vector3)*2);
    std::memcpy(vertexData.data(), positions.data(), positions.size()*sizeof(Vector3));
    std::memcpy(vertexData.data() + positions.size()*sizeof(Vector3), positions.data(), positions.size()*sizeof(Vector3));
    std::vector<char> indexData(indices.size()*sizeof(std::uint32_t));
    std::memcpy(indexData.data(), indices.data(), indexData.size());
    const std::size_t normals = positions.size()*sizeof(Vector3);
    return MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData),
        {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, vertexCount, sizeof(Vector3)},
         MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, normals, vertexCount, sizeof(Vector3)}},
        vertexCount};
}

/* The in-place optimisation the asset compiler runs on every mesh */
void optimise(benchmark::State& state, const MeshData& source) {
    Trade::MeshOptimizerSceneConverter converter;
    for(auto _: state) {
        state.PauseTiming();
        MeshData copy = source.copy();
        state.ResumeTiming();
        converter.convertInPlace(copy);
    }
    state.SetItemsProcessed(state.iterations()*source.indexCount());
}

/* A width × width grid of quads */
void grid(benchmark::State& state) {
    const std::uint32_t width = std::uint32_t(state.range(0));
    std::vector<std::uint32_t> indices;
    for(std::uint32_t y = 0; y + 1 < width; ++y) for(std::uint32_t x = 0; x + 1 < width; ++x) {
        const std::uint32_t a = y*width + x, b = a + 1, c = a + width, d = c + 1;
        indices.insert(indices.end(), {a, b, c, b, d, c});
    }
    optimise(state, mesh(width*width, indices));
}
BENCHMARK(grid)->Name("MeshOptimizer/Grid")->Arg(430)->Unit(benchmark::kMillisecond);

/* Face lines "f 1 2 … 240" as fans of triangles, repeated */
void faceLines(benchmark::State& state) {
    std::vector<std::uint32_t> indices;
    for(std::int64_t line = 0; line != state.range(0); ++line)
        for(std::uint32_t i = 1; i + 1 < 240; ++i) indices.insert(indices.end(), {0, i, i + 1});
    optimise(state, mesh(240, indices));
}
BENCHMARK(faceLines)->Name("MeshOptimizer/FaceLines")->Arg(1550)->Arg(6200)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv) {
    FastestTimeReporter reporter;
    if(!runBenchmarks(argc, argv, reporter)) return 1;

    const auto time = [&](const char* name) {
        const auto found = reporter.times.find(name);
        return found == reporter.times.end() ? 0.0 : found->second;
    };
    const double names = time("UniqueNames/Repeated/10000"), moreNames = time("UniqueNames/Repeated/40000");
    if(names > 0.0 && moreNames > 0.0)
        std::printf("UniqueNames/Repeated/40000 against 4 x the anchor UniqueNames/Repeated/10000: ratio %.2f "
                    "(1.0 when linear, 4.0 when quadratic)\n", moreNames/(4.0*names));
    const double scene = time("SceneInstall/SkinnedObjects/10000"), largerScene = time("SceneInstall/SkinnedObjects/40000");
    if(scene > 0.0 && largerScene > 0.0)
        std::printf("SceneInstall/SkinnedObjects/40000 against 4 x the anchor SceneInstall/SkinnedObjects/10000: ratio %.2f "
                    "(1.0 when linear, 4.0 when quadratic)\n", largerScene/(4.0*scene));
    /* Per index: the grid has 429² × 6 indices, the face lines 238 × 3 per line */
    const double gridPerIndex = time("MeshOptimizer/Grid/430")/(429.0*429.0*6.0);
    const struct {
        const char* name;
        double lines;
    } faceLineRuns[]{{"MeshOptimizer/FaceLines/1550", 1550.0}, {"MeshOptimizer/FaceLines/6200", 6200.0}};
    for(const auto& run: faceLineRuns) {
        const double perIndex = time(run.name)/(run.lines*238.0*3.0);
        if(gridPerIndex > 0.0 && perIndex > 0.0)
            std::printf("%s per index against the anchor MeshOptimizer/Grid/430 per index: ratio %.2f "
                        "(about 1 for the cost of a real mesh of that size)\n", run.name, perIndex/gridPerIndex);
    }
    return 0;
}
