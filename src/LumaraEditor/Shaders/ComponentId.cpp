/*
 * Builds the picking program and feeds its two uniforms: onCompile() looks their locations up and
 * the setters write through them, so a setter needs a finished compile.
 */
#include "LumaraEditor/Shaders/ComponentId.h"

#include "Base/Assert.h"
#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

ComponentId::ComponentId(const std::uint32_t objectsPerRow, const std::string_view vertexSource, const Flags flags):
    ShaderProgram{"ComponentId", vertexSource, loadInternalShaderSource("ComponentId.frag"), 0, 0, objectsPerRow, 0,
        flags, StringIterable{}, nullptr} {}

void ComponentId::onCompile() {
    ShaderProgram::onCompile();
    _componentIndexLocation = uniformLocation("componentIndex");
    // GL also gives -1 for a uniform that is declared but has no effect on the output, so shaders
    // that leave it unused stop here too.
    LUMARA_INTERNAL_ASSERT(_componentIndexLocation != -1);
    _componentTypeLocation = uniformLocation("componentType");
    LUMARA_INTERNAL_ASSERT(_componentTypeLocation != -1);
}

ComponentId& ComponentId::setType(const Type type) {
    setUniform(_componentTypeLocation, std::uint32_t(type));
    return *this;
}

ComponentId& ComponentId::setComponentBatchIndex(const std::uint32_t index) {
    setUniform(_componentIndexLocation, index);
    return *this;
}

}
