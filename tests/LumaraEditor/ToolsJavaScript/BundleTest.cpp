#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"

using namespace LumaraEngine;

namespace {

/* A stand-in bundler (esbuild or npm) that prints each argument on a line of its own, then its
   working folder, the first PATH entry and NODE_PATH; it writes the metafile it is asked for
   (with no inputs) and prints it as "[--metafile]", since its name is new on every run */
constexpr const char* EchoProgram = R"sh(#!/bin/sh
for word in "$@"; do
    case "$word" in
        --metafile=*) mkdir -p "$(dirname "${word#--metafile=}")"; echo '{"inputs": {}}' > "${word#--metafile=}"
            echo '[--metafile]';;
        *) printf '[%s]\n' "$word";;
    esac
done
pwd
echo "${PATH%%:*}"
echo "${NODE_PATH:-no NODE_PATH}"
echo "to standard error" >&2
exit "${ECHO_EXIT:-0}"
)sh";

struct BundleTest: EditorFixture {
    BundleTest() {
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_executablesPath = programs.path().string();
        for(const char* name: {"esbuild", "npm", "node"})
            std::filesystem::permissions(programs.write(name, EchoProgram), std::filesystem::perms::owner_all);
    }

    void setSettings(const std::string& scripting) {
        ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({"settings": {"scripting": )" + scripting + "}}"));
    }

    /* What the stand-in node prints first: the runner beside it and the esbuild it is to run;
       nothing where the kernel confines esbuild, which then runs directly */
    std::string runner(const std::string& esbuild = {}) const {
        if(kernelConfinesPrograms()) return {};
        return "[" + programs.path().string() + "/esbuild-confined.cjs]\n[" +
            (esbuild.empty() ? programs.path().string() + "/esbuild" : esbuild) + "]\n";
    }

    std::string tail() const {
        return projectRoot.path().string() + "\n" + programs.path().string() + "\n" + root.path().string() +
            "/templates/package/node_modules\nto standard error\n";
    }

    TestSupport::TemporaryFolder programs;
};

}

TEST_F(BundleTest, EsbuildGetsEntryOutputAndFlagsAsWords) {
    const std::string output = (projectRoot.path()/"deploy"/"Demo-bundle.js").string();
    setSettings(R"({"entryPoint": "src/main.js", "esbuildFlags": " --format=esm\t--minify --banner:js=$(touch${IFS}pwned);touch${IFS}pwned2 "})");
    const BundleResult result = bundleEsbuild(*editor, output);
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(*result, runner() + "[" + projectRoot.path().string() + "/src/main.js]\n[--bundle]\n[--outfile=" + output + "]\n"
        "[--metafile]\n[--format=esm]\n[--minify]\n[--banner:js=$(touch${IFS}pwned);touch${IFS}pwned2]\n" + tail());
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned"));
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned2"));
    /* The metafile, written beside the bundle, went once it was read */
    EXPECT_TRUE(std::filesystem::is_empty(projectRoot.path()/"deploy"));
}

/* Only flags that shape the bundle pass: none may write a file of its own, read one that is no
   bundle input or keep esbuild running, and a word that is no flag is no extra entry point */
TEST_F(BundleTest, EsbuildFlagsThatDoMoreThanShapeTheBundleAreRefused) {
    const struct {
        const char* flag;
        bool allowed;
    } cases[]{
        {"--minify", true}, {"--minify-syntax", true}, {"--target=es2020", true}, {"--format=esm", true},
        {"--platform=browser", true}, {"--define:DEBUG=false", true}, {"--loader:.png=file", true},
        {"--jsx=automatic", true}, {"--sourcemap", true}, {"--sourcemap=external", true}, {"--external:three", true},
        {"--keep-names", true}, {"--log-level=warning", true}, {"--drop:console", true},
        {"--metafile=/tmp/meta.json", false}, {"--metafile", false}, {"--watch", false}, {"--watch=forever", false},
        {"--serve=8000", false}, {"--servedir=.", false}, {"--outbase=..", false}, {"--allow-overwrite", false},
        {"--tsconfig=../../tsconfig.json", false}, {"--mangle-cache=../cache.json", false},
        {"--asset-names=../../[name]", false}, {"--chunk-names=../[name]", false}, {"--entry-names=../[name]", false},
        {"--out-extension:.js=.sh", false}, {"--splitting", false}, {"--minifyx", false}, {"--minify-", false},
        {"-h", false}, {"--", false}, {"../../secret.js", false}, {"other.js", false}, {"", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.flag);
        EXPECT_EQ(isEsbuildFlagAllowed(c.flag), c.allowed);
        if(!*c.flag) continue;
        setSettings(format(R"({{"esbuildFlags": "--format=esm {}"}})", c.flag));
        programs.write("esbuild", "#!/bin/sh\ntouch ran\n" + std::string{EchoProgram}.substr(std::strlen("#!/bin/sh\n")));
        const PreparedCommandResult command = esbuildCommand(*editor, "out.js", "meta.json");
        ASSERT_EQ(bool(command), c.allowed);
        if(c.allowed) {
            EXPECT_EQ(command->timeLimit, EsbuildTimeLimit);
            continue;
        }
        EXPECT_EQ(command.error().statusCode(), 1);
        EXPECT_EQ(command.error().output(), std::string{"The esbuild flag "} + c.flag +
            " in the setting 'scripting/esbuildFlags' is not allowed: only flags that shape the bundle may pass");
        /* And no run */
        const BundleResult result = bundleEsbuild(*editor, "out.js");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().output(), command.error().output());
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"ran"));
    }
}

/* esbuild never keeps packaging waiting: its run is ended after a minute */
TEST_F(BundleTest, RunsEndAtTheirTimeLimit) {
    EXPECT_EQ(EsbuildTimeLimit, std::chrono::minutes{1});
    const std::filesystem::path sleeper = programs.write("sleeper", "#!/bin/sh\necho started\nsleep 90\n");
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    PreparedCommand command;
    command.arguments = {sleeper.string()};
    command.timeLimit = std::chrono::seconds{1};
    const auto start = std::chrono::steady_clock::now();
    const NpmResult result = runPreparedCommand(command);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{60});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().statusCode(), CommandTimedOutStatus);
    EXPECT_EQ(result.error().output(), "started\nCommand timed out after 1000 ms\n");
}

/* A program that takes more memory than its limit fails at once instead of taking the machine's;
   below the limit it runs as ever. npm and esbuild run under `ProgramMemoryLimit` and their time
   limits. */
TEST_F(BundleTest, RunsEndAtTheirMemoryLimit) {
    PreparedCommand command;
    command.arguments = {"node", "-e", "const b = Buffer.alloc(512*1024*1024, 1); console.log('allocated', b.length)"};
    command.timeLimit = std::chrono::minutes{1};
    for(const std::size_t limit: {std::size_t{256} << 20, std::size_t{0}, ProgramMemoryLimit}) {
        SCOPED_TRACE(limit);
        command.memoryLimit = limit;
        const NpmResult result = runPreparedCommand(command);
        if(limit == std::size_t{256} << 20) {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().statusCode(), CommandTimedOutStatus);
            EXPECT_THAT(result.error().output(), ::testing::HasSubstr("allocation failed"));
        } else {
            ASSERT_TRUE(result) << result.error().output();
            EXPECT_EQ(*result, "allocated 536870912\n");
        }
    }
    setSettings("{}");
    for(const bool esbuild: {false, true}) {
        SCOPED_TRACE(esbuild);
        const PreparedCommandResult prepared = esbuild ? esbuildCommand(*editor, "out.js", "meta.json") : npmCommand(*editor, "i");
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->memoryLimit, ProgramMemoryLimit);
        EXPECT_EQ(prepared->timeLimit, esbuild ? EsbuildTimeLimit : NpmTimeLimit);
    }
}

TEST_F(BundleTest, EsbuildDefaultsAndPreferredProgram) {
    /* The project defaults: js/index.js and "--format=esm" */
    setSettings("{}");
    const std::string expected = "[" + projectRoot.path().string() + "/js/index.js]\n[--bundle]\n[--outfile=out.js]\n"
        "[--metafile]\n[--format=esm]\n";
    {
        const BundleResult result = bundleEsbuild(*editor, "out.js");
        ASSERT_TRUE(result) << result.error().output();
        EXPECT_EQ(*result, runner() + expected + tail());
    }

    /* The preference names another esbuild, which runs (directly, or through the editor's node);
       the editor's folder still leads the PATH */
    TestSupport::TemporaryFolder other;
    const std::filesystem::path preferred = other.write("my-esbuild", EchoProgram);
    std::filesystem::permissions(preferred, std::filesystem::perms::owner_all);
    editor->_preferences.esbuildPath = preferred.string();
    const BundleResult result = bundleEsbuild(*editor, "out.js");
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(*result, runner(preferred.string()) + expected + tail());
}

TEST_F(BundleTest, FailuresCarryStatusAndOutput) {
    setSettings("{}");
    TestSupport::ScopedEnvironment exit{"ECHO_EXIT", std::string{"3"}};
    for(const bool npmBuild: {false, true}) {
        SCOPED_TRACE(npmBuild);
        const BundleResult result = npmBuild ? bundleNpm(*editor) : bundleEsbuild(*editor, "out.js");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().exitCode(), 3);
        EXPECT_NE(result.error().output().find("to standard error\n"), std::string::npos);
    }

    /* A program that is not there */
    editor->_preferences.esbuildPath = (programs.path()/"missing").string();
    const BundleResult missing = bundleEsbuild(*editor, "out.js");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().exitCode(), 127);
}

TEST_F(BundleTest, NpmRunsTheBuildScript) {
    const BundleResult result = bundleNpm(*editor);
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(result->substr(0, result->find('\n', result->find('\n') + 1) + 1), "[run]\n[build]\n");
}

TEST_F(BundleTest, NoProjectNoRun) {
    editor->_editorData.projectData = std::make_unique<ProjectData>();
    const BundleResult result = bundleEsbuild(*editor, "out.js");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().statusCode(), 1);
    EXPECT_EQ(result.error().output(), "esbuild: no project is open\n");
}

/* npm and esbuild both read the project's package.json as soon as they start: one that leads out
   of the project, a device, a FIFO or one too large to be a package file stops them before they
   run, naming it */
TEST_F(BundleTest, PackageJsonThatIsNoProjectFileStopsNpmAndEsbuild) {
    namespace fs = std::filesystem;
    setSettings("{}");
    TestSupport::TemporaryFolder outside;
    const fs::path packageJson = projectRoot.path()/"package.json";
    const std::string path = packageJson.string();
    const std::string root = projectRoot.path().string();
    const struct {
        const char* name;
        void(*plant)(const fs::path& packageJson, const fs::path& outside);
        std::string error;
    } cases[]{
        {"a link to a device", [](const fs::path& packageJson, const fs::path&) {
            fs::create_symlink("/dev/zero", packageJson);
        }, path + " leads out of the project root " + root},
        {"a link to a file outside", [](const fs::path& packageJson, const fs::path& outside) {
            fs::create_symlink(outside/"package.json", packageJson);
        }, path + " leads out of the project root " + root},
        {"a FIFO", [](const fs::path& packageJson, const fs::path&) {
            TestSupport::makeFifo(packageJson);
        }, path + " is not a regular file"},
        {"a folder", [](const fs::path& packageJson, const fs::path&) {
            fs::create_directory(packageJson);
        }, path + " is not a regular file"},
        {"larger than a package file is", [](const fs::path& packageJson, const fs::path&) {
            TestSupport::writeFile(packageJson, "{}");
            fs::resize_file(packageJson, PackageFileSizeLimit + 1);
        }, path + " is larger than 16 MiB"},
    };
    outside.write("package.json", "{}");
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(packageJson);
        c.plant(packageJson, outside.path());
        for(const bool esbuild: {false, true}) {
            SCOPED_TRACE(esbuild);
            const BundleResult result = esbuild ? bundleEsbuild(*editor, "out.js") : npm(*editor, "i");
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().statusCode(), 1);
            EXPECT_EQ(result.error().output(), c.error);
        }
    }

    /* A package.json of the project, and none at all, let them run */
    for(const bool exists: {true, false}) {
        SCOPED_TRACE(exists);
        fs::remove_all(packageJson);
        if(exists) projectRoot.write("package.json", "{}");
        EXPECT_TRUE(bundleEsbuild(*editor, "out.js"));
        EXPECT_TRUE(npm(*editor, "i"));
    }
}
