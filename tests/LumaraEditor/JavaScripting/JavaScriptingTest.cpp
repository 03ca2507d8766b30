#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "LumaraEditor/Data/Landlock.h"
#include "ProcessMemory.h"
#include "ServiceFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;
using JavaScriptingTest = TestSupport::ServiceFixture;

namespace {

std::string toJson(const rapidjson::Value* value) {
    if(!value) return "<missing>";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value->Accept(writer);
    return buffer.GetString();
}

/* The defaults object of component type `name` */
std::string componentDefaults(const rapidjson::Document& defaults, const std::string& name) {
    return toJson(rapidjson::Pointer{("/objects/components/" + name).c_str()}.Get(defaults));
}

std::vector<std::string> entriesOf(const JavaScripting& js) {
    return {js._importManager.entries().begin(), js._importManager.entries().end()};
}

/* The lines of each level that the streams print to their default output (what the log file
   gets) while it lives, instead of printing them */
class LoggedText {
public:
    LoggedText() {
        Debug::setOutputHook(collect, this);
        Debug::setDefaultOutputEnabled(false);
    }
    ~LoggedText() {
        Debug::setOutputHook(nullptr, nullptr);
        Debug::setDefaultOutputEnabled(true);
    }
    LoggedText(const LoggedText&) = delete;
    LoggedText& operator=(const LoggedText&) = delete;

    /* The lines of `level`, each ending with a line break */
    std::string text(Debug::Level level) const {
        std::lock_guard<std::mutex> lock{_mutex};
        return _text[std::size_t(level)];
    }

private:
    static void collect(Debug::Level level, std::string_view line, void* userData) {
        auto& self = *static_cast<LoggedText*>(userData);
        std::lock_guard<std::mutex> lock{self._mutex};
        self._text[std::size_t(level)].append(line).append("\n");
    }

    mutable std::mutex _mutex;
    std::string _text[3];
};

/* The largest peak of resident memory of the ended children waited for, in bytes */
std::size_t childrenPeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return std::size_t(usage.ru_maxrss) << 10;
}

/* A WebAssembly module of one function, exported as "loop", whose body loops forever */
constexpr const char* EndlessWasmModule = "const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, "
    "1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 7, 8, 1, 4, 108, 111, 111, 112, 0, 0, 10, 9, 1, 7, 0, 3, 64, 12, 0, 11, 11]);\n";
/* A WebAssembly module of a memory of `pages` pages and no largest size, exported as "memory" */
std::string memoryWasmModule(int pages) {
    return "const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 5, 4, 1, 0, " + std::to_string(0x80 | (pages & 0x7f)) +
        ", " + std::to_string(pages >> 7) + ", 7, 10, 1, 6, 109, 101, 109, 111, 114, 121, 2, 0]);\n";
}

constexpr const char* FooScript =
    "export class Foo { static TypeName = \"foo\"; static Properties = { speed: { type: 8 } } }\n";

/* An esbuild stand-in in a folder of its own, with a node stand-in beside it that does what the
   runner it is given would have esbuild do: it appends its arguments (the runner, esbuild and
   esbuild's arguments; esbuild's alone where the kernel confines it, which then runs directly),
   working directory and PATH to the file "esbuild-record" beside the bundle (the one folder a
   confined esbuild writes), one per line, a line "--" after each run, and writes an empty bundle
   and a list of inputs without any */
class EsbuildStandIn {
public:
    explicit EsbuildStandIn(const std::filesystem::path& project): record{project/"cache"/"js"/"esbuild-record"} {
        const std::string script =
            "#!/bin/sh\n"
            "for argument in \"$@\"; do case \"$argument\" in --outfile=*)\n"
            "    record=\"$(dirname \"${argument#--outfile=}\")/esbuild-record\";; esac; done\n"
            "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$record\"; done\n"
            "printf 'cwd=%s\\nPATH=%s\\n--\\n' \"$(pwd -P)\" \"$PATH\" >> \"$record\"\n"
            "for argument in \"$@\"; do case \"$argument\" in --outfile=*) : > \"${argument#--outfile=}\";;\n"
            "    --metafile=*) echo '{\"inputs\": {}}' > \"${argument#--metafile=}\";; esac; done\n";
        for(const char* name: {"esbuild", "node"}) {
            const std::filesystem::path path = folder.write(name, script);
            chmod(path.c_str(), 0755);
        }
    }

    std::string path() const { return folder.path().string(); }
    // The runs so far, each its lines.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> runs{{}};
        std::ifstream file{record};
        for(std::string line; std::getline(file, line); ) {
            if(line == "--") runs.emplace_back();
            else runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }

private:
    std::filesystem::path record;
    TestSupport::TemporaryFolder folder;
};

}

TEST_F(JavaScriptingTest, UpdateRegistersTheComponentsOfTheScripts) {
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));

    TestSupport::CapturedOutput output;
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(output.errors(), "");
    EXPECT_THAT(output.debug(), HasSubstr("[js] Added foo\n"));
    EXPECT_THAT(output.debug(), HasSubstr("[js] Evaluated JavaScript components in"));
    EXPECT_TRUE(std::filesystem::exists(projectPath("cache/js/_editor_index.js")));
    EXPECT_TRUE(std::filesystem::exists(projectPath("cache/js/_editor_bundle.cjs")));
    EXPECT_EQ(TestSupport::readFile(projectPath("cache/js/_editor_index.js")), js()._editorEntrySource);

    EXPECT_EQ(componentDefaults(defaults, "foo"), R"({"speed":0.0})");
    ASSERT_EQ(typeNames(), std::vector<std::string>{"foo"});
    const ComponentMetadata& foo = js().componentTypeInfo(js().componentTypeIndex("foo"));
    EXPECT_EQ(foo.source(), 0);
    EXPECT_EQ(foo.import(), "Foo");
    EXPECT_EQ(foo.registration(), "Foo");
    EXPECT_EQ(js().componentTypeIndex("bar"), -1);

    ASSERT_EQ(scripts.jsHeader().componentTypeCount, 1u);
    EXPECT_EQ(scripts.typeName(0), "foo");
    EXPECT_EQ(scripts.paramNames(0).toVector(), std::vector<std::string>{"speed"});
    ASSERT_EQ(scripts.paramTypes(0).size(), 1u);
    EXPECT_EQ(scripts.paramTypes(0)[0], Data::ParamType::Float);
    EXPECT_FALSE(js().hasPendingChanges());
}

/* Nothing from elsewhere on the machine goes into the component bundle, whose parameter defaults
   reach the package: a script that links out is refused before esbuild reads it (esbuild quotes a
   line of a file it cannot parse), an import that leads out before the bundle is evaluated */
TEST_F(JavaScriptingTest, BundleReadsNothingFromOutsideTheProject) {
    TestSupport::TemporaryFolder outside;
    const std::filesystem::path secret = outside.write("shadow", "root:$y$first-line-of-a-secret:19000::::::\n");
    outside.write("secret.json", R"({"key": "outside-secret"})");
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(true));
    ASSERT_EQ(typeNames(), std::vector<std::string>{"foo"});

    /* An import that leads out: the types stay as they were */
    const std::string import = "../../" + outside.path().filename().string() + "/secret.json";
    write("js/foo.js", "import secret from '" + import + "';\n"
        "export class Bar { static TypeName = 'bar'; static Properties = { key: { type: 4, default: secret.key } } }\n");
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(true));
        EXPECT_THAT(output.errors(), HasSubstr("Error while bundling components:"));
        EXPECT_THAT(output.errors(), HasSubstr("The import '" + import + "' in js/foo.js leads out of the project root "));
        EXPECT_THAT(output.errors(), testing::Not(HasSubstr("outside-secret")));
        EXPECT_EQ(typeNames(), std::vector<std::string>{"foo"});
        EXPECT_FALSE(std::filesystem::exists(editor()._editorData.projectData->cachePath() + "/js/_editor_inputs.json"));
    }

    /* An import of a link to a file that does not parse, which esbuild would quote: it is refused
       unread, so nothing of it is printed or left in the cache */
    std::filesystem::create_symlink(secret, projectPath("js/key.js"));
    write("js/foo.js", "import key from './key.js';\n"
        "export class Bar { static TypeName = 'bar'; static Properties = { key: { type: 4, default: key } } }\n");
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(true));
        EXPECT_THAT(output.errors(), HasSubstr("The import './key.js' in js/foo.js leads out of the project root "));
        for(const std::string& printed: {output.errors(), output.warnings(), output.debug()})
            EXPECT_THAT(printed, testing::Not(HasSubstr("first-line-of-a-secret")));
        for(const auto& file: std::filesystem::directory_iterator{editor()._editorData.projectData->cachePath() + "/js"})
            EXPECT_THAT(TestSupport::readFile(file.path()), testing::Not(HasSubstr("first-line-of-a-secret"))) << file.path();
        EXPECT_EQ(typeNames(), std::vector<std::string>{"foo"});
    }
    std::filesystem::remove(projectPath("js/key.js"));

    /* A script that is a link out, also into a sibling named like the project plus a suffix:
       esbuild does not run */
    const TestSupport::TemporaryFolder sibling{project.path(), "2"};
    for(const std::filesystem::path& target: {secret, sibling.write("shadow", "root:$y$another-secret:19000::::::\n")}) {
        SCOPED_TRACE(target);
        EsbuildStandIn esbuild{project.path()};
        editor()._executablesPath = esbuild.path();
        std::filesystem::remove(projectPath("js/evil.js"));
        std::filesystem::create_symlink(target, projectPath("js/evil.js"));
        js().addPath(projectPath("js"));
        ASSERT_EQ(entriesOf(js()).size(), 2u);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(true));
        EXPECT_EQ(output.errors(), "The script " + projectPath("js/evil.js") + " leads out of the project root " +
            project.path().string() + "\n");
        EXPECT_TRUE(esbuild.runs().empty());
    }
}

TEST_F(JavaScriptingTest, BundlingRunsEsbuildWithItsArgumentVector) {
    EsbuildStandIn esbuild{project.path()};
    editor()._executablesPath = esbuild.path();
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));

    ASSERT_TRUE(js().update(false));
    const std::string cache = editor()._editorData.projectData->cachePath();
    const std::string inheritedPath = std::getenv("PATH");
    ASSERT_EQ(esbuild.runs().size(), 1u);
    /* esbuild (directly where the kernel confines it, else through the runner beside node) writes
       to new names of the editor's, never to a name a link could stand at; the bundle is renamed
       into place and nothing else stays */
    std::vector<std::string> run = esbuild.runs()[0];
    const bool direct = LandlockRuleset::abiVersion() > 0;
    ASSERT_EQ(run.size(), direct ? 8u : 10u);
    const int shift = direct ? -2 : 0;
    for(const auto& [index, name]: {std::pair{5 + shift, "--outfile=" + cache + "/js/._editor_bundle.cjs."},
                                    std::pair{7 + shift, "--metafile=" + cache + "/js/._editor_inputs.json."}}) {
        EXPECT_THAT(run[index], testing::StartsWith(name));
        EXPECT_THAT(run[index], testing::EndsWith(".tmp"));
        run[index] = name;
    }
    std::vector<std::string> expected{esbuild.path() + "/esbuild-confined.cjs", esbuild.path() + "/esbuild"};
    if(direct) expected.clear();
    for(const std::string& word: {cache + "/js/_editor_index.js", std::string{"--bundle"}, std::string{"--sourcemap=inline"},
        "--outfile=" + cache + "/js/._editor_bundle.cjs.", std::string{"--define:LM_EDITOR=true"},
        "--metafile=" + cache + "/js/._editor_inputs.json.", "cwd=" + std::filesystem::canonical(project.path()).string(),
        "PATH=" + esbuild.path() + ":" + inheritedPath})
        expected.push_back(word);
    EXPECT_EQ(run, expected);
    std::vector<std::string> left;
    for(const auto& file: std::filesystem::directory_iterator{cache + "/js"})
        if(file.path().filename() != "esbuild-record") left.push_back(file.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"_editor_bundle.cjs", "_editor_index.js"}));
    const std::string entry = TestSupport::readFile(cache + "/js/_editor_index.js");
    EXPECT_THAT(entry, HasSubstr("foo.js"));

    /* Nothing changed: no run. Forced: a run with the entry written before */
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(esbuild.runs().size(), 1u);
    std::filesystem::remove(cache + "/js/_editor_index.js");
    ASSERT_TRUE(js().update(true));
    EXPECT_EQ(esbuild.runs().size(), 2u);
    EXPECT_EQ(TestSupport::readFile(cache + "/js/_editor_index.js"), entry);
}

/* A script set without scripts or component libraries bundles nothing, forced or not; the types
   of the last script go with it */
TEST_F(JavaScriptingTest, NoScriptsNoBundle) {
    EsbuildStandIn esbuild{project.path()};
    editor()._executablesPath = esbuild.path();
    ASSERT_TRUE(js().update(false));
    ASSERT_TRUE(js().update(true));
    EXPECT_TRUE(esbuild.runs().empty());
    EXPECT_TRUE(typeNames().empty());

    /* The real esbuild for a real script, then the script goes */
    editor()._executablesPath = LUMARA_EXECUTABLES_DIR;
    const std::string foo = write("js/foo.js", FooScript);
    js().addPath(foo);
    ASSERT_TRUE(js().update(false));
    ASSERT_EQ(typeNames(), std::vector<std::string>{"foo"});
    js().removePath(foo);
    editor()._executablesPath = esbuild.path();
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(js().update(true));
    EXPECT_TRUE(esbuild.runs().empty());
    EXPECT_THAT(output.debug(), HasSubstr("[js] Removed or renamed foo\n"));
    EXPECT_TRUE(typeNames().empty());
    EXPECT_EQ(componentDefaults(defaults, "foo"), "<missing>");
    /* The engine's slot of the type is emptied */
    EXPECT_EQ(scripts.typeName(0), "");
}

TEST_F(JavaScriptingTest, ClassesOfOneNameGetUniqueRegistrations) {
    write("js/a.js", "export class Foo { static TypeName = 'fooA'; }\nexport const value = 5;\nexport class Plain {}\n");
    write("js/b.js", "export class Foo { static TypeName = 'fooB'; }\n");
    write("js/c.js", "export default class Bar { static TypeName = 'bar'; }\n");
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));

    struct Expected { const char* name; int source; const char* import; const char* registration; };
    const Expected expected[]{
        {"fooA", 0, "Foo", "Foo"},
        {"fooB", 1, "Foo as Foo1", "Foo1"},
        {"bar", 2, "default as Bar", "Bar"},
    };
    ASSERT_EQ(js().componentTypes().size(), 3u);
    for(std::size_t i = 0; i != 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const ComponentMetadata& type = js().componentTypes()[i];
        EXPECT_EQ(type.name(), expected[i].name);
        EXPECT_EQ(type.source(), expected[i].source);
        EXPECT_EQ(type.import(), expected[i].import);
        EXPECT_EQ(type.registration(), expected[i].registration);
    }
}

TEST_F(JavaScriptingTest, VanishedTypesAreRemovedWithTheirDefaults) {
    write("js/a.js", "export class A { static TypeName = 'a'; static Properties = { on: { type: 2 } } }\n");
    const std::string b = write("js/b.js", "export class B { static TypeName = 'b'; }\n");
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(componentDefaults(defaults, "b"), "{}");

    js().startWatching(watcher);
    std::filesystem::remove(b);
    watcher.update();
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(js().update(false));
    EXPECT_THAT(output.debug(), HasSubstr("[js] Updated a\n"));
    EXPECT_THAT(output.debug(), HasSubstr("[js] Removed or renamed b\n"));
    EXPECT_EQ(typeNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(componentDefaults(defaults, "a"), R"({"on":false})");
    EXPECT_EQ(componentDefaults(defaults, "b"), "<missing>");
}

TEST_F(JavaScriptingTest, TypeNamesAreOneMemberOfTheDefaults) {
    /* A "/" or "~" in a type name neither nests the defaults nor makes an invalid pointer */
    write("js/a.js", "export class A { static TypeName = 'x/y~2'; static Properties = { on: { type: 2 } } }\n");
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));
    const rapidjson::Value& components = defaults["objects"]["components"];
    ASSERT_TRUE(components.HasMember("x/y~2"));
    EXPECT_EQ(toJson(&components["x/y~2"]), R"({"on":false})");
    EXPECT_FALSE(components.HasMember("x"));
}

TEST_F(JavaScriptingTest, ConsoleOutputGoesToTheJavaScriptLog) {
    write("js/log.js", "console.log('hi');\nconsole.error('to stderr');\nexport class L { static TypeName = 'l'; }\n");
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"hi", "to stderr"}));
}

TEST_F(JavaScriptingTest, JavaScriptLogKeepsOnlyTheNewestLines) {
    /* More lines than the log holds */
    write("js/log.js", "for(let i = 0; i < 5000; ++i) console.log('line ' + i);\n"
        "export class L { static TypeName = 'l'; }\n");
    js().addPath(projectPath("js"));
    std::uint64_t before;
    {
        std::lock_guard<std::mutex> lock{js().logMutex()};
        before = js().log().removedCount() + js().log().size();
    }
    ASSERT_TRUE(js().update(false));
    std::lock_guard<std::mutex> lock{js().logMutex()};
    const CappedLog& log = js().log();
    EXPECT_LE(log.size(), CappedLog::MaxLines);
    EXPECT_LE(log.byteSize(), CappedLog::MaxBytes);
    EXPECT_EQ(log.removedCount() + log.size() - before, 5000u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[log.size() - 1], "line 4999");
    EXPECT_EQ(log[0], "line " + std::to_string(5000 - log.size()));
}

TEST_F(JavaScriptingTest, FailuresKeepTheTypesDefaultsAndRegistration) {
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));

    const auto expectUnchanged = [&] {
        EXPECT_EQ(typeNames(), std::vector<std::string>{"foo"});
        EXPECT_EQ(componentDefaults(defaults, "foo"), R"({"speed":0.0})");
        EXPECT_EQ(scripts.jsHeader().componentTypeCount, 1u);
        EXPECT_EQ(scripts.typeName(0), "foo");
    };

    /* A script that does not compile */
    const std::string broken = write("js/broken.js", "export class Broken { static TypeName = 'broken'; \n");
    js().addPath(broken);
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(false));
        EXPECT_THAT(output.errors(), testing::StartsWith(
            "Error while bundling components:\n\nesbuild exited with status 1:\n"));
        EXPECT_THAT(output.errors(), HasSubstr("broken.js"));
        expectUnchanged();
    }
    /* The failed attempt is not repeated until something changes */
    EXPECT_FALSE(js().hasPendingChanges());
    std::filesystem::remove(broken);
    js().removePath(broken);

    /* A bundle that throws */
    const std::string throwing = write("js/throw.js",
        "throw new Error('boom');\nexport class T { static TypeName = 't'; }\n");
    js().addPath(throwing);
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(false));
        EXPECT_THAT(output.errors(), testing::StartsWith("Error executing editor components bundle:\n\n"));
        EXPECT_THAT(output.errors(), HasSubstr("Error: boom"));
        EXPECT_THAT(output.errors(), HasSubstr("Failed to parse component metadata\n"));
        expectUnchanged();
    }
}

TEST_F(JavaScriptingTest, ResultLineWithoutRegistrationEntryIsSkipped) {
    /* Written after the registration, when the bundle's promise callbacks run */
    write("js/foo.js", std::string{FooScript} +
        "Promise.resolve().then(() => { window.__LM_result += JSON.stringify({name: 'ghost'}) + '\\n'; });\n");
    js().addPath(projectPath("js"));

    TestSupport::CapturedOutput output;
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(output.errors(), "Error evaluating component metadata: no registration entry for the component of "
        "line 2, skipped: {\"name\":\"ghost\"}\n");
    EXPECT_EQ(typeNames(), std::vector<std::string>{"foo"});
    EXPECT_EQ(componentDefaults(defaults, "ghost"), "<missing>");
}

TEST_F(JavaScriptingTest, PathsOfFoldersAndFiles) {
    write("js/a.js", "");
    write("js/b.d.ts", "");
    write("js/readme.md", "");
    write("js/index.js", "");
    write("js/sub/c.js", "");
    const std::string single = write("other/d.ts", "");
    js().setRuntimeEntryPath(projectPath("js/index.js"));

    js().addPath(projectPath("js"));
    js().addPath(single);
    EXPECT_EQ(js().scriptPaths().toVector(), (std::vector<std::string>{projectPath("js") + "/", single}));
    EXPECT_EQ(entriesOf(js()), (std::vector<std::string>{projectPath("js/a.js"), single}));

    /* A path never added changes nothing, even when scripts lie below it */
    const std::int32_t counter = js()._importManager.changeCounter();
    js().removePath(project.path().string());
    EXPECT_EQ(js()._importManager.changeCounter(), counter);
    EXPECT_EQ(entriesOf(js()).size(), 2u);

    /* The runtime entry is never a component script */
    js().addPath(projectPath("js/index.js"));
    EXPECT_EQ(entriesOf(js()).size(), 2u);
    js().setRuntimeEntryPath(single);
    EXPECT_EQ(entriesOf(js()), std::vector<std::string>{projectPath("js/a.js")});

    js().removePath(projectPath("js"));
    EXPECT_EQ(js().scriptPaths().toVector(), (std::vector<std::string>{single, projectPath("js/index.js")}));
    EXPECT_TRUE(entriesOf(js()).empty());
}

TEST_F(JavaScriptingTest, WatchingFollowsTheScripts) {
    EsbuildStandIn esbuild{project.path()};
    editor()._executablesPath = esbuild.path();
    write("js/foo.js", FooScript);
    write("js/index.js", "");
    js().setRuntimeEntryPath(projectPath("js/index.js"));
    js().addPath(projectPath("js"));
    js().addPath(projectPath("missing.js"));
    {
        TestSupport::CapturedOutput output;
        js().startWatching(watcher);
        EXPECT_THAT(output.debug(), HasSubstr("Watching " + projectPath("js") + "/\n"));
        EXPECT_THAT(output.debug(), HasSubstr("Started watching JavaScript source paths\n"));
        EXPECT_EQ(output.warnings(), "Not watching - script path does not exist: " + projectPath("missing.js") + "\n");
    }
    EXPECT_EQ(watcher.watchCount(), 1u);
    /* The first update after starting always rebuilds */
    EXPECT_TRUE(js().hasPendingChanges());
    ASSERT_TRUE(js().update(false));
    ASSERT_EQ(esbuild.runs().size(), 1u);

    /* Neither the runtime entry nor a file that is no script changes anything */
    write("js/index.js", "// changed\n");
    write("js/readme.md", "changed\n");
    watcher.update();
    EXPECT_FALSE(js().hasPendingChanges());
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(esbuild.runs().size(), 1u);

    /* A new script, a changed one and a removed one each make the next update rebuild */
    write("js/bar.js", "export class Bar { static TypeName = 'bar'; }\n");
    watcher.update();
    EXPECT_TRUE(js().hasPendingChanges());
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(esbuild.runs().size(), 2u);
    EXPECT_THAT(js()._editorEntrySource, HasSubstr("bar.js"));

    write("js/foo.js", FooScript);
    watcher.update();
    EXPECT_TRUE(js().hasPendingChanges());
    ASSERT_TRUE(js().update(false));
    EXPECT_EQ(esbuild.runs().size(), 3u);

    std::filesystem::remove(projectPath("js/bar.js"));
    watcher.update();
    EXPECT_TRUE(js().hasPendingChanges());
    EXPECT_FALSE(js()._importManager.hasScript(projectPath("js/bar.js")));

    /* After clear() the watcher is kept: a new path is watched */
    js().clear();
    EXPECT_EQ(watcher.watchCount(), 0u);
    EXPECT_TRUE(js().componentTypes().empty());
    write("more/x.js", "");
    js().addPath(projectPath("more"));
    EXPECT_EQ(watcher.watchCount(), 1u);
    ASSERT_TRUE(js().update(false));
    write("more/y.js", "");
    watcher.update();
    EXPECT_TRUE(js()._importManager.hasScript(projectPath("more/y.js")));
    EXPECT_TRUE(js().hasPendingChanges());

    /* Removing the path ends its watch; stopping ends the rest */
    js().removePath(projectPath("more"));
    EXPECT_EQ(watcher.watchCount(), 0u);
    js().addPath(projectPath("more"));
    js().stopWatching();
    EXPECT_EQ(watcher.watchCount(), 0u);
}

/* What a project's component script reaches at the top level of the bundle: Node.js only for a
   project in the trust list. The script writes a file when it finds a require, logs what it sees
   of Node.js and registers its type either way. */
struct JavaScriptingTrustTest: JavaScriptingTest {
    void evaluate(bool trusted, bool written, const std::string& seen) {
        editor()._editorState.pluginsEnabled = trusted;
        const std::string marker = projectPath("written-at-open.txt");
        write("js/x.js",
            "const load = globalThis['req' + 'uire'];\n"
            "if(typeof load === 'function') load('fs').writeFileSync('" + marker + "', 'x');\n"
            "const names = ['require', 'process', 'Buffer', 'module', 'setTimeout', 'fetch'];\n"
            "const seen = names.map((name) => name + ':' + typeof globalThis[name]);\n"
            /* Constructors lead to the context's own Function, never to the Node.js one */
            "seen.push('Function:' + typeof Function('return this.process')());\n"
            "seen.push('constructor:' + typeof console.log.constructor('return this.process')());\n"
            /* Plain JavaScript works: code from strings and WebAssembly */
            "seen.push('eval:' + eval('1 + 1'));\n"
            "seen.push('wasm:' + typeof new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])));\n"
            /* Streaming compiles need a fetch, which only Node.js has */
            "seen.push('streaming:' + typeof WebAssembly.compileStreaming);\n"
            "console.log(seen.join(' '));\n"
            "const refused = () => console.log('import: refused');\n"
            "try { import(['f', 's'].join('')).then(() => console.log('import: loaded'), refused); } catch { refused(); }\n"
            "export class X { static TypeName = 'x'; static Properties = { speed: { type: 8, default: 2 } } }\n");
        js().addPath(projectPath("js"));
        ASSERT_TRUE(js().update(true));
        EXPECT_EQ(std::filesystem::exists(marker), written);
        EXPECT_EQ(typeNames(), std::vector<std::string>{"x"});
        EXPECT_EQ(componentDefaults(defaults, "x"), R"({"speed":2})");
        EXPECT_THAT(logLines(), testing::Contains(seen));
    }
};

TEST_F(JavaScriptingTrustTest, UntrustedProjectsRunWithoutNodeJs) {
    evaluate(false, false, "require:undefined process:undefined Buffer:undefined module:undefined "
        "setTimeout:undefined fetch:undefined Function:undefined constructor:undefined eval:2 wasm:object streaming:undefined");
    EXPECT_THAT(logLines(), testing::Contains("import: refused"));
}

TEST_F(JavaScriptingTrustTest, TrustedProjectsKeepNodeJs) {
    evaluate(true, true, "require:function process:object Buffer:function module:undefined "
        "setTimeout:function fetch:function Function:object constructor:object eval:2 wasm:object streaming:function");
}

/* A script that needs Node.js fails in an untrusted project's bare context with one error that names
   it; nothing is written and the types stay as they were */
TEST_F(JavaScriptingTest, UntrustedScriptNeedingNodeJsFailsNamingIt) {
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));

    const std::string marker = projectPath("written-at-open.txt");
    const std::string script = write("js/x.js",
        "globalThis['req' + 'uire']('fs').writeFileSync('" + marker + "', 'x');\n"
        "export class X { static TypeName = 'x'; }\n");
    js().addPath(script);
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(js().update(false));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_THAT(output.errors(), testing::StartsWith("Error executing editor components bundle:\n\n"));
    EXPECT_THAT(output.errors(), HasSubstr("\njs/x.js failed: the components of a project that is not trusted are "
        "evaluated without Node.js (no require, process, Buffer or module)\nFailed to parse component metadata\n"));
    EXPECT_EQ(typeNames(), std::vector<std::string>{"foo"});
}

/* WebAssembly errors of an untrusted script, which the wrappers that bound its memories throw or pass
   on, name the script, as other errors do */
TEST_F(JavaScriptingTest, UntrustedScriptWebAssemblyErrorsNameTheScript) {
    struct Case {
        const char* name;
        const char* script;
        const char* error;
    };
    const Case cases[]{
        {"a module of a section past its end", "new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 1]));\n",
            "CompileError: WebAssembly.Module(): section runs past the end of the module"},
        {"an instance without its import", "new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, "
            "1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 2, 7, 1, 1, 109, 1, 102, 0, 0])), {m: {}});\n",
            "LinkError: WebAssembly.Instance(): Import #0 module=\"m\" function=\"f\" error: function import requires a callable"},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string script = write("js/x.js", "\n" + std::string{data.script} + "export class X { static TypeName = 'x'; }\n");
        js().addPath(script);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().update(false));
        EXPECT_THAT(output.errors(), HasSubstr(data.error));
        EXPECT_THAT(output.errors(), HasSubstr("\njs/x.js failed: "));
        js().removePath(script);
    }
}

/* Untrusted scripts that would hold the editor forever or fill its memory, run in the metadata
   program: each is stopped at its limit (by the script limits inside, or by the kernel's and the
   service's bounds where one builtin call passes them) and fails with one error naming it, the
   types stay as they were, the editor's memory does not grow with the script's and the program's
   stays within a few times the heap limit, and the project loads again once the script is gone.
   A row that runs on past its limits fails within seconds of them instead of hanging */
TEST_F(JavaScriptingTest, UntrustedScriptsStopAtTheirLimits) {
    using namespace std::chrono_literals;
    using namespace std::string_literals;
    write("js/foo.js", FooScript);
    js().addPath(projectPath("js"));
    ASSERT_TRUE(js().update(false));

    /* How the errors are matched: the whole text, a part of it after an exception's report
       naming the script, or a part of it */
    enum class Match { Exact, Exception, Part };
    struct Case {
        const char* name;
        std::string script;
        std::chrono::milliseconds timeLimit;
        std::size_t heapLimit;
        /* A regular expression for Part */
        const char* errors;
        Match match;
    };
    constexpr Match Exact = Match::Exact, Exception = Match::Exception, Part = Match::Part;
    const Case cases[]{
        {"top-level loop", "while(true) {}\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        {"Properties getter", "export class S {\n  static TypeName = 's';\n  static get Properties() { for(;;) {} }\n}\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        {"Proxy ownKeys", "export class S {\n  static TypeName = 's';\n"
            "  static Properties = new Proxy({}, { ownKeys() { for(;;) {} } });\n}\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        {"endless promise chain", "(function next() { Promise.resolve().then(next); })();\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        {"endless await", "(async () => { for(;;) await null; })();\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        /* A getter that loops once the editor reads the results */
        {"result getter", "let text = '', read = false;\n"
            "Object.defineProperty(window, '__LM_result', {\n"
            "  get() { while(read) {} return text; }, set(value) { text = value; } });\n"
            "Promise.resolve().then(() => { read = true; });\n",
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        /* The exception is the one error; the callbacks stop at the limit and none is left to run
           when the project loads next */
        {"callbacks of a script that threw",
            "Promise.resolve().then(function next() { Promise.resolve().then(next); });\nthrow new Error('early');\n",
            500ms, JS::ScriptLimits::HeapLimit, "Error: early", Exception},
        /* Refused at once instead of blocking the thread */
        {"Atomics.wait", "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "TypeError: Atomics.wait cannot be called in this context", Exception},
        {"growing array", "const grown = [];\nfor(;;) grown.push({ index: grown.length });\n",
            JS::ScriptLimits::TimeLimit, std::size_t{32} << 20, "js/stuck.js exceeded the heap limit of 32 MiB\n", Exact},
        {"growing buffers", "const grown = [];\nfor(;;) grown.push(new ArrayBuffer(1 << 20));\n",
            JS::ScriptLimits::TimeLimit, std::size_t{32} << 20, "js/stuck.js exceeded the heap limit of 32 MiB\n", Exact},
        /* Callbacks of platform tasks (a WebAssembly compile's), which run when the compile is done */
        {"WebAssembly.instantiate callback",
            EndlessWasmModule + "WebAssembly.instantiate(bytes).then((result) => result.instance.exports.loop());\n"s,
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        {"WebAssembly.compile callback", EndlessWasmModule + "WebAssembly.compile(bytes).then(() => { for(;;) {} });\n"s,
            500ms, JS::ScriptLimits::HeapLimit, "js/stuck.js did not finish within 0.5 s\n", Exact},
        /* A refused buffer that the script catches still ends it as past the limit */
        {"caught refused buffer", "try { new Uint8Array(2 ** 30); } catch {}\nfor(;;) {}\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit, "js/stuck.js exceeded the heap limit of 256 MiB\n", Exact},
        /* One builtin call that would take far more than the limit */
        {"one huge buffer", "new Uint8Array(2 ** 30).fill(1);\n",
            JS::ScriptLimits::TimeLimit, std::size_t{64} << 20, "js/stuck.js exceeded the heap limit of 64 MiB\n", Exact},
        {"huge buffers kept", "const kept = [];\nfor(;;) kept.push(new Uint8Array(2 ** 32).fill(1));\n",
            JS::ScriptLimits::TimeLimit, std::size_t{64} << 20, "js/stuck.js exceeded the heap limit of 64 MiB\n", Exact},
        /* Each doubling writes the whole string: time enough for a loaded machine */
        /* WebAssembly memories, which V8 reserves itself */
        {"filled WebAssembly memory", "new Uint8Array(new WebAssembly.Memory({initial: 65536}).buffer).fill(1);\n",
            JS::ScriptLimits::TimeLimit, std::size_t{64} << 20, "js/stuck.js exceeded the heap limit of 64 MiB\n", Exact},
        {"grown WebAssembly memory", memoryWasmModule(1) +
            "const memory = new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports.memory;\n"
            "for(;;) { memory.grow(256); new Uint8Array(memory.buffer).fill(1); }\n",
            JS::ScriptLimits::TimeLimit, std::size_t{64} << 20,
            "RangeError: WebAssembly.Memory.grow(): Maximum memory size exceeded", Exception},
        {"filled memory of a WebAssembly instance", memoryWasmModule(16383) + "WebAssembly.compile(bytes).then((module) =>\n"
            "  new Uint8Array(new WebAssembly.Instance(module).exports.memory.buffer).fill(1));\n",
            JS::ScriptLimits::TimeLimit, std::size_t{64} << 20, "js/stuck.js exceeded the heap limit of 64 MiB\n", Exact},
        {"flattened string doubling", "let text = 'x';\nfor(;;) { text += text; text.indexOf('y'); }\n",
            20s, std::size_t{32} << 20, "exceeded the heap limit of 32 MiB\n", Part},
        /* One builtin call that builds objects for far longer and far more memory than the limits:
           the kernel's bound on the program's memory or its own guard ends it, naming the script
           line seen last, or the bundle when none of its lines was seen before the call */
        {"JSON.parse of nested arrays", "const text = '['.repeat(5e7) + ']'.repeat(5e7);\nJSON.parse(text);\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "^(js/stuck.js|/.*/_editor_bundle.cjs) (did not finish within 5 s|exceeded the heap limit of 256 MiB)\n", Part},
        {"split of a long string", "','.repeat(2 ** 27 - 64).split(',');\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "^(js/stuck.js|/.*/_editor_bundle.cjs) (did not finish within 5 s|exceeded the heap limit of 256 MiB)\n", Part},
        /* What the bundle leaves is read within bounds */
        {"a result of ten million lines", "window.__LM_result = 'x\\n'.repeat(1e7);\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "_editor_bundle.cjs handed back more than 4 MiB of component metadata\n", Part},
        {"200,000 registered types", "const types = {};\n"
            "for(let i = 0; i != 200000; ++i) types['T' + i] = { TypeName: 't' + i };\n_registerEditor(types);\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "_editor_bundle.cjs handed back more than (4 MiB of component metadata|65535 component entries)\n", Part},
        {"70,000 registered types", "const types = {};\n"
            "for(let i = 0; i != 70000; ++i) types['T' + i] = { TypeName: 't' + i };\n_registerEditor(types);\n",
            JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit,
            "_editor_bundle.cjs handed back more than 65535 component entries\n", Part},
    };
    std::size_t largestHeapLimit = 0;
    for(std::size_t i = 0; i != std::size(cases); ++i) {
        const Case& data = cases[i];
        SCOPED_TRACE(data.name);
        const TestSupport::Watchdog watchdog{data.name, std::chrono::ceil<std::chrono::seconds>(data.timeLimit) + 10s};
        const std::vector<std::string> before = typeNames();
        const std::string stuck = write("js/stuck.js", data.script + "export class Stuck { static TypeName = 'stuck'; }\n");
        js().addPath(stuck);
        js()._scriptTimeLimit = data.timeLimit;
        js()._scriptHeapLimit = data.heapLimit;
        largestHeapLimit = std::max(largestHeapLimit, data.heapLimit);
        {
            TestSupport::CapturedOutput output;
            TestSupport::resetPeakMemory();
            const std::size_t resident = TestSupport::statusBytes("VmRSS");
            EXPECT_FALSE(js().update(false));
            /* The script's memory is the program's: the editor's peaks within what it reads back */
            EXPECT_LE(TestSupport::statusBytes("VmHWM"), resident + (std::size_t{64} << 20));
            /* The program's peak, once it ended, within its bound (the largest so far: the
               kernel keeps one peak of all ended children) */
            js()._metadataProgram.end();
            EXPECT_LE(childrenPeakMemory(), JS::MetadataBaseMemory + JS::MetadataMemoryFactor*largestHeapLimit);
            const std::string errors = output.errors();
            if(data.match == Match::Exact) {
                EXPECT_EQ(errors, std::string{data.errors} + "Failed to parse component metadata\n");
            } else if(data.match == Match::Exception) {
                EXPECT_THAT(errors, HasSubstr(data.errors));
            } else {
                EXPECT_THAT(errors, testing::ContainsRegex(data.errors));
            }
            if(data.match == Match::Exception) {
                EXPECT_THAT(errors, HasSubstr("\njs/stuck.js failed: "));
            }
            /* One error, not one per line of what the script left */
            if(data.match == Match::Part) {
                EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
            }
        }
        EXPECT_EQ(typeNames(), before);
        /* Nothing the script queued is left to run outside its limits: draining the metadata
           engine's platform tasks, as its end does, runs none of it */
        js()._metadataEngine.enter();
        JS::NodeJs::Platform->DrainTasks(js()._metadataEngine.isolate());
        js()._metadataEngine.exit();

        /* The engine is usable again: the project loads without the script */
        js()._scriptTimeLimit = JS::ScriptLimits::TimeLimit;
        js()._scriptHeapLimit = JS::ScriptLimits::HeapLimit;
        std::filesystem::remove(stuck);
        js().removePath(stuck);
        const std::string next = "next" + std::to_string(i);
        js().addPath(write("js/next.js", "export class Next { static TypeName = '" + next + "'; }\n"));
        EXPECT_TRUE(js().update(false));
        EXPECT_EQ(typeNames(), (std::vector<std::string>{"foo", next}));
    }
}

/* A trusted project's scripts run with Node.js's own rules, also after an untrusted one was stopped:
   no time limit, and Atomics.wait blocks */
TEST_F(JavaScriptingTest, TrustedScriptsRunWithoutLimits) {
    using namespace std::chrono_literals;
    js()._scriptTimeLimit = 200ms;
    const std::string stuck = write("js/stuck.js", "while(true) {}\n");
    js().addPath(stuck);
    {
        TestSupport::CapturedOutput output;
        ASSERT_FALSE(js().update(false));
    }
    std::filesystem::remove(stuck);
    js().removePath(stuck);

    editor()._editorState.pluginsEnabled = true;
    write("js/slow.js",
        "const waited = Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);\n"
        "const begin = Date.now();\n"
        "while(Date.now() - begin < 400) {}\n"
        "export class Slow { static TypeName = waited; }\n");
    js().addPath(projectPath("js"));
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(js().update(false));
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(typeNames(), std::vector<std::string>{"timed-out"});
}

/* What a trusted project's bundle leaves is read once, in time linear in its size, and of the
   messages about it the first hundred of each kind are printed, then one line counting the rest
   (the lines the log file gets, as the console). A row that reads it again per type or prints every
   message fails at the watchdog */
TEST_F(JavaScriptingTest, TrustedResultsAreReadOnceWithTheirMessagesCapped) {
    using namespace std::chrono_literals;
    editor()._editorState.pluginsEnabled = true;
    struct Case {
        const char* name;
        const char* script;
        /* A part of the errors and of the debug output */
        const char* errors;
        const char* debug;
    };
    const Case cases[]{
        /* Twice the count of the untrusted row: what a quadratic step takes then is far past the
           watchdog, what a linear one takes far within it */
        {"400,000 registered types", "const types = {};\n"
            "for(let i = 0; i != 400000; ++i) types['T' + i] = { TypeName: 't' + i };\n_registerEditor(types);\n",
            "Cannot register the JavaScript component types: 400000 component types exceed the limit of 255\n",
            "\n399900 more messages about the component types were dropped\n"},
        {"a result of a million lines", "window.__LM_result = 'x\\n'.repeat(1e6);\n",
            "skipped: x\n999900 more errors about the component types were dropped\n", ""},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const TestSupport::Watchdog watchdog{data.name, 60s};
        const std::string script = write("js/many.js", data.script);
        js().addPath(script);
        std::string errors, debug;
        {
            const LoggedText logged;
            js().update(false);
            errors = logged.text(Debug::Level::Error);
            debug = logged.text(Debug::Level::Debug);
        }
        EXPECT_THAT(errors, HasSubstr(data.errors));
        EXPECT_THAT(debug, HasSubstr(data.debug));
        EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 103);
        EXPECT_LE(std::count(debug.begin(), debug.end(), '\n'), 110);
        js().removePath(script);
    }
}
