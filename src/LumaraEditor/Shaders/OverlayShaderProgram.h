#pragma once
// The base of the viewport's small overlay programs (flat colour, Phong, mesh visualizer, vertex
// colour): builds a program from GLSL sources written for the attribute locations of the engine's
// meshes (position 0, colour 2, normal 5), in the GLSL version the context offers. Compile and
// link failures are logged, and the program then draws nothing.

#include <string_view>

#include "Base/GL/AbstractShaderProgram.h"

namespace LumaraEngine::Shaders {

class OverlayShaderProgram: public GL::AbstractShaderProgram {
public:
    explicit OverlayShaderProgram(GL::NoCreateT) noexcept: GL::AbstractShaderProgram{GL::NoCreate} {}

    using GL::AbstractShaderProgram::draw;

protected:
    // Compiles and links the stages (an empty geometry source means none). A current GL context is
    // required.
    OverlayShaderProgram(std::string_view vertexSource, std::string_view geometrySource, std::string_view fragmentSource);
};

}
