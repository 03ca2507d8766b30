/*
 * Draws small meshes into a target of four pixels by one and compares the result as a string such
 * as "RRGG". A per-vertex id picks the colour, so the string shows which vertices were really used
 * for each half of the screen. The fixture prepares the target and the shared vertex and index
 * buffers, and each test then sets up a mesh or views of it, draws with a program and reads the
 * row. The same data serves plain, indexed, multi-view and empty draws.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/AbstractShaderProgram.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/MeshView.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

/* Draws 2D positions (location 0) in the colour of a per-vertex integer id (location 1):
   id 1 red, 2 green, anything else blue */
class IdProgram: public AbstractShaderProgram {
public:
    // Both compilations are submitted before either is checked, so the driver may work on them
    // together. The checks are EXPECTs because gtest's ASSERT macros return from the function and
    // can't be used in a constructor.
    IdProgram() {
        Shader vertex{Version::GL330, Shader::Type::Vertex}, fragment{Version::GL330, Shader::Type::Fragment};
        // GLSL requires integer values passed to the fragment shader to be flat. The vertices of a
        // triangle here share one id, so it doesn't matter which of them supplies it.
        vertex.addSource(
            "layout(location = 0) in vec2 position;\n"
            "layout(location = 1) in uint id;\n"
            "flat out uint vertexId;\n"
            "void main() { vertexId = id; gl_Position = vec4(position, 0.0, 1.0); }\n");
        fragment.addSource(
            "flat in uint vertexId;\n"
            "out vec4 result;\n"
            "void main() { result = vertexId == 1u ? vec4(1, 0, 0, 1) : vertexId == 2u ? vec4(0, 1, 0, 1) : vec4(0, 0, 1, 1); }\n");
        vertex.submitCompile();
        fragment.submitCompile();
        EXPECT_TRUE(vertex.checkCompile());
        EXPECT_TRUE(fragment.checkCompile());
        attachShaders({vertex, fragment});
        EXPECT_TRUE(link());
    }
};

// Uploaded as it is laid out in memory: the position at byte 0, the id at byte 8 and 12 bytes from
// one vertex to the next. The attribute offsets used below depend on this order.
struct Vertex {
    float x, y;
    std::uint32_t id;
};

/* Left half (x < 0) of the screen as two triangles of id 1, right half of id 2 */
const Vertex Vertices[]{
    {-1.0f, -1.0f, 1}, {0.0f, -1.0f, 1}, {0.0f, 1.0f, 1}, {-1.0f, 1.0f, 1},
    {0.0f, -1.0f, 2}, {1.0f, -1.0f, 2}, {1.0f, 1.0f, 2}, {0.0f, 1.0f, 2},
};
/* The same quad indices for both halves; the right half draws them with base vertex 4 */
const std::uint16_t Indices[]{0, 1, 2, 0, 2, 3};

class GLMesh: public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A failed ASSERT in the base class leaves just that function, so without this check the
        // GL calls below would run with no context.
        if(HasFatalFailure()) return;
        _color = Texture2D{};
        _color.setStorage(1, TextureFormat::RGBA8, {4, 1});
        _framebuffer = Framebuffer{Range2Di{{0, 0}, {4, 1}}};
        _framebuffer.attachTexture(Framebuffer::ColorAttachment{0}, _color, 0);
        // Also binds the framebuffer, because the draws go to whichever one is bound.
        _framebuffer.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f}).bind();
        _vertices = Buffer{Buffer::TargetHint::Array};
        _vertices.setData(Vertices, sizeof(Vertices));
        _indices = Buffer{Buffer::TargetHint::ElementArray};
        _indices.setData(Indices, sizeof(Indices));
    }

    /* "R", "G", "B" or "." for each pixel of the one row */
    std::string row() {
        const Image2D image = _framebuffer.read(Range2Di{{0, 0}, {4, 1}}, PixelFormat::RGBA8Unorm);
        std::string out;
        for(int x = 0; x != 4; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data().data()) + 4*x;
            // A dot is a pixel that still has the clear colour. Channels are compared with exactly
            // 255, which the shaders' full-strength colours give.
            out += p[0] == 255 ? 'R' : p[1] == 255 ? 'G' : p[2] == 255 ? 'B' : '.';
        }
        return out;
    }

    // Without a base vertex the six indices draw the left half. The buffers stay with the fixture,
    // so they outlive the meshes that refer to them.
    Mesh indexedMesh() {
        Mesh mesh;
        mesh.addVertexBuffer(_vertices, 0, sizeof(Vertex), 0, VertexFormat::Vector2)
            .addVertexBuffer(_vertices, 8, sizeof(Vertex), 1, VertexFormat::UnsignedInt)
            .setIndexBuffer(_indices, 0, MeshIndexType::UnsignedShort)
            .setCount(6);
        return mesh;
    }

    // The fixture is constructed before SetUp() makes a context current, so these start without GL
    // objects and are replaced there.
    Texture2D _color{NoCreate};
    Framebuffer _framebuffer{NoCreate};
    Buffer _vertices{NoCreate}, _indices{NoCreate};
};

TEST_F(GLMesh, NonIndexedDrawUsesTheBaseVertexAsFirst) {
    IdProgram program;
    Mesh mesh{MeshPrimitive::TriangleFan};
    mesh.addVertexBuffer(_vertices, 0, sizeof(Vertex), 0, VertexFormat::Vector2)
        .addVertexBuffer(_vertices, 8, sizeof(Vertex), 1, VertexFormat::UnsignedInt)
        .setCount(4)
        .setBaseVertex(4);
    EXPECT_FALSE(mesh.isIndexed());
    EXPECT_EQ(mesh.indexTypeSize(), 0u);
    program.draw(mesh);
    EXPECT_EQ(row(), "..GG");
}

TEST_F(GLMesh, IndexedDrawAndViews) {
    IdProgram program;
    Mesh mesh = indexedMesh();
    EXPECT_TRUE(mesh.isIndexed());
    EXPECT_EQ(mesh.indexTypeSize(), 2u);
    program.draw(mesh);
    EXPECT_EQ(row(), "RR..");

    /* A view of the second triangle only, of the right half */
    MeshView view{mesh};
    // Skips three indices of two bytes each, so the offset is 6. The indices left are 0, 2, 3, and
    // the base vertex turns them into 4, 6, 7.
    view.setCount(3).setIndexRange(3).setBaseVertex(4);
    EXPECT_EQ(view.indexOffset(), 6u);
    // Removes the red pixels of the first draw, which would otherwise still be in the row.
    _framebuffer.clearColor(0, Color4{0.0f});
    program.draw(view);
    /* Triangle (4, 6, 7) covers the upper-left part of the right half: of the pixel centres of the
       one-pixel-high target only x = 0.25 in NDC is left of its diagonal */
    EXPECT_EQ(row(), "..G.");
}

TEST_F(GLMesh, MultiDrawOfViewsDrawsEveryView) {
    IdProgram program;
    Mesh mesh = indexedMesh();
    // Left half, right half and an empty view, which must add nothing and must not disturb the
    // others.
    const MeshView views[]{MeshView{mesh}, MeshView{mesh}.setBaseVertex(4), MeshView{mesh}.setCount(0)};
    program.draw(mesh, views);
    EXPECT_EQ(row(), "RRGG");
}

TEST_F(GLMesh, EmptyMeshDrawsNothing) {
    IdProgram program;
    Mesh mesh = indexedMesh();
    mesh.setCount(0);
    program.draw(mesh);
    // The count is valid again, so here the zero instance count alone has to stop the draw.
    mesh.setCount(6).setInstanceCount(0);
    program.draw(mesh);
    EXPECT_EQ(row(), "....");
}

TEST_F(GLMesh, FullScreenTriangleNeedsNoBuffers) {
    class Program: public AbstractShaderProgram {
    public:
        Program() {
            Shader vertex{Version::GL330, Shader::Type::Vertex}, fragment{Version::GL330, Shader::Type::Fragment};
            // Vertices 0, 1 and 2 land at (-1, 1), (-1, -3) and (3, 1). The long edge passes
            // through the corner (1, -1), so this one triangle covers the whole screen.
            vertex.addSource("void main() { gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? -3.0 : 1.0, 0.0, 1.0); }\n");
            fragment.addSource("out vec4 result;\nvoid main() { result = vec4(1, 0, 0, 1); }\n");
            EXPECT_TRUE(vertex.compile());
            EXPECT_TRUE(fragment.compile());
            attachShaders({vertex, fragment});
            EXPECT_TRUE(link());
        }
    } program;
    Mesh mesh;
    mesh.setCount(3);
    program.draw(mesh);
    EXPECT_EQ(row(), "RRRR");
}

TEST_F(GLMesh, MovedMeshKeepsItsState) {
    Mesh a = indexedMesh();
    const GLuint id = a.id();
    Mesh b = std::move(a);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(b.id(), id);
    EXPECT_EQ(b.count(), 6);
    EXPECT_TRUE(b.isIndexed());
    IdProgram program;
    // Drawing shows that the attributes and the index buffer moved along with the id, which the
    // getters alone would not prove.
    program.draw(b);
    EXPECT_EQ(row(), "RR..");
}

}
}
