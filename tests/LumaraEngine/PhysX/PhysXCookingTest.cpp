/*
 * Cooks convex hulls and triangle meshes from point and index arrays, and compares the result with
 * byte streams written out by hand. Descriptors go into PhysXCooking, the bytes it yields are
 * parsed by readCookedMesh(), and writeCookedMesh() has to give the same bytes back. The two
 * fixture streams are shared: the cooking tests expect them as output, the parser tests damage
 * copies of them, and the manager test builds meshes from them. A change to the stored layout
 * therefore shows up here first, and the offsets in the malformed-stream table have to follow it.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEngine/PhysX/PhysXCookedMesh.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"
#include "LumaraEngine/PhysX/PhysXManager.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;

namespace {

/* Bytes from hexadecimal text; spaces and line breaks are left out */
std::vector<char> hex(std::string_view text) {
    // Digits are gathered first and paired afterwards, so a space may stand anywhere, even inside
    // a byte: "4c 50" and "4c50" both give 0x4c, 0x50. An odd digit left at the end is dropped
    // without an error.
    std::vector<char> out;
    std::string digits;
    for(const char c: text) if(c != ' ' && c != '\n') digits += c;
    for(std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

/* The unit cube's corners after a point inside it, which the hull leaves out */
const std::vector<Vector3> CubePoints{
    {0.5f, 0.5f, 0.5f},
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
};

/* The cooked hull of CubePoints: vertices in point order, six quads counter-clockwise from
   outside starting at their lowest vertex, sorted */
const std::vector<char> CubeStream = hex(
    "4c50584d 0100 0200"         /* magic, version 1, convex */
    "08000000 06000000 18000000" /* 8 vertices, 6 faces, 24 face indices */
    "00000000 00000000 00000000" "0000803f 00000000 00000000"
    "00000000 0000803f 00000000" "0000803f 0000803f 00000000"
    "00000000 00000000 0000803f" "0000803f 00000000 0000803f"
    "00000000 0000803f 0000803f" "0000803f 0000803f 0000803f"
    "00000000 000080bf 00000000 00000000 0000 0400" /* -y, d 0: 0 1 5 4 */
    "00000000 00000000 000080bf 00000000 0400 0400" /* -z, d 0: 0 2 3 1 */
    "000080bf 00000000 00000000 00000000 0800 0400" /* -x, d 0: 0 4 6 2 */
    "0000803f 00000000 00000000 000080bf 0c00 0400" /* +x, d -1: 1 3 7 5 */
    "00000000 0000803f 00000000 000080bf 1000 0400" /* +y, d -1: 2 6 7 3 */
    "00000000 00000000 0000803f 000080bf 1400 0400" /* +z, d -1: 4 5 7 6 */
    "00010504 00020301 00040602 01030705 02060703 04050706");

/* A triangle with 16-bit indices: the indices take 6 bytes, two zero bytes follow */
const std::vector<char> TriangleStream = hex(
    "4c50584d 0100 0100"                  /* magic, version 1, triangle mesh */
    "01000000 03000000 01000000 01000000" /* 16-bit, 3 vertices, 1 triangle, 1 node */
    "00000000 00000000 00000000" "00000040 00000000 00000000" "00000000 0000803f 00000000"
    "0000 0100 0200 0000"                 /* indices, padding */
    "00000000"                            /* tree order */
    "00000000 00000000 00000000 00000040 0000803f 00000000 00000000 01000000"); /* root leaf */

// Gives each test its own cooking object on top of one foundation that the whole process shares.
// The cooking object refers to its foundation, so the foundation has to live longer than the
// fixture.
struct PhysXCookingTest: testing::Test {
    PhysXCookingTest() {
        // The foundation is made by the first test that needs it and then kept in a global
        // pointer. Without release() the temporary owner would destroy it at the end of this
        // statement and leave the pointer dangling.
        if(!_pxFoundation) _pxFoundation = PhysXFoundation::create(PhysXVersion).release();
        cooking = PhysXCooking::create(PhysXVersion, _pxFoundation);
    }

    // The descriptor takes the address of the points and not their values, so the vector passed in
    // must stay alive and unchanged until cooking is done. A temporary vector would be gone before
    // the descriptor is used.
    PhysXConvexMeshDesc convexDesc(const std::vector<Vector3>& points) const {
        PhysXConvexMeshDesc desc;
        desc.points = {std::uint32_t(points.size()), sizeof(Vector3), points.data()};
        desc.flags = PhysXConvexMeshDesc::ComputeConvex;
        return desc;
    }

    std::unique_ptr<PhysXCooking> cooking;
};

}

TEST(PhysXFoundation, OnlyTheLibraryVersion) {
    // Has to exist before the first refused call, whose message is looked for in the captured
    // text.
    TestSupport::CapturedOutput output;
    // Adds one to the second lowest byte, 0x04010200 to 0x04010300: a small difference in the
    // version is refused too, not just a different major number.
    EXPECT_FALSE(PhysXFoundation::create(PhysXVersion + (1 << 8)));
    EXPECT_NE(output.errors().find("PhysXFoundation::create(): version"), std::string::npos);
    const auto foundation = PhysXFoundation::create(PhysXVersion);
    ASSERT_TRUE(foundation);
    EXPECT_EQ(foundation->version(), 0x04010200u);

    EXPECT_FALSE(PhysXCooking::create(PhysXVersion, nullptr));
    // The foundation is valid here, so the refusal can come from the version alone; the line
    // before tests the opposite case, a right version without a foundation.
    EXPECT_FALSE(PhysXCooking::create(PhysXVersion - (1 << 16), foundation.get()));
    const auto cooking = PhysXCooking::create(PhysXVersion, foundation.get());
    ASSERT_TRUE(cooking);
    EXPECT_EQ(&cooking->foundation(), foundation.get());
}

TEST_F(PhysXCookingTest, ConvexHullMatchesTheByteFixture) {
    std::vector<char> out;
    std::string error;
    ASSERT_TRUE(cooking->cookConvexMesh(convexDesc(CubePoints), out, &error)) << error;
    // Comparing bytes fixes more than the shape: vertex order, face order, the first vertex of a
    // face and the sign of zero all have to come out the same on each run.
    EXPECT_EQ(out, CubeStream);

    // Parses the hand-written bytes and not the cooked ones, so a mistake made alike in writer and
    // reader cannot cancel itself out.
    const std::optional<CookedMesh> mesh = readCookedMesh(CubeStream);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->type, PhysXData::Type::ConvexMesh);
    EXPECT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->primitiveCount(), 6u);
    EXPECT_EQ(writeCookedMesh(*mesh), CubeStream);
}

TEST_F(PhysXCookingTest, ConvexPointsWithStrideAndShuffledOrder) {
    /* Points inside a larger vertex record, corners in another order: the same hull, its
       vertices following the new point order */
    struct Vertex { Vector3 position; float pad[2]; };
    std::vector<Vertex> vertices;
    // Runs from the last point to the first, so the corner (1, 1, 1) comes first and the inner
    // point last. The hull drops the inner point, which leaves (0, 0, 0), formerly point 1, as
    // vertex 7.
    for(std::size_t i: {8, 7, 6, 5, 4, 3, 2, 1, 0}) vertices.push_back({CubePoints[i], {}});
    PhysXConvexMeshDesc desc;
    // The stride is the size of the whole record, position plus padding; with sizeof(Vector3) the
    // padding floats would be read as coordinates.
    desc.points = {std::uint32_t(vertices.size()), sizeof(Vertex), vertices.data()};
    desc.flags = PhysXConvexMeshDesc::ComputeConvex;
    std::vector<char> out;
    ASSERT_TRUE(cooking->cookConvexMesh(desc, out));
    const std::optional<CookedMesh> mesh = readCookedMesh(out);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->vertices[0], (Vector3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(mesh->vertices[7], (Vector3{0.0f, 0.0f, 0.0f}));
    /* Every face plane holds its vertices and has the rest behind it */
    for(const CookedMesh::Face& face: mesh->faces) for(std::size_t v = 0; v != mesh->vertices.size(); ++v) {
        // Signed distance from the face plane: zero on it, negative behind it. For the +x face
        // with normal (1, 0, 0) and distance -1, a vertex at x = 1 gives 0 and one at x = 0 gives
        // -1.
        const float distance = glm::dot(face.normal, mesh->vertices[v]) + face.distance;
        // One-sided on purpose of the hull rule: vertices may lie any distance behind a face, but
        // in front of it by no more than rounding error.
        EXPECT_LE(distance, 1.0e-6f);
    }
}

TEST_F(PhysXCookingTest, ConvexHullKeepsAtMostTheVertexLimit) {
    /* 400 points on a sphere all lie on the hull */
    std::vector<Vector3> points;
    for(int i = 0; i != 400; ++i) {
        // Heights are spread evenly from 0.9975 down to -0.9975. The half step keeps the first and
        // last point off the poles, where the radius would be 0.
        const float z = 1.0f - 2.0f*(float(i) + 0.5f)/400.0f;
        // The radius follows from r² + z² = 1, which puts each point on the unit sphere. No point
        // is then inside the hull of the others, so reducing the vertex count is left entirely to
        // the limit.
        const float r = std::sqrt(1.0f - z*z), angle = 2.39996323f*float(i);
        points.push_back({r*std::cos(angle), r*std::sin(angle), z});
    }
    for(const std::uint16_t limit: {255, 16}) {
        SCOPED_TRACE(limit);
        PhysXConvexMeshDesc desc = convexDesc(points);
        desc.vertexLimit = limit;
        std::vector<char> out;
        ASSERT_TRUE(cooking->cookConvexMesh(desc, out));
        const std::optional<CookedMesh> mesh = readCookedMesh(out);
        ASSERT_TRUE(mesh);
        EXPECT_LE(mesh->vertices.size(), limit);
        // A hull cut down too far would still satisfy the upper bound, so at least three quarters
        // of the limit must be used: 191 vertices for 255, as the division rounds down, and 12 for
        // 16.
        EXPECT_GE(mesh->vertices.size(), limit*3u/4u);
    }
}

TEST_F(PhysXCookingTest, ConvexInputsWithoutAHull) {
    const std::vector<Vector3> flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 0.0f}};
    const std::vector<Vector3> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    std::vector<Vector3> infinite = CubePoints;
    // Point 3 counted from zero, the number the expected message names.
    infinite[3].y = INFINITY;
    const std::vector<Vector3> none;
    // The rows hold references to the vectors above, which therefore have to be named locals that
    // outlive the loop. Flags and limit vary apart from the points, so that good points with a bad
    // setting are covered as well.
    const struct {
        const char* name;
        const std::vector<Vector3>& points;
        std::uint16_t flags, limit;
        const char* error;
    } cases[]{
        {"no points", none, PhysXConvexMeshDesc::ComputeConvex, 255, "0 points span no volume"},
        {"flat", flat, PhysXConvexMeshDesc::ComputeConvex, 255, "the points span no volume"},
        {"collinear", line, PhysXConvexMeshDesc::ComputeConvex, 255, "the points span no volume"},
        {"infinite", infinite, PhysXConvexMeshDesc::ComputeConvex, 255, "point 3 is not finite"},
        {"without compute flag", CubePoints, 0, 255, "only hulls computed from points can be cooked"},
        {"limit below 4", CubePoints, PhysXConvexMeshDesc::ComputeConvex, 3, "the vertex limit 3 is below 4"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        PhysXConvexMeshDesc desc = convexDesc(c.points);
        // Replaces the flag that convexDesc() has just set; the row without the compute flag
        // depends on this order.
        desc.flags = c.flags;
        desc.vertexLimit = c.limit;
        // Filled beforehand so that a failed call which clears or partly writes the output is
        // noticed. With an empty vector a cleared output would look the same as an untouched one.
        std::vector<char> out{'k', 'e', 'e', 'p'};
        std::string error;
        EXPECT_FALSE(cooking->cookConvexMesh(desc, out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out, (std::vector<char>{'k', 'e', 'e', 'p'}));
    }
}

TEST_F(PhysXCookingTest, TriangleMeshMatchesTheByteFixture) {
    const std::vector<Vector3> points{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    const std::uint16_t indices[]{0, 1, 2};
    PhysXTriangleMeshDesc desc;
    desc.points = {3, sizeof(Vector3), points.data()};
    // One triangle whose stride is 6 bytes, three 16-bit indices without a gap.
    desc.triangles = {1, 6, indices};
    desc.flags = PhysXTriangleMeshDesc::SixteenBitIndices;
    std::vector<char> out;
    std::string error;
    ASSERT_TRUE(cooking->cookTriangleMesh(desc, out, &error)) << error;
    EXPECT_EQ(out, TriangleStream);
    const std::optional<CookedMesh> mesh = readCookedMesh(TriangleStream);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->sixteenBitIndices);
    // The indices are stored in 16 bits but come back widened to 32, so code that reads a mesh
    // needs no second path; the flag remembers the stored width for writing.
    EXPECT_EQ(mesh->triangles, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(writeCookedMesh(*mesh), TriangleStream);
}

TEST_F(PhysXCookingTest, TriangleTreeCoversEveryTriangleOnce) {
    /* A 16×16 grid of quads, 32-bit indices */
    std::vector<Vector3> points;
    // 17 × 17 points for 16 × 16 quads. The height varies between 0, 1 and 2, so the boxes have an
    // extent along Y too and a mistake on that axis can be seen.
    for(int y = 0; y != 17; ++y) for(int x = 0; x != 17; ++x) points.push_back({float(x), float((x*y) % 3), float(y)});
    std::vector<std::uint32_t> indices;
    for(std::uint32_t y = 0; y != 16; ++y) for(std::uint32_t x = 0; x != 16; ++x) {
        // The quad's corner with the lowest index; one row further is 17 more. For x = 1, y = 2
        // this is 35, and the quad becomes the triangles 35 36 53 and 35 53 52, which share the
        // diagonal from 35 to 53.
        const std::uint32_t a = y*17 + x;
        indices.insert(indices.end(), {a, a + 1, a + 18, a, a + 18, a + 17});
    }
    PhysXTriangleMeshDesc desc;
    desc.points = {std::uint32_t(points.size()), sizeof(Vector3), points.data()};
    desc.triangles = {std::uint32_t(indices.size()/3), 12, indices.data()};
    std::vector<char> out;
    ASSERT_TRUE(cooking->cookTriangleMesh(desc, out));
    const std::optional<CookedMesh> mesh = readCookedMesh(out);
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(mesh->sixteenBitIndices);
    // Building the tree must not reorder the triangles themselves. It sorts a separate list,
    // treeTriangles, so a triangle number still means the same triangle as in the input.
    EXPECT_EQ(mesh->triangles, indices);

    /* Walk the tree: each triangle in exactly one leaf, inside the boxes of the leaf and its
       ancestors */
    std::vector<int> seen(512, 0);
    // A stack of nodes still to visit, with the path that led to each. The walk begins at node 0,
    // the root, which has no ancestors.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> pending{{0, {}}};
    while(!pending.empty()) {
        // Copies the entry out of the stack; a reference would be left dangling by the pop_back()
        // that follows.
        auto [index, ancestors] = pending.back();
        pending.pop_back();
        const CookedMesh::Node& node = mesh->nodes[index];
        ancestors.push_back(index);
        // A count of zero marks an inner node. Its first field then names a node and not a
        // triangle, and its second child is stored directly after the first.
        if(node.count == 0) {
            pending.push_back({node.first, ancestors});
            pending.push_back({node.first + 1, ancestors});
            continue;
        }
        EXPECT_LE(node.count, 4u);
        // In a leaf, first and count give a range in treeTriangles, whose entries are the real
        // triangle numbers. Using i itself as the triangle would be right just when the tree left
        // the order alone.
        for(std::uint32_t i = node.first; i != node.first + node.count; ++i) {
            const std::uint32_t triangle = mesh->treeTriangles[i];
            ++seen[triangle];
            // The leaf has been added to the path already, so this loop tests its own box along
            // with those above it.
            for(const std::uint32_t box: ancestors) for(int k = 0; k != 3; ++k) {
                const Vector3& p = mesh->vertices[mesh->triangles[3*triangle + k]];
                EXPECT_TRUE(glm::all(glm::greaterThanEqual(p, mesh->nodes[box].min)) && glm::all(glm::lessThanEqual(p, mesh->nodes[box].max)));
            }
        }
    }
    // Each of the 512 triangles must have been met once: a 0 is a triangle that queries would
    // miss, a 2 one that they would report twice.
    EXPECT_EQ(seen, std::vector<int>(512, 1));
}

TEST_F(PhysXCookingTest, TriangleDescriptorRules) {
    const std::vector<Vector3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::uint16_t indices16[]{0, 1, 2};
    const std::uint32_t indices32[]{0, 1, 2};
    const std::uint32_t outOfRange[]{0, 1, 3};
    std::vector<Vector3> infinite = points;
    infinite[1].x = NAN;
    // Two kinds of bad input are told apart. Counts, strides and null pointers can be judged from
    // the descriptor, so isValid() refuses them. An index out of range or a coordinate that is not
    // finite shows up when the data is read, so there isValid() is true and cooking fails. The row
    // with 65536 vertices points at three, so it has to be refused before the points are read.
    const struct {
        const char* name;
        PhysXBoundedData points, triangles;
        std::uint16_t flags;
        bool valid;
        const char* error;
    } cases[]{
        {"two vertices", {2, 12, points.data()}, {1, 12, indices32}, 0, false, "the mesh has 2 vertices, at least 3 are needed"},
        {"no vertex data", {3, 12, nullptr}, {1, 12, indices32}, 0, false, "the mesh has no vertex data"},
        {"vertex stride 8", {3, 8, points.data()}, {1, 12, indices32}, 0, false, "the vertex stride of 8 bytes is below 12"},
        {"no triangles", {3, 12, points.data()}, {0, 12, indices32}, 0, false, "the mesh has no triangles"},
        {"no index data", {3, 12, points.data()}, {1, 12, nullptr}, 0, false, "the mesh has no index data"},
        {"65536 vertices with 16-bit indices", {65536, 12, points.data()}, {1, 6, indices16},
            PhysXTriangleMeshDesc::SixteenBitIndices, false, "the mesh has 65536 vertices, more than 65535 with 16-bit indices"},
        {"8-bit stride", {3, 12, points.data()}, {1, 3, indices16},
            PhysXTriangleMeshDesc::SixteenBitIndices, false, "the triangle stride of 3 bytes is below three 16-bit indices"},
        {"16-bit stride with 32-bit indices", {3, 12, points.data()}, {1, 6, indices32}, 0, false,
            "the triangle stride of 6 bytes is below three 32-bit indices"},
        {"index out of range", {3, 12, points.data()}, {1, 12, outOfRange}, 0, true,
            "index 3 of triangle 0 is not below the vertex count 3"},
        {"not finite", {3, 12, infinite.data()}, {1, 12, indices32}, 0, true, "point 1 is not finite"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        PhysXTriangleMeshDesc desc;
        desc.points = c.points;
        desc.triangles = c.triangles;
        desc.flags = c.flags;
        EXPECT_EQ(desc.isValid(), c.valid);
        std::vector<char> out;
        std::string error;
        EXPECT_FALSE(cooking->cookTriangleMesh(desc, out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
    }
}

TEST(CookedMesh, MalformedStreamsAreRejected) {
    // Takes the stream by value and changes the copy, which leaves the shared fixtures intact for
    // other tests. The new bytes must fit inside the stream, as memcpy checks nothing. Values with
    // a zero byte need a string_view with a stated length, because a plain literal would end at
    // the first zero.
    const auto with = [](std::vector<char> stream, std::size_t at, std::string_view bytes) {
        std::memcpy(stream.data() + at, bytes.data(), bytes.size());
        return stream;
    };
    // Keeps the first size bytes, which must not be more than the stream has. Most cuts used below
    // stop one byte before the end of a section, such as 19 for the 20-byte convex header.
    const auto cut = [](const std::vector<char>& stream, std::size_t size) {
        return std::vector<char>{stream.begin(), stream.begin() + std::ptrdiff_t(size)};
    };
    // The offsets follow the layout. In the cube, 20 header bytes and 96 vertex bytes come before
    // 20-byte faces, so face 5 keeps its first index at 232; changed to 21, its 4 indices end at
    // 25 of 24. In the triangle the root starts at 72 and its count is at 100. A count of 0 turns
    // the leaf into an inner node whose first child is 0, itself.
    const struct {
        const char* name;
        std::vector<char> stream;
        const char* error;
    } cases[]{
        {"empty", {}, "not a cooked mesh"},
        {"magic", with(CubeStream, 0, "LPXN"), "not a cooked mesh"},
        {"version", with(CubeStream, 4, std::string_view{"\x02\x00", 2}), "unsupported cooked mesh version 2"},
        {"kind", with(CubeStream, 6, std::string_view{"\x03\x00", 2}), "unknown cooked mesh kind 3"},
        {"convex header cut", cut(CubeStream, 19), "truncated convex mesh header"},
        {"256 convex vertices", with(CubeStream, 8, std::string_view{"\x00\x01\x00\x00", 4}), "convex mesh with 256 vertices"},
        {"3 faces", with(CubeStream, 12, std::string_view{"\x03\x00\x00\x00", 4}), "convex mesh with 3 faces"},
        {"huge face count", with(CubeStream, 12, "\xff\xff\xff\xff"), "truncated convex mesh faces"},
        {"face past the indices", with(CubeStream, 20 + 96 + 5*20 + 16, std::string_view{"\x15\x00", 2}), "convex mesh face 5 out of range"},
        {"face index past the vertices", with(CubeStream, 259, "\x08"), "convex mesh face index 8 out of range"},
        {"face indices cut", cut(CubeStream, 259), "truncated convex mesh face indices"},
        {"triangle header cut", cut(TriangleStream, 23), "truncated triangle mesh header"},
        {"unknown flag", with(TriangleStream, 8, std::string_view{"\x03\x00\x00\x00", 4}), "unknown triangle mesh flags 3"},
        {"vertex count past the end", with(TriangleStream, 12, "\xff\xff\xff\x7f"), "truncated triangle mesh vertices"},
        {"triangle count past the end", with(TriangleStream, 16, "\xff\xff\xff\xff"), "truncated triangle mesh indices"},
        {"index past the vertices", with(TriangleStream, 64, std::string_view{"\x03\x00", 2}), "triangle mesh index 3 out of range"},
        {"tree order past the triangles", with(TriangleStream, 68, std::string_view{"\x01\x00\x00\x00", 4}), "tree triangle 1 out of range"},
        {"leaf past the triangles", with(TriangleStream, 100, std::string_view{"\x02\x00\x00\x00", 4}), "tree node 0 out of range"},
        {"inner node pointing at itself", with(TriangleStream, 100, std::string_view{"\x00\x00\x00\x00", 4}), "tree node 0 out of range"},
        {"tree cut", cut(TriangleStream, 103), "truncated triangle mesh tree"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(readCookedMesh(c.stream, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CookedMesh, PaddingAfterTheStreamIsIgnored) {
    /* Packaging pads cooked records to a multiple of 4 with zero bytes */
    std::vector<char> padded = CubeStream;
    padded.insert(padded.end(), 4, '\0');
    const std::optional<CookedMesh> mesh = readCookedMesh(padded);
    ASSERT_TRUE(mesh);
    // Writing the parsed mesh gives the stream without the four extra bytes, so the padding did
    // not become part of the mesh.
    EXPECT_EQ(writeCookedMesh(*mesh), CubeStream);
}

TEST(PhysXManager, MeshesOnlyFromValidStreamsOfTheirKind) {
    TestSupport::CapturedOutput output;
    // No component slots are needed, since making meshes does not involve components.
    PhysXManager<unsigned short> manager{0};
    const std::unique_ptr<PhysXMesh> convex = manager.createConvexMesh(CubeStream);
    ASSERT_TRUE(convex);
    EXPECT_EQ(convex->type(), PhysXMesh::Type::ConvexMesh);
    EXPECT_EQ(std::vector<char>(convex->cooked().begin(), convex->cooked().end()), CubeStream);
    EXPECT_EQ(convex->mesh().faces.size(), 6u);
    const std::unique_ptr<PhysXMesh> triangles = manager.createTriangleMesh(TriangleStream);
    ASSERT_TRUE(triangles);
    EXPECT_EQ(triangles->type(), PhysXMesh::Type::TriangleMesh);
    // Checked before the refused calls, so that the text compared at the end comes from those two
    // alone.
    EXPECT_TRUE(output.errors().empty());

    // A well-formed stream of the wrong kind, unlike the next one, which has the right kind but
    // lacks its last byte.
    EXPECT_FALSE(manager.createTriangleMesh(CubeStream));
    EXPECT_FALSE(manager.createConvexMesh(std::vector<char>(CubeStream.begin(), CubeStream.end() - 1)));
    EXPECT_EQ(output.errors(),
        "PhysXManager::createTriangleMesh(): invalid cooked mesh: the stream holds a mesh of another kind\n"
        "PhysXManager::createConvexMesh(): invalid cooked mesh: truncated convex mesh face indices\n");
}
