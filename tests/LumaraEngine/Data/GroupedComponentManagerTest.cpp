/*
 * Exercises component managers that keep active components sorted by group, so that a group is one
 * contiguous index range described by an offset table. The tests attach a manager to a scene
 * graph, add components to an object, then set groups and activate, and check how ids, owners,
 * groups and leaf values move together. Layout tests pin the size and bytes of the single data
 * block, which holds the base region, the group region and the leaf's values in that order. Others
 * cover growth, appending one graph to another, rejected arguments and a long random edit sequence
 * checked after each step.
 */
#include <random>
#include <string>
#include <vector>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestBytes.h"
#include "TestManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::GroupedValueManager;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Base = ComponentManager<unsigned short>;
using One = GroupedComponentManager<unsigned short, 1>;
using Two = GroupedComponentManager<unsigned short, 2>;
constexpr Id Root{0};

std::vector<unsigned short> offsetsOf(std::span<const unsigned short> offsets) { return {offsets.begin(), offsets.end()}; }

struct GroupedFixture: ::testing::Test {
    Debug quiet{nullptr};
    // Must stay declared before object, whose initializer already calls into the graph.
    Graph graph{8, 1, 16};
    Id object = graph.addObject(Root);
};

}

TEST(GroupedComponentManager, DataSize) {
    /* 4 + 2·C + 2·(N·G + 1), rounded up to 4 */
    EXPECT_EQ(One::dataSize(0, 0), 8u);
    // One offset per group plus a closing one: 4 + 2·3 + 2·2 = 14, rounded up to 16. With two
    // slots the sum is exactly 12 and no padding is added.
    EXPECT_EQ(One::dataSize(3, 1), 16u);
    EXPECT_EQ(One::dataSize(2, 1), 12u);
    EXPECT_EQ(Two::dataSize(3, 1), 16u);
    // With two subgroups, two groups take four ranges and so five offsets: 4 + 8 + 10 = 22,
    // rounded up to 24.
    EXPECT_EQ(Two::dataSize(4, 2), 24u);
    EXPECT_EQ(One::dataSize(32, 5), 80u);
    /* The base dataSize stays reachable */
    EXPECT_EQ(One::dataSize(3), 32u);

    /* The regions fill exactly that, for odd and even counts */
    for(unsigned short capacity: {0, 1, 2, 3, 7}) for(unsigned short groups: {1, 2, 3}) {
        GroupedValueManager<2> manager{capacity, groups};
        EXPECT_EQ(manager.data().size(), Base::dataSize(capacity) + Two::dataSize(capacity, groups) + 4*capacity);
        // The leaf's values must begin right after the padded group region, so the distance from
        // the block start is the sum of both sizes.
        EXPECT_EQ(reinterpret_cast<const char*>(manager.values.data()) - manager.data().data(),
            std::ptrdiff_t(Base::dataSize(capacity) + Two::dataSize(capacity, groups)));
        EXPECT_EQ(manager.groupOffsets().size(), 2u*groups + 1);
    }
}

using GroupedComponentManagerTest = GroupedFixture;

TEST_F(GroupedComponentManagerTest, StoredBytes) {
    GroupedValueManager<1> lights{3, 1};
    graph.setComponentManager(0, "grouped", &lights);
    lights.addComponent(object);
    lights.addComponent(object);
    lights.values[0] = 7;
    lights.values[1] = 8;
    // The second component becomes the only active one and swaps to index 0, which is why 8
    // precedes 7 in the expected values.
    lights.activate(Id{1});

    // The first word is the size of the whole block: 32 bytes of base data, 16 of group data and
    // 12 of values make 60. The group part is the count 1, three per-slot groups, the offsets 0
    // and 1, and one zero half-word of padding. The unused third slot is expected to be zero
    // throughout.
    const std::string expected = Bytes{}
        .u32(60).u16(3).u16(1).u16(2).u16(0)
        .u16(1).u16(0).u16(0)
        .u16(1).u16(0).u16(0)
        .u16(1).u16(1).u16(0).u16(0)
        .u32(1)
        .u16(0).u16(0).u16(0)
        .u16(0).u16(1)
        .u16(0)
        .u32(8).u32(7).u32(0).str();
    EXPECT_EQ(bytesOf(lights.data()), expected);
    EXPECT_EQ(lights.header().groupCount, 1u);
    EXPECT_EQ(lights.groupsCount(), 1);
}

TEST_F(GroupedComponentManagerTest, ActivationSortsByGroup) {
    GroupedValueManager<1> lights{4, 2};
    graph.setComponentManager(0, "grouped", &lights);
    for(unsigned short i = 0; i != 3; ++i) {
        lights.addComponent(object);
        lights.values[i] = 100 + i;
    }
    /* Inactive components only record their group */
    EXPECT_EQ(lights.setGroup(Id{0}, 1), 0);
    EXPECT_EQ(lights.setGroup(Id{2}, 1), 2);
    EXPECT_EQ(lights.group(Id{2}), 1);
    // Offsets count active components only, so they stay zero although two groups were assigned.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(offsetsOf(lights.groupOffsets()), (std::vector<unsigned short>{0, 0, 0}));
    lights.changedGroups().setAll(false);

    EXPECT_EQ(lights.activate(Id{0}), 0);
    // Id 1 is in group 0, so it takes index 0 and pushes the already active id 0, in group 1, to
    // index 1. Id 2 then joins the end of group 1 at index 2.
    EXPECT_EQ(lights.activate(Id{1}), 0);
    EXPECT_EQ(lights.activate(Id{2}), 2);
    EXPECT_EQ(offsetsOf(lights.groupOffsets()), (std::vector<unsigned short>{0, 1, 3}));
    EXPECT_EQ(lights.toId(0), Id{1});
    // The cast picks the overload taking an index; an Id argument looks up the same data by
    // component id.
    EXPECT_EQ(lights.group((unsigned short)0), 0);
    EXPECT_EQ(lights.groupStart(1), 1);
    EXPECT_EQ(lights.groupEnd(1), 3);
    EXPECT_EQ(lights.groupSize(1, 0), 2);
    EXPECT_EQ(lights.groupSize((unsigned short)0), 1);

    lights.changedGroups().setAll(false);
    // Id 2 leaves index 2 for the end of group 0 at index 1, trading places with id 0. Only the
    // boundary between the groups moves, from 1 to 2, yet both groups count as changed.
    EXPECT_EQ(lights.setGroup(Id{2}, 0), 1);
    EXPECT_EQ(offsetsOf(lights.groupOffsets()), (std::vector<unsigned short>{0, 2, 3}));
    EXPECT_TRUE(lights.changedGroups()[0]);
    EXPECT_TRUE(lights.changedGroups()[1]);
    /* Ids, owners and values moved along */
    for(unsigned short i = 0; i != 3; ++i) {
        EXPECT_EQ(lights.toIndex(lights.toId(i)), i);
        // Each value was written as 100 plus the id, so a value left behind by a swap shows up as
        // a mismatch.
        EXPECT_EQ(lights.values[i], 100u + unsigned(lights.toId(i)));
    }
    EXPECT_EQ(lights.subgroup(Id{2}), 0);
}

TEST_F(GroupedComponentManagerTest, GroupOutOfRangeAborts) {
    GroupedValueManager<2> meshes{4, 2};
    graph.setComponentManager(0, "grouped", &meshes);
    meshes.addComponent(object);
    EXPECT_EQ(meshes.setGroup(Id{0}, 1, 1), 0);
    EXPECT_EQ(meshes.group(Id{0}), 1);
    EXPECT_EQ(meshes.subgroup(Id{0}), 1);
    // Group 2, subgroup 0 flattens to range 2·2 + 0 = 4. Two groups have five offsets, so 4 + 1 <
    // 5 fails.
    LUMARA_EXPECT_ASSERTION(meshes.setGroup(Id{0}, 2, 0), "IndexType(g + 1) < _groupOffsets.size()", "GroupedComponentManager\\.cpp");

    GroupedValueManager<1> lights{4, 2};
    // This manager has no components, yet the group message is the one expected, so the group has
    // to be checked before the index.
    LUMARA_EXPECT_ASSERTION(lights.setGroup((unsigned short)0, 2), "IndexType(g + 1) < _groupOffsets.size()", "GroupedComponentManager\\.cpp");
}

TEST(GroupedComponentManager, NeedsAGroupForSlots) {
    GroupedValueManager<1> empty{0, 0};
    EXPECT_EQ(empty.groupsCount(), 0);
    // Even with no groups the closing offset exists, so the table is never empty.
    EXPECT_EQ(offsetsOf(empty.groupOffsets()), (std::vector<unsigned short>{0}));
    LUMARA_EXPECT_ABORT((GroupedValueManager<1>{1, 0}),
        "GroupedComponentManager::GroupedComponentManager(): At least one component group is required");
}

/* Growth rebuilds the layout; the group count must come along, not be read from where the old
   header used to be */
TEST_F(GroupedComponentManagerTest, GrowthKeepsGroups) {
    GroupedValueManager<2> meshes{3, 3};
    graph.setComponentManager(0, "grouped", &meshes);
    for(unsigned short i = 0; i != 3; ++i) {
        meshes.addComponent(object);
        meshes.values[i] = 100 + i;
        // A newly added component sits at the end, so i is its index here, before activation moves
        // it. Groups run downwards, which makes each activation go to the front and leaves the ids
        // in the order 2, 1, 0.
        meshes.setGroup(i, 2 - i, i % 2);
        meshes.activate(i);
    }
    const std::vector<unsigned short> offsets = offsetsOf(meshes.groupOffsets());
    // Ranges are numbered 2·group + subgroup: id 2 falls in range 0, id 1 in range 3 and id 0 in
    // range 4. The other ranges are empty and repeat their neighbour's offset.
    EXPECT_EQ(offsets, (std::vector<unsigned short>{0, 1, 1, 1, 2, 3, 3}));
    // Cleared so that the flags checked after growth can only come from the reallocation; the
    // component added there is inactive and shifts no offset.
    meshes.changedGroups().setAll(false);

    CapturedOutput out;
    // All three slots are taken, so this call has to grow the block, here by 32 slots to 35.
    meshes.addComponent(object);
    EXPECT_EQ(out.warnings(), "ComponentManager::addComponent(): On the fly allocation was required\n");
    EXPECT_EQ(meshes.capacity(), 35);
    EXPECT_EQ(meshes.groupsCount(), 3);
    EXPECT_EQ(offsetsOf(meshes.groupOffsets()), offsets);
    EXPECT_EQ(meshes.data().size(), Base::dataSize(35) + Two::dataSize(35, 3) + 4*35);
    for(unsigned short i = 0; i != 3; ++i) {
        EXPECT_EQ(meshes.values[i], 100u + unsigned(meshes.toId(i)));
        EXPECT_EQ(meshes.group(i), 2 - unsigned(meshes.toId(i)));
    }
    EXPECT_TRUE(meshes.changedGroups()[0]);
    EXPECT_TRUE(meshes.changedGroups()[2]);

    /* More groups: new ones are empty and sit at the end */
    meshes.allocate(GroupedValueManager<2>::childBytes(40), 40, 5);
    EXPECT_EQ(meshes.groupsCount(), 5);
    EXPECT_EQ(offsetsOf(meshes.groupOffsets()), (std::vector<unsigned short>{0, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3}));
    // Range 2·4 + 1 = 9 lies among the new groups. Id 2 moves from index 0 to 2, and the offsets
    // of ranges 1 to 9 each drop by one as it passes them.
    EXPECT_EQ(meshes.setGroup(meshes.toId(0), 4, 1), 2);
    EXPECT_EQ(offsetsOf(meshes.groupOffsets()), (std::vector<unsigned short>{0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 3}));
    EXPECT_EQ(meshes.values[2], 102u);
}

/* With one group, 3 slots need 2 bytes of padding behind the offsets and 4 slots none: the
   padding shrinks while everything before it grows, and must not spill into the leaf's data */
TEST_F(GroupedComponentManagerTest, GrowthWithShrinkingPaddingKeepsLeafData) {
    GroupedValueManager<1> lights{3, 1};
    graph.setComponentManager(0, "grouped", &lights);
    for(unsigned short i = 0; i != 3; ++i) {
        lights.addComponent(object);
        // The high bytes are non-zero so that even a two-byte overwrite by padding would change
        // the value.
        lights.values[i] = 0x12345600u + i;
        lights.activate(i);
    }
    lights.allocate((unsigned short)4);
    // The group region is 16 bytes for both capacities: 14 plus 2 of padding for three slots,
    // exactly 16 for four.
    EXPECT_EQ(lights.data().size(), Base::dataSize(4) + One::dataSize(4, 1) + 16);
    EXPECT_EQ(lights.values[0], 0x12345600u);
    EXPECT_EQ(lights.values[1], 0x12345601u);
    EXPECT_EQ(lights.values[2], 0x12345602u);
    EXPECT_EQ(lights.values[3], 0u);
    EXPECT_EQ(offsetsOf(lights.groupOffsets()), (std::vector<unsigned short>{0, 3}));
}

/* Random activation, deactivation, regrouping, adding and deleting keep every group one
   contiguous range with the child data following its component */
TEST_F(GroupedComponentManagerTest, RandomEditsKeepGroupsContiguous) {
    GroupedValueManager<2> meshes{4, 3};
    graph.setComponentManager(0, "grouped", &meshes);
    // The fixed seed repeats the same edit sequence on a given standard library, so the step
    // number printed on failure can be used to find it again.
    std::mt19937 random{11};
    auto pick = [&](std::size_t n) { return std::size_t(std::uniform_int_distribution<std::size_t>{0, n - 1}(random)); };

    for(int step = 0; step != 2000; ++step) {
        const std::size_t operation = pick(10);
        const std::size_t size = meshes.size();
        // Adding is forced below two components. That keeps pick(size) from being called with 0,
        // where n - 1 would wrap around, and stops deletion from emptying the manager.
        if(operation < 3 || size < 2) {
            const Id id = meshes.addComponent(object);
            // Tying the value to the id on each add also covers ids that come back after a
            // deletion, as the slot is written afresh.
            meshes.values[meshes.toIndex(id)] = 1000 + unsigned(id);
        } else if(operation < 5) {
            meshes.activate((unsigned short)pick(size));
        } else if(operation < 7) {
            meshes.deactivate((unsigned short)pick(size));
        } else if(operation < 9) {
            meshes.setGroup((unsigned short)pick(size), (unsigned short)pick(3), (unsigned short)pick(2));
        } else {
            graph.deleteComponent(object, 0, meshes.toId((unsigned short)pick(size)));
        }

        const auto offsets = meshes.groupOffsets();
        ASSERT_EQ(offsets[0], 0) << step;
        // The last offset equals the active count, so inactive components lie behind all the
        // ranges.
        ASSERT_EQ(offsets.back(), meshes.numActiveComponents()) << step;
        for(std::size_t k = 0; k + 1 != offsets.size(); ++k) {
            ASSERT_LE(offsets[k], offsets[k + 1]) << step;
            // groupOf() holds the flattened range number, not the group alone, so it is compared
            // with k directly.
            for(std::size_t i = offsets[k]; i != offsets[k + 1]; ++i)
                ASSERT_EQ(meshes.groupOf()[i], k) << step << " " << i;
        }
        for(unsigned short i = 0; i != meshes.size(); ++i) {
            ASSERT_EQ(meshes.toIndex(meshes.toId(i)), i) << step;
            ASSERT_EQ(meshes.values[i], 1000u + unsigned(meshes.toId(i))) << step << " " << i;
            ASSERT_EQ(meshes.object(i), object) << step;
        }
    }
    EXPECT_EQ(graph.componentCount(object), meshes.size());
}

TEST_F(GroupedComponentManagerTest, AppendKeepsGroups) {
    GroupedValueManager<1> lights{2, 2};
    graph.setComponentManager(0, "grouped", &lights);
    // The value is left at zero, which later identifies this component among the appended ones.
    lights.addComponent(object);
    lights.setGroup(Id{0}, 1);
    lights.activate(Id{0});

    Graph other{4, 1, 4};
    GroupedValueManager<1> otherLights{4, 2};
    other.setComponentManager(0, "grouped", &otherLights);
    const Id x = other.addObject(Root);
    for(unsigned short i = 0; i != 3; ++i) {
        otherLights.addComponent(x);
        otherLights.values[i] = 10 + i;
        otherLights.setGroup(i, i == 1 ? 1 : 0);
        otherLights.activate(i);
    }

    // Values 10 and 12 come in as group 0, 11 as group 1. They have to merge into the existing
    // ranges rather than follow them, giving two components per group and the offsets 0, 2, 4. The
    // target has two slots, so it must also grow.
    graph.append(other);
    ASSERT_EQ(lights.size(), 4);
    EXPECT_EQ(lights.numActiveComponents(), 4);
    EXPECT_EQ(offsetsOf(lights.groupOffsets()), (std::vector<unsigned short>{0, 2, 4}));
    for(unsigned short i = 0; i != 4; ++i) {
        const unsigned value = lights.values[i];
        // Order within a group is left open; the value alone tells which group a component belongs
        // to.
        EXPECT_EQ(lights.group(i), value == 11 || value == 0 ? 1 : 0) << i;
    }
}
