/*
 * Runs a HotReload host on a temporary folder filled with small test libraries. place() puts a
 * library under a module's name, the host loads it on construction or in update(), and the modules
 * report their creation, loading, unloading and deletion through hotReloadTestRecord(). The tests
 * compare that journal, and the captured messages, with the exact expected order. The journal is
 * shared by the whole program, so it has to be cleared before the part under test.
 */
#include "LumaraEditor/HotReload/HotReload.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "TestModule.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {
std::vector<std::string> journal;
}

// Called by the loaded modules to report to the test program. It has C linkage so that both sides
// agree on the plain symbol name.
extern "C" void hotReloadTestRecord(const char* call) { journal.emplace_back(call); }

namespace {

// The position in this list is the slot in modules(): StageView is 1 and LogView is 3.
constexpr std::array<std::string_view, 4> Names{"WorkspaceFrame", "StageView", "ProjectBrowser", "LogView"};

struct HotReloadTest: testing::Test {
    // The journal is a global and would otherwise carry entries over from an earlier test in the
    // same process.
    HotReloadTest() { journal.clear(); }

    // Places the test library `library` as the module `name` (rewriting the file in place when it
    // exists, as a copy does) with a modification time later than any before.
    void place(const std::string& library, const std::string& name) {
        const fs::path target = folder.path()/(name + ".so");
        fs::copy_file(fs::path{LUMARA_TEST_MODULE_FOLDER}/(library + ".so"), target, fs::copy_options::overwrite_existing);
        // The offset grows with each call, so two files placed within one clock tick still differ:
        // the first gets now + 1 s, the second now + 2 s. Without it, update() could miss a
        // replacement.
        fs::last_write_time(target, fs::file_time_type::clock::now() + std::chrono::seconds{++stampOffset});
    }

    // The cast holds only for a filled slot with a library built from TestModule, which is the
    // case for all the test libraries.
    TestModule* module(HotReload& host, std::size_t slot) { return static_cast<TestModule*>(host.modules()[slot]); }

    TemporaryFolder folder;
    int stampOffset = 0;
};

TEST_F(HotReloadTest, AbsentModulesLeaveEmptySlots) {
    place("HotReloadTestModule1", "StageView");
    place("HotReloadTestModule1", "LogView");
    CapturedOutput output;
    HotReload host{Names, folder.path().string()};

    ASSERT_EQ(host.modules().size(), 4u);
    EXPECT_EQ(host.modules()[0], nullptr);
    EXPECT_EQ(host.modules()[2], nullptr);
    ASSERT_NE(host.modules()[1], nullptr);
    ASSERT_NE(host.modules()[3], nullptr);
    EXPECT_EQ(host.modules()[1]->plugin(), "StageView");
    EXPECT_EQ(host.modules()[3]->plugin(), "LogView");
    EXPECT_EQ(&host.modules()[1]->host(), &host);
    // Modules are created in the order of Names, whatever order they were placed in, and the
    // absent ones leave no trace.
    EXPECT_EQ(journal, (std::vector<std::string>{"create StageView 1", "create LogView 1"}));
    EXPECT_EQ(output.errors(), "");
    /* One line names the modules that are not there */
    EXPECT_EQ(output.warnings(), "HotReload: modules not found in " + folder.path().string() + ": WorkspaceFrame, ProjectBrowser\n");
}

TEST_F(HotReloadTest, AllModulesPresentWarnsOfNothing) {
    for(std::string_view name: Names) place("HotReloadTestModule1", std::string{name});
    CapturedOutput output;
    HotReload host{Names, folder.path().string()};
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(HotReloadTest, ModulesFindTheLibrariesBesideThem) {
    /* A library the test program has not loaded, next to the module only */
    fs::copy_file(fs::path{LUMARA_TEST_MODULE_FOLDER}/"libHotReloadTestLibrary.so", folder.path()/"libHotReloadTestLibrary.so");
    place("HotReloadTestModuleWithLibrary", "StageView");
    CapturedOutput output;
    HotReload host{Names, folder.path().string()};
    EXPECT_EQ(output.errors(), "");
    ASSERT_NE(host.modules()[1], nullptr);
    // 42 is the value hotReloadTestLibraryValue() returns, so the module was really bound to the
    // library beside it.
    EXPECT_EQ(module(host, 1)->variant(), 42);
    /* The private copy it was opened from is gone again */
    std::vector<std::string> files;
    for(const fs::directory_entry& entry: fs::directory_iterator{folder.path()}) files.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorting by bytes puts the capital S before the
    // small l.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"StageView.so", "libHotReloadTestLibrary.so"}));
}

TEST_F(HotReloadTest, EmptyFolderIsTheExecutablesFolder) {
    HotReload host{Names, ""};
    // /proc/self/exe links to the running program, so the expected folder doesn't depend on the
    // working directory.
    EXPECT_EQ(host.folder(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(HotReloadTest, LibrariesOfAnotherKindAreRefusedWithOneError) {
    struct Case { const char* name; std::string library; std::string error; } cases[]{
        {"wrong version", "HotReloadTestModuleWrongVERSION",
            "HotReload: module StageView has plugin version 6, expected 7\n"},
        {"wrong interface", "HotReloadTestModuleWrongINTERFACE",
            "HotReload: module StageView has plugin interface org.lumara.LumaraEditor.AbstractModule/1.0, "
            "expected one ending in .LumaraEditor.AbstractModule/1.1\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        place(c.library, "StageView");
        CapturedOutput output;
        HotReload host{Names, folder.path().string()};
        EXPECT_EQ(host.modules()[1], nullptr);
        EXPECT_EQ(output.errors(), c.error);
        // VariantModule records its creation in its constructor, so an empty journal shows that
        // the library was refused before an instance was made.
        EXPECT_TRUE(journal.empty());
    }

    /* Not a library at all */
    std::ofstream{folder.path()/"StageView.so"} << "not an ELF file";
    CapturedOutput output;
    HotReload host{Names, folder.path().string()};
    EXPECT_EQ(host.modules()[1], nullptr);
    // Only the start is compared, because the rest of the message is the loader's own text. The
    // count of line ends below still holds it to one line.
    EXPECT_THAT(output.errors(), testing::StartsWith("HotReload: cannot load module StageView from " +
        (folder.path()/"StageView.so").string() + ":"));
    const std::string errors = output.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

TEST_F(HotReloadTest, ReplacedModuleReloadsWithItsState) {
    place("HotReloadTestModule1", "StageView");
    place("HotReloadTestModule1", "LogView");
    HotReload host{Names, folder.path().string()};
    // Kept to show later that reloading StageView leaves the other module's instance alone.
    AbstractModule* const logView = host.modules()[3];

    /* Nothing changed: nothing happens */
    journal.clear();
    host.update();
    EXPECT_TRUE(journal.empty());

    place("HotReloadTestModule2", "StageView");
    CapturedOutput output;
    host.update();
    // The order matters: the state is taken from the old instance before it is deleted, and the
    // new one exists before it gets that state. The text names variant 1, so it can only come from
    // the old instance.
    EXPECT_EQ(journal, (std::vector<std::string>{
        "unload StageView", "delete StageView 1", "create StageView 2", "load StageView 'state of StageView 1'"}));
    ASSERT_NE(module(host, 1), nullptr);
    EXPECT_EQ(module(host, 1)->variant(), 2);
    EXPECT_EQ(module(host, 1)->loadedState(), "state of StageView 1");
    EXPECT_EQ(host.modules()[3], logView);
    EXPECT_EQ(output.debug(), "Reloading module StageView\n");

    /* The same file again: once per change */
    journal.clear();
    // The reload must have noted the new modification time, or every update would reload the
    // module again.
    host.update();
    EXPECT_TRUE(journal.empty());
}

TEST_F(HotReloadTest, BrokenReplacementKeepsTheRunningModule) {
    place("HotReloadTestModule1", "StageView");
    HotReload host{Names, folder.path().string()};
    AbstractModule* const running = host.modules()[1];

    place("HotReloadTestModuleWrongVERSION", "StageView");
    journal.clear();
    CapturedOutput output;
    host.update();
    // The second call finds the same broken file. The single error expected below shows that it is
    // not tried and reported again.
    host.update();
    EXPECT_EQ(host.modules()[1], running);
    EXPECT_EQ(module(host, 1)->variant(), 1);
    // No unload was recorded: the replacement is checked before the running module is touched.
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(output.errors(), "HotReload: module StageView has plugin version 6, expected 7\n");

    /* A good library after the broken one is taken */
    place("HotReloadTestModule2", "StageView");
    // A refused file must not block the slot: the newer modification time makes the host try
    // again.
    host.update();
    EXPECT_EQ(module(host, 1)->variant(), 2);
}

TEST_F(HotReloadTest, ReleaseUnloadsEveryModuleInReverseOrder) {
    place("HotReloadTestModule1", "StageView");
    place("HotReloadTestModule2", "LogView");
    {
        HotReload host{Names, folder.path().string()};
        // Drops the create entries. The end of the block then destroys the host, and only that is
        // recorded.
        journal.clear();
    }
    // Slot 3 goes before slot 1, and each module is unloaded and deleted before the next one is
    // begun. The entries lack " final", so unload() was called with false.
    EXPECT_EQ(journal, (std::vector<std::string>{
        "unload LogView", "delete LogView 2", "unload StageView", "delete StageView 1"}));
}

}
