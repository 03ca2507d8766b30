/*
 * Checks how physx components in a project's objects become records, active flags and cooked
 * collision meshes. A test compiles a small project through the helpers, often edits its JSON in
 * place, compiles one object again by key and looks at what changed. Cooked meshes live in two
 * lists for each mesh kind, the bytes in the scene data and the mesh objects in the manager, and a
 * record's slot number indexes both. Most of the later tests are about keeping those lists, the
 * slot numbers and the bodies' mesh pointers in step when meshes are added, replaced or removed.
 */
#include <cstring>
#include <string>
#include <vector>

#include "AssetCompilerFixture.h"
#include "LumaraEngine/PhysX/PhysXCookedMesh.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"

using namespace LumaraEngine;
using Data::Id;
using Data::PhysXShape;

namespace {

using Manager = Data::PhysXManager<unsigned short>;

/* Corner i of the cube of edge `size` at the origin: x, y and z from bits 0, 1 and 2 of i */
Vector3 corner(int i, float size) {
    // Corner 5 is binary 101, which gives (1, 0, 1) times the size; corner 7 is the one farthest
    // from the origin.
    return Vector3{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}*size;
}

// Twelve triangles, two for each face: z at 0 and at the edge, y at 0 and at the edge, then x at 0
// and at the edge. All indices are at most 7, so they fit the 8-bit type too.
constexpr std::uint32_t CubeTriangles[]{
    0, 1, 3, 0, 3, 2,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
    2, 3, 7, 2, 7, 6,  0, 2, 6, 0, 6, 4,  1, 3, 7, 1, 7, 5};

/* A cube whose positions share 24-byte vertices with normals, indexed with `type` (no indices
   when `indexed` is false) */
MeshData cube(float size, MeshIndexType type, bool indexed = true) {
    // The vector starts zeroed and the loop writes only the first 12 bytes of each 24-byte vertex,
    // so the normals stay zero.
    std::vector<char> vertices(8*24);
    for(int i = 0; i != 8; ++i) {
        const Vector3 position = corner(i, size);
        std::memcpy(vertices.data() + 24*i, &position, sizeof(position));
    }
    // Offset, count and stride follow the format. With a stride of 24, code that took the
    // positions as tightly packed would read normals as points and get a wrong shape.
    std::vector<MeshAttributeData> attributes{{MeshAttribute::Position, VertexFormat::Vector3, 0, 8, 24},
        {MeshAttribute::Normal, VertexFormat::Vector3, 12, 8, 24}};
    // Without indices the `type` argument has no effect.
    if(!indexed) return MeshData{MeshPrimitive::Triangles, std::move(vertices), std::move(attributes)};
    const std::size_t indexSize = meshIndexTypeSize(type);
    std::vector<char> indices(36*indexSize);
    for(std::size_t i = 0; i != 36; ++i) {
        const std::uint32_t index = CubeTriangles[i];
        // Copies only the low bytes of the 32-bit value, which come first on a little-endian
        // machine: 7 is stored as 07, as 07 00 or as 07 00 00 00, depending on the type.
        std::memcpy(indices.data() + i*indexSize, &index, indexSize);
    }
    return MeshData{MeshPrimitive::Triangles, std::move(indices), type, std::move(vertices), std::move(attributes)};
}

/* 65536 vertices with 16-bit indices: more than cooking takes */
MeshData tooManyVertices() {
    // 65536 is the first count over the limit of 65535 that the expected error names, so the mesh
    // tests the exact boundary.
    std::vector<char> vertices(65536*12);
    for(std::size_t i = 0; i != 65536; ++i) {
        const Vector3 position{float(i % 256), float(i/256), 0.0f};
        std::memcpy(vertices.data() + 12*i, &position, sizeof(position));
    }
    std::vector<char> indices(6);
    // On the 256-wide grid these are the points (0, 0), (1, 0) and (0, 1). The triangle has an
    // area, so the vertex count is what gets the mesh refused and not a degenerate shape.
    const std::uint16_t triangle[]{0, 1, 256};
    std::memcpy(indices.data(), triangle, 6);
    return MeshData{MeshPrimitive::Triangles, std::move(indices), MeshIndexType::UnsignedShort, std::move(vertices),
        {{MeshAttribute::Position, VertexFormat::Vector3, 0, 65536, 12}}};
}

/* Compiled meshes entered as the mesh compile would: "cube" (1, 16-bit indices), "big" (2, edge 2,
   32-bit), "bytes" (3, 8-bit), "unindexed" (4), "huge" (5) */
struct AssetCompilerPhysX: AssetCompilerFixture {
    // Loads the objects section and compiles it with components into a new scene.
    void compile(const std::string& objects) {
        // Each call starts from new scene data, so a test that compiles in a loop finds both
        // cooked mesh lists empty at every case. The order of the meshes pushed here has to match
        // the numbers in the name map further down.
        data.sceneData = std::make_unique<EditorSceneData>();
        sceneData()._meshes.push_back(cube(1.0f, MeshIndexType::UnsignedShort));
        sceneData()._meshes.push_back(cube(2.0f, MeshIndexType::UnsignedInt));
        sceneData()._meshes.push_back(cube(1.0f, MeshIndexType::UnsignedByte));
        sceneData()._meshes.push_back(cube(1.0f, MeshIndexType::UnsignedShort, false));
        sceneData()._meshes.push_back(tooManyVertices());
        load(R"({"objects": )" + objects + "}");
        // The names are entered by hand in place of a mesh compile. A name that is not in this
        // map, such as "never compiled", is how tests get a mesh that cannot be found.
        maps().meshes = {{"cube", 1}, {"big", 2}, {"bytes", 3}, {"unindexed", 4}, {"huge", 5}};
        compiler->compileObjects(true);
    }

    // One object "1" named "Thing" with one physx component of these settings; its component id.
    Id compileOne(const std::string& settings) {
        // The fixed key "1" and name "Thing" matter to callers: they edit the component under that
        // key, and the expected error texts contain that name.
        compile(R"({"1": {"name": "Thing", "components": [{"type": "physx", "physx": )" + settings + "}]}}");
        return component("1");
    }

    // The object's first component (Id 65535 when it has none).
    Id component(const std::string& key) {
        const auto ids = graph().components(object(key));
        return ids.empty() ? Id{0xffff} : ids[0];
    }
    RecordAccess physx(const std::string& key) {
        // Gives access to the project's own JSON, so setting a value here edits the project in
        // place. The record follows only after the object is compiled again.
        return data.projectFile.sections().objects[key]["components"][0u]["physx"];
    }

    Manager& manager() { return scene().physxManager; }
    const Data::PhysXRecord& record(Id id) { return manager().record(id); }

    // The slot invariant of both mesh kinds: lists of equal length, each record's header naming
    // its slot, each mesh made from its record, and no slot used by two components.
    void expectSlotsConsistent() {
        // Meant to be called after every step that may add, move or free a slot. A failed ASSERT
        // in here ends only this helper, and the calling test goes on.
        for(const PhysXShape shape: {PhysXShape::ConvexMesh, PhysXShape::TriangleMesh}) {
            SCOPED_TRACE(int(shape));
            const bool convex = shape == PhysXShape::ConvexMesh;
            const std::vector<Array<char>>& records = convex ? sceneData()._physxConvexMeshes : sceneData()._physxTriangleMeshes;
            const Manager::MeshList& meshes = convex ? manager().convexMeshes() : manager().triangleMeshes();
            // Has to stop on a mismatch, since the loop below indexes both lists with the same
            // number.
            ASSERT_EQ(meshes.size(), records.size());
            std::vector<int> users(records.size(), 0);
            for(unsigned short i = 0; i != manager().size(); ++i) {
                const Data::PhysXRecord& r = record(manager().toId(i));
                // Activity is not asked for on purpose of the count: a component that was
                // deactivated by a failed recook still holds its slot and counts as its user. The
                // sign check also keeps -1 from becoming a huge index in the cast below.
                if(r.shape != shape || r.meshSlot < 0) continue;
                ASSERT_LT(std::size_t(r.meshSlot), records.size());
                ++users[std::size_t(r.meshSlot)];
            }
            for(std::size_t s = 0; s != records.size(); ++s) {
                SCOPED_TRACE(s);
                // A count of 0 would be a slot nobody can free any more, and 2 would be a mesh
                // that disappears for one component when the other lets go of it.
                EXPECT_EQ(users[s], 1);
                std::uint16_t type, slot;
                // A stored record starts with two 16-bit numbers, the mesh kind and the slot, and
                // the cooked bytes begin at byte 4. Copying them out avoids reading a 16-bit value
                // through a char pointer.
                std::memcpy(&type, records[s].data(), 2);
                std::memcpy(&slot, records[s].data() + 2, 2);
                EXPECT_EQ(type, convex ? 2 : 1);
                // When a record moves to another slot its header has to be rewritten as well; one
                // moved from slot 1 to slot 0 without that would still say 1.
                EXPECT_EQ(slot, s);
                ASSERT_TRUE(meshes[s]);
                // The header is left out because the mesh object keeps only the cooked bytes.
                EXPECT_TRUE(std::equal(records[s].span().begin() + 4, records[s].span().end(),
                    meshes[s]->cooked().begin(), meshes[s]->cooked().end()));
            }
        }
    }

    // Lives as long as the test, so a single check of the errors at the end covers each compile
    // the test made.
    TestSupport::CapturedOutput output;
};

}

// Two bits are on by default, 0x10 for allowSimulation and 0x20 for allowQuery, which makes 0x30.
// The others are added: 0x01 for gravity off, 0x02 static, 0x04 simulate off, 0x08 kinematic. The
// trigger bit 0x40 is set only when allowSimulation is off, so that case gives 0x20 + 0x40 = 0x60,
// while a trigger with simulation allowed stays at 0x30.
TEST_F(AssetCompilerPhysX, FlagsFromTheSettings) {
    const struct {
        const char* settings;
        std::uint8_t flags;
    } cases[]{
        {"{}", 0x30},
        {R"({"trigger": true})", 0x30},
        {R"({"trigger": true, "allowSimulation": false})", 0x60},
        {R"({"allowSimulation": false})", 0x20},
        {R"({"gravity": false})", 0x31},
        {R"({"static": true})", 0x32},
        {R"({"simulate": false})", 0x34},
        {R"({"kinematic": true})", 0x38},
        {R"({"allowQuery": false})", 0x10},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        const Id id = compileOne(c.settings);
        EXPECT_EQ(record(id).flags, c.flags);
    }
}

TEST_F(AssetCompilerPhysX, RecordFieldsAndDefaults) {
    Id id = compileOne("{}");
    EXPECT_EQ(record(id).mass, 1.0f);
    EXPECT_EQ(record(id).linearDamping, 0.0f);
    EXPECT_EQ(record(id).angularDamping, 0.05f);
    EXPECT_EQ(record(id).staticFriction, 0.5f);
    EXPECT_EQ(record(id).dynamicFriction, 0.5f);
    EXPECT_EQ(record(id).bounciness, 0.5f);
    EXPECT_EQ(record(id).groups, 255);
    EXPECT_EQ(record(id).block, 255);
    EXPECT_EQ(record(id).lockAxis, 0);
    EXPECT_EQ(record(id).solverPositionIterations, 4);
    EXPECT_EQ(record(id).solverVelocityIterations, 1);
    EXPECT_EQ(record(id).shape, PhysXShape::Sphere);
    EXPECT_EQ(record(id).shapeParameters[0], 0.25f);
    // -1 means that the component holds no mesh slot.
    EXPECT_EQ(record(id).meshSlot, -1);
    EXPECT_TRUE(manager().isActive(id));

    /* Integers are kept in 8 bits */
    id = compileOne(R"({"mass": 3, "bounciness": 0.1, "groups": 258, "block": 3, "lockAxis": 5,
        "solverPositionIterations": 300, "solverVelocityIterations": 7})");
    // The JSON holds the integer 3 here, so a float setting has to accept whole numbers too.
    EXPECT_EQ(record(id).mass, 3.0f);
    EXPECT_EQ(record(id).bounciness, 0.1f);
    // 258 is 256 + 2, so the low 8 bits leave 2; in the same way 300 - 256 leaves 44 for the
    // position iterations below.
    EXPECT_EQ(record(id).groups, 2);
    EXPECT_EQ(record(id).block, 3);
    EXPECT_EQ(record(id).lockAxis, 5);
    EXPECT_EQ(record(id).solverPositionIterations, 44);
    EXPECT_EQ(record(id).solverVelocityIterations, 7);
}

// The three parameters mean something different for each shape: a radius, a radius and half
// height, the extents, or the scaling of a mesh, which is 1 on each axis by default. Parameters a
// shape does not use stay zero in a new record.
TEST_F(AssetCompilerPhysX, ShapeParameters) {
    const struct {
        const char* settings;
        PhysXShape shape;
        Vector3 parameters;
    } cases[]{
        {R"({"shape": "sphere", "sphere": {"radius": 2}})", PhysXShape::Sphere, {2.0f, 0.0f, 0.0f}},
        {R"({"shape": "capsule"})", PhysXShape::Capsule, {0.15f, 0.25f, 0.0f}},
        {R"({"shape": "capsule", "capsule": {"radius": 1, "halfHeight": 3}})", PhysXShape::Capsule, {1.0f, 3.0f, 0.0f}},
        {R"({"shape": "box", "box": {"extents": [1, 2, 3]}})", PhysXShape::Box, {1.0f, 2.0f, 3.0f}},
        {R"({"shape": "plane"})", PhysXShape::Plane, {}},
        {R"({"shape": "none"})", PhysXShape::None, {}},
        {R"({"shape": "convexMesh", "convexMesh": {"mesh": "cube", "scaling": [2, 3, 4]}})", PhysXShape::ConvexMesh, {2.0f, 3.0f, 4.0f}},
        {R"({"shape": "triangleMesh", "triangleMesh": {"mesh": "cube"}})", PhysXShape::TriangleMesh, {1.0f, 1.0f, 1.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        const Id id = compileOne(c.settings);
        EXPECT_EQ(record(id).shape, c.shape);
        EXPECT_EQ((Vector3{record(id).shapeParameters[0], record(id).shapeParameters[1], record(id).shapeParameters[2]}), c.parameters);
        // Holds for "none" and "plane" as well: a shape without parameters is not a reason to
        // deactivate the component.
        EXPECT_TRUE(manager().isActive(id));
    }
    EXPECT_EQ(output.errors(), "");
}

TEST_F(AssetCompilerPhysX, UnknownShapeNameIsNoneAndWritesNoParameters) {
    // The radius differs from the default of 0.25, so finding 0.5 afterwards shows that neither a
    // default nor a zero was written over it.
    const Id id = compileOne(R"({"shape": "sphere", "sphere": {"radius": 0.5}})");
    // Shape names are case-sensitive, so the capital letter alone makes this one unknown.
    physx("1")["shape"].setString("Sphere");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_EQ(component("1"), id);
    EXPECT_EQ(record(id).shape, PhysXShape::None);
    EXPECT_EQ(record(id).shapeParameters[0], 0.5f);
}

TEST_F(AssetCompilerPhysX, ConvexSlotsMoveTheLastIntoAFreedSlot) {
    compile(R"({
        "1": {"name": "First", "components": [{"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "cube"}}}]},
        "2": {"name": "Second", "components": [{"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "big"}}}]}
    })");
    const Id first = component("1"), second = component("2");
    EXPECT_EQ(record(first).meshSlot, 0);
    EXPECT_EQ(record(second).meshSlot, 1);
    ASSERT_EQ(sceneData()._physxConvexMeshes.size(), 2u);
    expectSlotsConsistent();
    // Leaves out the 4-byte header, whose slot number has to change from 1 to 0 when the record
    // moves.
    const std::vector<char> secondCooked(sceneData()._physxConvexMeshes[1].span().begin() + 4, sceneData()._physxConvexMeshes[1].span().end());
    // Kept to show later that the same mesh object was moved and not cooked again.
    const Data::PhysXMesh* secondMesh = manager().convexMeshes()[1].get();
    EXPECT_EQ(manager().body(second).mesh, secondMesh);

    // Giving up slot 0 of two moves the last entry, slot 1, into it and shortens both lists, so
    // the second component's record changes although only the first object is compiled.
    physx("1")["shape"].setString("box");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_EQ(record(first).meshSlot, -1);
    EXPECT_EQ(record(first).shape, PhysXShape::Box);
    EXPECT_EQ(record(second).meshSlot, 0);
    ASSERT_EQ(sceneData()._physxConvexMeshes.size(), 1u);
    ASSERT_EQ(manager().convexMeshes().size(), 1u);
    EXPECT_EQ(manager().convexMeshes()[0].get(), secondMesh);
    EXPECT_EQ(std::vector<char>(sceneData()._physxConvexMeshes[0].span().begin() + 4, sceneData()._physxConvexMeshes[0].span().end()), secondCooked);
    // The body points straight at the mesh, so the move between slots must leave the mesh object
    // itself where it is.
    EXPECT_EQ(manager().body(second).mesh, secondMesh);
    expectSlotsConsistent();
}

TEST_F(AssetCompilerPhysX, RecompileReplacesTheMeshInItsSlot) {
    const Id id = compileOne(R"({"shape": "convexMesh", "convexMesh": {"mesh": "cube"}})");
    const Data::PhysXMesh* before = manager().convexMeshes()[0].get();
    physx("1")["convexMesh"]["mesh"].setString("big");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_EQ(record(id).meshSlot, 0);
    ASSERT_EQ(manager().convexMeshes().size(), 1u);
    // Comparing addresses works as long as the new mesh is made before the old one is destroyed,
    // since a freed address could be handed out again.
    EXPECT_NE(manager().convexMeshes()[0].get(), before);
    // Corner 7 of the cube with edge 2, where the earlier mesh had (1, 1, 1).
    EXPECT_EQ(manager().convexMeshes()[0]->mesh().vertices[7], (Vector3{2.0f, 2.0f, 2.0f}));
    // The body has to be pointed at the replacement, or it would keep the address of a destroyed
    // mesh.
    EXPECT_EQ(manager().body(id).mesh, manager().convexMeshes()[0].get());
    expectSlotsConsistent();
}

TEST_F(AssetCompilerPhysX, TriangleMeshIndexTypes) {
    const struct {
        const char* mesh;
        bool sixteenBit;
    } cases[]{
        {"cube", true},
        {"big", false},
        /* 8-bit indices are widened to 16 bits */
        {"bytes", true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.mesh);
        const Id id = compileOne(std::string{R"({"shape": "triangleMesh", "triangleMesh": {"mesh": ")"} + c.mesh + R"("}})");
        EXPECT_EQ(output.errors(), "");
        EXPECT_TRUE(manager().isActive(id));
        ASSERT_EQ(sceneData()._physxTriangleMeshes.size(), 1u);
        // Skips the header, as the reader expects the cooked bytes alone.
        const std::optional<Data::CookedMesh> cooked = Data::readCookedMesh(sceneData()._physxTriangleMeshes[0].span().subspan(4));
        ASSERT_TRUE(cooked);
        EXPECT_EQ(cooked->sixteenBitIndices, c.sixteenBit);
        // Cooking has to keep the triangles and their order, whatever the width of the indices.
        EXPECT_EQ(cooked->triangles, std::vector<std::uint32_t>(std::begin(CubeTriangles), std::end(CubeTriangles)));
        expectSlotsConsistent();
    }
}

// A failed first cook must leave nothing behind: the component is inactive and has no slot, and
// neither list has grown. The error texts are compared whole, line ends included.
TEST_F(AssetCompilerPhysX, MeshesThatCannotBeCookedDeactivate) {
    const struct {
        const char* settings;
        const char* errors;
    } cases[]{
        {R"({"shape": "triangleMesh", "triangleMesh": {"mesh": "unindexed"}})",
            "Cooking triangle mesh for physx component on object Thing failed:\nMesh has no indices\n"},
        {R"({"shape": "triangleMesh", "triangleMesh": {"mesh": "never compiled"}})",
            "Cooking triangle mesh for physx component on object Thing failed:\nMesh has no vertices\n"},
        {R"({"shape": "triangleMesh", "triangleMesh": {"mesh": "huge"}})",
            "Cooking triangle mesh for physx component on object Thing failed:\n"
            "the mesh has 65536 vertices, more than 65535 with 16-bit indices\n"},
        {R"({"shape": "convexMesh", "convexMesh": {"mesh": "never compiled"}})",
            "Cooking convex mesh for physx component on object Thing failed\n0 points span no volume\n"},
        /* Without a mesh nothing is cooked or logged */
        {R"({"shape": "convexMesh"})", ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        // A capture for each case, so that the messages of earlier cases do not add up in the
        // comparison.
        TestSupport::CapturedOutput errors;
        const Id id = compileOne(c.settings);
        EXPECT_EQ(errors.errors(), c.errors);
        EXPECT_FALSE(manager().isActive(id));
        EXPECT_EQ(record(id).meshSlot, -1);
        EXPECT_TRUE(sceneData()._physxConvexMeshes.empty());
        EXPECT_TRUE(sceneData()._physxTriangleMeshes.empty());
    }
}

// Unlike a failed first cook, a failed recook leaves the component inactive but still the owner of
// its earlier mesh and slot. Had the slot number been cleared alone, the list entry would have no
// user.
TEST_F(AssetCompilerPhysX, FailedRecookKeepsTheOldSlotAndMesh) {
    const Id id = compileOne(R"({"shape": "convexMesh", "convexMesh": {"mesh": "cube", "scaling": [1, 1, 1]}})");
    const Data::PhysXMesh* before = manager().convexMeshes()[0].get();
    physx("1")["convexMesh"]["mesh"].setString("never compiled");
    physx("1")["convexMesh"]["scaling"].setString("not a vector");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_FALSE(manager().isActive(id));
    EXPECT_EQ(record(id).meshSlot, 0);
    ASSERT_EQ(manager().convexMeshes().size(), 1u);
    EXPECT_EQ(manager().convexMeshes()[0].get(), before);
    /* The scaling is written before cooking */
    EXPECT_EQ(record(id).shapeParameters[0], 0.0f);
    expectSlotsConsistent();
}

TEST_F(AssetCompilerPhysX, WithoutCookingMeshShapesDeactivate) {
    // Has to come before the compile, which then finds no cooking object and must report an error
    // rather than use it.
    AssetCompilerTestAccess::cooking(*compiler).reset();
    const Id id = compileOne(R"({"shape": "convexMesh", "convexMesh": {"mesh": "cube"}})");
    EXPECT_EQ(output.errors(), "Cooking convex mesh for physx component on object Thing failed:\n"
        "Collision mesh cooking is not available\n");
    EXPECT_FALSE(manager().isActive(id));
    EXPECT_TRUE(manager().convexMeshes().empty());
}

TEST_F(AssetCompilerPhysX, RemovalFreesTheMeshSlot) {
    compile(R"({
        "1": {"name": "First", "components": [{"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "cube"}}}]},
        "2": {"name": "Second", "components": [{"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "big"}}}]},
        "3": {"name": "Third", "components": [{"type": "physx", "physx": {"shape": "triangleMesh", "triangleMesh": {"mesh": "cube"}}}]},
        "4": {"name": "Fourth"}
    })");
    // The first id is kept because the fourth object is expected to receive it again once it is
    // free.
    const Id first = component("1"), second = component("2");
    ASSERT_EQ(sceneData()._physxConvexMeshes.size(), 2u);

    /* The component goes from its record: the second's mesh moves into the first's slot */
    data.projectFile.sections().objects["1"].value()->RemoveMember("components");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_EQ(sceneData()._physxConvexMeshes.size(), 1u);
    EXPECT_EQ(record(second).meshSlot, 0);
    expectSlotsConsistent();

    /* A new component that gets the freed id starts without a slot, so it takes a new one */
    const std::string entry = R"({"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "cube"}}})";
    // The new project text no longer has object "1". Only "4" is compiled after it, so the second
    // and third components keep their records and slots.
    ASSERT_TRUE(data.projectFile.parse(R"({"objects": {
        "2": {"name": "Second", "components": [{"type": "physx", "physx": {"shape": "convexMesh", "convexMesh": {"mesh": "big"}}}]},
        "3": {"name": "Third", "components": [{"type": "physx", "physx": {"shape": "triangleMesh", "triangleMesh": {"mesh": "cube"}}}]},
        "4": {"name": "Fourth", "components": [)" + entry + "]}}}"));
    compiler->compileObjects(std::string_view{"4"}, true);
    // The rest of this step only means something if the freed id really is reused. A slot number
    // left over from its former owner would be 0, which now belongs to the second component.
    ASSERT_EQ(component("4"), first);
    EXPECT_EQ(record(component("4")).meshSlot, 1);
    EXPECT_EQ(sceneData()._physxConvexMeshes.size(), 2u);
    expectSlotsConsistent();

    /* Deleting objects frees the slots of their components */
    compiler->deleteObject("2");
    compiler->deleteObject("3");
    EXPECT_EQ(sceneData()._physxConvexMeshes.size(), 1u);
    EXPECT_TRUE(sceneData()._physxTriangleMeshes.empty());
    EXPECT_EQ(record(component("4")).meshSlot, 0);
    expectSlotsConsistent();
}

TEST_F(AssetCompilerPhysX, ConstructionUsesTheSharedFoundation) {
    /* The fixture's compiler filled the slot, or found it filled */
    Data::PhysXFoundation* const foundation = Data::_pxFoundation;
    // Without this stop, a null pointer would compare equal to a null pointer below and the test
    // would show nothing.
    ASSERT_TRUE(foundation);
    // Made while the fixture's compiler is still alive. PhysX allows one foundation in a process,
    // so a second compiler has to share the existing one instead of creating its own.
    AssetCompiler other;
    EXPECT_EQ(Data::_pxFoundation, foundation);
    ASSERT_TRUE(AssetCompilerTestAccess::cooking(other));
    EXPECT_EQ(&AssetCompilerTestAccess::cooking(other)->foundation(), foundation);
    EXPECT_EQ(output.errors().find("Initializing PhysX cooking failed"), std::string::npos);
}
