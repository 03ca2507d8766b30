/*
 * Runs packageJsIndex() and bundleJs() on small projects in temporary folders and compares the
 * written script, the return value and the captured output with exact expectations. The script
 * tests start from the installed template or from a user's own script, load a project as JSON,
 * package, then read js/index.js back from disk. Expected texts are built by replacing the marked
 * blocks of the same input, so text outside the markers is compared too. The bundling tests put
 * sources, tools and a deploy folder in place first, since load() changes the project settings but
 * leaves the files on disk alone. Within one test the project folder carries over from step to
 * step, so the order of the steps matters.
 */
#include <filesystem>

#include "PackageFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

/* The constants block of project "Demo" with the default settings */
constexpr std::string_view DemoConstants =
    "\n"
    "const RuntimeOptions = {\n"
    "    physx: false,\n"
    "    loader: false,\n"
    "    xrFramebufferScaleFactor: 1,\n"
    "    canvas: 'canvas',\n"
    "};\n"
    "const Constants = {\n"
    "    ProjectName: 'Demo',\n"
    "    RuntimeBaseName: 'LumaraRuntime',\n"
    "    WebXRRequiredFeatures: ['local',],\n"
    "    WebXROptionalFeatures: ['local','hand-tracking','hit-test',],\n"
    "};\n";

/* `text` with the content between the start and end marker of `block` replaced */
std::string withBlock(std::string text, std::string_view block, std::string_view content) {
    const std::string start = "/* lme:auto-" + std::string{block} + ":start */";
    const std::string end = "/* lme:auto-" + std::string{block} + ":end */";
    const std::size_t from = text.find(start);
    const std::size_t to = text.find(end);
    EXPECT_NE(from, std::string::npos) << block;
    EXPECT_NE(to, std::string::npos) << block;
    // EXPECT_NE records a failure but does not stop the function, so the text goes back unchanged
    // here instead of replace() being called with npos.
    if(from == std::string::npos || to == std::string::npos) return text;
    // Only the text after the start marker and before the end marker goes; the markers stay, so
    // further calls can be chained on the result.
    text.replace(from + start.size(), to - from - start.size(), content);
    return text;
}

/* The content between the markers of `block` */
std::string blockOf(const std::string& text, std::string_view block) {
    const std::string start = "/* lme:auto-" + std::string{block} + ":start */";
    const std::size_t from = text.find(start);
    const std::size_t to = text.find("/* lme:auto-" + std::string{block} + ":end */");
    // The placeholder equals no expected block, so a missing marker shows up as a readable
    // mismatch in the caller's EXPECT_EQ.
    if(from == std::string::npos || to == std::string::npos) return "<no markers>";
    return text.substr(from + start.size(), to - from - start.size());
}

// GoogleTest constructs a new fixture for each test, so a test that deletes or changes the
// installed template does not affect the next one.
struct PackageScriptsTest: PackageFixture {
    PackageScriptsTest() {
        /* The editor root's template, as the build installs it */
        root.write("templates/package/js/index.js", templateText());
    }

    // Reads the template from the source tree, not the copy under the editor root, so the expected
    // text is still available after a test has removed that copy.
    static std::string templateText() {
        return TestSupport::readFile(TestSupport::sourceDirectory()/"data/templates/package/js/index.js");
    }

    std::filesystem::path indexPath() const { return projectRoot.path()/"js"/"index.js"; }
    // Reads the file again at each call, so a call after packaging sees what was just written.
    std::string index() const { return TestSupport::readFile(indexPath()); }
};

}

// An empty script and a missing one must give the same result. The empty case runs first; the
// missing case then deletes the whole js folder, so packaging has to create the folder as well as
// the file.
TEST_F(PackageScriptsTest, MissingScriptIsMadeFromTheTemplate) {
    // Makes sure that real template text was read before expectations are derived from it.
    ASSERT_THAT(templateText(), HasSubstr("loadRuntime"));
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    // The casts give both entries the type const char*; a braced list of "" and nullptr would have
    // no common type to deduce.
    for(const char* existing: {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(existing ? "empty" : "missing");
        if(existing) projectRoot.write("js/index.js", existing);
        else std::filesystem::remove_all(projectRoot.path()/"js");

        ASSERT_TRUE(packageJsIndex(*editor, false));
        /* No component types: imports and registrations are one line feed each, as the template
           has them; the benchmark block is one line feed */
        std::string expected = withBlock(templateText(), "constants", DemoConstants);
        // Each step works on the result of the one before, so the final text has all four blocks
        // replaced and the rest of the template as it was.
        expected = withBlock(expected, "imports", "\n");
        expected = withBlock(expected, "register", "\n");
        expected = withBlock(expected, "benchmark", "\n");
        EXPECT_EQ(index(), expected);
    }
}

TEST_F(PackageScriptsTest, ConstantsFromTheSettings) {
    struct Case {
        const char* name;
        const char* settings;
        std::string constants; // the lines between "canvas" and "RuntimeBaseName", or the whole block
    };
    const Case cases[]{
        {"physics, loader and scale", R"({"project": {"name": "Demo"}, "physx": {"enable": true},
            "runtime": {"enableRuntimeGltf": true}, "vr": {"framebufferScaleFactor": 1.5}})",
            "\nconst RuntimeOptions = {\n    physx: true,\n    loader: true,\n    xrFramebufferScaleFactor: 1.5,\n"
            "    canvas: 'canvas',\n};\nconst Constants = {\n    ProjectName: 'Demo',\n"
            "    RuntimeBaseName: 'LumaraRuntime',\n    WebXRRequiredFeatures: ['local',],\n"
            "    WebXROptionalFeatures: ['local','hand-tracking','hit-test',],\n};\n"},
        {"features off, extra features", R"({"project": {"name": "Demo"}, "runtime": {"webxr": {
            "requiredFeatures": {"local": false, "extraFeatures": "'layers',"},
            "optionalFeatures": {"local": false, "hand-tracking": false, "hit-test": false, "anchors": true,
                "marker-tracking": true}}}})",
            "\nconst RuntimeOptions = {\n    physx: false,\n    loader: false,\n    xrFramebufferScaleFactor: 1,\n"
            "    canvas: 'canvas',\n};\nconst Constants = {\n    ProjectName: 'Demo',\n"
            "    RuntimeBaseName: 'LumaraRuntime',\n    WebXRRequiredFeatures: ['layers',],\n"
            "    WebXROptionalFeatures: ['anchors','marker-tracking',],\n};\n"},
        {"all features off", R"({"project": {"name": "Demo"}, "runtime": {"webxr": {
            "requiredFeatures": {"local": false}, "optionalFeatures": {"local": false, "hand-tracking": false,
                "hit-test": false}}}})",
            "\nconst RuntimeOptions = {\n    physx: false,\n    loader: false,\n    xrFramebufferScaleFactor: 1,\n"
            "    canvas: 'canvas',\n};\nconst Constants = {\n    ProjectName: 'Demo',\n"
            "    RuntimeBaseName: 'LumaraRuntime',\n    WebXRRequiredFeatures: [],\n"
            "    WebXROptionalFeatures: [],\n};\n"},
        /* The name stays inside its string literal */
        {"name with quotes", R"({"project": {"name": "It's a \\ 'demo'\n');alert(1);//"}})",
            "\nconst RuntimeOptions = {\n    physx: false,\n    loader: false,\n    xrFramebufferScaleFactor: 1,\n"
            "    canvas: 'canvas',\n};\nconst Constants = {\n    ProjectName: 'It\\'s a \\\\ \\'demo\\'\\n\\');alert(1);//',\n"
            "    RuntimeBaseName: 'LumaraRuntime',\n    WebXRRequiredFeatures: ['local',],\n"
            "    WebXROptionalFeatures: ['local','hand-tracking','hit-test',],\n};\n"},
    };
    // The cases share one project folder, so from the second case on the script already exists and
    // the constants of the case before must be replaced.
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        load(std::string{R"({"settings": )"} + c.settings + "}");
        ASSERT_TRUE(packageJsIndex(*editor, false));
        // Compares everything between the markers, so each expected string holds the whole block
        // with its leading and trailing line feed.
        EXPECT_EQ(blockOf(index(), "constants"), c.constants);
    }
}

// Packages the same user script three times: with the benchmark handler, without it, and once more
// with nothing to change. The lines outside the markers must survive throughout.
TEST_F(PackageScriptsTest, UserCodeStaysAndUnchangedTextIsNotWritten) {
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    const std::string user =
        "// my own code\n"
        "/* lme:auto-imports:start */old import/* lme:auto-imports:end */\n"
        "/* lme:auto-constants:start */old constants/* lme:auto-constants:end */\n"
        "const engine = 1;\n"
        "/* lme:auto-register:start */old registration/* lme:auto-register:end */\n"
        "/* lme:auto-benchmark:start */old handler/* lme:auto-benchmark:end */\n"
        "console.log('still here');\n";
    projectRoot.write("js/index.js", user);

    /* With the benchmark flag the key handler goes in; without it one line feed replaces it */
    ASSERT_TRUE(packageJsIndex(*editor, true));
    // The expected text starts from the user's script, not from the template: an existing script
    // with markers is updated in place.
    std::string expected = withBlock(user, "imports", "\n");
    expected = withBlock(expected, "register", "\n");
    expected = withBlock(expected, "constants", DemoConstants);
    // withBlock() takes its text by value, so `expected` itself still holds the old handler here
    // and gets its benchmark block only for the second run.
    EXPECT_EQ(index(), withBlock(expected, "benchmark", BenchmarkHandler));
    ASSERT_TRUE(packageJsIndex(*editor, false));
    expected = withBlock(expected, "benchmark", "\n");
    EXPECT_EQ(index(), expected);

    /* Nothing changed: the file is left alone */
    const auto old = std::filesystem::file_time_type{} + std::chrono::hours{24};
    std::filesystem::last_write_time(indexPath(), old);
    // Capturing starts after the two earlier runs, so the output must be exactly the one message
    // of the third.
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(packageJsIndex(*editor, false));
    EXPECT_EQ(std::filesystem::last_write_time(indexPath()), old);
    EXPECT_EQ(output.debug(), indexPath().string() + " is up to date\n");
}

// Each case prepares one reason for packageJsIndex() to fail. The errors are compared by their
// start, because what follows in the template and write cases is not fixed here.
TEST_F(PackageScriptsTest, FailuresAreReported) {
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    const std::string path = indexPath().string();
    struct Case {
        const char* name;
        std::string error; // what the error output starts with
    };
    const Case cases[]{
        {"no markers", "Failed to write '" + path + "': no start marker /* lme:auto-imports:start */\n"},
        {"no template", "Failed to write '" + path + "': the index script template "},
        {"write fails", "Failed to write '" + path + "': "},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before: js may hold a script or a folder named index.js, and the
        // template may have been deleted. With js gone, the "no template" case has no script to
        // update and must turn to the template.
        std::filesystem::remove_all(projectRoot.path()/"js");
        root.write("templates/package/js/index.js", templateText());
        // As a string_view the name is compared by its characters; == between two const char*
        // would compare addresses.
        const std::string_view name = c.name;
        if(name == "no markers") projectRoot.write("js/index.js", "console.log('mine');\n");
        if(name == "no template") std::filesystem::remove(root.path()/"templates/package/js/index.js");
        /* A folder where the script should be */
        if(name == "write fails") std::filesystem::create_directories(indexPath());

        TestSupport::CapturedOutput output;
        EXPECT_FALSE(packageJsIndex(*editor, false));
        EXPECT_THAT(output.errors(), StartsWith(c.error));
        if(name == "no markers") {
            // A script without markers is the user's own, so the failure must leave its content as
            // it was.
            EXPECT_EQ(index(), "console.log('mine');\n");
        }
    }
}

// Follows component types from their scripts through the scene to the packaged script. The scripts
// define three types and the scene uses two of them, so only those two may be imported and
// registered.
TEST_F(PackageScriptsTest, ImportsOfTheComponentTypesInUse) {
    /* A TypeScript component in a subfolder, one from an npm package, and one nobody uses */
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    // The scene refers to the component by its TypeName "door", while the import and the
    // registration use the class name Door.
    projectRoot.write("js/components/door.ts",
        "export class Door { static TypeName = 'door'; static Properties = { open: { type: 2 } }; }\n");
    projectRoot.write("js/components/unused.js", "export class Unused { static TypeName = 'unused'; }\n");
    projectRoot.write("package.json", R"({"dependencies": {"lever-lib": "1.0.0"}})");
    projectRoot.write("node_modules/lever-lib/package.json",
        R"({"name": "lever-lib", "version": "1.0.0", "main": "index.js", "lumaraengine": {}})");
    projectRoot.write("node_modules/lever-lib/index.js", "export class Lever { static TypeName = 'lever'; }\n");

    JavaScripting& js = useJavaScripting();
    ASSERT_TRUE(js._importManager.parseDependencies((projectRoot.path()/"package.json").string()));
    // The expected import is relative to this script and names the .js form of the source:
    // js/components/door.ts becomes './components/door.js'. The package's type is imported by
    // package name instead.
    js.setRuntimeEntryPath(indexPath().string());
    js.addPath((projectRoot.path()/"js"/"components").string());
    ASSERT_TRUE(js.update(true));
    // lever, door and unused are all known at this point, so leaving out the unused one is up to
    // the packaging.
    ASSERT_EQ(js.componentTypes().size(), 3u);

    load(R"({"settings": {"project": {"name": "Demo"}}, "objects": {
        "1": {"components": [{"type": "view"}, {"type": "door", "active": true}]},
        "2": {"components": [{"type": "lever", "active": true}]},
        "3": {"components": [{"type": "door", "active": true}]}}})");
    // Two doors and one lever; the "view" component is not counted. The two doors must still give
    // a single import and a single registration.
    ASSERT_EQ(scene().jsManager.size(), 3);

    ASSERT_TRUE(packageJsIndex(*editor, false));
    const std::string text = index();
    /* In type order: the package's type comes first */
    EXPECT_EQ(blockOf(text, "imports"), "\nimport {Lever} from 'lever-lib';\nimport {Door} from './components/door.js';\n");
    EXPECT_EQ(blockOf(text, "register"), "\nengine.registerComponent(Lever);\nengine.registerComponent(Door);\n");

    /* A type the scene uses but the scripts no longer define */
    js.componentTypes().erase(js.componentTypes().begin());
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(packageJsIndex(*editor, false));
    EXPECT_EQ(output.errors(), "JavaScript component type lever has no metadata; its scripts did not load\n");
}

// Goes through four settings on the same sources: no bundling, a working bundle, a project name
// that is refused, and a script with a syntax error.
TEST_F(PackageScriptsTest, Bundling) {
    // The bundling tools are looked up in this folder; BundlingRefusals points it at tools of its
    // own.
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    const std::filesystem::path deploy = projectRoot.path()/"deploy";
    // The bundle is named after the project: "Demo" gives Demo-bundle.js in the deploy folder.
    const std::filesystem::path bundle = deploy/"Demo-bundle.js";
    std::filesystem::create_directories(deploy);
    projectRoot.write("js/lib.js", "export function greeting() { return 'hello from lib'; }\n");
    projectRoot.write("js/index.js", "import {greeting} from './lib.js';\nconsole.log(greeting() + ' and index');\n");

    /* "none" runs nothing */
    load(R"({"settings": {"project": {"name": "Demo"}, "scripting": {"bundlingType": "none"}}})");
    {
        // The braces end each capture before the next step loads its project and starts a new one.
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(bundleJs(*editor, deploy.string()));
        EXPECT_EQ(output.debug(), "");
        EXPECT_FALSE(std::filesystem::exists(bundle));
    }

    /* The real esbuild puts both files into the bundle */
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    {
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(bundleJs(*editor, deploy.string()));
        EXPECT_EQ(output.errors(), "");
        EXPECT_THAT(output.debug(), HasSubstr("Bundled JavaScript sources in"));
        const std::string text = TestSupport::readFile(bundle);
        EXPECT_THAT(text, HasSubstr("hello from lib"));
        EXPECT_THAT(text, HasSubstr("and index"));
        // lib.js must have been merged in, not referred to. The check works because neither script
        // has the word "import" in its strings.
        EXPECT_THAT(text, testing::Not(HasSubstr("import")));
    }

    /* A project name that would put the bundle elsewhere runs nothing */
    load(R"({"settings": {"project": {"name": "../escaped"}}})");
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(bundleJs(*editor, deploy.string()));
        EXPECT_EQ(output.errors(), "Error bundling JavaScript sources:\nThe project name ../escaped can't name the bundle "
            "file\n");
        // From deploy, "../escaped" plus "-bundle.js" would land one folder up, in the project
        // root, so that is where the file must not appear.
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"escaped-bundle.js"));
    }

        /* A script esbuild cannot read fails the bundling with its message */
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    // The unfinished call greeting(; is the syntax error. Only the first line of the message is
    // fixed; the rest comes from esbuild, so just the script's name is looked for in it.
    projectRoot.write("js/index.js", "import {greeting} from './lib.js'\nconsole.log(greeting(;\n");
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(bundleJs(*editor, deploy.string()));
    EXPECT_THAT(output.errors(), StartsWith("Error bundling JavaScript sources:\n"));
    EXPECT_THAT(output.errors(), HasSubstr("index.js"));
}

// Tries three ways for the entry point to leave the project: through "..", as an absolute path,
// and through a symbolic link. Each must be refused before anything is created at the target.
TEST_F(PackageScriptsTest, EntryPointMustStayInsideTheProject) {
    TestSupport::TemporaryFolder outside;
    // "linked/x.js" has no ".." and looks like a path inside the project; only following the link
    // shows that it ends in the other folder.
    std::filesystem::create_symlink(outside.path(), projectRoot.path()/"linked");
    // The sibling folder's name begins with the project folder's own name. For a root /tmp/p the
    // target is /tmp/p-escaped-dir/x.js, which a plain comparison of leading characters would take
    // for a path inside /tmp/p.
    const std::string escaped = "../" + projectRoot.path().filename().string() + "-escaped-dir/x.js";
    const struct {
        const char* name;
        std::string entryPoint;
        // The path that must not exist afterwards. It is the missing parent folder in the first
        // two cases, which shows that not even a folder was made; the linked folder exists
        // already, so there it is the script itself.
        std::filesystem::path notCreated;
    } cases[]{
        {"parent folder", escaped, projectRoot.path().parent_path()/(projectRoot.path().filename().string() + "-escaped-dir")},
        {"absolute path", (outside.path()/"abs"/"x.js").string(), outside.path()/"abs"},
        {"linked folder", "linked/x.js", outside.path()/"x.js"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(R"({"settings": {"project": {"name": "Demo"}}})");
        // Set after load(), since loading brings in the project's settings, and directly as a
        // string, so the path needs no JSON escaping.
        editor->_editorData.projectFile["settings/scripting/entryPoint"].setString(c.entryPoint);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(packageJsIndex(*editor, false));
        // The message repeats the entry point as it was set, not the resolved path.
        EXPECT_EQ(output.errors(), "The setting 'scripting/entryPoint' " + c.entryPoint +
            " leads out of the project root " + projectRoot.path().string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(c.notCreated));
    }
}

// A link whose target lies inside the project is accepted, unlike the linked folder in the test
// above. Both checks are needed: the path must still be a link, and the shared file must have the
// new constants. Replacing the link with a regular file would pass neither.
TEST_F(PackageScriptsTest, LinkedScriptHasItsTargetWritten) {
    load(R"({"settings": {"project": {"name": "Demo"}}})");
    const std::filesystem::path shared = projectRoot.write("shared/index.js", templateText());
    std::filesystem::create_directories(projectRoot.path()/"js");
    // A relative link target counts from the folder that holds the link, so from js/ it leads to
    // shared/index.js in the project root.
    std::filesystem::create_symlink("../shared/index.js", indexPath());
    ASSERT_TRUE(packageJsIndex(*editor, false));
    EXPECT_TRUE(std::filesystem::is_symlink(indexPath()));
    EXPECT_THAT(TestSupport::readFile(shared), HasSubstr("ProjectName: 'Demo'"));
}

// Each case must fail with its exact message and leave no trace on disk; afterwards the npm build
// runs once with trust given, which shows that the refusal depended on the trust alone.
TEST_F(PackageScriptsTest, BundlingRefusals) {
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    const std::filesystem::path deploy = projectRoot.path()/"deploy";
    std::filesystem::create_directories(deploy);
    projectRoot.write("js/index.js", "console.log('index');\n");
    // The build script only creates a file named "built", so that file tells whether the script
    // ran.
    projectRoot.write("package.json", R"({"name": "demo", "version": "1.0.0", "scripts": {"build": "touch built"}})");
    /* A bundler that ends well without writing anything: its runner and esbuild next to the editor */
    for(const char* name: {"node", "esbuild"})
        std::filesystem::permissions(root.write(std::string{"silent/"} + name, "#!/bin/sh\nexit 0\n"),
            std::filesystem::perms::owner_all);
    const std::string silent = (root.path()/"silent").string();
    // An empty `executables` stands for the regular tools folder. In the "outdir flag" case the
    // flag and its value are separate words, so the message names --outdir without the "..".
    const struct {
        const char* name;
        const char* project;
        bool trusted;
        std::string executables;
        std::string error;
    } cases[]{
        {"npm, untrusted", R"({"settings": {"project": {"name": "Demo"}, "scripting": {"bundlingType": "npm"}}})", false, {},
            "Error bundling JavaScript sources: the project must be trusted first to run its npm build script (Project "
            "Config > Plugins)\n"},
        {"outfile flag", R"({"settings": {"project": {"name": "Demo"},
            "scripting": {"esbuildFlags": "--format=esm --outfile=../x.js"}}})", true, {},
            "Error bundling JavaScript sources:\nThe esbuild flag --outfile=../x.js in the setting "
            "'scripting/esbuildFlags' sets esbuild's output, which packaging chooses\n"},
        {"outdir flag", R"({"settings": {"project": {"name": "Demo"}, "scripting": {"esbuildFlags": "--outdir .."}}})",
            true, {}, "Error bundling JavaScript sources:\nThe esbuild flag --outdir in the setting "
            "'scripting/esbuildFlags' sets esbuild's output, which packaging chooses\n"},
        {"no bundle written", R"({"settings": {"project": {"name": "Demo"}}})", true, silent,
            "Error bundling JavaScript sources: the bundler ended without writing " + (deploy/"Demo-bundle.js").string() +
            "\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(c.project);
        // Set again for each case after loading, so neither the trust nor the tools folder carries
        // over from the case before.
        editor->_editorState.pluginsEnabled = c.trusted;
        editor->_executablesPath = c.executables.empty() ? LUMARA_EXECUTABLES_DIR : c.executables;
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(bundleJs(*editor, deploy.string()));
        EXPECT_EQ(output.errors(), c.error);
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"built"));
        // Where --outfile=../x.js would lead when taken from the project root.
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path().parent_path()/"x.js"));
        // Also keeps the last case meaningful: no earlier case has left a bundle that could be
        // mistaken for the silent bundler's output.
        EXPECT_FALSE(std::filesystem::exists(deploy/"Demo-bundle.js"));
    }

    /* A trusted project's build script runs */
    load(R"({"settings": {"project": {"name": "Demo"}, "scripting": {"bundlingType": "npm"}}})");
    editor->_editorState.pluginsEnabled = true;
    // The last case left the path at the silent tools, so the regular ones are put back before npm
    // is run.
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    // The build script writes no Demo-bundle.js, yet success is expected: the demand for a written
    // bundle does not extend to npm builds.
    EXPECT_TRUE(bundleJs(*editor, deploy.string()));
    EXPECT_TRUE(std::filesystem::exists(projectRoot.path()/"built"));
}
