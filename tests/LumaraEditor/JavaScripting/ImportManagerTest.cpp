/*
 * Checks the ordered list of component scripts and library packages that the editor imports, and
 * the JavaScript entry source generated from it. Most tests take a manager through additions,
 * removals or dependency changes and then compare views that must agree: the entries, the script
 * positions and the change counter. Entries hold the sorted dependencies first and the sorted
 * scripts after them, while positions count from the first script. The dependency tests parse
 * package.json files written to a temporary folder, and the last test runs a generated entry in
 * Node.js to show that its imports resolve.
 */
#include <vector>

#include "LumaraEditor/JavaScripting/ImportManager.h"
#include "NodeEnvironment.h"

using namespace LumaraEngine;

namespace {

// Copies the entries, so a whole list can be compared at once. Begin and end come from two calls
// of entries(), which works only while both calls refer to the same storage.
std::vector<std::string> entriesOf(const JS::ImportManager& manager) {
    return {manager.entries().begin(), manager.entries().end()};
}

/* A project folder with a package.json and packages in its node_modules */
class ProjectPackages {
public:
    // Writes the package.json of package `name` (nothing for a missing package).
    void package(const std::string& name, const std::string& packageJson) const {
        // A scoped name such as "@scope/lib" contains a slash, so its package.json lies one folder
        // deeper, as in a real node_modules.
        folder.write("node_modules/" + name + "/package.json", packageJson);
    }
    // Every call writes the same file, so a test can replace the contents between two parses while
    // the path stays the same.
    std::string packageJson(const std::string& contents) const {
        return folder.write("package.json", contents).generic_string();
    }

    // Public because tests also need its path, to put a folder where a file is expected or to name
    // a file that is absent.
    TestSupport::TemporaryFolder folder;
};

}

TEST(ImportManager, IsScriptFile) {
    // Only the end of the path counts, in lower case: "types.d.ts.ts" ends in ".ts" but not in
    // ".d.ts", so it is a script, while "a.d.ts" holds only declarations. A bare "js" has no dot
    // and so no extension.
    const std::pair<const char*, bool> cases[]{
        {"a.js", true}, {"a.ts", true}, {"a.d.ts", false}, {"a.JS", false}, {"a.TS", false},
        {"/p/comp.js", true}, {"a.jsx", false}, {"a.json", false}, {"js", false}, {"", false},
        {"types.d.ts.ts", true},
    };
    for(const auto& [path, expected]: cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(JS::ImportManager::isScriptFile(path), expected);
    }
}

TEST(ImportManager, MangleImport) {
    // The result is one underscore followed by the path with its other characters replaced byte by
    // byte. "/p/a.js" therefore starts with two underscores, and the two bytes of the multi-byte
    // letter plus the dot and the prefix give four. The prefix also keeps the name of an empty
    // path a valid identifier.
    const std::pair<const char*, const char*> cases[]{
        {"src/my-comp.js", "_src_my_comp_js"},
        {"/p/a.js", "__p_a_js"},
        {"@scope/pkg", "__scope_pkg"},
        {"\xC3\xBC.js", "____js"}, /* each byte of a multi-byte character */
        {"", "_"},
    };
    for(const auto& [path, expected]: cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(JS::ImportManager::mangleImport(path), expected);
    }
}

TEST(ImportManager, AddScriptPathKeepsScriptsSortedAndIndexed) {
    JS::ImportManager manager;
    EXPECT_EQ(manager.changeCounter(), 0);
    EXPECT_TRUE(manager.addScriptPath("/p/b.js"));
    EXPECT_TRUE(manager.addScriptPath("/p/a.js"));
    EXPECT_EQ(manager.changeCounter(), 2);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"/p/a.js", "/p/b.js"}));
    // Positions follow the sorted order, not the order of adding: b.js was alone at 0 until a.js
    // went in before it.
    EXPECT_EQ(manager.scriptPosition("/p/a.js"), 0u);
    EXPECT_EQ(manager.scriptPosition("/p/b.js"), 1u);

    // One path for each reason to refuse: already present, a declaration file, no script
    // extension. A refusal must leave the counter alone, since nothing changed.
    for(const char* rejected: {"/p/a.js", "/p/types.d.ts", "/p/readme.md"}) {
        SCOPED_TRACE(rejected);
        EXPECT_FALSE(manager.addScriptPath(rejected));
        EXPECT_EQ(manager.changeCounter(), 2);
    }
    EXPECT_EQ(manager.entries().size(), 2u);
    EXPECT_TRUE(manager.hasScript("/p/b.js"));
    EXPECT_FALSE(manager.hasScript("/p/types.d.ts"));
}

TEST(ImportManager, DependenciesSortBeforeEveryScript) {
    JS::ImportManager manager;
    manager.addScriptPath("/p/b.js");
    manager.addScriptPath("/p/a.js");
    manager.setDependencies({"zeta", "alpha"});
    // Two scripts and one call that sets two names make 3: the counter goes up per call, not per
    // dependency.
    EXPECT_EQ(manager.changeCounter(), 3);
    EXPECT_EQ(manager.dependencyCount(), 2u);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"alpha", "zeta", "/p/a.js", "/p/b.js"}));
    // In the entries a.js is at index 2, behind two dependencies, but its position is 0. Code that
    // indexes entries() by a script position has to add dependencyCount().
    EXPECT_EQ(manager.scriptPosition("/p/a.js"), 0u);
    EXPECT_EQ(manager.scriptPosition("/p/b.js"), 1u);
    EXPECT_FALSE(manager.hasScript("alpha"));

    /* Scripts added later still go after the dependencies */
    manager.addScriptPath("/p/0.js");
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"alpha", "zeta", "/p/0.js", "/p/a.js", "/p/b.js"}));
    EXPECT_EQ(manager.scriptPosition("/p/b.js"), 2u);

    manager.setDependencies({});
    EXPECT_EQ(manager.dependencyCount(), 0u);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"/p/0.js", "/p/a.js", "/p/b.js"}));
    EXPECT_EQ(manager.scriptPosition("/p/0.js"), 0u);
}

TEST(ImportManager, RemoveScriptPathMovesLaterScriptsUp) {
    JS::ImportManager manager;
    manager.setDependencies({"dep"});
    for(const char* path: {"/p/a.js", "/p/b.js", "/p/c.js"}) manager.addScriptPath(path);
    // Later checks compare against this value, so they don't depend on how many calls the setup
    // took.
    const std::int32_t counter = manager.changeCounter();

    EXPECT_TRUE(manager.removeScriptPath("/p/b.js"));
    EXPECT_EQ(manager.changeCounter(), counter + 1);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"dep", "/p/a.js", "/p/c.js"}));
    EXPECT_FALSE(manager.hasScript("/p/b.js"));
    EXPECT_EQ(manager.scriptPosition("/p/a.js"), 0u);
    EXPECT_EQ(manager.scriptPosition("/p/c.js"), 1u);

    /* A dependency name is no script */
    EXPECT_FALSE(manager.removeScriptPath("dep"));
    EXPECT_EQ(manager.changeCounter(), counter + 1);
}

TEST(ImportManager, RemovingAFolderRemovesTheScriptsUnderIt) {
    JS::ImportManager manager;
    manager.setDependencies({"dep"});
    // The neighbours are chosen by byte order: '-' sorts just before '/' and '0' just after it, so
    // "/p-x.js" and "/p0/c.js" enclose the scripts of "/p/" in the list. A removal that matched
    // the bare prefix "/p" would take them too.
    for(const char* path: {"/q/d.js", "/p/sub/b.js", "/o/z.js", "/p0/c.js", "/p/a.js", "/p-x.js"})
        manager.addScriptPath(path);
    const std::int32_t counter = manager.changeCounter();

    for(const char* folder: {"/p/", "/p"}) {
        SCOPED_TRACE(folder);
        // Each spelling of the folder starts from the same full list, and the original stays
        // untouched for the checks after the loop.
        JS::ImportManager copy = manager;
        EXPECT_TRUE(copy.removeScriptPath(folder));
        // Two scripts go, but one call is one change.
        EXPECT_EQ(copy.changeCounter(), counter + 1);
        EXPECT_EQ(entriesOf(copy), (std::vector<std::string>{"dep", "/o/z.js", "/p-x.js", "/p0/c.js", "/q/d.js"}));
        // Index 0 holds "dep", so script i is at entry 1 + i. Four of the six scripts are left,
        // and their positions must have closed the gap.
        for(std::uint32_t i = 0; i != 4; ++i) EXPECT_EQ(copy.scriptPosition(copy.entries()[1 + i]), i);
        EXPECT_FALSE(copy.hasScript("/p/a.js"));
        EXPECT_FALSE(copy.hasScript("/p/sub/b.js"));
        /* Nothing left under it */
        EXPECT_FALSE(copy.removeDirectory(folder));
        EXPECT_EQ(copy.changeCounter(), counter + 1);
    }

    EXPECT_FALSE(manager.removeScriptPath("/nowhere"));
    // "/p/a" begins the path "/p/a.js" but is neither that script nor a folder above it.
    EXPECT_FALSE(manager.removeScriptPath("/p/a"));
    EXPECT_EQ(manager.changeCounter(), counter);
    EXPECT_EQ(manager.entries().size(), 7u);
}

TEST(ImportManager, ClearScriptsKeepsTheDependencies) {
    JS::ImportManager manager;
    manager.setDependencies({"dep"});
    manager.addScriptPath("/p/a.js");
    manager.clearScripts();
    EXPECT_EQ(manager.changeCounter(), 3);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"dep"}));
    EXPECT_FALSE(manager.hasScript("/p/a.js"));
    // Adding the path again succeeds only if clearing also forgot it in the lookup; otherwise it
    // would be refused as a duplicate.
    EXPECT_TRUE(manager.addScriptPath("/p/a.js"));
    EXPECT_EQ(manager.scriptPosition("/p/a.js"), 0u);
}

TEST(ImportManager, ParseDependenciesKeepsComponentLibraries) {
    ProjectPackages project;
    // The member only has to exist: even false marks a component library.
    project.package("zeta", R"({"lumaraengine": false})");
    project.package("alpha", R"({"name": "alpha", "lumaraengine": {"components": []}})");
    project.package("plain", R"({"name": "plain"})");
    project.package("broken", R"({"lumaraengine": )");
    // The root here is an array that contains the word, not an object with that member, so the
    // package is left out.
    project.package("listed", R"(["lumaraengine"])");
    // A byte order mark before the JSON must not make the package unreadable.
    project.package("@scope/lib", "\xEF\xBB\xBF{\"lumaraengine\": 1}");
    // Puts a folder at the path of the package.json, so the path exists but can't be read as a
    // file.
    std::filesystem::create_directories(project.folder.path()/"node_modules/folder/package.json");
    const std::string path = project.packageJson(R"({"name": "project", "dependencies": {
        "zeta": "1.0.0", "plain": "1.0.0", "broken": "1.0.0", "missing": "1.0.0", "listed": "1.0.0",
        "alpha": "1.0.0", "@scope/lib": "1.0.0", "folder": "1.0.0"}})");

    JS::ImportManager manager;
    manager.addScriptPath("/p/a.js");
    // Packages that are missing or unreadable are only left out; the result tells whether the
    // project's own file could be parsed.
    EXPECT_TRUE(manager.parseDependencies(path));
    EXPECT_EQ(manager.changeCounter(), 2);
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"@scope/lib", "alpha", "zeta", "/p/a.js"}));
    EXPECT_EQ(manager.scriptPosition("/p/a.js"), 0u);

    /* Unchanged dependencies still count as a change */
    EXPECT_TRUE(manager.parseDependencies(path));
    EXPECT_EQ(manager.changeCounter(), 3);
}

TEST(ImportManager, ParseDependenciesOfABadFileKeepsThePreviousOnes) {
    ProjectPackages project;
    project.package("alpha", R"({"lumaraengine": true})");
    const std::string path = project.packageJson(R"({"dependencies": {"alpha": "1"}})");
    JS::ImportManager manager;
    ASSERT_TRUE(manager.parseDependencies(path));
    const std::int32_t counter = manager.changeCounter();

    // Cut off, empty and not JSON at all: the file has to parse before the old list is replaced.
    for(const char* contents: {"{\"dependencies\": {\"alpha\": ", "", "not json"}) {
        SCOPED_TRACE(contents);
        EXPECT_FALSE(manager.parseDependencies(project.packageJson(contents)));
        EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"alpha"}));
        EXPECT_EQ(manager.changeCounter(), counter);
    }
    EXPECT_FALSE(manager.parseDependencies((project.folder.path()/"absent.json").generic_string()));
    EXPECT_FALSE(manager.parseDependencies(project.folder.path().generic_string()));
    EXPECT_EQ(entriesOf(manager), (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(manager.changeCounter(), counter);
}

TEST(ImportManager, ParseDependenciesWithoutDependenciesClearsThem) {
    ProjectPackages project;
    JS::ImportManager manager;
    manager.setDependencies({"old"});
    // All of these are valid JSON without a dependencies object, which means no dependencies. This
    // differs from a file that fails to parse, which keeps the old list.
    for(const char* contents: {R"({"name": "project"})", R"({"dependencies": ["old"]})", "[]", "null"}) {
        SCOPED_TRACE(contents);
        // The previous round emptied the list, so it is filled again, and the counter is read
        // afterwards to measure the parse alone.
        manager.setDependencies({"old"});
        const std::int32_t counter = manager.changeCounter();
        EXPECT_TRUE(manager.parseDependencies(project.packageJson(contents)));
        EXPECT_EQ(manager.dependencyCount(), 0u);
        EXPECT_EQ(manager.changeCounter(), counter + 1);
    }
}

TEST(ImportManager, EditorEntryImportsAndRegistersEveryEntryInOrder) {
    JS::ImportManager manager;
    EXPECT_EQ(manager.createEditorEntry(), "");

    manager.addScriptPath("/p/a-b.js");
    EXPECT_EQ(manager.createEditorEntry(),
        "import * as __p_a_b_js from '/p/a-b.js';\n"
        "_registerEditor(__p_a_b_js);\n");

    manager.addScriptPath("/p/0.ts");
    manager.setDependencies({"pkg"});
    EXPECT_EQ(manager.createEditorEntry(),
        "import * as _pkg from 'pkg';\n"
        "_registerEditor(_pkg);\n"
        "import * as __p_0_ts from '/p/0.ts';\n"
        "_registerEditor(__p_0_ts);\n"
        "import * as __p_a_b_js from '/p/a-b.js';\n"
        "_registerEditor(__p_a_b_js);\n");
}

TEST(ImportManager, EditorEntryWritesPathsAsStringLiterals) {
    struct Case { const char* path; const char* literal; };
    // A raw line break would end the string literal and let the rest of the path run as code, as
    // the globalThis case shows. The literal with the two line separators is split because a hex
    // escape would otherwise swallow the following b or c as another digit.
    const Case cases[]{
        {"/p/it's.js", R"('/p/it\'s.js')"},
        {"/p/back\\slash.js", R"('/p/back\\slash.js')"},
        {"/p/a\nglobalThis.x = 1;//.js", R"('/p/a\nglobalThis.x = 1;//.js')"},
        {"/p/a\rb.js", R"('/p/a\rb.js')"},
        {"/p/a\xE2\x80\xA8" "b\xE2\x80\xA9" "c.js", R"('/p/a\u2028b\u2029c.js')"},
        {"/p/\xC3\xBC.js", "'/p/\xC3\xBC.js'"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.path);
        JS::ImportManager manager;
        ASSERT_TRUE(manager.addScriptPath(c.path));
        const std::string name = JS::ImportManager::mangleImport(c.path);
        EXPECT_EQ(manager.createEditorEntry(),
            "import * as " + name + " from " + c.literal + ";\n_registerEditor(" + name + ");\n");
    }
}

TEST(ImportManager, EditorEntryGivesCollidingImportsDistinctNames) {
    JS::ImportManager manager;
    manager.addScriptPath("/p/a_b.js");
    manager.addScriptPath("/p/a-b.js");
    manager.addScriptPath("/p/c.js");
    // Both a-b.js and a_b.js mangle to the same name. '-' sorts before '_', so a-b.js comes first
    // and keeps it, and a_b.js gets the suffix 1.
    EXPECT_EQ(manager.createEditorEntry(),
        "import * as __p_a_b_js from '/p/a-b.js';\n"
        "_registerEditor(__p_a_b_js);\n"
        "import * as __p_a_b_js_1 from '/p/a_b.js';\n"
        "_registerEditor(__p_a_b_js_1);\n"
        "import * as __p_c_js from '/p/c.js';\n"
        "_registerEditor(__p_c_js);\n");

    /* A suffix never takes the name another entry has by itself */
    manager.addScriptPath("/p/a.b.js");
    // This dependency mangles to exactly the name that the first suffix would produce. So a.b.js,
    // next after a-b.js, moves on to 2 and a_b.js to 3.
    manager.setDependencies({"/p/a_b_js_1"});
    const std::string entry = manager.createEditorEntry();
    for(const char* line: {"import * as __p_a_b_js_1 from '/p/a_b_js_1';\n",
                           "import * as __p_a_b_js from '/p/a-b.js';\n",
                           "import * as __p_a_b_js_2 from '/p/a.b.js';\n",
                           "import * as __p_a_b_js_3 from '/p/a_b.js';\n",
                           "import * as __p_c_js from '/p/c.js';\n"}) {
        SCOPED_TRACE(line);
        EXPECT_THAT(entry, testing::HasSubstr(line));
    }
}

using ImportManagerNodeTest = TestSupport::NodeEnvironment;

TEST_F(ImportManagerNodeTest, EditorEntryRunsInNode) {
    /* Names that need escaping and names that collide once mangled, imported for real */
    TestSupport::TemporaryFolder folder;
    // Node.js resolves modules to their real paths, so the root is made canonical in case the
    // temporary folder lies behind a link.
    const std::string root = std::filesystem::canonical(folder.path()).generic_string();
    for(const char* name: {"it's", "a-b", "a_b"})
        folder.write(std::string{"scripts/"} + name + ".js", std::string{"module.exports = {name: \""} + name + "\"};");
    folder.write("package.json", R"({"dependencies": {"pkg": "1.0.0"}})");
    // The lumaraengine member makes the manager keep the package; main tells Node.js which file
    // the bare name 'pkg' loads.
    folder.write("node_modules/pkg/package.json", R"({"lumaraengine": true, "main": "index.js"})");
    folder.write("node_modules/pkg/index.js", "module.exports = {name: 'pkg'};");

    JS::ImportManager manager;
    ASSERT_TRUE(manager.parseDependencies(root + "/package.json"));
    for(const char* name: {"it's", "a-b", "a_b"})
        ASSERT_TRUE(manager.addScriptPath(root + "/scripts/" + name + ".js"));

    // Must be defined before the import, because the entry calls it at its top level. The scripts
    // are CommonJS, so their module.exports arrives as the default export.
    run("globalThis.registered = [];\n"
        "globalThis._registerEditor = (module) => registered.push(module.default.name);");
    TestSupport::CapturedOutput output;
    // The given path lies beside node_modules, where the bare name 'pkg' is looked up. An empty
    // result would mean that the import failed.
    EXPECT_FALSE(node->importES6(manager.createEditorEntry(), root + "/_editor_index.mjs").IsEmpty());
    EXPECT_EQ(output.errors(), "");
    // The dependency comes first, then the scripts by byte order: '-' before '_', and both before
    // the 'i' of "it's".
    EXPECT_EQ(runToString("registered.join()"), "pkg,a-b,a_b,it's");
}
