/*
 * Compiles mesh data into GL meshes and reads the resulting vertex array state back from GL, so
 * the attribute setup is checked without drawing anything. One case sets nine attribute flags at
 * once and compares offset, type and stride at each location with a table; the other looks at what
 * makes a mesh indexed. The state is read through the bound vertex array, so the results depend on
 * the current context and on the mesh being bound.
 */
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "LumaraEngine/Tools/CompileMesh.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

struct ExpectedLocation {
    GLuint location;
    std::size_t offset;
    GLint components;
    GLenum type;
    bool normalized;
    bool integer;
};

struct CompileMeshGL: GL::GLTest {

    /* What the vertex array of `mesh` says about `location` */
    static ExpectedLocation query(GL::Mesh& mesh, GLuint location, GLint& enabled, GLint& stride) {
        // The attribute queries below answer for the vertex array bound at the time, so the mesh
        // has to be bound first.
        mesh.bind();
        ExpectedLocation out{location, 0, 0, 0, false, false};
        GLint value = 0;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &out.components);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        out.type = GLenum(value);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        out.normalized = value;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &value);
        out.integer = value;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        // For an attribute sourced from a buffer GL hands back the byte offset as a pointer, so it
        // is only turned into a number and not dereferenced.
        out.offset = reinterpret_cast<std::size_t>(pointer);
        return out;
    }
};

}

TEST_F(CompileMeshGL, EveryPackedAttributeReachesItsLocation) {
    /* All nine flags from Position to TextureCoordinates1, quantized: stride 88, eight joints */
    const MeshDataFlags all = MeshDataFlags::fromUnderlying(0x1ff);
    // Two vertices of zero bytes are enough, as the test queries the attribute state and not the
    // contents.
    const MeshData mesh{MeshPrimitive::Triangles, std::vector<char>(2*88), getLayout(all, all, 2)};
    GL::Buffer vertices{GL::Buffer::TargetHint::Array}, indices{GL::Buffer::TargetHint::ElementArray};
    GL::Mesh compiled = compileMesh(mesh, vertices, indices);

    // The data says triangles but has no indices, and the compiled mesh is expected to come out as
    // points.
    EXPECT_EQ(compiled.primitive(), MeshPrimitive::Points);
    EXPECT_FALSE(compiled.isIndexed());

    // Rows are in offset order, not location order. Each offset is the previous one plus that
    // attribute's size, except after the normal: 48 plus three shorts is 54, and two bytes of
    // padding bring it to 56. The last four shorts end at 80 + 8 = 88, the stride.
    const ExpectedLocation expected[]{
        {0, 0, 3, GL_FLOAT, false, false},                  /* position */
        {1, 12, 2, GL_FLOAT, false, false},                 /* texture coordinates */
        {10, 20, 2, GL_FLOAT, false, false},                /* second texture coordinates */
        {2, 28, 4, GL_UNSIGNED_SHORT, true, false},         /* colour */
        {3, 36, 4, GL_SHORT, true, false},                  /* tangent */
        {4, 44, 1, GL_UNSIGNED_INT, false, true},           /* object id */
        {5, 48, 3, GL_SHORT, true, false},                  /* normal */
        {6, 56, 4, GL_UNSIGNED_SHORT, false, true},         /* joints 0 to 3 */
        {8, 64, 4, GL_UNSIGNED_SHORT, false, true},         /* joints 4 to 7 */
        {7, 72, 4, GL_UNSIGNED_SHORT, true, false},         /* weights 0 to 3 */
        {9, 80, 4, GL_UNSIGNED_SHORT, true, false},         /* weights 4 to 7 */
    };
    for(const ExpectedLocation& e: expected) {
        SCOPED_TRACE(e.location);
        GLint enabled = 0, stride = 0;
        const ExpectedLocation actual = query(compiled, e.location, enabled, stride);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(stride, 88);
        EXPECT_EQ(actual.offset, e.offset);
        EXPECT_EQ(actual.components, e.components);
        EXPECT_EQ(actual.type, e.type);
        EXPECT_EQ(actual.normalized, e.normalized);
        EXPECT_EQ(actual.integer, e.integer);
    }
    /* The padding after the normal is not an input */
    for(GLuint unused: {11u, 12u, 13u, 14u}) {
        // Starting from 1 makes a query that wrote nothing fail the check instead of passing it.
        GLint enabled = 1, stride = 0;
        query(compiled, unused, enabled, stride);
        EXPECT_FALSE(enabled) << unused;
    }
}

TEST_F(CompileMeshGL, IndexedOnlyWithACreatedIndexBuffer) {
    const MeshData mesh{MeshPrimitive::Triangles, std::vector<char>(3*4), MeshIndexType::UnsignedInt,
        std::vector<char>(3*12), getLayout(MeshDataFlags{MeshDataFlag::Position}, 3)};
    GL::Buffer vertices{GL::Buffer::TargetHint::Array}, indices{GL::Buffer::TargetHint::ElementArray};

    GL::Mesh indexed = compileMesh(mesh, vertices, indices);
    EXPECT_EQ(indexed.primitive(), MeshPrimitive::Triangles);
    EXPECT_TRUE(indexed.isIndexed());
    EXPECT_EQ(indexed.indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(indexed.indexOffset(), 0u);

    // The same data still has its three indices, but without a buffer to put them in the mesh
    // isn't indexed.
    EXPECT_FALSE(compileMesh(mesh, vertices).isIndexed());
}
