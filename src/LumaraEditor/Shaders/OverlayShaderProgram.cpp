/*
 * Builds a GL program out of GLSL source strings: all stages are submitted for compilation before
 * the first result is asked for, and one failing stage leaves the program unlinked.
 */
#include "LumaraEditor/Shaders/OverlayShaderProgram.h"

#include <string>

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

OverlayShaderProgram::OverlayShaderProgram(const std::string_view vertexSource, const std::string_view geometrySource,
    const std::string_view fragmentSource)
{
    const GL::Version version = getVersionGLSL();
    GL::Shader vertex{version, GL::Shader::Type::Vertex};
    vertex.addSource(std::string{vertexSource});
    GL::Shader fragment{version, GL::Shader::Type::Fragment};
    fragment.addSource(std::string{fragmentSource});
    GL::Shader geometry{GL::NoCreate};
    if(!geometrySource.empty()) {
        geometry = GL::Shader{version, GL::Shader::Type::Geometry};
        geometry.addSource(std::string{geometrySource});
        geometry.submitCompile();
    }
    vertex.submitCompile();
    fragment.submitCompile();
    bool compiled = vertex.checkCompile();
    // The check stands left of && so that it runs even when an earlier stage has failed; the other
    // way round, one broken stage would hide the errors of the next.
    compiled = fragment.checkCompile() && compiled;
    if(!geometrySource.empty()) compiled = geometry.checkCompile() && compiled;
    if(!compiled) return;
    attachShader(vertex);
    if(!geometrySource.empty()) attachShader(geometry);
    attachShader(fragment);
    link();
}

}
