// MeshBenchmark: the editor's mesh path on one glTF/GLB file, from import to the bytes the scene
// file stores: the glTF importer, the imported-scene cache, the meshes resource manager with one
// mesh record per mesh, the asset compiler's mesh compile for a textured Phong layout (positions,
// normals, texture coordinates), then each compiled mesh encoded with meshoptimizer's vertex codec
// 0 and index codec 1 into a mesh chunk. mesh-benchmark.mjs beside it times this program against
// gltfpack on the same files and prints the ratios.
//
// Usage: MeshBenchmark <model.gltf|glb> [<output file for the chunks>]
// Prints the mesh count, the triangle count, the milliseconds of each stage (import with the
// mesh processing, mesh compile, encoding) and "chunk bytes: <n>".

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader/GltfImporter.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"

using namespace LumaraEngine;

namespace {

/* One mesh chunk as packaging writes it: vertex and index data meshoptimizer-encoded */
void appendEncodedMesh(const MeshData& mesh, const BoundingSphere& sphere, Array<char>& out) {
    const std::size_t stride = std::size_t(mesh.attributeStride(0));
    std::vector<unsigned char> vertices(meshopt_encodeVertexBufferBound(mesh.vertexCount(), stride));
    vertices.resize(meshopt_encodeVertexBuffer(vertices.data(), vertices.size(), mesh.vertexData().data(),
        mesh.vertexCount(), stride));

    std::vector<unsigned char> indices;
    if(mesh.isIndexed()) {
        const std::span<const std::uint32_t> source = mesh.indices<std::uint32_t>();
        indices.resize(meshopt_encodeIndexBufferBound(source.size(), mesh.vertexCount()));
        indices.resize(meshopt_encodeIndexBuffer(indices.data(), indices.size(), source.data(), source.size()));
    }
    Data::createMeshChunk(mesh, {reinterpret_cast<const char*>(vertices.data()), vertices.size()},
        {reinterpret_cast<const char*>(indices.data()), indices.size()}, sphere, out);
}

}

int main(int argc, char** argv) {
    if(argc < 2) {
        std::fprintf(stderr, "Usage: %s <model.gltf|glb> [<output file>]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];

    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    const Clock::time_point start = Clock::now();

    EditorData data;
    AssetCompiler compiler;
    compiler.reset(data);

    Trade::GltfImporter importer;
    if(!importer.openFile(path)) {
        std::fprintf(stderr, "MeshBenchmark: cannot open %s\n", path.c_str());
        return 1;
    }
    ImportedSceneCache cache;
    cache.cacheResources(importer);
    importer.close();

    /* Every mesh into the resource manager, with a record linking to it */
    ResourceManager<MeshData>& meshes = data.resources->meshes;
    meshes.allocate(cache.meshes.size() + 1);
    ProjectSection& records = data.projectFile.sections().meshes;
    for(std::size_t i = 0; i != cache.meshes.size(); ++i) {
        if(!cache.meshes[i] || !cache.canProcessMesh(*cache.meshes[i])) continue;
        const FileLink link{path, format("{}.{}", cache.meshNames[i], i)};
        meshes.add(FileLink{link}, ImportedSceneCache::processMesh({}, std::move(*cache.meshes[i]), cache.meshNames[i]));
        records.addResource(link);
    }

    const double importTime = milliseconds(start);
    const Clock::time_point compileStart = Clock::now();
    EditorSceneData& sceneData = *data.sceneData;
    sceneData._layoutFlags = MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::TextureCoordinates;
    compiler.compileMeshes();

    const double compileTime = milliseconds(compileStart);
    const Clock::time_point encodeStart = Clock::now();
    meshopt_encodeVertexVersion(0);
    meshopt_encodeIndexVersion(1);
    Array<char> chunks;
    std::size_t triangles = 0;
    for(std::size_t i = 1; i != sceneData._meshes.size(); ++i) {
        appendEncodedMesh(sceneData._meshes[i], sceneData._boundingSpheres[i], chunks);
        triangles += sceneData._meshes[i].indexCount()/3;
    }

    const double encodeTime = milliseconds(encodeStart);

    if(argc > 2) {
        std::ofstream file{argv[2], std::ios::binary};
        file.write(chunks.data(), std::streamsize(chunks.size()));
        if(!file) {
            std::fprintf(stderr, "MeshBenchmark: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    std::printf("meshes: %zu\ntriangles: %zu\nimport ms: %.1f\ncompile ms: %.1f\nencode ms: %.1f\nchunk bytes: %zu\n",
        sceneData._meshes.size() - 1, triangles, importTime, compileTime, encodeTime, chunks.size());
    return 0;
}
