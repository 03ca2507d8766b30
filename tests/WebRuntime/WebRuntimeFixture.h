#pragma once
// The set-up of the web runtime's tests: an editor with the real preview server (WebServerFixture)
// on a fixture project "Fixture" with three objects, a camera and two cubes: "Left" at (-2, 0, 0)
// with a float mesh and "Right" at (2, 0, 0) with a quantized one (16-bit normalized normals,
// 16-bit indices) below a scaled "Group". Its scene file comes from the packaging's scene-file
// writer. The editor root's deploy folder holds the runtime (the build's LumaraRuntime.js), the
// project's deploy folder the test page and the scene file.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "LumaraEditor/AssetCompilerFixture.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/PipelineData.h"
#include "Base/Primitives.h"
#include "WebServerFixture.h"

namespace LumaraEngine {

struct WebRuntimeFixture: WebServerFixture {
    // The fixture project; the clear color is dark blue.
    static constexpr const char* Project = R"({
        "settings": {
            "editor": {"serverPort": 0},
            "project": {"name": "Fixture"},
            "vr": {"enable": false},
            "rendering": {"clearColor": [0.0, 0.0, 0.4, 1.0]}
        },
        "materials": {"mat": {"pipeline": "Phong Opaque"}},
        "objects": {
            "1": {"name": "Camera", "translation": [0, 0, 10], "components": [{"type": "view"}]},
            "2": {"name": "Left", "translation": [-2, 0, 0],
                "components": [{"type": "mesh", "mesh": {"material": "mat", "mesh": "cube"}}]},
            "3": {"name": "Group", "translation": [1, 0, 0], "scaling": [2, 2, 2]},
            "4": {"name": "Right", "parent": "3", "translation": [0.5, 0, 0], "scaling": [0.5, 0.5, 0.5],
                "components": [{"type": "mesh", "mesh": {"material": "mat", "mesh": "quantized"}}]}
        }
    })";

    // The editor root's deploy folder as the build left it (with the generated runtime files).
    static std::filesystem::path sourceDeploy() { return TestSupport::sourceDirectory()/"data/deploy"; }
    std::filesystem::path projectDeploy() const { return projectRoot.path()/"deploy"; }

    // The cube of Primitives::cubeSolid() in the quantized layout: float positions, 16-bit
    // normalized normals and their 2-byte padding (stride 20), 16-bit indices.
    static MeshData quantizedCube() {
        const MeshData cube = Primitives::cubeSolid();
        const std::uint32_t count = cube.vertexCount();
        std::vector<char> vertices(20*std::size_t(count), 0);
        for(std::uint32_t i = 0; i != count; ++i) {
            const char* source = cube.vertexData().data() + 24*std::size_t(i);
            std::memcpy(vertices.data() + 20*std::size_t(i), source, 12);
            for(int c = 0; c != 3; ++c) {
                float normal;
                std::memcpy(&normal, source + 12 + 4*c, 4);
                const auto packed = std::int16_t(std::lround(normal*32767.0f));
                std::memcpy(vertices.data() + 20*std::size_t(i) + 12 + 2*c, &packed, 2);
            }
        }
        std::vector<char> indices(2*std::size_t(cube.indexCount()));
        for(std::uint32_t i = 0; i != cube.indexCount(); ++i) {
            const auto index = std::uint16_t(cube.index(i));
            std::memcpy(indices.data() + 2*std::size_t(i), &index, 2);
        }
        return MeshData{MeshPrimitive::Triangles, std::move(indices), MeshIndexType::UnsignedShort, std::move(vertices), {
            {MeshAttribute::Position, VertexFormat::Vector3, 0, count, 20},
            {MeshAttribute::Normal, VertexFormat::Vector3sNormalized, 12, count, 20},
            {meshAttributeCustom(42), VertexFormat::UnsignedShort, 18, count, 20}}};
    }

    // Builds the editor with the real server on the fixture project (not started).
    void makeProject() { makeServer(Project); }

    // Compiles the fixture project's objects with the two cube meshes, a pipeline and a material
    // entered as their compiles would, and writes the scene file to `path` with the packaging's
    // writer. Whether it was written.
    bool writeScene(const std::filesystem::path& path) {
        EditorSceneData& data = *editor->_editorData.sceneData;
        data._meshes.push_back(Primitives::cubeSolid());
        data._boundingSpheres.emplace_back(Vector3{0.0f, 0.0f, 0.0f}, std::sqrt(3.0f));
        data._meshes.push_back(quantizedCube());
        data._boundingSpheres.emplace_back(Vector3{0.0f, 0.0f, 0.0f}, std::sqrt(3.0f));
        data._pipelineDatas.push_back(*Data::createPipelineData("Phong Opaque", Data::Pipeline{}, 1, false,
            StringArrayView{}, 0));
        data._materialDefinitions.emplace_back("Phong Opaque");
        data._materials.emplace_back(std::uint32_t(data._materialDefinitions.size() - 1), data._materialDefinitions.back());
        data._alphaMaterials.emplace_back();

        AssetCompiler& compiler = *editor->_assetCompiler;
        compiler.reset(editor->_editorData);
        AssetCompiler::InternalMaps& maps = AssetCompilerTestAccess::maps(compiler);
        maps.pipelines = {{"Phong Opaque", 1}};
        maps.materials = {{"mat", 1}};
        maps.meshes = {{"cube", 1}, {"quantized", 2}};
        compiler.compileObjects(true);
        return createSceneFile(*editor, path.string(), {});
    }

    // The project's deploy folder with the test page and the fixture scene as "Fixture.bin", and
    // the runtime in the editor root's deploy folder.
    void deployFixture() {
        makeProject();
        ASSERT_TRUE(writeScene(projectDeploy()/"Fixture.bin"));
        std::filesystem::copy_file(TestSupport::sourceDirectory()/"tests/WebRuntime/index.html", projectDeploy()/"index.html");
        ASSERT_TRUE(std::filesystem::exists(sourceDeploy()/"LumaraRuntime.js"))
            << "the build writes data/deploy/LumaraRuntime.js (target LumaraRuntimeFiles)";
        std::filesystem::copy_file(sourceDeploy()/"LumaraRuntime.js", root.path()/"deploy/LumaraRuntime.js");
    }

    std::string pageUrl(const std::string& query = {}) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + "/index.html" + query;
    }
};

}
