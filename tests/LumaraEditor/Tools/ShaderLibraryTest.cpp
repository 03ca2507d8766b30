#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Tools/ShaderLoadingFixture.h"
#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"
#include "LumaraEngine/Shaders/InternalShaders.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Shaders/SkinningShader.h"

/* The shaders that shader loading hands the renderer, built into GL programs on the EGL context as
   the renderer builds them: the library's fragment shaders with the vertex shaders their pipelines
   name (the sources with their includes inlined by the asset compiler's shader compile), and the
   editor group's depth, tile-feedback, outline and skinning shaders */

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

struct ShaderLibraryGL: ShaderLoadingFixture {
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GL::testContext(error)) << error;
        copyLibrary();
        editor->_assetCompiler->reset(editor->_editorData);
        load();
        ASSERT_TRUE(editor->_assetCompiler->compileShaders());
    }

    // The compiled source (includes inlined) of the shader record `key`; empty when not compiled.
    std::string compiledSource(std::string_view key) {
        const std::uint16_t index = editor->_assetCompiler->shaderInstance(key);
        const EditorSceneData& scene = *editor->_editorData.sceneData;
        return index && index < scene._shaderSources.size() ? scene._shaderSources[index] : std::string{};
    }
    std::string compiledFile(std::string_view file) { return compiledSource(shaderRecord(file)); }

    // Builds the program and waits for its link; true when it is usable.
    static bool builds(std::string_view name, std::string_view vertex, std::string_view fragment,
        std::uint32_t lights, std::uint32_t shadows, const std::vector<std::string>& features,
        Shaders::ShaderProgram::Flags flags = {})
    {
        Shaders::ShaderProgram program{name, vertex, fragment, lights, shadows, 1024, 1024,
            flags|Shaders::ShaderProgram::Flag::NoCompileLog, StringIterable{features}};
        return program.valid() && program.asyncCompile(true);
    }
};

TEST_F(ShaderLibraryGL, FragmentShadersBuildWithoutFeaturesAndWithTheirPipelinesFeatures) {
    const std::string dynamic = compiledFile("Dynamic.vert");
    const std::string fullScreen = compiledFile("FullScreenTriangle.vert");
    const std::string text = compiledFile("Text.vert");
    ASSERT_FALSE(dynamic.empty());
    ASSERT_FALSE(fullScreen.empty());
    ASSERT_FALSE(text.empty());

    /* The vertex shader a fragment shader is drawn over when its pipeline names none */
    const auto vertexFor = [&](std::string_view type) -> const std::string& {
        if(type == "screenspace quad") return fullScreen;
        if(type == "text") return text;
        return dynamic;
    };

    std::vector<std::string> files;
    for(const fs::directory_entry& entry: fs::directory_iterator{library()})
        if(entry.path().extension() == ".frag") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    for(const char* expected: {"Background.frag", "DistanceFieldVector.frag", "Flat.frag", "MeshVisualizer.frag",
        "Particle.frag", "Phong.frag", "Physical.frag", "Sky.frag", "Text.frag"})
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;

    std::size_t pipelineBuilds = 0;
    for(const std::string& file: files) {
        SCOPED_TRACE(file);
        const std::string key = shaderRecord(file);
        ASSERT_FALSE(key.empty());
        const std::string fragment = compiledSource(key);
        ASSERT_FALSE(fragment.empty());
        const OriginalAccess shader = shaderOriginal(file);
        const std::string_view type = shader["type"].asString();
        EXPECT_TRUE(builds(file, vertexFor(type), fragment, 0, 0, {})) << output.errors();

        /* Every pipeline of the shader, with its lights and shadows on */
        for(unsigned i = 0; i != pipelines().size(); ++i) {
            const RecordAccess pipeline = pipelines()[i];
            if(pipeline["shader"].asString() != key) continue;
            const std::string name{pipeline["name"].asString()};
            SCOPED_TRACE(name);
            std::vector<std::string> features;
            for(const std::string_view feature: shader["features"].asStringViewArray())
                if(pipeline["features"][feature].asBool()) features.emplace_back(feature);
            const std::string_view vertexKey = pipeline["viewVertexShader"].asString();
            const std::string vertex = vertexKey.empty() ? vertexFor(type) : compiledSource(vertexKey);
            EXPECT_TRUE(builds(name, vertex, fragment, 3, 2, features)) << output.errors();
            ++pipelineBuilds;
        }
    }
    /* Phong's five (with Foliage), two each of Flat and Physical, one each of DistanceFieldVector,
       MeshVisualizer, Particle, Sky and Text */
    EXPECT_EQ(pipelineBuilds, 14u);
}

TEST_F(ShaderLibraryGL, EditorGroupShadersBuildAsTheRendererUsesThem) {
    const std::string dynamic = compiledFile("Dynamic.vert");
    const std::string fullScreen = compiledFile("FullScreenTriangle.vert");
    const std::string depth = compiledFile("Depth.frag");
    const std::string tileFeedback = compiledFile("TileFeedback.frag");
    ASSERT_FALSE(depth.empty());
    ASSERT_FALSE(tileFeedback.empty());

    /* The depth programs (normal and paraboloid) and the tile-feedback programs (meshes and sky) */
    EXPECT_TRUE(builds("Depth", dynamic, depth, 0, 0, {})) << output.errors();
    EXPECT_TRUE(builds("Depth", dynamic, depth, 0, 0, {}, Shaders::ShaderProgram::Flag::Paraboloid)) << output.errors();
    EXPECT_TRUE(builds("TileFeedback", dynamic, tileFeedback, 0, 0, {})) << output.errors();
    EXPECT_TRUE(builds("TileFeedbackSky", fullScreen, "#define SKY\n" + tileFeedback, 0, 0, {})) << output.errors();

    /* The outline pass's full-screen programs, from the compiled-in group */
    for(const char* file: {"OutlineInit.frag", "OutlineStep.frag", "OutlineDraw.frag"}) {
        SCOPED_TRACE(file);
        Shaders::FullScreenShaderProgram program{file,
            Shaders::loadInternalShader(file, GL::Shader::Type::Fragment, "LumaraEditorShaders")};
        EXPECT_TRUE(program.isLinked()) << output.errors();
        EXPECT_NE(program.viewportUniform(), -1);
    }

    /* The skinning stage for the renderer's skinned layout and for one with every attribute, with
       four and eight joints */
    const std::string skinning = storedText("Skinning.vert");
    using F = MeshDataFlag;
    const MeshDataFlags layouts[]{
        F::Position|F::TextureCoordinates|F::Normals|F::ObjectIds|F::Quantized|F::Skinning,
        F::Position|F::TextureCoordinates|F::TextureCoordinates1|F::Colors|F::Tangents|F::Normals|F::ObjectIds|
            F::Quantized|F::Skinning|F::SecondaryJoints,
    };
    for(const MeshDataFlags layout: layouts) {
        for(const Shaders::SkinningShader::Flags flags: {Shaders::SkinningShader::Flags{},
            Shaders::SkinningShader::Flags{Shaders::SkinningShader::Flag::SecondaryJoints}}) {
            SCOPED_TRACE(int(layout.value()));
            SCOPED_TRACE(int(flags.value()));
            const std::size_t errors = output.errors().size();
            Shaders::SkinningShader shader{skinning, 256, 1024, layout, flags};
            EXPECT_TRUE(shader.isLinked()) << output.errors();
            EXPECT_EQ(output.errors().size(), errors);
            EXPECT_NE(shader.skinListUniform(), -1);
            EXPECT_NE(shader.idOffsetUniform(), -1);
        }
    }
}

}
