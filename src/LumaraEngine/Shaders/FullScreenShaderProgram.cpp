#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

#include "Base/Debug.h"
#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

FullScreenShaderProgram::FullScreenShaderProgram(std::string_view displayName, GL::Shader&& fragmentIn) {
    GL::Shader fragment = std::move(fragmentIn);
    Debug{} << "Compiling" << displayName;
    GL::Shader vertex = loadInternalShader("FullScreenTriangle.vert", GL::Shader::Type::Vertex, InternalShadersGroup);

    /* Both submitted before either is checked, so that the driver may compile them in parallel */
    vertex.submitCompile();
    fragment.submitCompile();
    vertex.checkCompile();
    fragment.checkCompile();

    attachShaders({vertex, fragment});
    /* A failed link is reported by the link check itself */
    link();

    _mesh.setPrimitive(MeshPrimitive::Triangles).setCount(3);

    /* A fragment shader without "viewport" is normal: look it up silently */
    Warning silence{nullptr};
    _viewportUniform = uniformLocation("viewport");
}

FullScreenShaderProgram& FullScreenShaderProgram::setViewport(const Vector2& offset, const Vector2& size) {
    if(_viewportUniform != -1) setUniform(_viewportUniform, Vector4{offset.x, offset.y, size.x, size.y});
    return *this;
}

FullScreenShaderProgram& FullScreenShaderProgram::draw() {
    GL::AbstractShaderProgram::draw(_mesh);
    return *this;
}

}
