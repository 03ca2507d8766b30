/*
 * Exercises the manager that keeps payloads in data slots and hands out resources referring to
 * them. A link maps to a slot, a resource has its own number, and several resources may share a
 * slot, so the tests keep checking that slot and resource numbers are not confused. A counting
 * payload shows when stored objects are destroyed, and captured output shows the allocation
 * warning. Broken preconditions are checked last, as process deaths.
 */
#include <string>
#include <utility>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ResourceManager.h"
#include "LumaraEditor/Data/ResourceManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;

/* An internal assertion of `expression`, wherever in the source it sits */
#define EXPECT_ASSERTION(statement, expression) \
    EXPECT_DEATH(statement, testing::HasSubstr("Assertion " expression " failed at "))

namespace {

/* A payload that counts how many of its kind are alive */
struct Counted {
    // Shared by all tests in the process, so the fixture sets it back to zero before each one.
    static int alive;
    explicit Counted(int value): value{value} { ++alive; }
    // The moved-from object counts as alive until its own destructor runs. Declaring this
    // constructor also removes the implicit copy, so a payload can only be moved into the manager.
    Counted(Counted&& other) noexcept: value{other.value} { ++alive; }
    ~Counted() { --alive; }
    int value;
};
int Counted::alive = 0;

struct ResourceManagerFixture: testing::Test {
    void SetUp() override { Counted::alive = 0; }
    ResourceManager<Counted> manager{"counted"};
    TestSupport::CapturedOutput output;
};

}

// Storage grows in steps of 16: the first add gives 16, adds up to the sixteenth fit, and the
// seventeenth makes it 32, leaving 32 - 17 = 15 free.
TEST(ResourceManager, FirstAddOnFreshMeshesManagerWarnsOnceAndGrowsBySixteen) {
    ResourceManagers managers;
    TestSupport::CapturedOutput output;
    managers.meshes.add(FileLink{"a.glb", "m0"}, MeshData{});
    EXPECT_EQ(output.warnings(), "Resource manager for meshes required on the fly allocation\n");
    EXPECT_EQ(managers.meshes.capacity(), 16u);

    for(int i = 1; i != 16; ++i) managers.meshes.add(FileLink{"a.glb", "m" + std::to_string(i)}, MeshData{});
    // The captured text still holds the single warning from the first add.
    EXPECT_EQ(output.warnings(), "Resource manager for meshes required on the fly allocation\n");
    managers.meshes.add(FileLink{"a.glb", "m16"}, MeshData{});
    EXPECT_EQ(managers.meshes.capacity(), 32u);
    EXPECT_EQ(managers.meshes.size(), 17u);
    EXPECT_EQ(managers.meshes.remainingCapacity(), 15u);
}

TEST(ResourceManager, ManagersListTheTenKindsInOrder) {
    ResourceManagers managers;
    const char* names[]{"animations", "objects", "meshes", "images", "textures", "shaders", "materials", "skins",
        "scenedatas", "fonts"};
    ASSERT_EQ(managers.managers.size(), 10u);
    for(std::size_t i = 0; i != 10; ++i) EXPECT_EQ(managers.managers[i].get().managerName(), names[i]);
    // Address comparison shows that the list refers to the member managers themselves and not to
    // copies.
    EXPECT_EQ(&managers.managers[2].get(), &managers.meshes);
    EXPECT_EQ(&managers.managers[9].get(), &managers.fonts);
}

// Forward slashes become backslashes in both parts of a link, and the key is the name, then "<",
// then the file.
TEST_F(ResourceManagerFixture, LinkKeyUsesBackslashesAndResolvesToItsResource) {
    const Resource<Counted> added = manager.add(FileLink{"a/b.glb", "c/d"}, Counted{7});
    ASSERT_TRUE(added.valid());
    EXPECT_EQ(added.name(), "c\\d");
    EXPECT_EQ(added.link().key(), "c\\d<a\\b.glb");
    EXPECT_EQ(added.link().file(), "a\\b.glb");

    const Resource<Counted> resolved = manager.resolveLink(FileLink{"a/b.glb", "c/d"});
    ASSERT_TRUE(resolved.valid());
    EXPECT_EQ(resolved.id(), added.id());
    EXPECT_EQ(resolved.get()->value, 7);
    /* Both spellings give the same key */
    EXPECT_TRUE(manager.resolveLink(FileLink{"a\\b.glb", "c\\d"}).valid());
    EXPECT_FALSE(manager.resolveLink(FileLink{"a/b.glb", "other"}).valid());
}

// The second add finds the known link, keeps resource and slot, and swaps the payload. The handle
// from the first add therefore reads 2, and one living payload shows that the old one was
// destroyed.
TEST_F(ResourceManagerFixture, AddingTheSameLinkTwiceReplacesThePayload) {
    const Resource<Counted> first = manager.add(FileLink{"f.glb", "x"}, Counted{1});
    const Resource<Counted> second = manager.add(FileLink{"f.glb", "x"}, Counted{2});
    EXPECT_EQ(first.id(), second.id());
    EXPECT_EQ(manager.size(), 1u);
    EXPECT_EQ(manager.dataSize(), 1u);
    EXPECT_EQ(first.get()->value, 2);
    EXPECT_EQ(Counted::alive, 1);
}

TEST_F(ResourceManagerFixture, ResetForgetsLinksAndReusesSlots) {
    ProjectFile project;
    manager.add(FileLink{"f.glb", "x"}, Counted{1});
    manager.add(FileLink{"f.glb", "y"}, Counted{2});
    manager.reset(project);
    // The counts drop to zero while the capacity of 16 stays, so the adds after a reset need no
    // new allocation and give no second warning.
    EXPECT_EQ(manager.size(), 0u);
    EXPECT_EQ(manager.dataSize(), 0u);
    EXPECT_EQ(manager.capacity(), 16u);
    EXPECT_EQ(manager.projectFile(), &project);
    EXPECT_FALSE(manager.resolveLink(FileLink{"f.glb", "x"}).valid());
    EXPECT_FALSE(manager.resource(0).valid());

    /* Slot 0 is reused: its old payload goes, the other stays until its slot is reused */
    const Resource<Counted> again = manager.add(FileLink{"g.glb", "z"}, Counted{3});
    EXPECT_EQ(again.id(), 0u);
    EXPECT_EQ(again.get()->value, 3);
    EXPECT_EQ(again.name(), "z");
    // The two alive are the new 3 in slot 0 and the old 2 still lying in slot 1.
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(output.warnings(), "Resource manager for counted required on the fly allocation\n");
}

TEST_F(ResourceManagerFixture, ReservedEmptySlotResolvesOnceAResourceExists) {
    const FileLink reserved{"scene.glb", "reserved"};
    // Adding data with a link but no payload only sets a slot aside: it counts as data, not as a
    // resource. Doing it again returns the same slot.
    const std::int32_t slot = manager.addData(FileLink{reserved});
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(manager.addData(FileLink{reserved}), 0);
    EXPECT_EQ(manager.dataSize(), 1u);
    EXPECT_EQ(manager.size(), 0u);
    EXPECT_FALSE(manager.resolveLink(reserved).valid());
    EXPECT_TRUE(manager.capacity() == 16u);

    // This call creates the resource for the reserved slot, and from then on the link resolves.
    // The payload pointer stays null, as nothing was stored.
    const Resource<Counted> made = manager.addResource(reserved, slot);
    const Resource<Counted> resolved = manager.resolveLink(reserved);
    ASSERT_TRUE(resolved.valid());
    EXPECT_EQ(resolved.id(), made.id());
    EXPECT_EQ(resolved.get(), nullptr);
}

/* The data slot and the resource index part ways once a slot was reserved: each link must still
   resolve to the resource that was made for it, not to the resource numbered like its slot */
TEST_F(ResourceManagerFixture, LinksResolveToTheirOwnResourceAfterAReservedSlot) {
    // Takes slot 0 without a resource, so "a" gets slot 1 but resource 0, and "b" slot 2 but
    // resource 1. Using the slot as resource number would turn "a" into "b" and send "b" past the
    // end.
    manager.addData(FileLink{"scene.glb", "reserved"});
    const Resource<Counted> a = manager.add(FileLink{"scene.glb", "a"}, Counted{10});
    const Resource<Counted> b = manager.add(FileLink{"scene.glb", "b"}, Counted{20});
    EXPECT_EQ(manager.dataSize(), 3u);
    EXPECT_EQ(manager.size(), 2u);

    const std::pair<const char*, int> expected[]{{"a", 10}, {"b", 20}};
    for(const auto& [name, value]: expected) {
        SCOPED_TRACE(name);
        const Resource<Counted> resolved = manager.resolveLink(FileLink{"scene.glb", name});
        ASSERT_TRUE(resolved.valid());
        EXPECT_EQ(resolved.name(), name);
        EXPECT_EQ(resolved.get()->value, value);
        // The untyped lookup has to arrive at the same resource as the typed one.
        EXPECT_EQ(manager.resolveLinkGeneric(FileLink{"scene.glb", name}).id(), resolved.id());
    }
    EXPECT_EQ(a.id(), 0u);
    EXPECT_EQ(b.id(), 1u);
    /* Adding a known link again returns its own resource too */
    EXPECT_EQ(manager.add(FileLink{"scene.glb", "b"}, Counted{21}).id(), b.id());
    EXPECT_EQ(b.get()->value, 21);
}

/* A slot reserved after a reset must report the link it was reserved for, not the link a slot
   held before the reset */
TEST_F(ResourceManagerFixture, ReservedSlotRecordsItsLink) {
    ProjectFile project;
    manager.add(FileLink{"old.glb", "stale"}, Counted{1});
    manager.reset(project);
    const FileLink reserved{"new.glb", "fresh"};
    // Reserves slot 0 again, which held "stale" before the reset.
    const std::int32_t slot = manager.addData(FileLink{reserved});
    const Resource<Counted> made = manager.addResource(reserved, slot);
    EXPECT_EQ(made.link().key(), "fresh<new.glb");
    EXPECT_EQ(made.get(), nullptr);
    // Reserving alone already releases the payload left from before the reset, even though no new
    // one takes its place.
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(ResourceManagerFixture, SeveralResourcesOnOneSlot) {
    const FileLink link{"f.glb", "shared"};
    const Resource<Counted> first = manager.add(FileLink{link}, Counted{5});
    // Unlike add(), addResource() makes a new resource on each call, even for a link that has one.
    // Both read the payload of slot 0.
    const Resource<Counted> second = manager.addResource(link, 0);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(second.get(), first.get());
    /* The link resolves to the first resource made for the slot */
    EXPECT_EQ(manager.resolveLink(link).id(), first.id());

    /* More resources than slots grow the manager like data slots do */
    for(int i = 0; i != 20; ++i) manager.addResource(link, 0);
    // 2 + 20 resources exceed 16 and raise the capacity to 32, though just one data slot is in
    // use.
    EXPECT_EQ(manager.size(), 22u);
    EXPECT_EQ(manager.capacity(), 32u);
    EXPECT_EQ(manager.resource(21).get()->value, 5);
}

TEST_F(ResourceManagerFixture, HandlesAndNames) {
    Resource<Counted> r = manager.add(FileLink{"f.glb", "x"}, Counted{1});
    // The name is changed in the manager, so lookups by number and through a generic handle see it
    // too.
    r.setName("renamed");
    EXPECT_EQ(manager.name(std::size_t{0}), "renamed");
    EXPECT_EQ(&r.abstractManager(), &manager);
    EXPECT_TRUE(manager.resource(0).valid());
    EXPECT_FALSE(manager.resource(1).valid());
    EXPECT_FALSE(Resource<Counted>{}.valid());
    EXPECT_EQ(manager.genericResource(0).name(), "renamed");
}

/* No captured output here: the death messages must reach the error stream */
TEST(ResourceManager, BrokenInvariantsAreFatal) {
    ResourceManager<Counted> manager{"counted"};
    // One add allocates 16 entries, so 16 is the first number outside the storage used by the
    // checks below. Each death statement runs in a child process and leaves this manager as it is.
    manager.add(FileLink{"f.glb", "x"}, Counted{1});
    // Asking for a resource that does not exist only gives an invalid handle; it is using the
    // handle that ends the process.
    EXPECT_ASSERTION(manager.resource(1).get(), "valid()");
    EXPECT_ASSERTION(GenericResource{}.name(), "valid()");
    // The typed lookup answers an unknown link with an invalid handle, whereas the generic one is
    // fatal.
    EXPECT_ASSERTION(manager.resolveLinkGeneric(FileLink{"f.glb", "unknown"}), "valid()");
    LUMARA_EXPECT_ABORT(manager.resourceData(16), "ResourceManager::resourceData(): Invalid id.");
    EXPECT_ASSERTION(manager.name(std::size_t{16}), "id < _names.size()");
    EXPECT_ASSERTION(manager.addResource(FileLink{"f.glb", "x"}, 16), "size_t(dataIndex) < _dataIds.size()");
}
