#pragma once
// One GLSL shader stage: a version directive followed by source pieces, compiled in two steps
// (submit now, check later) so that the driver can compile several shaders in parallel. A failed
// compile is logged and returned, never thrown. Move-only; deleted with the object.

#include <string>
#include <vector>

#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

class Shader {
public:
    enum class Type: GLenum {
        Vertex = GL_VERTEX_SHADER,
        Fragment = GL_FRAGMENT_SHADER,
        Geometry = GL_GEOMETRY_SHADER,
        TessellationControl = GL_TESS_CONTROL_SHADER,
        TessellationEvaluation = GL_TESS_EVALUATION_SHADER,
        Compute = GL_COMPUTE_SHADER,
    };

    explicit Shader(NoCreateT) noexcept {}
    // Creates a shader of `type` whose first source is the version directive ("#version 330\n";
    // nothing for Version::None). Current context required.
    Shader(Version version, Type type);
    ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    GLuint id() const { return _id; }
    Type type() const { return _type; }
    Version version() const { return _version; }
    // The pieces given to the compiler, the version directive first.
    const std::vector<std::string>& sources() const { return _sources; }

    // Appends a piece exactly as given (no line directive is added).
    Shader& addSource(std::string source);
    // Appends the contents of a file; false (logged) when it cannot be read.
    bool addFile(const std::string& path);

    // Hands the sources to the driver and starts compiling.
    void submitCompile();
    // Waits for the compile started by submitCompile() and reports it: false on failure, with
    // "GL::Shader::compile(): compilation of <stage> shader failed with the following message:" and
    // the driver's log printed as an error; a success with a log prints it as a warning.
    bool checkCompile();
    // submitCompile() and checkCompile().
    bool compile() { submitCompile(); return checkCompile(); }
    // Whether the compile finished (always true without parallel shader compilation).
    bool isCompileFinished() const;
    // Whether the last checkCompile() succeeded.
    bool isCompiled() const { return _compiled; }

private:
    GLuint _id = 0;
    Type _type = Type::Vertex;
    Version _version = Version::None;
    bool _compiled = false;
    std::vector<std::string> _sources;
};

// The name of a stage in messages ("vertex", "fragment", …).
const char* shaderTypeName(Shader::Type type);

}
