/* The "PhysX Shapes" overlay of physics play: the outlines of the PhysX manager's bodies */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <cstring>
#include <vector>

#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

void StageView::drawPhysicsShapes(const Matrix4& viewProjection) {
    const std::span<const Data::PhysXDebugVertex> lines = mainScene().physxManager.renderDebugVisualization(_cameraViews);
    // Each line takes two vertices, so a shorter list has nothing to draw.
    if(lines.size() < 2) return;

    constexpr auto Stride = std::int32_t(sizeof(Data::PhysXDebugVertex));
    const auto count = std::uint32_t(lines.size());
    // The span does not own its vertices, while the mesh data takes over a vector, so the bytes
    // are copied. Both attributes read the same interleaved buffer, each from its member's offset
    // with the whole vertex as stride.
    std::vector<char> vertices(lines.size_bytes());
    std::memcpy(vertices.data(), lines.data(), vertices.size());
    _physicsLines = GpuMesh{MeshData{MeshPrimitive::Lines, std::move(vertices), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, offsetof(Data::PhysXDebugVertex, position), count, Stride},
        MeshAttributeData{MeshAttribute::Color, VertexFormat::Vector4, offsetof(Data::PhysXDebugVertex, color), count, Stride}}}};
    _vertexColorShader.setTransformationProjectionMatrix(viewProjection).draw(_physicsLines.mesh());
}

}
