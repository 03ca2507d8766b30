/*
 * Checks that optimizing a mesh changes only the order of its data, that simplification reduces
 * it, and that unsuitable meshes are refused unchanged. Helpers build test meshes and index lists
 * and reduce a mesh to a set of triangles by position, which makes results comparable after
 * indices and vertices were reordered. The meshes carry normals equal to their positions, so a
 * vertex whose attributes got separated is found. Conversion in place keeps every vertex, while
 * the converting call returns a new mesh with just the used ones. The last tests cover meshes with
 * extreme vertex sharing, which take another cache optimizer and skip simplification.
 */
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include "Base/MeshOptimizerSceneConverter.h"
#include "Base/PluginRegistry.h"
#include "Base/Primitives.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Trade::MeshOptimizerSceneConverter;

namespace {

/* A triangle by its three positions, starting at its smallest one so that a triangle compares
   equal however its indices were rotated (the winding is kept) */
using Triangle = std::array<std::array<float, 3>, 3>;

// Collects the triangles regardless of their order and of the vertex numbering. The multiset
// counts repeats, so a lost or doubled copy of a triangle is noticed as well.
std::multiset<Triangle> triangles(const MeshData& mesh) {
    const StridedArrayView<const Vector3> positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    std::multiset<Triangle> out;
    // Written as i + 2 < count because count - 2 would wrap around for an empty index list.
    for(std::uint32_t i = 0; i + 2 < mesh.indexCount(); i += 3) {
        Triangle triangle;
        for(std::uint32_t c = 0; c != 3; ++c) {
            const Vector3 p = positions[mesh.index(i + c)];
            triangle[c] = {p.x, p.y, p.z};
        }
        // Brings the smallest position to the front by rotation only: (b, c, a) becomes (a, b, c),
        // while the flipped (a, c, b) stays different.
        std::rotate(triangle.begin(), std::min_element(triangle.begin(), triangle.end()), triangle.end());
        out.insert(triangle);
    }
    return out;
}

/* Whether vertices are numbered in the order the indices first use them */
bool inFirstUseOrder(const MeshData& mesh) {
    // The lowest number not seen yet. Indices 0, 1, 2, 0, 2, 3 pass, while 0, 2 fails because 2
    // comes up before 1.
    std::uint32_t next = 0;
    for(std::uint32_t i = 0; i != mesh.indexCount(); ++i) {
        // Unused vertices are not noticed here, since the loop only sees vertices that have an
        // index.
        if(mesh.index(i) > next) return false;
        if(mesh.index(i) == next) ++next;
    }
    return true;
}

/* Four triangles of a 3×3 grid corner plus a vertex no triangle uses, positions and normals in
   separate arrays; each normal equals its position so that a mixed-up vertex shows */
MeshData gridCorner(bool withUnusedVertex) {
    std::vector<Vector3> positions{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    // Goes into the middle, not at the end, so that removing it or moving it last forces the
    // following vertices to be renumbered.
    if(withUnusedVertex) positions.insert(positions.begin() + 2, Vector3{9, 9, 9});
    // Both lists describe the same triangles. With the extra vertex at position 2, each index from
    // 2 up grows by one, so 1, 2, 5 becomes 1, 3, 6.
    const std::vector<std::uint16_t> indices = withUnusedVertex ?
        std::vector<std::uint16_t>{0, 1, 5, 0, 5, 4, 1, 3, 6, 1, 6, 5} :
        std::vector<std::uint16_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    return TestSupport::MeshBuilder{std::uint32_t(positions.size())}
        .add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add(MeshAttribute::Normal, VertexFormat::Vector3, positions)
        .indices(indices).build();
}

/* Triangle fans (0, i, i + 1) over a ring of `ring` positions, `repeats` times over: how an OBJ
   face line "f 1 2 … ring" repeated on many lines comes in, every vertex in about 2 × repeats
   triangles */
std::vector<std::uint32_t> repeatedFans(std::uint32_t ring, std::uint32_t repeats) {
    std::vector<std::uint32_t> indices;
    // Each repeat adds ring - 2 triangles that all contain vertex 0. A ring of 240 repeated 50
    // times gives 238 * 50 = 11900 triangles; a ring below 3 gives none.
    for(std::uint32_t r = 0; r != repeats; ++r)
        for(std::uint32_t i = 1; i + 1 < ring; ++i) indices.insert(indices.end(), {0, i, i + 1});
    return indices;
}

/* A closed disc of `triangles` triangles around vertex 0, in a scrambled order */
std::vector<std::uint32_t> scrambledDisc(std::uint32_t triangles) {
    std::vector<std::uint32_t> indices;
    for(std::uint32_t t = 0; t != triangles; ++t) {
        // Stepping by 1237 visits each rim vertex exactly once as long as the triangle count
        // shares no factor with 1237, which holds for 6000.
        const std::uint32_t i = 1 + t*1237 % triangles;
        // The modulo closes the disc: for the last rim vertex, i equal to the triangle count, the
        // neighbor is vertex 1.
        indices.insert(indices.end(), {0, i, i % triangles + 1});
    }
    return indices;
}

/* A width × width grid of quads, each triangle `repeats` times over */
std::vector<std::uint32_t> grid(std::uint32_t width, std::uint32_t repeats) {
    std::vector<std::uint32_t> indices;
    for(std::uint32_t y = 0; y + 1 < width; ++y) for(std::uint32_t x = 0; x + 1 < width; ++x)
        for(std::uint32_t r = 0; r != repeats; ++r) {
            // The quad's corners are a and b in one row, c and d in the next. Both triangles share
            // the edge from b to c and have the same winding.
            const std::uint32_t a = y*width + x, b = a + 1, c = a + width, d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    return indices;
}

/* A mesh of the ring's positions (and normals equal to them) over `indices` */
MeshData ringMesh(std::uint32_t ring, const std::vector<std::uint32_t>& indices) {
    std::vector<Vector3> positions;
    // The first two coordinates are the remainder and quotient by 16, so no two vertices share a
    // position and triangles can be told apart by position alone.
    for(std::uint32_t i = 0; i != ring; ++i) positions.emplace_back(float(i%16), float(i/16), float(i%7));
    return TestSupport::MeshBuilder{ring}
        .add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add(MeshAttribute::Normal, VertexFormat::Vector3, positions)
        .indices(indices).build();
}

// Works only on meshes whose source normals equal their positions. It then shows that both
// attributes were reordered in the same way.
void expectNormalsFollowPositions(const MeshData& mesh) {
    const StridedArrayView<const Vector3> positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    const StridedArrayView<const Vector3> normals = mesh.attribute<Vector3>(MeshAttribute::Normal);
    for(std::size_t i = 0; i != positions.size(); ++i) EXPECT_EQ(normals[i], positions[i]) << "vertex " << i;
}

}

TEST(MeshOptimizerSceneConverter, IsRegisteredWithItsDefaultConfiguration) {
    const std::unique_ptr<Trade::AbstractSceneConverter> converter =
        PluginRegistry::instantiateSceneConverter("MeshOptimizerSceneConverter");
    ASSERT_TRUE(converter);
    // Looking the converter up by name must yield this very class, not just some scene converter.
    EXPECT_TRUE(dynamic_cast<MeshOptimizerSceneConverter*>(converter.get()));
    const Configuration& configuration = converter->configuration();
    EXPECT_TRUE(configuration.value<bool>("optimizeVertexCache"));
    EXPECT_TRUE(configuration.value<bool>("optimizeOverdraw"));
    EXPECT_FLOAT_EQ(configuration.value<float>("optimizeOverdrawThreshold"), 1.05f);
    EXPECT_TRUE(configuration.value<bool>("optimizeVertexFetch"));
    // Simplification is off by default, so an unconfigured converter keeps all triangles; the
    // tests below depend on that.
    EXPECT_FALSE(configuration.value<bool>("simplify"));
    EXPECT_FLOAT_EQ(configuration.value<float>("simplifyTargetIndexCountThreshold"), 1.0f);
    EXPECT_FLOAT_EQ(configuration.value<float>("simplifyTargetError"), 0.01f);
}

TEST(MeshOptimizerSceneConverter, InPlaceKeepsTrianglesVerticesAndIndexType) {
    const struct {
        const char* name;
        MeshData mesh;
    } cases[]{
        {"interleaved, 32-bit indices", Primitives::uvSphereSolid(8, 16)},
        {"separate arrays, 16-bit indices, an unused vertex", gridCorner(true)},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Conversion overwrites the mesh, so it works on a copy and the original stays available
        // for comparison.
        MeshData mesh = c.mesh.copy();
        MeshOptimizerSceneConverter converter;
        ASSERT_TRUE(converter.convertInPlace(mesh));
        // The in-place call may reorder vertices but not drop any, even when no triangle uses
        // them.
        EXPECT_EQ(mesh.vertexCount(), c.mesh.vertexCount());
        EXPECT_EQ(mesh.indexType(), c.mesh.indexType());
        EXPECT_EQ(triangles(mesh), triangles(c.mesh));
        EXPECT_TRUE(inFirstUseOrder(mesh));
        expectNormalsFollowPositions(mesh);
    }

    /* The unused vertex goes last */
    MeshData grid = gridCorner(true);
    MeshOptimizerSceneConverter{}.convertInPlace(grid);
    // Seven vertices are numbered 0 to 6. The six used ones come first in order of use, which
    // leaves the unused one at 6.
    EXPECT_EQ(grid.attribute<Vector3>(MeshAttribute::Position)[6], (Vector3{9, 9, 9}));
}

TEST(MeshOptimizerSceneConverter, ConvertKeepsOnlyTheUsedVertices) {
    const MeshData source = gridCorner(true);
    MeshOptimizerSceneConverter converter;
    const std::optional<MeshData> out = converter.convert(source);
    ASSERT_TRUE(out);
    // Seven vertices go in and the one without a triangle is dropped.
    EXPECT_EQ(out->vertexCount(), 6u);
    // The source has 16-bit indices, but a converted mesh has 32-bit ones, unlike the in-place
    // call, which keeps the type.
    EXPECT_EQ(out->indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(triangles(*out), triangles(source));
    EXPECT_TRUE(inFirstUseOrder(*out));
    expectNormalsFollowPositions(*out);

    /* An interleaved source stays interleaved with its stride */
    const MeshData sphere = Primitives::uvSphereSolid(8, 16);
    const std::optional<MeshData> interleaved = converter.convert(sphere);
    ASSERT_TRUE(interleaved);
    EXPECT_EQ(interleaved->attributeStride(0), sphere.attributeStride(0));
    EXPECT_EQ(interleaved->attributeOffset(1), sphere.attributeOffset(1));
    // The size is exactly stride times the remaining vertex count, with no bytes left over from
    // the source.
    EXPECT_EQ(interleaved->vertexData().size(), std::size_t(sphere.attributeStride(0))*interleaved->vertexCount());
    EXPECT_EQ(triangles(*interleaved), triangles(sphere));
}

TEST(MeshOptimizerSceneConverter, ConvertSimplifiesToTheTargetIndexCount) {
    const MeshData sphere = Primitives::uvSphereSolid(32, 64);
    MeshOptimizerSceneConverter converter;
    converter.configuration().setValue("simplify", true);
    converter.configuration().setValue("simplifyTargetIndexCountThreshold", 0.25f);
    // The wide error limit lets the index count be what ends the simplification; with a tight one
    // it could stop before reaching a quarter.
    converter.configuration().setValue("simplifyTargetError", 1.0f);
    const std::optional<MeshData> out = converter.convert(sphere);
    ASSERT_TRUE(out);
    EXPECT_GT(out->indexCount(), 0u);
    EXPECT_LE(out->indexCount(), sphere.indexCount()/4);
    EXPECT_LT(out->vertexCount(), sphere.vertexCount()/2);
    // The vertices are renumbered after simplification, so each index has to fit the smaller
    // vertex count.
    for(std::uint32_t i = 0; i != out->indexCount(); ++i) ASSERT_LT(out->index(i), out->vertexCount());
    expectNormalsFollowPositions(*out);

    /* A threshold above 1 is taken as 1: nothing to remove on a closed sphere within a tiny error */
    converter.configuration().setValue("simplifyTargetIndexCountThreshold", 1.5f);
    converter.configuration().setValue("simplifyTargetError", 0.0001f);
    const std::optional<MeshData> kept = converter.convert(sphere);
    ASSERT_TRUE(kept);
    // Had 1.5 been used as it is, the target would exceed the number of indices there are.
    EXPECT_EQ(kept->indexCount(), sphere.indexCount());
}

// Each row breaks one requirement and is otherwise a usable mesh, so the message shows which check
// refused it. Index 3 with 3 vertices is the smallest index out of range.
TEST(MeshOptimizerSceneConverter, RefusesMeshesItCannotWorkOn) {
    const std::vector<Vector3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Vector2> flat{{0, 0}, {1, 0}, {0, 1}};
    const struct {
        const char* name;
        MeshData mesh;
        const char* message;
    } cases[]{
        {"lines", TestSupport::MeshBuilder{3, MeshPrimitive::Lines}.add(MeshAttribute::Position, VertexFormat::Vector3, positions)
            .indices(std::vector<std::uint32_t>{0, 1, 1, 2}).build(), "expected a triangle mesh, got MeshPrimitive::Lines"},
        {"not indexed", TestSupport::MeshBuilder{3}.add(MeshAttribute::Position, VertexFormat::Vector3, positions).build(),
            "expected an indexed mesh"},
        {"2D positions", TestSupport::MeshBuilder{3}.add(MeshAttribute::Position, VertexFormat::Vector2, flat)
            .indices(std::vector<std::uint32_t>{0, 1, 2}).build(), "expected Vector3 positions"},
        {"index out of range", TestSupport::MeshBuilder{3}.add(MeshAttribute::Position, VertexFormat::Vector3, positions)
            .indices(std::vector<std::uint32_t>{0, 1, 3}).build(), "index 3 out of range for 3 vertices"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        MeshOptimizerSceneConverter converter;
        // Created before both calls, so it collects their two messages in call order; they differ
        // only in the function name.
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(converter.convert(c.mesh));
        MeshData mesh = c.mesh.copy();
        EXPECT_FALSE(converter.convertInPlace(mesh));
        EXPECT_EQ(output.errors(), std::string{"Trade::MeshOptimizerSceneConverter::convert(): "} + c.message +
            "\nTrade::MeshOptimizerSceneConverter::convertInPlace(): " + c.message + "\n");
        // Refusal has to come before any write, so the index bytes must still match the source.
        EXPECT_EQ(std::vector<char>(mesh.indexData().begin(), mesh.indexData().end()),
            std::vector<char>(c.mesh.indexData().begin(), c.mesh.indexData().end()));
    }

    /* Data the mesh does not own and may not write */
    const MeshData source = Primitives::cubeSolid();
    // Points at the buffers of the cube, which has to stay alive as long as this mesh. Both sets
    // of flags are empty, so neither indices nor vertices may be written.
    MeshData borrowed{MeshPrimitive::Triangles, DataFlags{}, source.indexData(), source.indexType(), DataFlags{},
        source.vertexData(), std::vector<MeshAttributeData>(source.attributeData().begin(), source.attributeData().end())};
    TestSupport::CapturedOutput output;
    // The cube would otherwise be acceptable, which leaves the missing write permission as the
    // only reason to refuse.
    EXPECT_FALSE(MeshOptimizerSceneConverter{}.convertInPlace(borrowed));
    EXPECT_EQ(output.errors(), "Trade::MeshOptimizerSceneConverter::convertInPlace(): mesh data is not mutable\n");
}

TEST(MeshOptimizerSceneConverter, SharesVerticesExcessivelyOnlyFarBeyondRealMeshes) {
    const MeshData sphere = Primitives::uvSphereSolid(64, 128);
    const struct {
        const char* name;
        std::vector<std::uint32_t> indices;
        // Passed separately because the index list alone does not tell how many vertices there
        // are.
        std::size_t vertexCount;
        bool expected;
    } cases[]{
        {"a sphere with 128 triangles at each pole", sphere.indicesAsArray(), sphere.vertexCount(), false},
        {"a grid", grid(300, 1), 300*300, false},
        {"a disc of 4096 triangles around its centre", repeatedFans(4098, 1), 4098, false},
        {"a grid of every triangle ten times", grid(100, 10), 100*100, false},
        {"a grid of every triangle a hundred times", grid(30, 100), 30*30, true},
        {"a face of 240 corners on 50 lines", repeatedFans(240, 50), 240, true},
        {"no triangles", {}, 16, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Trade::sharesVerticesExcessively(c.indices, c.vertexCount), c.expected);
    }
}

TEST(MeshOptimizerSceneConverter, ExcessivelySharedVerticesGetTheFifoOrderAndNoSimplification) {
    MeshOptimizerSceneConverter converter;
    // With these two steps off, nothing reorders triangles or renumbers vertices after the cache
    // step, so the resulting indices can be compared directly with the library's own output.
    converter.configuration().setValue("optimizeOverdraw", false);
    converter.configuration().setValue("optimizeVertexFetch", false);
    /* Small enough for the default optimiser to finish at once, far enough beyond real meshes to
       switch (the default one takes quadratic time on larger ones); a real mesh whose one vertex
       is shared as widely as real meshes get keeps the default order */
    const struct {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::uint32_t vertexCount;
        bool fifoOrder;
    } cases[]{
        {"a face of 240 corners on 50 lines", repeatedFans(240, 50), 240, true},
        {"a disc of 6000 triangles around its centre", scrambledDisc(6000), 6001, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Reference results of both cache optimizers for the same input; the converter has to
        // reproduce one of them exactly.
        std::vector<std::uint32_t> fifo(c.indices.size()), forsyth(c.indices.size());
        meshopt_optimizeVertexCacheFifo(fifo.data(), c.indices.data(), c.indices.size(), c.vertexCount, 16);
        meshopt_optimizeVertexCache(forsyth.data(), c.indices.data(), c.indices.size(), c.vertexCount);
        // If both gave the same order, the comparison below could not tell which one was used.
        ASSERT_NE(fifo, forsyth);
        MeshData mesh = ringMesh(c.vertexCount, c.indices);
        ASSERT_TRUE(converter.convertInPlace(mesh));
        EXPECT_EQ(mesh.indicesAsArray(), c.fifoOrder ? fifo : forsyth);
    }

    const std::vector<std::uint32_t> indices = repeatedFans(240, 50);
    const MeshData source = ringMesh(240, indices);
    std::vector<std::uint32_t> fifo(indices.size());
    meshopt_optimizeVertexCacheFifo(fifo.data(), indices.data(), indices.size(), 240, 16);

    /* With every step, the triangles are kept */
    MeshData optimised = source.copy();
    // A new converter has the default settings again, so the overdraw and vertex fetch steps that
    // are off above run here too. They change the numbering, hence the comparison by triangles.
    ASSERT_TRUE(MeshOptimizerSceneConverter{}.convertInPlace(optimised));
    EXPECT_EQ(triangles(optimised), triangles(source));
    expectNormalsFollowPositions(optimised);

    // The same settings cut a sphere to a quarter in the test above, so an unreduced result here
    // comes from the refusal to simplify.
    converter.configuration().setValue("simplify", true);
    converter.configuration().setValue("simplifyTargetIndexCountThreshold", 0.25f);
    converter.configuration().setValue("simplifyTargetError", 1.0f);
    TestSupport::CapturedOutput output;
    const std::optional<MeshData> out = converter.convert(source);
    ASSERT_TRUE(out);
    // The conversion still succeeds and does the cache step: all the indices are there, in the
    // FIFO order, and a warning says what was left out.
    EXPECT_EQ(out->indicesAsArray(), fifo);
    EXPECT_EQ(output.warnings(), "Trade::MeshOptimizerSceneConverter::convert(): not simplifying a mesh whose triangles "
        "share vertices far more than real meshes do\n");
}
