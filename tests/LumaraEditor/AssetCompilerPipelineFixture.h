#pragma once
// The set-up the pipeline, material and draw tests share: shader files in the shader resource
// manager and a project whose shaders, pipelines and materials refer to them, with the shader
// records compiled first as the whole compile does.

#include <string>
#include <string_view>

#include "AssetCompilerFixture.h"

namespace LumaraEngine {

// A fragment shader with a material of every kind of parameter, a feature switching texture
// coordinates on and normals always used.
inline constexpr const char* MaterialShaderSource = R"(precision lowp float;
#ifdef TEXTURED
#define USE_TEXTURE_COORDS
#endif
#define USE_NORMAL
struct Material {
    lowp vec4 diffuseColor;
    lowp vec3 ambientColor;
    mediump uint diffuseTexture;
    mediump uint normalTexture;
    lowp float shininess;
    lowp ivec2 offsets;
    lowp mat3 basis;
    lowp uint labelFont;
};
{{decoder}}
void main() {}
)";

// A shader without a material.
inline constexpr const char* PlainShaderSource = "#define USE_NORMAL\nvoid main() {}\n";

struct AssetCompilerPipelineFixture: AssetCompilerFixture {
    // Puts a shader file's text into the shader resource manager under ("default", name).
    void addFile(std::string_view name, std::string text) {
        TestSupport::CapturedOutput quiet;
        data.resources->shaders.add(FileLink{"default", name}, std::move(text));
    }

    // Loads the project text and compiles its shaders (quietly).
    void loadAndCompileShaders(const std::string& json) {
        load(json);
        TestSupport::CapturedOutput quiet;
        compiler->compileShaders();
    }
};

}
