#include <cstdlib>

#include "Base/Resource.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(Resource, CompiledInGroupListsAndReadsFiles) {
    ASSERT_TRUE(Resource::hasGroup("BaseTestFiles"));
    EXPECT_FALSE(Resource::hasGroup("NoSuchGroup"));
    Resource resource{"BaseTestFiles"};
    EXPECT_EQ(resource.list(), (std::vector<std::string>{"resources/greeting.txt", "resources/shader.glsl"}));
    EXPECT_EQ(resource.getString("resources/greeting.txt"), "hello\n");
    /* The data is followed by a NUL, so it can be handed to C APIs */
    EXPECT_EQ(resource.getRaw("resources/greeting.txt").data()[6], '\0');
    EXPECT_TRUE(resource.hasFile("resources/shader.glsl"));
    EXPECT_FALSE(resource.hasFile("missing"));
}

TEST(Resource, MissingGroupOrFileAborts) {
    LUMARA_EXPECT_ABORT(Resource{"NoSuchGroup"}, "Resource: group 'NoSuchGroup' was not found");
    LUMARA_EXPECT_ABORT(Resource{"BaseTestFiles"}.getRaw("nope"),
                        "Resource::getRaw(): file 'nope' was not found in group 'BaseTestFiles'");
}

TEST(Resource, OverrideReadsListedFilesFromDisk) {
    TestSupport::TemporaryFolder folder;
    folder.write("internal/greeting.txt", "hi from disk");
    const auto conf = folder.write("internal/resources.conf",
        "group=BaseTestOverride\n\n[file]\nfilename=greeting.txt\nalias=resources/greeting.txt\n");
    static const unsigned char data[] = {'o', 'l', 'd', 0};
    static const Resource::File files[] = {{"resources/greeting.txt", data, 3}, {"other", data, 3}};
    Resource::registerGroup("BaseTestOverride", files, 2);
    EXPECT_EQ(Resource{"BaseTestOverride"}.getString("resources/greeting.txt"), "old");

    ASSERT_TRUE(Resource::overrideGroup("BaseTestOverride", conf.string()));
    Resource resource{"BaseTestOverride"};
    const std::string_view first = resource.getString("resources/greeting.txt");
    EXPECT_EQ(first, "hi from disk");
    /* Files the configuration does not list still come from the compiled-in group */
    EXPECT_EQ(resource.getString("other"), "old");
    /* A later change on disk is seen, and an earlier view stays valid */
    folder.write("internal/greeting.txt", "changed");
    EXPECT_EQ(resource.getString("resources/greeting.txt"), "changed");
    EXPECT_EQ(first, "hi from disk");
    Resource::unregisterGroup("BaseTestOverride");
}

TEST(Resource, OverrideRejectsUnreadableOrForeignConfiguration) {
    TestSupport::TemporaryFolder folder;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(Resource::overrideGroup("BaseTestFiles", (folder.path()/"missing.conf").string()));
    const auto conf = folder.write("other.conf", "group=SomethingElse\n");
    EXPECT_FALSE(Resource::overrideGroup("BaseTestFiles", conf.string()));
    EXPECT_EQ(Resource{"BaseTestFiles"}.getString("resources/greeting.txt"), "hello\n");
    EXPECT_NE(output.errors().find("cannot open"), std::string::npos);
}

namespace {

/* Set in the child process of the test below only */
bool unregisterAfterStaticDestructors = false;

/* Loader finalisation: runs once every static object of the program has been destroyed, as the
   destructors of a library that unloads last do */
__attribute__((destructor)) void unregisterLate() {
    if(!unregisterAfterStaticDestructors) return;
    const bool found = Resource::hasGroup("BaseTestLibrary");
    Resource::unregisterGroup("BaseTestLibrary");
    std::_Exit(found && !Resource::hasGroup("BaseTestLibrary") ? 3 : 1);
}

/* A group that a library registered and unregisters when it unloads, after the program's own
   static objects are gone */
[[noreturn]] void exitWithALateGroup() {
    static const unsigned char data[] = {'x', 0};
    static const Resource::File files[] = {{"file.txt", data, 1}};
    Resource::registerGroup("BaseTestLibrary", files, 1);
    unregisterAfterStaticDestructors = true;
    std::exit(0);
}

}

TEST(Resource, GroupsOutliveTheStaticObjects) {
    EXPECT_EXIT(exitWithALateGroup(), ::testing::ExitedWithCode(3), "");
}
