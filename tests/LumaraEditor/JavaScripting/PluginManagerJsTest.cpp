/*
 * Runs the JavaScript plug-in manager against scripts written into the test's project folder and
 * checks what it registers, loads, draws, reports and reloads. The usual path is to write the
 * files, add() their path, which registers ids without constructing anything, then call
 * setEnabled() to create the instances and run ImGui frames that draw them. Results come back
 * through the manager's queries, the script-side `log` array, captured output and ImGui's own
 * window list. Reload tests also hand the manager a file watcher and call its update() after
 * saving, before they look for the new version.
 */
#include <algorithm>
#include <set>

#include "PluginFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;
using PluginManagerJsTest = TestSupport::PluginFixture;

namespace {

/* The names of the windows the last frame drew, other than the harness's own */
std::set<std::string> drawnWindows(const TestSupport::ImGuiHarness& imgui) {
    std::set<std::string> names;
    for(ImGuiWindow* window: imgui.context()->Windows) {
        const std::string_view name = window->Name;
        // ImGui keeps a window in its list after the code stops submitting it, so Active has to be
        // checked: without it a renamed or unloaded plug-in's old window would still be counted.
        if(window->Active && name != "Test" && !name.starts_with("Debug##")) names.emplace(name);
    }
    return names;
}

/* Whether the window `name` got items in the last frame (ImGui's text log, and so the harness's
   text(), ends with the first window that ends) */
bool drewItems(const TestSupport::ImGuiHarness& imgui, const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    // The layout cursor's furthest position lies below its start once an item has been placed. A
    // window that was opened and closed without items keeps both equal, and a name ImGui has never
    // seen gives a null window; both count as false.
    return window && window->Active && window->DC.CursorMaxPos.y > window->DC.CursorStartPos.y;
}

// Drops order and duplicates, for comparisons where the order in which a folder's entries are
// registered does not matter.
std::set<std::string> asSet(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

}

TEST_F(PluginManagerJsTest, AddRegistersEveryEntryOfAFolderDisabled) {
    write("plugins/a.mjs", pluginScript("A", "", "log.push('a constructed');"));
    write("plugins/notes.txt", "not a script\n");
    // The folder is `b` but the package is named `b-plugin`, so the expected id below shows that a
    // folder plug-in is identified by its package name, while a single file is identified by its
    // file name.
    write("plugins/b/package.json", R"({"name": "b-plugin", "main": "index.js"})");
    write("plugins/b/index.js", pluginScript("B"));

    {
        TestSupport::CapturedOutput output;
        plugins().add(projectPath("plugins"));
        EXPECT_EQ(output.errors(), "");
    }
    EXPECT_EQ(asSet(plugins().ids()), (std::set<std::string>{"a.mjs", "notes.txt", "b-plugin"}));
    for(const std::string& id: plugins().ids()) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(plugins().isEnabled(id));
        EXPECT_FALSE(plugins().isLoaded(id));
    }
    // Joining an empty array gives an empty string, so the constructor of a.mjs, which would push
    // an entry, has not run: adding a script does not execute it.
    EXPECT_EQ(run("log.join()"), "");

    plugins().setEnabled("a.mjs", true);
    EXPECT_TRUE(plugins().isLoaded("a.mjs"));
    EXPECT_EQ(run("log.join()"), "a constructed");
    EXPECT_EQ(instanceProperty("a.mjs", "name"), "A");

    /* Not a script: enabled, but nothing is loaded and nothing printed */
    {
        TestSupport::CapturedOutput output;
        plugins().setEnabled("notes.txt", true);
        EXPECT_EQ(output.errors(), "");
        EXPECT_EQ(output.debug(), "");
    }
    EXPECT_TRUE(plugins().isEnabled("notes.txt"));
    EXPECT_FALSE(plugins().isLoaded("notes.txt"));

    {
        TestSupport::CapturedOutput output;
        plugins().setEnabled("x", true);
        EXPECT_EQ(output.errors(), "PluginManagerJs::setEnabled(): unknown plugin id x\n");
    }
    // The unknown id must not have been registered by the failed call. Counting the list itself
    // would also reveal a duplicate, which asSet() hides.
    EXPECT_EQ(plugins().ids().size(), 3u);

    /* Disabling unloads */
    plugins().setEnabled("a.mjs", false);
    EXPECT_FALSE(plugins().isLoaded("a.mjs"));
}

TEST_F(PluginManagerJsTest, FailuresPrintTheirMessagesAndLoadNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string added;  // relative to the project
        std::string id;     // enabled after adding; empty: none
        std::vector<std::string> errorLines; // with <p> for the project folder
    };
    // Each case adds one path and, if it has an id, enables it. Cases without an id fail during
    // add(), so there is nothing to enable; those with one register normally and fail on loading.
    // In the last case the file written below `package.json` turns that name into a directory, so
    // it exists but cannot be read as a file.
    const std::vector<Case> cases{
        {"default export is an object", {{"plugins/obj.mjs", "export default { draw() {} };\n"}},
            "plugins/obj.mjs", "obj.mjs", {
            "Plugin: Script '<p>/plugins/obj.mjs' must have a default class export",
            "Plugin: Script '<p>/plugins/obj.mjs' not loaded!"}},
        {"package.json without main", {{"plugins/c/package.json", R"({"name": "c"})"}},
            "plugins/c", "", {
            "PluginManagerJs: package.json for '<p>/plugins/c' did not specify 'main'"}},
        {"package.json without main and name", {{"plugins/d/package.json", "{}"}},
            "plugins/d", "", {
            "PluginManagerJs: package.json for '<p>/plugins/d' did not specify 'main'"}},
        {"package.json without name", {{"plugins/e/package.json", R"({"main": "index.js"})"}},
            "plugins/e", "", {
            "PluginManagerJs: package.json for '<p>/plugins/e' did not specify 'name'"}},
        {"missing path", {}, "plugins/missing.mjs", "", {
            "Failed to load plugin from <p>/plugins/missing.mjs - path not found."}},
        {"main script missing", {{"plugins/f/package.json", R"({"name": "f", "main": "gone.js"})"}},
            "plugins/f", "f", {
            "PluginManagerJs: Failed to open script '<p>/plugins/f/gone.js'"}},
        {"unreadable package.json", {{"plugins/g/package.json/.keep", ""}},
            "plugins/g", "", {
            "PluginManagerJs: Could not find package.json for '<p>/plugins/g'"}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        for(const auto& [path, contents]: c.files) write(path, contents);
        std::string errors;
        {
            TestSupport::CapturedOutput output;
            plugins().add(projectPath(c.added));
            if(!c.id.empty()) plugins().setEnabled(c.id, true);
            errors = output.errors();
        }
        std::string expected;
        for(std::string line: c.errorLines) {
            // `line` is a copy, so the table keeps its placeholder. Every expected line must
            // contain `<p>`: if it were absent, find() would return npos and replace() would throw
            // std::out_of_range.
            line.replace(line.find("<p>"), 3, project.path().string());
            expected += line + "\n";
        }
        // Compares the whole output, so an additional message or a different order fails the case
        // as well as a missing one.
        EXPECT_EQ(errors, expected);
        if(!c.id.empty()) {
            EXPECT_FALSE(plugins().isLoaded(c.id));
        }
        // The cases share one manager, so each has to leave it empty for the next. Files of
        // earlier cases stay on disk, but a case adds its own path and does not see them.
        plugins().clear();
    }
}

TEST_F(PluginManagerJsTest, ConstructorExceptionIsReportedWithItsStack) {
    // The throw sits in a helper function so that the stack has a frame with a known name; the
    // message alone would not show that the stack was printed.
    const std::string path = write("plugins/throws.mjs",
        "function fail() { throw new Error('constructor failed'); }\n"
        "export default class { constructor() { fail(); } draw() {} }\n");
    plugins().add(path);
    TestSupport::CapturedOutput output;
    plugins().setEnabled("throws.mjs", true);
    EXPECT_FALSE(plugins().isLoaded("throws.mjs"));
    EXPECT_THAT(output.errors(), HasSubstr("Error: constructor failed"));
    EXPECT_THAT(output.errors(), HasSubstr("at fail ("));
    EXPECT_THAT(output.errors(), HasSubstr("Plugin: Script '" + path + "' not loaded!\n"));
}

TEST_F(PluginManagerJsTest, DrawOpensAWindowPerPluginTitledByItsName) {
    write("plugins/hello.mjs", pluginScript("Hello", "LME.label('hi'); LME.text('there'); if(globalThis.retitle) this.name = 'Renamed';"));
    /* Drawing functions outside the draw pass draw nothing and raise nothing */
    write("plugins/early.mjs", pluginScript("Early", "", "log.push(String(LME.label('from constructor')));"));
    write("plugins/nodraw.mjs", "export default class { constructor() { this.name = 'No draw'; } }\n");
    write("plugins/unnamed.mjs", "export default class { draw() { LME.text('unnamed'); } }\n");
    plugins().add(projectPath("plugins"));
    for(const char* id: {"hello.mjs", "early.mjs", "nodraw.mjs", "unnamed.mjs"}) plugins().setEnabled(id, true);
    // The script wraps the label's result in String() because join() renders a bare undefined as
    // an empty string, which would look the same as a constructor that never ran.
    EXPECT_EQ(run("log.join()"), "undefined");
    EXPECT_TRUE(plugins().isLoaded("nodraw.mjs"));

    TestSupport::CapturedOutput output;
    imgui.frame();
    EXPECT_EQ(output.errors(), "");
    // 'No draw' is loaded but has no draw method and gets no window. 'Early' has an empty draw
    // body, so its window opens without items, as drewItems() confirms below.
    EXPECT_EQ(drawnWindows(imgui), (std::set<std::string>{"Hello", "Early", "(plugin .name not set)"}));
    /* The label keeps the text on its line */
    EXPECT_THAT(imgui.text(), HasSubstr("Hello\nhi there\n"));
    EXPECT_TRUE(drewItems(imgui, "(plugin .name not set)"));
    EXPECT_FALSE(drewItems(imgui, "Early"));
    EXPECT_TRUE(ImGui::FindWindowByName("Hello")->Flags & ImGuiWindowFlags_NoScrollbar);

    /* The title is read every frame */
    run("globalThis.retitle = true;");
    // Two frames are needed: the first still opens its window as 'Hello' and sets the new name
    // inside draw(), and the second opens it as 'Renamed'.
    imgui.frame(2);
    EXPECT_TRUE(drawnWindows(imgui).contains("Renamed"));
    EXPECT_FALSE(drawnWindows(imgui).contains("Hello"));
}

TEST_F(PluginManagerJsTest, ButtonIsTrueOnlyInTheFrameOfTheClick) {
    write("plugins/button.mjs", pluginScript("Buttons", "log.push(LME.button('Press'));"));
    plugins().add(projectPath("plugins"));
    plugins().setEnabled("button.mjs", true);

    imgui.frame();
    // An ImGui item id is a hash of its label seeded with the id of its window, so both are needed
    // to find the button. The frame before this has to come first, since the button has no
    // position until it has been laid out.
    const ImVec2 button = imgui.itemCenter(TestSupport::ImGuiHarness::id({"Press"},
        TestSupport::ImGuiHarness::windowId("Buttons")));
    // Empties the array in place, dropping the `false` from the layout frame so that the four
    // entries checked below belong to the click and the frame after it.
    run("log.length = 0;");
    imgui.click(button);
    imgui.frame();
    /* Move, press, release (the click), one more */
    EXPECT_EQ(run("log.join()"), "false,false,true,false");
}

TEST_F(PluginManagerJsTest, ThrowingDrawIsReportedAndTheNextPluginStillDraws) {
    write("plugins/1-throws.mjs", pluginScript("Thrower", "LME.text('before'); throw new Error('draw failed');"));
    write("plugins/2-after.mjs", pluginScript("After", "LME.text('after');"));
    // Unlike a class without draw, this one has a `draw` property that cannot be called: its
    // window opens and the call then raises the TypeError expected below.
    write("plugins/3-notfunction.mjs", "export default class { constructor() { this.name = 'Odd'; this.draw = 5; } }\n");
    plugins().add(projectPath("plugins"));
    for(const char* id: {"1-throws.mjs", "2-after.mjs", "3-notfunction.mjs"}) plugins().setEnabled(id, true);

    int depthBefore = -1, windowDepth = -1;
    // Replaces the harness's draw callback to measure ImGui's window stack around the plug-in
    // pass. Begin pushes a window and End pops it, so an exception that skipped an End would leave
    // the second depth larger than the first.
    imgui.setDraw([&] {
        depthBefore = imgui.context()->CurrentWindowStack.Size;
        js().draw();
        windowDepth = imgui.context()->CurrentWindowStack.Size;
    });
    TestSupport::CapturedOutput output;
    imgui.frame();
    EXPECT_THAT(output.errors(), HasSubstr("Error: draw failed"));
    // An anonymous class exported as default is named `default` by the language, hence
    // `default.draw` in the stack.
    EXPECT_THAT(output.errors(), HasSubstr("at default.draw (file:" + projectPath("plugins/1-throws.mjs") + ":3:"));
    EXPECT_THAT(output.errors(), HasSubstr("TypeError: draw is not a function"));
    EXPECT_THAT(imgui.text(), HasSubstr("before"));
    EXPECT_TRUE(drewItems(imgui, "After"));
    /* Every Begin had its End */
    EXPECT_EQ(windowDepth, depthBefore);
    EXPECT_EQ(drawnWindows(imgui), (std::set<std::string>{"Thrower", "After", "Odd"}));
}

TEST_F(PluginManagerJsTest, SlotsGrowAndStayCompactWhenPluginsUnload) {
    for(int i = 0; i != 9; ++i) write("plugins/p" + std::to_string(i) + ".mjs", pluginScript("P" + std::to_string(i)));
    plugins().add(projectPath("plugins"));
    for(int i = 0; i != 9; ++i) plugins().setEnabled("p" + std::to_string(i) + ".mjs", true);
    // Nine plug-ins are loaded with room for 16, so the capacity is not the number in use.
    EXPECT_EQ(plugins().capacity(), 16u);
    imgui.frame();
    EXPECT_EQ(drawnWindows(imgui).size(), 9u);

    /* Unloading the third moves the plug-in of the highest slot into its slot */
    const int freed = plugins().slot("p2.mjs");
    plugins().setEnabled("p2.mjs", false);
    imgui.frame();
    EXPECT_EQ(drawnWindows(imgui).size(), 8u);
    EXPECT_FALSE(drawnWindows(imgui).contains("P2"));
    EXPECT_EQ(plugins().slot("p8.mjs"), freed);
    std::set<int> slots;
    for(int i = 0; i != 9; ++i) if(i != 2) {
        const std::string id = "p" + std::to_string(i) + ".mjs";
        SCOPED_TRACE(id);
        // The slot numbers alone would not show that p8 still reaches its own instance after the
        // move; reading its name does.
        EXPECT_EQ(instanceProperty(id, "name"), "P" + std::to_string(i));
        slots.insert(plugins().slot(id));
    }
    // Eight plug-ins yielding exactly the values 0 to 7 means that no two share a slot and no gap
    // is left.
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    /* Enabled again, it takes the next free slot and every other plug-in keeps drawing */
    plugins().setEnabled("p2.mjs", true);
    // With slots 0 to 7 taken the next free one is 8; p2 does not get its old slot back, as p8 now
    // holds it.
    EXPECT_EQ(plugins().slot("p2.mjs"), 8);
    imgui.frame();
    EXPECT_EQ(drawnWindows(imgui).size(), 9u);
}

TEST_F(PluginManagerJsTest, SavedScriptReloadsItsPluginInTheSameSlot) {
    const std::string single = write("plugins/single.mjs", pluginScript("Single", "", "this.version = 1;"));
    write("plugins/b/package.json", R"({"name": "b-plugin", "main": "index.js"})");
    const std::string folderScript = write("plugins/b/index.js", pluginScript("B", "", "this.version = 1;"));
    plugins().add(projectPath("plugins"));
    // Here the watcher arrives after the paths were added, so the manager has to watch what it
    // already knows. FolderPluginAddedDirectlyReloadsOnItsOwnWatch covers the opposite order.
    plugins().watch(&watcher);
    plugins().setEnabled("single.mjs", true);
    plugins().setEnabled("b-plugin", true);
    const int singleSlot = plugins().slot("single.mjs");
    const int folderSlot = plugins().slot("b-plugin");

    write("plugins/single.mjs", pluginScript("Single", "", "this.version = 2;"));
    write("plugins/b/index.js", pluginScript("B", "", "this.version = 2;"));
    watcher.update();

    // `version` is assigned in the constructor, so a value of 2 proves that a new instance was
    // built from the saved file.
    EXPECT_EQ(instanceProperty("single.mjs", "version"), "2");
    EXPECT_EQ(plugins().slot("single.mjs"), singleSlot);
    EXPECT_EQ(instanceProperty("b-plugin", "version"), "2");
    EXPECT_EQ(plugins().slot("b-plugin"), folderSlot);
    /* The folder plug-in's script is no plug-in of its own */
    EXPECT_EQ(asSet(plugins().ids()), (std::set<std::string>{"single.mjs", "b-plugin"}));

    /* A new file is registered disabled; deleting a script unloads its plug-in */
    write("plugins/new.mjs", pluginScript("New"));
    std::filesystem::remove(single);
    watcher.update();
    // The deleted script keeps its id in the list; it is merely no longer loaded.
    EXPECT_EQ(asSet(plugins().ids()), (std::set<std::string>{"single.mjs", "b-plugin", "new.mjs"}));
    EXPECT_FALSE(plugins().isEnabled("new.mjs"));
    EXPECT_FALSE(plugins().isLoaded("single.mjs"));
    EXPECT_TRUE(plugins().isLoaded("b-plugin"));

    /* Another file watch takes over every watch */
    FileWatch other;
    plugins().watch(&other);
    EXPECT_EQ(watcher.watchCount(), 0u);
    EXPECT_EQ(other.watchCount(), 2u);
    write("plugins/b/index.js", pluginScript("B", "", "this.version = 3;"));
    other.update();
    EXPECT_EQ(instanceProperty("b-plugin", "version"), "3");
    // `other` is destroyed at the end of this test body, before the fixture and its manager, so
    // the watches go back to the fixture's watcher first.
    plugins().watch(&watcher);
    static_cast<void>(folderScript);
}

TEST_F(PluginManagerJsTest, FolderPluginAddedDirectlyReloadsOnItsOwnWatch) {
    write("b/package.json", R"({"name": "b-plugin", "main": "index.js"})");
    write("b/index.js", pluginScript("B", "", "this.version = 1;"));
    plugins().watch(&watcher);
    plugins().add(projectPath("b"));
    plugins().setEnabled("b-plugin", true);

    write("b/index.js", pluginScript("B", "", "this.version = 2;"));
    watcher.update();
    EXPECT_EQ(instanceProperty("b-plugin", "version"), "2");
    EXPECT_EQ(plugins().ids(), (std::vector<std::string>{"b-plugin"}));

    /* Removing the path unloads the folder plug-in */
    plugins().remove(projectPath("b"));
    EXPECT_FALSE(plugins().isLoaded("b-plugin"));
    EXPECT_TRUE(plugins().paths().empty());
}

TEST_F(PluginManagerJsTest, ClearUnloadsEveryPluginFolderPluginsIncluded) {
    write("plugins/a.mjs", pluginScript("A"));
    write("plugins/b/package.json", R"({"name": "b-plugin", "main": "index.js"})");
    write("plugins/b/index.js", pluginScript("B"));
    plugins().add(projectPath("plugins"));
    plugins().watch(&watcher);
    plugins().setEnabled("a.mjs", true);
    plugins().setEnabled("b-plugin", true);
    const std::size_t watches = watcher.watchCount();
    // Makes sure there are watches to lose; otherwise the zero expected after clear() would prove
    // nothing.
    EXPECT_GE(watches, 2u);

    plugins().clear();
    EXPECT_FALSE(plugins().isLoaded("a.mjs"));
    EXPECT_FALSE(plugins().isLoaded("b-plugin"));
    EXPECT_TRUE(plugins().ids().empty());
    EXPECT_TRUE(plugins().paths().empty());
    EXPECT_EQ(watcher.watchCount(), 0u);
    // Draws once after clearing, to show that the draw pass copes with no plug-ins and opens no
    // window for the former ones.
    imgui.frame();
    EXPECT_TRUE(drawnWindows(imgui).empty());
}

TEST_F(PluginManagerJsTest, PackageJsonLoadsTheDevDependenciesThatArePlugins) {
    // The file starts with a UTF-8 byte order mark, which the parser has to skip. It stands in a
    // separate ordinary literal because escapes are not interpreted inside a raw string.
    const std::string package = write("package.json",
        "\xef\xbb\xbf" R"({"devDependencies": {"tool": "1.0.0", "plain": "1.0.0", "absent": "1.0.0"}})");
    write("node_modules/tool/package.json", R"({"name": "tool", "main": "main.mjs", "lumaraengine": {}})");
    write("node_modules/tool/main.mjs", pluginScript("Tool"));
    write("node_modules/plain/package.json", R"({"name": "plain", "main": "main.mjs"})");
    write("node_modules/plain/main.mjs", pluginScript("Plain"));

    TestSupport::CapturedOutput output;
    plugins().add(package);
    EXPECT_EQ(output.errors(), "");
    // `tool` is taken for the `lumaraengine` member in its package.json. `plain` lacks that member
    // and `absent` has no folder at all; both are passed over without an error message.
    EXPECT_EQ(plugins().ids(), (std::vector<std::string>{"tool"}));
    plugins().setEnabled("tool", true);
    EXPECT_EQ(instanceProperty("tool", "name"), "Tool");
}
