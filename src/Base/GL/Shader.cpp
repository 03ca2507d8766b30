/*
 * Collects source pieces for one shader stage, hands them to the driver and reports the result.
 * Pieces gather in a list that starts with the version directive, and submitCompile() passes the
 * whole list at once. checkCompile() must follow it, since that is where the status is read and
 * the compiled flag set; isCompileFinished() can be polled in between to avoid blocking.
 */
#include "Base/GL/Shader.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "Base/Debug.h"

namespace LumaraEngine::GL {

const char* shaderTypeName(Shader::Type type) {
    switch(type) {
        case Shader::Type::Vertex: return "vertex";
        case Shader::Type::Fragment: return "fragment";
        case Shader::Type::Geometry: return "geometry";
        case Shader::Type::TessellationControl: return "tessellation control";
        case Shader::Type::TessellationEvaluation: return "tessellation evaluation";
        case Shader::Type::Compute: return "compute";
    }
    return "unknown";
}

// The directive goes in first because GLSL allows only whitespace and comments before #version.
// GL330 becomes "#version 330" and a newline.
Shader::Shader(Version version, Type type): _type{type}, _version{version} {
    _id = glCreateShader(GLenum(type));
    if(version != Version::None)
        _sources.push_back("#version " + std::to_string(int(version)) + "\n");
}

Shader::~Shader() {
    if(_id) glDeleteShader(_id);
}

Shader::Shader(Shader&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _type{other._type}, _version{other._version}, _compiled{other._compiled},
    _sources{std::move(other._sources)} {}

// The old shader object ends up in the source and is deleted with it.
Shader& Shader::operator=(Shader&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_type, other._type);
    std::swap(_version, other._version);
    std::swap(_compiled, other._compiled);
    std::swap(_sources, other._sources);
    return *this;
}

Shader& Shader::addSource(std::string source) {
    if(!source.empty()) _sources.push_back(std::move(source));
    return *this;
}

// The file becomes one piece, read in binary so its bytes arrive unchanged. An empty file adds no
// piece but still returns true.
bool Shader::addFile(const std::string& path) {
    std::ifstream file{path, std::ios::binary};
    if(!file) {
        Error{} << "GL::Shader::addFile(): cannot read" << path;
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    addSource(contents.str());
    return true;
}

void Shader::submitCompile() {
    std::vector<const char*> pointers;
    std::vector<GLint> sizes;
    // Explicit lengths go with the pointers, so the pieces need no terminator. The pointers refer
    // into the stored strings, which GL copies during glShaderSource.
    for(const std::string& source: _sources) {
        pointers.push_back(source.data());
        sizes.push_back(GLint(source.size()));
    }
    glShaderSource(_id, GLsizei(pointers.size()), pointers.data(), sizes.data());
    glCompileShader(_id);
}

bool Shader::checkCompile() {
    GLint success = GL_FALSE, logLength = 0;
    // Querying the status makes the driver finish the compile, so this can block.
    glGetShaderiv(_id, GL_COMPILE_STATUS, &success);
    glGetShaderiv(_id, GL_INFO_LOG_LENGTH, &logLength);
    std::string log;
    // The reported length counts the terminating null, so 1 means an empty log.
    if(logLength > 1) {
        log.resize(std::size_t(logLength));
        glGetShaderInfoLog(_id, logLength, nullptr, log.data());
        // Drops the terminator, then the loop trims trailing newlines: a length of 6 for "fail"
        // plus newline is cut to 5 characters, then to 4.
        log.resize(std::size_t(logLength - 1));
        while(!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
    }
    _compiled = success == GL_TRUE;
    if(!_compiled) {
        Error{} << "GL::Shader::compile(): compilation of" << shaderTypeName(_type)
            << "shader failed with the following message:\n" << Debug::nospace << log;
    } else if(!log.empty()) {
        Warning{} << "GL::Shader::compile(): compilation of" << shaderTypeName(_type)
            << "shader succeeded with the following message:\n" << Debug::nospace << log;
    }
    return _compiled;
}

bool Shader::isCompileFinished() const {
    // Stays true when neither extension is present, because the completion query is valid only
    // with one of them.
    GLint done = GL_TRUE;
    if(epoxy_has_gl_extension("GL_KHR_parallel_shader_compile") || epoxy_has_gl_extension("GL_ARB_parallel_shader_compile"))
        glGetShaderiv(_id, GL_COMPLETION_STATUS_KHR, &done);
    return done == GL_TRUE;
}

}
