#pragma once
// The set-up the packaging tests share: an editor object (with the fakes of the editor's own
// tests) on a project in a temporary folder, whose objects the asset compiler compiles, and a
// walker that checks the chunk framing of a written scene or language file and splits it into
// its chunks.

#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/AssetCompilerFixture.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/TestBytes.h"

namespace LumaraEngine {

using Data::Test::Bytes;

// One chunk of a file: its kind letter, its stored size and its payload (without padding).
struct FileChunk {
    char kind;
    std::uint32_t size;
    std::string payload;
};

// Splits `file` into chunks, expecting of each that it starts at a multiple of 4, has the letters
// "LME" and a known kind letter, fits the file and is followed by zero padding up to a multiple
// of 4.
inline std::vector<FileChunk> chunksOf(std::string_view file) {
    constexpr std::string_view Kinds = "BFIMPRSTVadejmpstLl";
    std::vector<FileChunk> chunks;
    std::size_t offset = 0;
    while(offset < file.size()) {
        SCOPED_TRACE(testing::Message{} << "chunk " << chunks.size() << " at " << offset);
        EXPECT_EQ(offset % 4, 0u);
        if(file.size() - offset < 8) {
            ADD_FAILURE() << "truncated chunk header";
            break;
        }
        EXPECT_EQ(file.substr(offset, 3), "LME");
        const char kind = file[offset + 3];
        EXPECT_NE(Kinds.find(kind), std::string_view::npos) << kind;
        std::uint32_t size;
        std::memcpy(&size, file.data() + offset + 4, 4);
        const std::size_t padded = (std::size_t(size) + 3) & ~std::size_t{3};
        if(file.size() - offset - 8 < padded) {
            ADD_FAILURE() << "chunk of " << size << " bytes does not fit the file";
            break;
        }
        EXPECT_EQ(file.substr(offset + 8 + size, padded - size), std::string(padded - size, '\0'));
        chunks.push_back({kind, size, std::string{file.substr(offset + 8, size)}});
        offset += 8 + padded;
    }
    return chunks;
}

// The kind letters of the chunks, in order.
inline std::string kindsOf(const std::vector<FileChunk>& chunks) {
    std::string kinds;
    for(const FileChunk& chunk: chunks) kinds += chunk.kind;
    return kinds;
}

struct PackageFixture: EditorFixture {
    PackageFixture() {
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
    }

    AssetCompiler& compiler() { return *editor->_assetCompiler; }
    EditorSceneData& sceneData() { return *editor->_editorData.sceneData; }
    Scene& scene() { return sceneData().main(); }
    AssetCompiler::InternalMaps& maps() { return AssetCompilerTestAccess::maps(compiler()); }

    // Parses the project text (which must be valid), resets the compiler to the project and
    // compiles its objects with their components.
    void load(const std::string& json) {
        ASSERT_TRUE(editor->_editorData.projectFile.parse(json)) << editor->_editorData.projectFile.parseError();
        compiler().reset(editor->_editorData);
        compiler().compileObjects(true);
    }

    // Makes the editor's JavaScript service a real one (with Node.js) that registers its component
    // types with the main scene, and returns it.
    JavaScripting& useJavaScripting() {
        auto service = std::make_unique<JavaScripting>(*editor);
        JavaScripting& js = *service;
        editor->_javaScripting = std::move(service);
        js._javaScriptManager = &scene().jsManager;
        js._defaultsDocument = &editor->_editorData.projectFile.defaults();
        return js;
    }

    // One compiled entry of every kind the scene file carries beyond the defaults: an image, a
    // font, a convex (4 bytes) and a triangle (5 bytes) collision mesh, an indexed triangle mesh,
    // a skin, a shader include and a shader, the pipeline "Phong Opaque" with a material of it, a
    // draw and an animation.
    void addCompiledResources() {
        EditorSceneData& data = sceneData();
        data._imageDatas.push_back(Data::createImageData({4, 4, 1}, "image.png"));
        data._fontDatas.emplace_back(Data::Test::copyOf(std::string_view{"font blob"}));
        data._physxConvexMeshes.push_back(Data::Test::copyOf(std::string_view{"cvx!"}));
        data._physxTriangleMeshes.push_back(Data::Test::copyOf(std::string_view{"tris!"}));

        const float positions[]{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f};
        const std::uint16_t indices[]{0, 1, 2, 2, 1, 3};
        std::vector<char> vertexData(reinterpret_cast<const char*>(positions),
            reinterpret_cast<const char*>(positions) + sizeof(positions));
        std::vector<char> indexData(reinterpret_cast<const char*>(indices),
            reinterpret_cast<const char*>(indices) + sizeof(indices));
        data._meshes.emplace_back(MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedShort,
            std::move(vertexData), std::vector<MeshAttributeData>{{MeshAttribute::Position, VertexFormat::Vector3, 0, 4, 12}});
        data._boundingSpheres.emplace_back(Vector3{0.5f, 0.5f, 0.0f}, 0.75f);

        const DualQuaternion joint{};
        const Vector3 scaling{1.0f, 1.0f, 1.0f};
        const std::uint16_t jointId = 1;
        data._skinDatas.emplace_back(Data::createSkinData({&joint, 1}, {&scaling, 1}, {&jointId, 1}));
        data._shaderIncludeDatas.push_back(*Data::createShaderData("lib/Include.glsl", "float f();",
            {}, Shaders::ShaderType::Forward, Data::ShaderStage::Include));
        data._shaderDatas.push_back(*Data::createShaderData("Phong.frag", "void main() {}",
            {}, Shaders::ShaderType::Forward, Data::ShaderStage::Fragment));
        data._pipelineDatas.push_back(*Data::createPipelineData("Phong Opaque", Data::Pipeline{}, 1, false,
            StringArrayView{}, 0));
        data._materialDefinitions.emplace_back("Phong Opaque");
        data._materials.emplace_back(std::uint32_t(data._materialDefinitions.size() - 1), data._materialDefinitions.back());
        data._alphaMaterials.emplace_back();
        data._draws.push_back(Data::Draw{Data::MeshBatchDraw{0, 1}});
        data._animationDatas.push_back(Data::Test::copyOf(data._animationDatas[0].span()));
    }

    // A compiled language (no terms) with its display name.
    void addLanguage(std::string_view name, std::string_view code) {
        std::optional<Array<char>> blob = Data::createLanguageData(name, code, 0, StringArrayView{});
        ASSERT_TRUE(blob);
        sceneData()._languageDatas.push_back(std::move(*blob));
        sceneData()._localeLanguages.emplace_back(name);
    }

    // The scene data as createSceneData() builds it; empty when it returned false.
    std::string buildScene(std::span<const LanguageFile> languages = {}) {
        Array<char> out = ArrayAllocator<char>::allocate(0);
        if(!createSceneData(*editor, out, languages)) return {};
        return std::string{out.data(), out.size()};
    }
};

}
