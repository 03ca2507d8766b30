/*
 * Draws one green square with each of the overlay shaders and compares a single pixel with a
 * colour worked out by hand. The square packs its vertices and indices into mesh data, uploads
 * them to its own buffers and compiles a mesh from both. The test then runs a table of draw
 * callbacks against one small colour texture, clearing it before each, so a case sees nothing of
 * the one before.
 */
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Buffer.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "LumaraEditor/Shaders/FlatShader.h"
#include "LumaraEditor/Shaders/MeshVisualizerShader.h"
#include "LumaraEditor/Shaders/PhongShader.h"
#include "LumaraEditor/Shaders/VertexColorShader.h"
#include "LumaraEngine/Tools/CompileMesh.h"

using namespace LumaraEngine;

namespace {

/* A square over the whole target at depth −0.5, facing +Z, in green: two triangles split along
   the diagonal from (−1, −1) to (1, 1) */
struct Square {
    // The interleaved layout that the attribute list below describes by offsetof and sizeof; a new
    // field needs its own attribute there to reach a shader.
    struct Vertex {
        Vector3 position;
        Vector3 normal;
        Vector4 color;
    };

    Square() {
        const Vertex vertices[]{
            {{-1.0f, -1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
            {{1.0f, -1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
            {{1.0f, 1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
            {{-1.0f, 1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}}};
        const std::uint32_t indices[]{0, 1, 2, 0, 2, 3};
        // The mesh data takes its bytes as vectors that are moved in, so the local arrays are
        // copied into byte vectors of exactly their size first.
        std::vector<char> vertexData(sizeof(vertices)), indexData(sizeof(indices));
        std::memcpy(vertexData.data(), vertices, sizeof(vertices));
        std::memcpy(indexData.data(), indices, sizeof(indices));
        data = MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData), {
            MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, offsetof(Vertex, position), 4, sizeof(Vertex)},
            MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, offsetof(Vertex, normal), 4, sizeof(Vertex)},
            MeshAttributeData{MeshAttribute::Color, VertexFormat::Vector4, offsetof(Vertex, color), 4, sizeof(Vertex)}}};
        vertexBuffer.setData(data.vertexData().data(), data.vertexData().size());
        indexBuffer.setData(data.indexData().data(), data.indexData().size());
        mesh = compileMesh(data, vertexBuffer, indexBuffer);
        // Six indices: two triangles of three, which share the vertices 0 and 2 on the diagonal.
        mesh.setCount(6);
    }

    MeshData data;
    // Declared before the mesh, so they are destroyed after it and the mesh does not outlive the
    // buffers it was compiled with.
    GL::Buffer vertexBuffer{GL::Buffer::TargetHint::Array}, indexBuffer{GL::Buffer::TargetHint::ElementArray};
    GL::Mesh mesh{GL::NoCreate};
};

struct OverlayShadersTest: GL::GLTest {};

TEST_F(OverlayShadersTest, ProgramsDrawTheirColours) {
    constexpr int Size = 32;
    GL::Texture2D color;
    color.setStorage(1, GL::TextureFormat::RGBA8, {Size, Size});
    GL::Framebuffer target{Range2Di{{0, 0}, {Size, Size}}};
    target.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0);
    const Square square;

    Shaders::FlatShader flat;
    Shaders::VertexColorShader vertexColor;
    Shaders::PhongShader phong;
    Shaders::MeshVisualizerShader visualizer;
    // Halfway between +Y and +Z, so its dot product with the square's +Z normal is cos 45°, about
    // 0.707.
    const Vector3 toLight = glm::normalize(Vector3{0.0f, 1.0f, 1.0f});

    const struct {
        const char* name;
        // The callbacks capture the shaders and the square by reference and run in the loop below,
        // while those locals are still alive.
        std::function<void()> draw;
        Vector2i pixel;
        Vector4ub expected;
    } cases[]{
        {"flat", [&] { flat.setColor({0.2f, 0.4f, 0.6f, 1.0f}).draw(square.mesh); }, {16, 16}, {51, 102, 153, 255}},
        {"vertex colour", [&] { vertexColor.draw(square.mesh); }, {16, 16}, {0, 255, 0, 255}},
        /* Ambient blue plus red diffuse at 45°; the highlight points away from the viewer */
        {"Phong", [&] {
            // With w = 0 the light acts as a direction. Red is then 0.707 × 255, about 180, and
            // blue is the ambient 0.5 × 255, about 128.
            phong.setLightPosition({toLight, 0.0f}).setDiffuseColor({1.0f, 0.0f, 0.0f, 1.0f})
                .setAmbientColor({0.0f, 0.0f, 0.5f, 1.0f}).setShininess(80.0f).draw(square.mesh);
        }, {16, 16}, {180, 0, 128, 255}},
        /* The fill away from every edge, the wireframe on the diagonal */
        {"mesh visualizer fill", [&] {
            // Pixel (8, 24) lies about 11 px from the diagonal and more than 7 px from the nearest
            // border of the square, so the wireframe does not reach it.
            visualizer.setColor({0.0f, 0.0f, 1.0f, 1.0f}).setWireframeColor({1.0f, 1.0f, 1.0f, 1.0f})
                .setViewportSize({float(Size), float(Size)}).drawMesh(square.mesh, true);
        }, {8, 24}, {0, 0, 255, 255}},
        {"mesh visualizer wireframe", [&] {
            // Pixel (16, 16) has equal x and y and so sits right on the diagonal that both
            // triangles share.
            visualizer.setColor({0.0f, 0.0f, 1.0f, 1.0f}).setWireframeColor({1.0f, 1.0f, 1.0f, 1.0f})
                .setViewportSize({float(Size), float(Size)}).drawMesh(square.mesh, true);
        }, {16, 16}, {255, 255, 255, 255}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        target.bind();
        target.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f});
        // Depth test and face culling are switched off for each case, so the result does not
        // depend on GL state set earlier.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        c.draw();
        // The range is one pixel wide and high, hence the four bytes asserted next, which the
        // channel loop relies on for its indices.
        const Image2D image = target.read(Range2Di{c.pixel, c.pixel + Vector2i{1}}, PixelFormat::RGBA8Unorm);
        ASSERT_EQ(image.data().size(), 4u);
        // A tolerance of 3 steps in 255 leaves room for rounding in the shaders and in the
        // conversion to 8 bits.
        for(int i = 0; i != 4; ++i)
            EXPECT_NEAR(int(std::uint8_t(image.data()[i])), int(c.expected[i]), 3) << i;
    }
}

}
