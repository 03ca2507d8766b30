/*
 * Wraps the outline's three full-screen programs around one fixed split of texture units: the mask
 * on 0, the positions on 1. Each constructor points its samplers at those units once, and the bind
 * methods only put textures there, so both sides must change together.
 */
#include "LumaraEditor/Shaders/Outline.h"

#include "Base/GL/Texture2D.h"
#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

namespace {

// Loads from the editor's shader group, which has to be registered before any of these programs is
// constructed.
GL::Shader outlineFragment(const char* file) {
    return loadInternalShader(file, GL::Shader::Type::Fragment, EditorShadersGroup);
}

}

OutlineInit::OutlineInit(): FullScreenShaderProgram{"OutlineInit", outlineFragment("OutlineInit.frag")} {
    setUniform(uniformLocation("mask"), std::int32_t{0});
}

OutlineInit& OutlineInit::bindMaskTexture(GL::Texture2D& texture) {
    texture.bind(0);
    return *this;
}

OutlineStep::OutlineStep(): FullScreenShaderProgram{"OutlineStep", outlineFragment("OutlineStep.frag")} {
    setUniform(uniformLocation("positions"), std::int32_t{1});
    _spacingUniform = uniformLocation("spacing");
}

OutlineStep& OutlineStep::setSpacing(const std::uint32_t spacing) {
    setUniform(_spacingUniform, spacing);
    return *this;
}

// This must not be the texture the step renders into, which is why `OutlinePass` alternates
// between two.
OutlineStep& OutlineStep::bindPositionsTexture(GL::Texture2D& texture) {
    texture.bind(1);
    return *this;
}

// The only one of the three that reads both textures, so both have to be bound before it draws.
OutlineDraw::OutlineDraw(): FullScreenShaderProgram{"OutlineDraw", outlineFragment("OutlineDraw.frag")} {
    setUniform(uniformLocation("mask"), std::int32_t{0});
    setUniform(uniformLocation("positions"), std::int32_t{1});
    _widthUniform = uniformLocation("width");
    _colorUniform = uniformLocation("color");
}

OutlineDraw& OutlineDraw::setWidth(const float width) {
    setUniform(_widthUniform, width);
    return *this;
}

OutlineDraw& OutlineDraw::setColor(const Color4& color) {
    setUniform(_colorUniform, color);
    return *this;
}

OutlineDraw& OutlineDraw::bindMaskTexture(GL::Texture2D& texture) {
    texture.bind(0);
    return *this;
}

OutlineDraw& OutlineDraw::bindPositionsTexture(GL::Texture2D& texture) {
    texture.bind(1);
    return *this;
}

}
