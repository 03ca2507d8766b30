#pragma once
// `Shaders::MeshVisualizerShader`: a mesh in a fill colour with its triangle edges drawn in a
// wireframe colour (edge distances from a geometry stage, so no extra geometry is needed) and,
// for every vertex with a normal, a short line along the normal. The viewport's "Mesh
// Visualization" render type draws the scene with it.

#include <memory>

#include "Base/MathTypes.h"
#include "LumaraEditor/Shaders/OverlayShaderProgram.h"

namespace LumaraEngine::Shaders {

class MeshVisualizerShader: public OverlayShaderProgram {
public:
    // Fill (1, 1, 1, 1), wireframe (0, 0, 0, 1), line length 1, viewport 1 × 1, identity
    // matrices. Two programs: triangles with wireframe, and the normal lines. A current GL context
    // is required.
    MeshVisualizerShader();
    explicit MeshVisualizerShader(GL::NoCreateT) noexcept;
    ~MeshVisualizerShader() override;
    MeshVisualizerShader(MeshVisualizerShader&&) noexcept;
    MeshVisualizerShader& operator=(MeshVisualizerShader&&) noexcept;

    MeshVisualizerShader& setTransformationMatrix(const Matrix4& matrix);
    MeshVisualizerShader& setNormalMatrix(const Matrix3& matrix);
    MeshVisualizerShader& setProjectionMatrix(const Matrix4& matrix);
    MeshVisualizerShader& setColor(const Color4& color);
    MeshVisualizerShader& setWireframeColor(const Color4& color);
    // Length of the normal lines in object units.
    MeshVisualizerShader& setLineLength(float length);
    // The target's size in pixels, for the width of the wireframe lines.
    MeshVisualizerShader& setViewportSize(const Vector2& size);

    // Draws the mesh with its wireframe, then its normal lines when it has normals.
    MeshVisualizerShader& drawMesh(const GL::Mesh& mesh, bool hasNormals);
    MeshVisualizerShader& drawMesh(const GL::MeshView& mesh, bool hasNormals);

private:
    class NormalLines;
    GLint _transformationUniform = -1, _normalUniform = -1, _projectionUniform = -1, _colorUniform = -1,
        _wireframeColorUniform = -1, _viewportUniform = -1;
    std::unique_ptr<NormalLines> _normals;
};

}
