#include <string>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/NameManager.h"
#include "TestBytes.h"
#include "TestManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Names = NameManager<unsigned short>;
constexpr Id Root{0};
constexpr Id None{0xffff};

/* The root and two objects, named by a name manager of 3 slots and no extra bytes */
struct NameScene: ::testing::Test {
    NameScene() { graph.setComponentManager(0, "name", &names); }

    Debug quiet{nullptr};
    Graph graph{3, 1, 4};
    Id a = graph.addObject(Root);
    Id b = graph.addObject(Root);
    Names names{3, 0};
};

}

TEST_F(NameScene, NewManagerHasOneEmptyNamePerSlot) {
    /* 3 slots round up to 4 bytes of storage */
    EXPECT_EQ(names.data().size(), Names::dataSize(3) + 4);
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(names.numActiveComponents(), 3);
    ASSERT_EQ(names.names().size(), 3u);
    for(unsigned short i = 0; i != 3; ++i) EXPECT_EQ(names.nameOf(i), "");
    EXPECT_EQ((Names{5, 100}.data().size()), Names::dataSize(5) + 100);
}

TEST_F(NameScene, StoredBytes) {
    /* The name needs three more bytes than the one free byte: the storage grows to exactly what
       the names use */
    names.setName(a, "abc");
    const std::string expected = Bytes{}
        .u32(38).u16(3).u16(3).u16(3).u16(0)    /* header: size, capacity, active, used */
        .zeros(6).zeros(6).zeros(8)             /* component tables, unused by names */
        .u8(0).field("abc", 4).u8(0)             /* names by object id */
        .str();
    EXPECT_EQ(bytesOf(names.data()), expected);
    EXPECT_EQ(names.nameOf(a), "abc");

    Names loaded{copyOf(expected)};
    EXPECT_EQ(bytesOf(loaded.data()), expected);
    EXPECT_EQ(loaded.nameOf(a), "abc");
    EXPECT_EQ(loaded.nameOf(b), "");
}

TEST_F(NameScene, SetNameAndLookUp) {
    names.setName(a, "abc");
    /* A trailing NUL is not part of the name */
    names.setName(b, std::string_view{"xy\0", 3});
    EXPECT_EQ(names.nameOf(b), "xy");
    EXPECT_EQ(names.nameOf(b).size(), 2u);
    EXPECT_EQ(names.lookUp("abc"), a);
    EXPECT_EQ(names.lookUp("xy"), b);
    EXPECT_EQ(names.lookUp("unknown"), None);

    /* Renaming in place moves the later names */
    names.setName(a, "a");
    EXPECT_EQ(names.nameOf(a), "a");
    EXPECT_EQ(names.nameOf(b), "xy");

    /* Deleted objects are not found */
    graph.deleteObjects(b);
    EXPECT_EQ(names.lookUp("xy"), None);
}

TEST_F(NameScene, Growth) {
    names.setName(b, "bee");
    names.allocateAdditional(2, 8);
    EXPECT_EQ(names.capacity(), 5);
    EXPECT_EQ(names.size(), 5);
    ASSERT_EQ(names.names().size(), 5u);
    EXPECT_EQ(names.nameOf(b), "bee");
    EXPECT_EQ(names.nameOf((unsigned short)4), "");
    /* 6 bytes used, room for 16 more */
    EXPECT_EQ(names.names().data().size(), 6u + 16);

    names.allocate(7);
    EXPECT_EQ(names.capacity(), 7);
    EXPECT_EQ(names.size(), 7);
    EXPECT_EQ(names.names().size(), 7u);
    EXPECT_EQ(names.nameOf(b), "bee");

    names.allocate(8, std::size_t{64});
    EXPECT_EQ(names.capacity(), 8);
    EXPECT_EQ(names.names().data().size(), 64u);
    EXPECT_EQ(names.names().size(), 8u);
    EXPECT_EQ(names.nameOf(b), "bee");
}

TEST_F(NameScene, Aborts) {
    LUMARA_EXPECT_ABORT(names.setName(Id{3}, "x"), "Not enough names allocated, required 4 but has 3");
    LUMARA_EXPECT_ABORT(names.swap(0, 1), "Reached unreachable code");
    Names unregistered{2, 0};
    LUMARA_EXPECT_ASSERTION(unregistered.lookUp("x"), "this->sceneGraph()", "NameManager.cpp");

    /* Four names in two bytes */
    const std::string stored = Bytes{}
        .u32(38).u16(4).u16(4).u16(4).u16(0).zeros(8).zeros(8).zeros(8).zeros(2).str();
    LUMARA_EXPECT_ABORT(Names{copyOf(stored)}, "NameManager::doInit(): Insufficient string memory for component capacity");
}

TEST(NameManager, AppendNamesTheAppendedObjects) {
    Debug quiet{nullptr};
    Graph target{8, 1, 4};
    Names targetNames{8, 0};
    target.setComponentManager(0, "name", &targetNames);
    const Id alpha = target.addObject(Root);
    targetNames.setName(alpha, "alpha");

    Graph other{4, 1, 4};
    Names otherNames{4, 0};
    other.setComponentManager(0, "name", &otherNames);
    otherNames.setName(other.addObject(Root), "x-ray");
    otherNames.setName(other.addObject(Root), "yankee");

    target.append(other);
    ASSERT_EQ(target.size(), 5);
    /* Other's root, X and Y follow alpha */
    EXPECT_EQ(targetNames.nameOf(target.toId((unsigned short)2)), "");
    EXPECT_EQ(targetNames.nameOf(target.toId((unsigned short)3)), "x-ray");
    EXPECT_EQ(targetNames.nameOf(target.toId((unsigned short)4)), "yankee");
    EXPECT_EQ(targetNames.nameOf(alpha), "alpha");
    EXPECT_EQ(targetNames.lookUp("yankee"), target.toId((unsigned short)4));
    /* Every slot stays a component */
    EXPECT_EQ(targetNames.size(), targetNames.capacity());
}

/* A loaded or appended scene may list a name entry among an object's components: deleting the
   object deletes that entry without reaching the name manager's swap */
TEST_F(NameScene, DeletingAnObjectWithANameEntry) {
    names.setName(a, "alpha");
    names.setName(b, "bravo");
    graph.addComponent(a, 0, a);
    graph.deleteObjects(a);
    EXPECT_EQ(graph.size(), 2);
    EXPECT_EQ(names.nameOf(b), "bravo");
    EXPECT_EQ(names.lookUp("bravo"), b);
    EXPECT_EQ(names.names().size(), 3u);
}

TEST(NameManager, DeletingAppendedObjectsWithNameEntries) {
    Debug quiet{nullptr};
    Graph target{8, 1, 4};
    Names targetNames{8, 0};
    target.setComponentManager(0, "name", &targetNames);

    Graph other{4, 1, 4};
    Names otherNames{4, 0};
    other.setComponentManager(0, "name", &otherNames);
    const Id x = other.addObject(Root);
    const Id y = other.addObject(Root);
    otherNames.setName(x, "x-ray");
    otherNames.setName(y, "yankee");
    other.addComponent(x, 0, x);
    other.addComponent(y, 0, y);

    target.append(other);
    const Id appendedX = target.toId((unsigned short)2);
    const Id appendedY = target.toId((unsigned short)3);
    ASSERT_EQ(target.componentCount(appendedX), 1);
    target.deleteObjects(appendedX);
    EXPECT_EQ(targetNames.nameOf(appendedY), "yankee");
    EXPECT_EQ(targetNames.lookUp("yankee"), appendedY);
    target.deleteObjects(appendedY);
    EXPECT_EQ(target.size(), 2);
}
