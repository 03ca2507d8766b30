/*
 * Covers a scene graph that keeps its objects in one buffer in pre-order, each parent directly
 * followed by its subtree. Indices shift with every structural edit while ids stay, so the tests
 * mostly hold ids and check the two tables that translate between them. They compare the buffer
 * byte by byte, then go through growth, loading, moving and appending, component lists and the
 * registration of managers, and the checks on ids that name no object. One long test applies
 * random edits to the graph and to a plain tree and compares them after each step.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LumaraEngine/Data/Concatenate.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestBytes.h"
#include "TestManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;
using LumaraEngine::Data::Test::ValueManager;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
// The highest 16-bit value marks an id without an object, so it can never serve as an index; the
// capacity therefore ends at 65535.
constexpr unsigned short Deleted = 65535;
constexpr Id Root{0};

// Appends a dual quaternion as stored: the real part as x, y, z, w with w = 1, then a zero dual
// part. The writer is returned, so nested calls append several in a row.
Bytes& identity(Bytes& bytes) { return bytes.f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0); }
Bytes& one(Bytes& bytes) { return bytes.f32(1).f32(1).f32(1); }

}

TEST(DynamicSceneGraph, NewGraphLayout) {
    // Captures from before the construction, because the graph prints its size while it is being
    // created.
    CapturedOutput out;
    Graph graph{256, 12, 0};
    EXPECT_EQ(out.debug(), "Create scenegraph with 1 / 256 objects, 26304 bytes\n");
    EXPECT_EQ(Graph::dataSize(256, 12, 0), 26304u);
    ASSERT_EQ(graph.buffer().size(), 26304u);
    // The header starts with the object count, which is 1 because a new graph already holds the
    // root, then the 12 manager slots and the 255 free objects.
    EXPECT_EQ(bytesOf(graph.buffer().first(12)), Bytes{}.u16(1).u16(12).u16(255).u16(0).u16(0).u16(0).str());
    EXPECT_EQ(graph.size(), 1);
    EXPECT_EQ(graph.capacity(), 256);
    EXPECT_EQ(graph.unusedCapacity(), 255);
    EXPECT_EQ(graph.toIndex(Root), 0);
    EXPECT_EQ(graph.toId(0), Root);
    EXPECT_EQ(graph.numComponentManagers(), 12);

    /* Region offsets behind the header */
    const char* data = graph.data().data();
    EXPECT_EQ(data - graph.buffer().data(), 12);
    // Both offsets and the later reads go through data by reference, so they follow when it is set
    // again.
    auto offset = [&](const void* p) { return static_cast<const char*>(p) - data; };
    EXPECT_EQ(offset(graph.componentManagerNames().data()), 0);
    // Each offset is the last one plus the size of the region before: 12 names of 12 bytes end at
    // 144, 256 records of 8 bytes at 2192, two id tables of 512 bytes at 3216 and 256 dirty bits
    // in 32 bytes at 3248. Transformations take 32 bytes and scalings 12 per object.
    EXPECT_EQ(offset(graph.objectData().data()), 144);
    EXPECT_EQ(offset(graph.dirty().words().data()), 3216);
    EXPECT_EQ(graph.dirty().wordCount(), 8u);
    EXPECT_EQ(offset(graph.localTransformations().data()), 3248);
    EXPECT_EQ(offset(graph.absoluteTransformations().data()), 11440);
    EXPECT_EQ(offset(graph.localScalings().data()), 19632);
    EXPECT_EQ(offset(graph.absoluteScalings().data()), 22704);

    /* Identity transformations and unit scalings in every slot */
    Bytes slot;
    identity(slot);
    Bytes scaling;
    one(scaling);
    // Free slots are filled as well, so an object added later starts with an identity
    // transformation and unit scaling.
    for(std::size_t i = 0; i != 256; ++i) {
        ASSERT_EQ(bytesOf(graph.data().subspan(3248 + 32*i, 32)), slot.str()) << i;
        ASSERT_EQ(bytesOf(graph.data().subspan(11440 + 32*i, 32)), slot.str()) << i;
        ASSERT_EQ(bytesOf(graph.data().subspan(19632 + 12*i, 12)), scaling.str()) << i;
        ASSERT_EQ(bytesOf(graph.data().subspan(22704 + 12*i, 12)), scaling.str()) << i;
    }

    /* The id tables at 2192 and 2704, the component list offsets at 25776 and, after the growth
       for the first component, the component slots behind them */
    ValueManager manager{"mesh", 4};
    graph.setComponentManager(3, "mesh", &manager);
    const Id object = graph.addObject(Root);
    {
        // The graph was made with no component slots, so the first component forces it to grow;
        // the manager itself has room for four.
        CapturedOutput growth;
        manager.addComponent(object);
        EXPECT_EQ(growth.warnings(), "DynamicSceneGraph::addComponent(): on the fly allocation was required\n");
    }
    ASSERT_EQ(graph.buffer().size(), Graph::dataSize(256, 12, 64));
    // The growth moved the graph into a larger buffer, so the old pointer must not be used any
    // more.
    data = graph.data().data();
    auto u16At = [&](std::size_t at) {
        // Copying the two bytes out avoids reading a number through a pointer to char storage.
        std::uint16_t value;
        std::memcpy(&value, data + at, 2);
        return value;
    };
    EXPECT_EQ(u16At(2192 + 2), 1);
    EXPECT_EQ(u16At(2704 + 2), 1);
    EXPECT_EQ(u16At(25776 + 2), 0);
    // The list of an object runs from its own offset up to the next one. Object 1 has the only
    // component, so its offset is 0 and the 256 behind it are 1. There are two more offsets than
    // objects.
    for(std::size_t id = 2; id != 258; ++id) ASSERT_EQ(u16At(25776 + 2*id), 1) << id;
    EXPECT_EQ(u16At(26292), 0);
    // The ids of the 64 new component slots take 128 bytes, and the types, one byte each, come
    // after them. The component belongs to the manager in slot 3.
    EXPECT_EQ(std::uint8_t(data[26292 + 128]), 3);
}

/* A small graph with every region in use, written field by field */
TEST(DynamicSceneGraph, StoredBytes) {
    Graph graph{4, 2, 2};
    ValueManager mesh{"mesh", 2};
    graph.setComponentManager(0, "mesh", &mesh);
    graph.setComponentManager(1, "light", nullptr);
    // The objects form a chain, root, a, b, so the numbers of children and descendants differ for
    // the root and cannot be confused in the bytes.
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(a);
    EXPECT_EQ(mesh.addComponent(b), Id{0});
    graph.localTransformation(a) = DualQuaternion::translation({1.0f, 2.0f, 3.0f});
    graph.localScaling(a) = Vector3{2.0f};
    graph.setDirty(a);

    Bytes expected;
    // Three objects, two managers and one free object, followed by one used and one free component
    // slot.
    expected.u16(3).u16(2).u16(1).u16(1).u16(1).u16(0);
    expected.field("mesh", 12).field("light", 12);
    // A record holds the parent index, the children, the descendants and the component mask. The
    // root has one child and two descendants, and b, with parent 1, has bit 0 set for its mesh
    // component. The fourth record is unused.
    expected.u16(0).u16(1).u16(2).u16(0)
            .u16(0).u16(1).u16(1).u16(0)
            .u16(1).u16(0).u16(0).u16(1)
            .u16(0).u16(0).u16(0).u16(0);
    expected.u16(0).u16(1).u16(2).u16(0);
    expected.u16(0).u16(1).u16(2).u16(0);
    // Dirty bits count from the lowest one: a and b at 1 and 2 give 2 + 4 = 6.
    expected.u32(6);
    identity(expected);
    // The dual part of a pure translation is half of it, so (1, 2, 3) is stored as 0.5, 1, 1.5.
    expected.f32(0).f32(0).f32(0).f32(1).f32(0.5f).f32(1).f32(1.5f).f32(0);
    identity(identity(expected));
    // The world transformations are still the identity, since nothing has recomputed them after
    // the local ones were set.
    identity(identity(identity(identity(expected))));
    one(expected).f32(2).f32(2).f32(2);
    one(one(expected));
    one(one(one(one(expected))));
    // Six offsets for four objects: the list of b, object 2, runs from 0 to 1, and those of the
    // others are empty.
    expected.u16(0).u16(0).u16(0).u16(1).u16(1).u16(1);
    expected.u16(0).u16(0);
    expected.u8(0).u8(0);
    ASSERT_EQ(expected.size(), Graph::dataSize(4, 2, 2));
    EXPECT_EQ(bytesOf(graph.buffer()), expected.str());

    /* Removing the entry shifts the slots down and marks the last one 65535 */
    graph.deleteComponent(b, 0, Id{0});
    // The tail consists of 12 bytes of offsets, 4 of component ids and 2 of types. With the list
    // of b empty again, the offsets are back to zero.
    EXPECT_EQ(bytesOf(graph.buffer().last(4 + 2 + 12)),
        Bytes{}.u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0xffff).u8(0).u8(0).str());
    EXPECT_EQ(mesh.size(), 0);
}

TEST(DynamicSceneGraph, LoadingAdoptsTheBuffer) {
    Graph graph{4, 2, 2};
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(a);
    // Clears the changed flags of the source, so the flags seen in the loaded graph cannot have
    // come from it.
    graph.resetChanged();
    EXPECT_TRUE(graph.isDirty(b));
    EXPECT_FALSE(graph.isDirty(a));

    CapturedOutput out;
    Graph loaded{copyOf(graph.buffer())};
    EXPECT_EQ(out.debug(), "Create scenegraph with 3 / 4 objects, 458 bytes\n");
    EXPECT_EQ(bytesOf(loaded.buffer()), bytesOf(graph.buffer()));
    // Changed flags are not part of the buffer. Loading sets them anew for the live objects other
    // than the root, and index 3 holds no object.
    EXPECT_FALSE(loaded.isChanged(Root));
    EXPECT_TRUE(loaded.isChanged(a));
    EXPECT_TRUE(loaded.isChanged(b));
    EXPECT_FALSE(loaded.isChanged(3));
    /* Dirty bits as stored */
    EXPECT_FALSE(loaded.isDirty(a));
    EXPECT_TRUE(loaded.isDirty(b));
    EXPECT_EQ(loaded.numComponentManagers(), 2);
    // Names and slot count are stored but pointers to managers are not, so they have to be
    // registered again after loading.
    EXPECT_EQ(loaded.componentManager(0), nullptr);
    EXPECT_EQ(loaded.parent(b), a);
}

/* A loaded graph has no managers registered yet; deleting still removes the entries */
TEST(DynamicSceneGraph, DeletingWithoutRegisteredManagers) {
    CapturedOutput out;
    Graph graph{4, 1, 4};
    ValueManager mesh{"mesh", 4};
    graph.setComponentManager(0, "mesh", &mesh);
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(Root);
    mesh.addComponent(a);
    mesh.addComponent(b);
    mesh.addComponent(b);

    // The copy knows the component entries but not the mesh manager, which stays with the first
    // graph.
    Graph loaded{copyOf(graph.buffer())};
    loaded.deleteObjects(a);
    EXPECT_EQ(loaded.componentsSize(), 2);
    loaded.deleteComponent(b, 0, Id{2});
    EXPECT_EQ(loaded.componentsOfType(b, 0), (std::vector<Id>{Id{1}}));
    EXPECT_EQ(loaded.componentsSize(), 1);
    // The manager still has its three components: the loaded graph changed only its own lists.
    EXPECT_EQ(mesh.size(), 3);
}

TEST(DynamicSceneGraph, WithoutBufferHeaderAborts) {
    // The extra parentheses keep the macro from reading a comma or a brace of the expression as
    // its own.
    LUMARA_EXPECT_ABORT((Graph{Array<char>{}}), "DynamicSceneGraph::header(): Header not initialized.");
    Graph graph{4, 0, 0};
    Graph moved{std::move(graph)};
    EXPECT_EQ(moved.size(), 1);
    // The move took the buffer away, so the source has no header left to read.
    LUMARA_EXPECT_ABORT(graph.size(), "DynamicSceneGraph::header(): Header not initialized.");
}

TEST(DynamicSceneGraph, MisalignedBufferAborts) {
    Graph graph{4, 1, 0};
    // Two spare bytes allow the copy to start at an offset of 2, which is not a multiple of 4.
    Array<char> storage{graph.buffer().size() + 2};
    std::memcpy(storage.data() + 2, graph.buffer().data(), graph.buffer().size());
    /* A view that does not own its storage: the array must not free it */
    LUMARA_EXPECT_ABORT((Graph{Array<char>{storage.data() + 2, graph.buffer().size(), [](char*, std::size_t) {}}}),
        "DynamicSceneGraph::init(): scenegraph data is not 4 byte aligned.");
}

TEST(DynamicSceneGraph, AddReparentDeleteIdsAndIndices) {
    Graph graph{16, 0, 0};
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(Root);
    EXPECT_EQ(a, Id{1});
    EXPECT_EQ(b, Id{2});
    EXPECT_EQ(graph.toIndex(a), 1);
    EXPECT_EQ(graph.toIndex(b), 2);

    // As a child of a, the new object is placed right behind it at index 2 and pushes b to 3. The
    // ids a and b are still good, but an index kept from before would now name another object.
    const Id c = graph.addObject(a);
    EXPECT_EQ(c, Id{3});
    EXPECT_EQ(graph.toIndex(c), 2);
    EXPECT_EQ(graph.toIndex(b), 3);
    EXPECT_EQ(graph.parentIndex(b), 0);
    EXPECT_EQ(graph.parent(c), a);
    EXPECT_EQ(graph.objectData(a).descendantCount, 1);
    EXPECT_EQ(graph.objectData(Root).descendantCount, 3);
    EXPECT_EQ(graph.childCount(Root), 2);
    // The range covers the descendants without the object itself and excludes its end, so a at
    // index 1 with c at 2 gives 2 to 3. An object without children gives the empty range 0 to 0.
    EXPECT_EQ(graph.subtree(a), (Utils::IndexRange{2, 3}));
    EXPECT_EQ(graph.subtree(b), (Utils::IndexRange{0, 0}));
    EXPECT_TRUE(graph.isAncestor(a, c));
    EXPECT_TRUE(graph.isAncestor(Root, b));
    // An object does not count as its own ancestor, and isParent() accepts only the direct parent.
    EXPECT_FALSE(graph.isAncestor(a, a));
    EXPECT_FALSE(graph.isAncestor(a, b));
    EXPECT_TRUE(graph.isParent(a, c));
    EXPECT_FALSE(graph.isParent(Root, c));

    /* Reparenting under the same parent moves the object behind its last sibling */
    graph.reparent(a, Root);
    EXPECT_EQ(graph.toIndex(b), 1);
    EXPECT_EQ(graph.toIndex(a), 2);
    EXPECT_EQ(graph.toIndex(c), 3);
    EXPECT_EQ(graph.parent(c), a);
    // Already the last child of the root, a keeps its place, as the indices after the deletion
    // rely on b being at 1.
    graph.reparent(a, Root);

    // The subtree goes with the object, so c is deleted as well and two objects remain.
    graph.deleteObjects(a);
    EXPECT_EQ(graph.size(), 2);
    EXPECT_EQ(graph.unusedCapacity(), 14);
    EXPECT_EQ(graph.toIndex(b), 1);
    EXPECT_EQ(graph.toIndex(a), Deleted);
    EXPECT_EQ(graph.toIndex(c), Deleted);
    EXPECT_EQ(graph.objectData(Root).descendantCount, 1);
    EXPECT_EQ(graph.childCount(Root), 1);
    EXPECT_FALSE(graph.isValid(a));
    EXPECT_FALSE(graph.isValid(c));
    EXPECT_TRUE(graph.isValid(b));
    LUMARA_EXPECT_ABORT(graph.deleteObjects(a), "Deleting already deleted object");

    /* The parked ids come back in their slot order */
    EXPECT_EQ(graph.addObject(Root), Id{1});
    EXPECT_EQ(graph.addObject(Root), Id{3});
    // No parked id is left, so the next one is the first that was never handed out.
    EXPECT_EQ(graph.addObject(Root), Id{4});
}

TEST(DynamicSceneGraph, IdsNeverHandedOutAreInvalid) {
    Graph graph{8, 0, 0};
    const Id a = graph.addObject(Root);
    EXPECT_TRUE(graph.isValid(Root));
    EXPECT_TRUE(graph.isValid(a));
    /* Below the capacity but never handed out: the id table maps them to index 0 */
    EXPECT_FALSE(graph.isValid(Id{2}));
    EXPECT_FALSE(graph.isValid(Id{7}));
    EXPECT_FALSE(graph.isValid(Id{8}));
    // The overload for indices compares with the object count, which is 2 here: index 1 is live
    // and 2 is not.
    EXPECT_TRUE(graph.isValid((unsigned short)1));
    EXPECT_FALSE(graph.isValid((unsigned short)2));
}

TEST(DynamicSceneGraph, BrokenPreconditionsAbort) {
    Graph graph{2, 0, 0};
    const Id a = graph.addObject(Root);
    LUMARA_EXPECT_ABORT(graph.deleteObjectRange(0, 1), "DynamicSceneGraph::deleteObjectRange(): Cannot delete root");
    LUMARA_EXPECT_ABORT(graph.swap(0, 1), "DynamicSceneGraph::swap(): Root should never be swapped");
    LUMARA_EXPECT_ABORT(graph.swap(1, 0), "DynamicSceneGraph::swap(): Root should never be swapped");
    LUMARA_EXPECT_ABORT(graph.moveObjectIndexRange(0, 1, 2), "DynamicSceneGraph::moveObjectIndexRange(): Cannot move root");
    LUMARA_EXPECT_ABORT(graph.moveObjectIndexRange(1, 1, 0), "DynamicSceneGraph::moveObjectIndexRange(): Cannot move root");
    // The graph is full with the root and a. Unlike addObject(), this variant never grows, so
    // callers have to provide room beforehand.
    LUMARA_EXPECT_ABORT(graph.addObjectUnsafe(0), "DynamicSceneGraph::addObjectUnsafe(): capacity exhausted");

    Graph components{4, 0, 2};
    LUMARA_EXPECT_ABORT(components.reallocateCapacity(2, 2),
        "DynamicSceneGraph::reallocateCapacity(): shrinking memory is not implemented");
    LUMARA_EXPECT_ABORT(components.reallocateCapacity(3, 1),
        "DynamicSceneGraph::reallocateCapacity(): shrinking memory for components is not implemented");

    graph.reallocateCapacity(2, 0);
    graph.deleteObjects(a);
    // Since a has just been deleted, its id no longer names an object that could be a parent.
    LUMARA_EXPECT_ABORT(graph.addObject(a), "DynamicSceneGraph::addObject(): parent was not valid");
}

TEST(DynamicSceneGraph, IdsThatNameNoObjectAbortInsteadOfWriting) {
    Debug quiet{nullptr};
    Graph graph{8, 1, 4};
    const Id deleted = graph.addObject(Root);
    // Gets the id 2, which the entry for reparenting to a deleted parent uses as the object being
    // moved.
    const Id kept = graph.addObject(Root);
    graph.deleteObjects(deleted);
    ASSERT_EQ(graph.toIndex(deleted), Deleted);

    /* Every entry point that takes an object id */
    const std::pair<const char*, std::function<void(Graph&, Id)>> entryPoints[]{
        {"addComponent", [](Graph& g, Id id) { g.addComponent(id, 0, Id{0}); }},
        {"removeComponent", [](Graph& g, Id id) { g.removeComponent(id, 0, Id{0}); }},
        {"deleteComponent", [](Graph& g, Id id) { g.deleteComponent(id, 0, Id{0}); }},
        {"components", [](Graph& g, Id id) { g.components(id); }},
        {"componentTypes", [](Graph& g, Id id) { g.componentTypes(id); }},
        {"componentCount", [](Graph& g, Id id) { g.componentCount(id); }},
        {"componentsOfType", [](Graph& g, Id id) { g.componentsOfType(id, 0); }},
        {"objectData", [](Graph& g, Id id) { g.objectData(id).componentMask = 1; }},
        {"parent", [](Graph& g, Id id) { g.parent(id); }},
        {"childCount", [](Graph& g, Id id) { g.childCount(id); }},
        {"subtree", [](Graph& g, Id id) { g.subtree(id); }},
        {"isParent", [](Graph& g, Id id) { g.isParent(Root, id); }},
        {"isAncestor", [](Graph& g, Id id) { g.isAncestor(id, Root); }},
        {"reparent", [](Graph& g, Id id) { g.reparent(id, Root); }},
        {"reparent to it", [](Graph& g, Id id) { g.reparent(Id{2}, id); }},
        {"setDirty", [](Graph& g, Id id) { g.setDirty(id); }},
        {"setChildrenDirty", [](Graph& g, Id id) { g.setChildrenDirty(id); }},
        {"setChanged", [](Graph& g, Id id) { g.setChanged(id); }},
        {"isDirty", [](Graph& g, Id id) { g.isDirty(id); }},
        {"isChanged", [](Graph& g, Id id) { g.isChanged(id); }},
        {"localTransformation", [](Graph& g, Id id) { g.localTransformation(id) = DualQuaternion{}; }},
        {"localScaling", [](Graph& g, Id id) { g.localScaling(id) = Vector3{2.0f}; }},
        {"absoluteTransformation", [](Graph& g, Id id) { g.absoluteTransformation(id) = DualQuaternion{}; }},
        {"absoluteScaling", [](Graph& g, Id id) { g.absoluteScaling(id) = Vector3{2.0f}; }},
        {"absoluteTransformationSafe", [](Graph& g, Id id) { g.absoluteTransformationSafe(id); }},
        {"absoluteScalingSafe", [](Graph& g, Id id) { g.absoluteScalingSafe(id); }},
        {"localTransformationAsMatrix", [](Graph& g, Id id) { g.localTransformationAsMatrix(id); }},
        {"absoluteTransformationAsMatrix", [](Graph& g, Id id) { g.absoluteTransformationAsMatrix(id); }},
        {"absoluteTransformationAsMatrixSafe", [](Graph& g, Id id) { g.absoluteTransformationAsMatrixSafe(id); }},
        {"computeAbsoluteTransformation", [](Graph& g, Id id) { g.computeAbsoluteTransformation(id); }},
    };
    // The trace adds the name of the entry point to a failure, as the assertion text is the same
    // in each round. The mapped index is 65535, so a missing check would reach far behind the
    // arrays.
    for(const auto& [name, call]: entryPoints) {
        SCOPED_TRACE(name);
        LUMARA_EXPECT_ASSERTION(call(graph, deleted), "isValid(id)", "DynamicSceneGraph\\.h");
    }

    /* Ids never handed out (mapped to index 0, the root) and ids beyond the capacity */
    for(const Id id: {Id{5}, Id{8}, Id{40000}}) {
        SCOPED_TRACE(std::uint16_t(id));
        LUMARA_EXPECT_ASSERTION(graph.addComponent(id, 0, Id{0}), "isValid(id)", "DynamicSceneGraph\\.h");
        LUMARA_EXPECT_ASSERTION(graph.localTransformation(id) = DualQuaternion{}, "isValid(id)", "DynamicSceneGraph\\.h");
    }
    LUMARA_EXPECT_ABORT(graph.addObject(Id{40000}), "DynamicSceneGraph::addObject(): parent was not valid");
    LUMARA_EXPECT_ASSERTION(graph.deleteObjects(Id{5}), "isValid(id)", "DynamicSceneGraph\\.h");

    /* The variants taking an index check it against the object count */
    LUMARA_EXPECT_ASSERTION(graph.removeComponent((unsigned short)2, 0, Id{0}), "isValid(object)", "DynamicSceneGraph\\.cpp");
    LUMARA_EXPECT_ASSERTION(graph.deleteComponent((unsigned short)2, 0, Id{0}), "isValid(object)", "DynamicSceneGraph\\.cpp");
    LUMARA_EXPECT_ASSERTION(graph.componentsOfType((unsigned short)2, 0), "isValid(object)", "DynamicSceneGraph\\.cpp");

    /* Live objects are untouched by all of it */
    graph.addComponent(kept, 0, Id{3});
    EXPECT_EQ(graph.componentsOfType(kept, 0), std::vector<Id>{Id{3}});
    EXPECT_EQ(graph.componentsSize(), 1);
}

TEST(DynamicSceneGraph, FullGraphGrowsOnTheFly) {
    Graph graph{2, 1, 0};
    const Id a = graph.addObject(Root);
    graph.localTransformation(a) = DualQuaternion::translation({4.0f, 5.0f, 6.0f});
    graph.resetChanged();
    // Both flags are set on a so that the growth can be seen to treat them differently.
    graph.setChanged(a);
    graph.setDirty(a);
    EXPECT_EQ(graph.unusedCapacity(), 0);

    CapturedOutput out;
    const Id b = graph.addObject(a);
    EXPECT_EQ(out.warnings(), "DynamicSceneGraph::addObject(): on the fly allocation was required\n");
    // The message counts two objects because the buffer grows before the new one is placed. The
    // capacity goes up by 64, from 2 to 66.
    EXPECT_EQ(out.debug(), "Create scenegraph with 2 / 66 objects, " + std::to_string(Graph::dataSize(66, 1, 0)) + " bytes\n");
    EXPECT_EQ(b, Id{2});
    EXPECT_EQ(graph.capacity(), 66);
    EXPECT_EQ(graph.size(), 3);
    EXPECT_EQ(graph.buffer().size(), Graph::dataSize(66, 1, 0));
    EXPECT_EQ(graph.parent(b), a);
    EXPECT_TRUE(Math::equals(graph.localTransformation(a), DualQuaternion::translation({4.0f, 5.0f, 6.0f})));
    /* The growth dropped the changed flags; the dirty ones stay, and the new object is both */
    EXPECT_FALSE(graph.isChanged(a));
    EXPECT_TRUE(graph.isDirty(a));
    EXPECT_TRUE(graph.isDirty(b));
    EXPECT_TRUE(graph.isChanged(b));
    // Slots added by the growth have to be initialised like those of a new graph. The loop begins
    // at 2, the slot of b, whose local values were never written.
    for(std::size_t i = 2; i != 66; ++i) {
        ASSERT_EQ(graph.localTransformations()[i], DualQuaternion{}) << i;
        ASSERT_EQ(graph.absoluteScalings()[i], Vector3{1.0f}) << i;
    }
    graph.computeAbsoluteTransformations();
    // The local transformation of b is the identity, so it ends up exactly where its parent is.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(b).translation(), Vector3{4.0f, 5.0f, 6.0f}));
}

TEST(DynamicSceneGraph, EnsureAdditionalCapacity) {
    Graph graph{4, 0, 0};
    // The root leaves three of four slots free, so room for two more needs no allocation.
    graph.ensureAdditionalCapacityOf(2, 0, 16);
    EXPECT_EQ(graph.capacity(), 4);
    // Three free slots are too few for five, and the growth uses the larger of the request and the
    // minimum of 16, for components too. Asking for 40 exceeds that minimum and is taken as it is,
    // while the 16 free component slots already cover two.
    graph.ensureAdditionalCapacityOf(5, 0, 16);
    EXPECT_EQ(graph.unusedCapacity(), 16);
    EXPECT_EQ(graph.componentsCapacity(), 16);
    graph.ensureAdditionalCapacityOf(40, 2, 16);
    EXPECT_EQ(graph.unusedCapacity(), 40);
    EXPECT_EQ(graph.componentsCapacity(), 16);
}

TEST(DynamicSceneGraph, CapacityStaysWithinSixteenBits) {
    Graph graph{65500, 0, 0};
    // Fills the graph up to its last slot, counting the root, by adding below index 0.
    for(std::size_t i = 1; i != 65500; ++i) graph.addObjectUnsafe(0);
    {
        CapturedOutput out;
        // Adding the usual 64 would give 65564, more than 16 bits can hold, so the capacity stops
        // at 65535. Once those slots are used up too, addObject() can no longer grow and ends in
        // the abort of the variant that does not allocate.
        graph.addObject(Root);
    }
    EXPECT_EQ(graph.capacity(), 65535);
    while(graph.unusedCapacity()) graph.addObjectUnsafe(0);
    LUMARA_EXPECT_ABORT(graph.addObject(Root), "DynamicSceneGraph::addObjectUnsafe(): capacity exhausted");
}

TEST(DynamicSceneGraph, IdPrints) {
    std::ostringstream out;
    {
        Debug debug{&out};
        // The unnamed Debug object writes to the stream that the named one has set for this scope.
        Debug{} << "object" << Id{7} << Id{65535};
    }
    EXPECT_EQ(out.str(), "object Id(7) Id(65535)\n");
}

/* Random edits checked against a plain tree: pre-order storage, parents, counts, id tables, and
   world transformations once recomputed */
TEST(DynamicSceneGraph, RandomEditsKeepThePreOrder) {
    // The reference model links nodes by id and keeps children in the order they were attached,
    // which is the order the graph has to show in its pre-order.
    struct Node {
        std::uint16_t parent = 0;
        std::vector<std::uint16_t> children;
        DualQuaternion local;
        Vector3 scaling{1.0f};
    };
    std::map<std::uint16_t, Node> tree;
    tree[0] = Node{};
    // Ids whose objects are gone, removed from here when the graph hands them out again.
    std::vector<std::uint16_t> deleted;

    // A fixed seed makes a failing step come up again on the next run with the same library.
    std::mt19937 random{7};
    // Returns a number from 0 to n - 1; n must not be 0, as the subtraction would wrap around.
    auto pick = [&](std::size_t n) { return std::size_t(std::uniform_int_distribution<std::size_t>{0, n - 1}(random)); };
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>{a, b}(random); };
    auto preorder = [&]() {
        std::vector<std::uint16_t> out;
        std::function<void(std::uint16_t)> visit = [&](std::uint16_t id) {
            out.push_back(id);
            for(std::uint16_t child: tree[id].children) visit(child);
        };
        visit(0);
        return out;
    };
    // Climbs from id towards the scene root. An object counts as part of its own subtree, which
    // also rules it out as its own new parent further down.
    auto isInSubtree = [&](std::uint16_t id, std::uint16_t root) {
        for(std::uint16_t x = id; ; x = tree[x].parent) {
            if(x == root) return true;
            if(x == 0) return false;
        }
    };
    auto live = [&]() {
        std::vector<std::uint16_t> out;
        // The map is sorted by id, so the root is always the first entry, and picking from 1 on
        // leaves it out.
        for(const auto& [id, node]: tree) out.push_back(id);
        return out;
    };

    Graph graph{8, 0, 0};
    // The graph starts with room for eight and grows during the run; the messages are kept off the
    // console.
    CapturedOutput quiet;
    for(int step = 0; step != 1500; ++step) {
        const std::vector<std::uint16_t> ids = live();
        const std::size_t operation = pick(10);
        // Half of the steps add, two in ten delete and three in ten reparent. With fewer than
        // three objects the step adds in any case, so the other branches find something besides
        // the root.
        if(operation < 5 || ids.size() < 3) {
            const std::uint16_t parent = ids[pick(ids.size())];
            const Id id = graph.addObject(Id{parent});
            const std::uint16_t raw = std::uint16_t(id);
            // An id that is still alive must not be handed out a second time.
            ASSERT_FALSE(tree.count(raw)) << step;
            /* A parked id when there is one: the most recently parked id sits first behind the
               live objects only by chance, so just check it is one of them */
            if(!deleted.empty()) {
                auto found = std::find(deleted.begin(), deleted.end(), raw);
                ASSERT_NE(found, deleted.end()) << step;
                deleted.erase(found);
            }
            Node node;
            node.parent = parent;
            // The z part of the axis is fixed at 1, so the vector to normalise can never have zero
            // length.
            node.local = DualQuaternion::fromRotationTranslation(
                glm::angleAxis(uniform(-3.0f, 3.0f), glm::normalize(Vector3{uniform(-1, 1), uniform(-1, 1), 1.0f})),
                Vector3{uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)});
            // About half of the objects keep unit scaling, so scaled and unscaled parents are
            // mixed in the chains.
            node.scaling = pick(2) ? Vector3{uniform(0.5f, 2.0f), uniform(0.5f, 2.0f), uniform(0.5f, 2.0f)} : Vector3{1.0f};
            tree[raw] = node;
            tree[parent].children.push_back(raw);
            graph.localTransformation(id) = node.local;
            graph.localScaling(id) = node.scaling;
            // The local values were written after the object was added, so it is marked once more
            // for the next recomputation.
            graph.setDirty(id);
        } else if(operation < 7) {
            const std::uint16_t id = ids[1 + pick(ids.size() - 1)];
            graph.deleteObjects(Id{id});
            // The node is taken out of its parent's list first, while its parent entry can still
            // be looked up.
            auto& siblings = tree[tree[id].parent].children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), id));
            // Children go before the node itself, since their list is stored in it. Erasing from a
            // std::map leaves references to the other nodes intact, so the loop over the list goes
            // on unharmed.
            std::function<void(std::uint16_t)> erase = [&](std::uint16_t x) {
                for(std::uint16_t child: tree[x].children) erase(child);
                tree.erase(x);
                deleted.push_back(x);
            };
            erase(id);
        } else {
            const std::uint16_t id = ids[1 + pick(ids.size() - 1)];
            std::vector<std::uint16_t> parents;
            // Moving an object below itself or a descendant would close a loop. The root always
            // remains as a candidate, so the list is never empty. The present parent is one too
            // and covers the move behind the last sibling.
            for(std::uint16_t candidate: ids) if(!isInSubtree(candidate, id)) parents.push_back(candidate);
            const std::uint16_t newParent = parents[pick(parents.size())];
            graph.reparent(Id{id}, Id{newParent});
            auto& siblings = tree[tree[id].parent].children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), id));
            tree[newParent].children.push_back(id);
            // Set last, because the removal from the old sibling list still needs the old parent.
            tree[id].parent = newParent;
        }

        /* The structure */
        const std::vector<std::uint16_t> order = preorder();
        ASSERT_EQ(graph.size(), order.size()) << step;
        // The graph stores the parent as an index and the model as an id; this map translates
        // between them.
        std::map<std::uint16_t, std::size_t> indexOf;
        for(std::size_t i = 0; i != order.size(); ++i) indexOf[order[i]] = i;
        for(std::size_t i = 0; i != order.size(); ++i) {
            const Node& node = tree[order[i]];
            const auto& data = graph.objectData((unsigned short)i);
            ASSERT_EQ(graph.toId((unsigned short)i), Id{order[i]}) << step << " " << i;
            ASSERT_EQ(graph.toIndex(Id{order[i]}), i) << step;
            ASSERT_EQ(data.parent, indexOf[node.parent]) << step << " " << i;
            ASSERT_EQ(data.childCount, node.children.size()) << step << " " << i;
            // In pre-order a subtree is contiguous, so the first object outside ends it. An object
            // at index 2 with its subtree up to index 4 gives end = 5 and 5 - 2 - 1 = 2
            // descendants.
            std::size_t end = i + 1;
            while(end < order.size() && isInSubtree(order[end], order[i])) ++end;
            ASSERT_EQ(data.descendantCount, end - i - 1) << step << " " << i;
            ASSERT_TRUE(graph.isValid(Id{order[i]}));
        }
        // Deleted ids have to keep the marker through later edits, until they are reused.
        for(std::uint16_t id: deleted) {
            ASSERT_EQ(graph.toIndex(Id{id}), Deleted) << step;
            ASSERT_FALSE(graph.isValid(Id{id}));
        }

        /* The world transformations, now and then */
        if(step % 50 == 49) {
            // Runs every 50 steps, so several edits and dirty marks pile up before each
            // recomputation.
            graph.computeAbsoluteTransformations();
            std::map<std::uint16_t, std::pair<DualQuaternion, Vector3>> world;
            for(std::uint16_t id: order) {
                if(id == 0) continue;
                const Node& node = tree[id];
                // Objects directly below the root take their local values unchanged. For the
                // others the parent is already in the map, because pre-order visits it first.
                if(node.parent == 0) {
                    world[id] = {node.local, node.scaling};
                } else {
                    const auto& parent = world[node.parent];
                    Math::concatenate(parent.first, parent.second, node.local, node.scaling, world[id].first, world[id].second);
                }
                ASSERT_TRUE(Math::equals(graph.absoluteTransformation(Id{id}).translation(), world[id].first.translation()))
                    << step << " " << id << " " << graph.absoluteTransformation(Id{id}).translation().x << " " << world[id].first.translation().x;
                ASSERT_TRUE(Math::equals(graph.absoluteScaling(Id{id}), world[id].second)) << step;
                ASSERT_FALSE(graph.isDirty(Id{id}));
            }
        }
    }
    // Makes sure the run did outgrow its first buffer, so that the checks above also covered
    // reallocation.
    EXPECT_GT(graph.capacity(), 8);
}

/* Component lists of objects */
TEST(DynamicSceneGraph, ComponentLists) {
    Graph graph{8, 2, 4};
    ValueManager mesh{"mesh", 4};
    ValueManager light{"light", 4};
    graph.setComponentManager(0, "mesh", &mesh);
    graph.setComponentManager(1, "light", &light);
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(Root);

    // The component of b is added first, so each later one of a has to be inserted in front of it
    // in the shared slots.
    const Id meshB = mesh.addComponent(b);
    const Id meshA = mesh.addComponent(a);
    const Id lightA = light.addComponent(a);
    const Id meshA2 = mesh.addComponent(a);
    EXPECT_EQ(graph.componentsSize(), 4);
    EXPECT_EQ(graph.componentCount(a), 3);
    EXPECT_EQ(graph.componentCount(b), 1);
    // The list keeps the order of adding and mixes the types; the parallel list of types tells
    // which manager an id belongs to. Ids are counted per manager, so meshB and lightA are both 0.
    EXPECT_EQ(std::vector<Id>(graph.components(a).begin(), graph.components(a).end()), (std::vector<Id>{meshA, lightA, meshA2}));
    EXPECT_EQ(std::vector<std::uint8_t>(graph.componentTypes(a).begin(), graph.componentTypes(a).end()), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(graph.componentsOfType(a, 0), (std::vector<Id>{meshA, meshA2}));
    EXPECT_EQ(graph.componentsOfType((unsigned short)1, 1), (std::vector<Id>{lightA}));
    EXPECT_TRUE(graph.componentsOfType(b, 1).empty());
    // Each manager slot has its bit: a has components in the slots 0 and 1, so 1 + 2 = 3.
    EXPECT_EQ(graph.objectData(a).componentMask, 3);
    EXPECT_EQ(graph.objectData(b).componentMask, 1);

    /* Removing an entry keeps the mask; a missing entry aborts */
    graph.removeComponent(a, 1, lightA);
    EXPECT_EQ(graph.componentsOfType(a, 0), (std::vector<Id>{meshA, meshA2}));
    EXPECT_EQ(graph.componentCount(a), 2);
    EXPECT_EQ(graph.objectData(a).componentMask, 3);
    // Only the entry in the graph is removed; the light manager keeps its component and does not
    // hear of it.
    EXPECT_EQ(light.size(), 1);
    LUMARA_EXPECT_ASSERTION(graph.removeComponent(a, 1, lightA), "found", "DynamicSceneGraph\\.cpp");
    // The id matches an entry of b but the type does not, and both have to.
    LUMARA_EXPECT_ASSERTION(graph.removeComponent(b, 1, meshB), "found", "DynamicSceneGraph\\.cpp");

    /* Deleting goes through the manager */
    graph.deleteComponent((unsigned short)1, 0, meshA);
    EXPECT_EQ(mesh.size(), 2);
    EXPECT_FALSE(mesh.isValid(meshA));
    EXPECT_EQ(graph.componentsOfType(a, 0), (std::vector<Id>{meshA2}));

    /* Growth when the slots run out */
    mesh.addComponent(b);
    mesh.addComponent(b);
    CapturedOutput out;
    light.addComponent(b);
    EXPECT_EQ(out.warnings(), "DynamicSceneGraph::addComponent(): on the fly allocation was required\n");
    EXPECT_EQ(graph.componentsSize(), 5);
    EXPECT_EQ(graph.componentsCapacity(), 4 + 64);
    EXPECT_EQ(graph.componentCount(b), 4);
    EXPECT_EQ(graph.componentsOfType(a, 0), (std::vector<Id>{meshA2}));

    /* Deleting an object deletes its components in their managers */
    graph.deleteObjects(b);
    // Three mesh components belonged to b, which leaves one. The light manager loses the one of b
    // and still has the component whose entry was removed by hand.
    EXPECT_EQ(mesh.size(), 1);
    EXPECT_EQ(light.size(), 1);
    EXPECT_EQ(graph.componentsSize(), 1);
    // The remaining component was moved down to slot 0 and still names its object.
    EXPECT_EQ(mesh.object((unsigned short)0), a);
    /* The reused id starts with an empty list */
    const Id c = graph.addObject(Root);
    EXPECT_EQ(c, b);
    EXPECT_EQ(graph.componentCount(c), 0);
    EXPECT_EQ(graph.objectData(c).componentMask, 0);
}

TEST(DynamicSceneGraph, ComponentManagerRegistry) {
    Graph graph{4, 3, 0};
    ValueManager mesh{"mesh", 1};
    ValueManager other{"other", 1};
    graph.setComponentManager(0, "mesh", &mesh);
    // Eleven characters are the longest name that fits, because the 12-byte field needs one for
    // the NUL.
    graph.setComponentManager(2, "abcdefghijk", &other);
    EXPECT_EQ(mesh.sceneGraph(), &graph);
    EXPECT_EQ(other.componentManagerIndex(), 2);
    EXPECT_EQ(graph.componentManager("mesh"), &mesh);
    EXPECT_EQ(graph.componentManager("abcdefghijk"), &other);
    EXPECT_EQ(graph.componentManagerIndex("abcdefghijk"), 2);
    // The value 65535 stands for a name that was not found. The beginning of a name, as "mes" for
    // "mesh", does not match.
    EXPECT_EQ(graph.componentManagerIndex("light"), 65535);
    EXPECT_EQ(graph.componentManager("light"), nullptr);
    EXPECT_EQ(graph.componentManagerIndex("mes"), 65535);
    EXPECT_EQ(graph.componentManager(1), nullptr);

    /* A shorter name leaves the bytes behind its NUL; a null name keeps the stored one */
    graph.setComponentManager(2, "ids", &other);
    // The length is given because the text contains NULs; without it the string would end after
    // "ids".
    EXPECT_EQ(bytesOf({graph.componentManagerNames()[2].data(), 12}), std::string("ids\0efghijk\0", 12));
    EXPECT_EQ(graph.componentManagerIndex("ids"), 2);
    // Replacing the manager of slot 0 detaches the former one, which loses its graph, and other
    // now reports slot 0 as its index.
    graph.setComponentManager(0, nullptr, &other);
    EXPECT_EQ(mesh.sceneGraph(), nullptr);
    EXPECT_EQ(graph.componentManager("mesh"), &other);
    EXPECT_EQ(other.componentManagerIndex(), 0);

    LUMARA_EXPECT_ABORT(graph.setComponentManager(3, "x", &mesh),
        "DynamicSceneGraph::setComponentManager(): index larger than allocated component manager count");
    LUMARA_EXPECT_ABORT(graph.setComponentManager(1, "abcdefghijkl", &mesh),
        "DynamicSceneGraph::setComponentManager(): name abcdefghijkl longer than limit of 11 characters");
}

/* The editor's scene: twelve managers, the last two name managers renamed */
TEST(DynamicSceneGraph, EditorSceneRegistration) {
    CapturedOutput out;
    Graph graph{256, 12, 0};
    const char* names[]{"mesh", "light", "view", "animation", "collision", "input", "js", "text", "name",
        "physx", "name", "name"};
    std::vector<std::unique_ptr<ValueManager>> managers;
    for(unsigned short i = 0; i != 12; ++i) {
        managers.push_back(std::make_unique<ValueManager>(names[i], 4));
        // For a moment three slots share the name "name". Giving the last two their own names
        // leaves just slot 8 under it, which the lookup below expects.
        graph.setComponentManager(i, names[i], managers.back().get());
    }
    graph.setComponentManager(10, "ids", managers[10].get());
    graph.setComponentManager(11, "skins", managers[11].get());
    for(unsigned short i = 0; i != 10; ++i) EXPECT_EQ(graph.componentManagerIndex(names[i]), i) << names[i];
    EXPECT_EQ(graph.componentManagerIndex("ids"), 10);
    EXPECT_EQ(graph.componentManagerIndex("skins"), 11);
    EXPECT_EQ(graph.componentManager("skins"), managers[11].get());
    // The three fields starting at slot 9 must hold nothing of the earlier, longer or shorter
    // names behind their text.
    EXPECT_EQ(bytesOf(graph.data().subspan(9*12, 36)),
        Bytes{}.field("physx", 12).field("ids", 12).field("skins", 12).str());
    /* Objects and components of a slot beyond the first eight land in the mask too */
    const Id object = graph.addObject(Root);
    managers[11]->addComponent(object);
    // Slot 11 sets bit 11, which is 2048, so the mask needs more than one byte. The type list
    // holds the slot number itself.
    EXPECT_EQ(graph.objectData(object).componentMask, 1 << 11);
    EXPECT_EQ(graph.componentTypes(object)[0], 11);
}

TEST(DynamicSceneGraph, MovingKeepsManagersRegistered) {
    Graph graph{4, 1, 4};
    ValueManager mesh{"mesh", 2};
    graph.setComponentManager(0, "mesh", &mesh);
    Graph moved{std::move(graph)};
    // A manager points back to its graph, so the move has to redirect it; otherwise the next
    // addComponent() would work on the emptied source.
    EXPECT_EQ(mesh.sceneGraph(), &moved);
    const Id a = moved.addObject(Root);
    mesh.addComponent(a);
    EXPECT_EQ(moved.componentCount(a), 1);

    Graph assigned{2, 0, 0};
    // Assignment replaces a graph with other capacities and no manager slots, and both the
    // component list and the manager come along.
    assigned = std::move(moved);
    EXPECT_EQ(mesh.sceneGraph(), &assigned);
    EXPECT_EQ(assigned.componentCount(a), 1);
}

TEST(DynamicSceneGraph, AppendAnotherGraph) {
    Graph graph{4, 3, 4};
    ValueManager mesh{"mesh", 4};
    ValueManager names{"name", 4};
    ValueManager light{"light", 4};
    graph.setComponentManager(0, "mesh", &mesh);
    graph.setComponentManager(1, "name", &names);
    graph.setComponentManager(2, "light", &light);
    const Id a = graph.addObject(Root);
    const Id meshA = mesh.addComponent(a);
    mesh.values[mesh.toIndex(meshA)] = 100;
    // Active before the append, so the appended active components have to be placed behind it
    // without switching it off.
    mesh.activate(meshA);

    /* The other graph: different slot order, an unknown manager, a deleted object */
    Graph other{8, 3, 8};
    ValueManager otherNames{"name", 4};
    ValueManager otherMesh{"mesh", 4};
    ValueManager otherInput{"input", 4};
    // Mesh and name have exchanged slots compared with the first graph, so pairing by slot number
    // would mix the two.
    other.setComponentManager(0, "name", &otherNames);
    other.setComponentManager(1, "mesh", &otherMesh);
    other.setComponentManager(2, "input", &otherInput);
    const Id x = other.addObject(Root);
    const Id gone = other.addObject(x);
    const Id y = other.addObject(x);
    // The gap makes ids and indices differ: y has the id 3 but now the index 2. The mapping
    // therefore has to go by position, and y arrives at index 2 + 2 = 4.
    other.deleteObjects(gone);
    const Id meshY0 = otherMesh.addComponent(y);
    const Id meshX = otherMesh.addComponent(x);
    const Id meshY1 = otherMesh.addComponent(y);
    otherMesh.values[otherMesh.toIndex(meshY0)] = 10;
    otherMesh.values[otherMesh.toIndex(meshX)] = 11;
    otherMesh.values[otherMesh.toIndex(meshY1)] = 12;
    // The two activations reorder the slots to the values 11, 12, 10, so slot order is no longer
    // the order of adding.
    otherMesh.activate(meshX);
    otherMesh.activate(meshY1);
    const Id nameX = otherNames.addComponent(x);
    otherNames.activate(nameX);
    otherInput.addComponent(x);
    // Written without marking the objects. The append marks what it adds, as the check on newY
    // shows, and the recomputation at the end uses these values.
    other.localTransformation(x) = DualQuaternion::translation({1.0f, 0.0f, 0.0f});
    other.localTransformation(y) = DualQuaternion::translation({0.0f, 2.0f, 0.0f});
    other.localScaling(y) = Vector3{3.0f};

    CapturedOutput out;
    graph.append(other);
    /* Root, a, then other's root, x and y */
    ASSERT_EQ(graph.size(), 5);
    EXPECT_EQ(graph.childCount(Root), 2);
    // Appended objects hang below the root with the other root on top, so the root gains one child
    // but three descendants: a and those three make four.
    EXPECT_EQ(graph.objectData(Root).descendantCount, 4);
    const Id otherRoot = graph.toId(2);
    const Id newX = graph.toId(3);
    const Id newY = graph.toId(4);
    EXPECT_EQ(otherRoot, Id{2});
    EXPECT_EQ(graph.parentIndex(otherRoot), 0);
    EXPECT_EQ(graph.parent(newX), otherRoot);
    EXPECT_EQ(graph.parent(newY), newX);
    EXPECT_EQ(graph.objectData(otherRoot).descendantCount, 2);
    EXPECT_TRUE(graph.isDirty(newY));

    /* Mesh components came along with their values, and the active ones are active again */
    ASSERT_EQ(mesh.size(), 4);
    // Of the three appended mesh components two were active, which with meshA makes three.
    EXPECT_EQ(mesh.numActiveComponents(), 3);
    const std::vector<Id> ofX = graph.componentsOfType(newX, 0);
    const std::vector<Id> ofY = graph.componentsOfType(newY, 0);
    ASSERT_EQ(ofX.size(), 1u);
    ASSERT_EQ(ofY.size(), 2u);
    EXPECT_EQ(mesh.values[mesh.toIndex(ofX[0])], 11u);
    // The list of y comes over in the order of adding, 10 before 12, although 12 has the lower
    // slot in the other manager.
    EXPECT_EQ(mesh.values[mesh.toIndex(ofY[0])], 10u);
    EXPECT_EQ(mesh.values[mesh.toIndex(ofY[1])], 12u);
    EXPECT_EQ(mesh.object(ofX[0]), newX);
    EXPECT_EQ(mesh.object(ofY[1]), newY);
    EXPECT_TRUE(mesh.isActive(ofX[0]));
    EXPECT_FALSE(mesh.isActive(ofY[0]));
    EXPECT_TRUE(mesh.isActive(ofY[1]));
    EXPECT_TRUE(mesh.isActive(meshA));

    /* Name components stay inactive; the input manager has no partner here */
    ASSERT_EQ(names.size(), 1);
    // The name component was active in its own graph, so its state is deliberately not taken over
    // as it is for meshes.
    EXPECT_EQ(names.numActiveComponents(), 0);
    EXPECT_EQ(graph.componentsOfType(newX, 1).size(), 1u);
    EXPECT_EQ(graph.componentCount(newX), 2);
    EXPECT_EQ(light.size(), 0);
    // One entry from before, three meshes and one name make five; the entry of the input manager
    // is dropped along with its type.
    EXPECT_EQ(graph.componentsSize(), 5);

    graph.computeAbsoluteTransformations();
    // The translation of x, (1, 0, 0), and that of y, (0, 2, 0), add up, as neither object is
    // rotated and x is not scaled. The scaling of 3 affects y itself.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(newY).translation(), Vector3{1.0f, 2.0f, 0.0f}));
    EXPECT_TRUE(Math::equals(graph.absoluteScaling(newY), Vector3{3.0f}));
}
