#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

/* Far above what a bundle of a few lines takes, far below esbuild's minute: a run held on a file
   fails its row here */
constexpr std::chrono::milliseconds RowLimit = 8s;

/* The real esbuild, node and runner next to the editor, on a project of one script */
struct ProgramConfinementTest: EditorFixture {
    ProgramConfinementTest() {
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
        fs::create_directories(projectRoot.path()/"out");
    }

    void setFlags(const std::string& flags) {
        ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({"settings": {"scripting": {"esbuildFlags": ")" + flags +
            "\"}}}"));
    }

    /* esbuild as packaging runs it, with the row's shorter time limit */
    NpmResult bundle() {
        PreparedCommandResult command = esbuildCommand(*editor, (projectRoot.path()/"out"/"bundle.js").string(),
            (projectRoot.path()/"out"/"meta.json").string());
        if(!command) return Utils::resultError(Tools::CommandError{command.error()});
        for(PreparedCommand* run: {&*command, command->failureExplanation.empty() ? nullptr :
            &command->failureExplanation.front()})
            if(run) run->timeLimit = RowLimit;
        return runPreparedCommand(*command);
    }

    TestSupport::TemporaryFolder outside;
};

const std::string SecretLine = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ";
/* A key whose first line esbuild would quote in an error, since it parses as nothing */
const std::string Secret = "-----BEGIN KEY----- " + SecretLine + "\nQyNTUxOQAAACD3kY6fA0BzQy9R2uL4xq\n-----END KEY-----\n";

}

/* What esbuild opens on its own, beside the files it bundles -- source maps a script names,
   tsconfig.json and package.json files, the flags' own files -- leads nowhere outside the project
   and never holds it: each run ends at once, names the file and quotes nothing of an outside one */
TEST_F(ProgramConfinementTest, EsbuildReadsNothingOutsideAndWaitsOnNothing) {
    if(!kernelConfinesPrograms()) GTEST_SKIP() << "the kernel has no Landlock";
    const fs::path secret = outside.write("id_rsa", Secret);
    const fs::path fifo = outside.path()/"pipe";
    TestSupport::makeFifo(fifo);
    const TestSupport::TemporaryFolder sibling{projectRoot.path(), "2"};
    sibling.write("key.js", Secret);
    const std::string root = projectRoot.path().string();
    std::string systemLine;
    std::getline(std::ifstream{"/etc/passwd"}, systemLine);
    ASSERT_FALSE(systemLine.empty());
    const struct {
        const char* name;
        std::string script;       // js/index.js
        std::string flags;        // besides --format=esm
        void(*plant)(const fs::path& project, const fs::path& secret);
        bool built;               // whether the bundle is still made
        std::string named;        // what the output names
        std::string quoted = SecretLine; // what it must not
    } cases[]{
        {"a source map comment naming an outside file", "export const a = 1;\n//# sourceMappingURL=file://" +
            secret.string() + "\n", "--sourcemap=inline", nullptr, true, "id_rsa"},
        {"a source map comment naming a device", "export const a = 1;\n//# sourceMappingURL=/dev/zero\n",
            "--sourcemap=inline", nullptr, true, "zero"},
        {"a source map comment naming an outside FIFO", "export const a = 1;\n//# sourceMappingURL=" + fifo.string() + "\n",
            "--sourcemap=inline", nullptr, true, "pipe"},
        {"a source map comment naming a link out", "export const a = 1;\n//# sourceMappingURL=index.js.map\n",
            "--sourcemap=inline", [](const fs::path& project, const fs::path& secret) {
            fs::create_symlink(secret, project/"js"/"index.js.map");
        }, true, "index.js.map"},
        /* A failed run is explained by the runner, on a Node.js that reads nothing of /etc either */
        {"a source map comment naming a system file in a failing build", "import './a.js';\nimport './missing.js';\n",
            "--sourcemap=inline", [](const fs::path& project, const fs::path&) {
            TestSupport::writeFile(project/"js"/"a.js", "export const a = 1;\n//# sourceMappingURL=/etc/passwd\n");
        }, false, "missing.js", systemLine},
        {"tsconfig.json extending an outside file", "export const a = 1;\n", "",
            [](const fs::path& project, const fs::path& secret) {
            TestSupport::writeFile(project/"tsconfig.json", R"({"extends": ")" + secret.string() + "\"}");
        }, false, "id_rsa"},
        {"tsconfig.json a link out", "export const a = 1;\n", "", [](const fs::path& project, const fs::path& secret) {
            fs::create_symlink(secret, project/"tsconfig.json");
        }, false, "tsconfig.json"},
        {"js/tsconfig.json a link out", "export const a = 1;\n", "", [](const fs::path& project, const fs::path& secret) {
            fs::create_symlink(secret, project/"js"/"tsconfig.json");
        }, false, "tsconfig.json"},
        {"js/package.json a link out", "export const a = 1;\n", "", [](const fs::path& project, const fs::path& secret) {
            fs::create_symlink(secret, project/"js"/"package.json");
        }, false, "package.json"},
        {"the tsconfig-raw flag extending an outside file", "export const a = 1;\n",
            R"(--tsconfig-raw={\"extends\":\")" + secret.string() + R"(\"})", nullptr, false, "id_rsa"},
        {"a FIFO at js/package.json", "export const a = 1;\n", "", [](const fs::path& project, const fs::path&) {
            TestSupport::makeFifo(project/"js"/"package.json");
        }, false, root + "/js/package.json is not a regular file"},
        {"a FIFO among a package's files", "export const a = 1;\n", "", [](const fs::path& project, const fs::path&) {
            TestSupport::makeFifo(project/"node_modules"/"pkg"/"README.md");
        }, false, root + "/node_modules/pkg/README.md is not a regular file"},
        {"a package's package.json linking to a device", "import 'pkg';\n", "",
            [](const fs::path& project, const fs::path&) {
            fs::create_symlink("/dev/zero", project/"node_modules"/"pkg"/"package.json");
        }, false, "pkg"},
        {"a key file in a sibling named like the root plus a suffix",
            "import '../../" + sibling.path().filename().string() + "/key.js';\n", "", nullptr, false,
            "The import '../../" + sibling.path().filename().string() + "/key.js' in js/index.js leads out of the "
            "project root " + root},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        for(const char* planted: {"js", "tsconfig.json", "node_modules", "out"}) fs::remove_all(projectRoot.path()/planted);
        fs::create_directories(projectRoot.path()/"node_modules"/"pkg");
        fs::create_directories(projectRoot.path()/"out");
        projectRoot.write("js/index.js", c.script);
        setFlags("--format=esm " + c.flags);
        if(c.plant) c.plant(projectRoot.path(), secret);

        const auto start = std::chrono::steady_clock::now();
        const NpmResult result = bundle();
        EXPECT_LT(std::chrono::steady_clock::now() - start, RowLimit);
        const std::string output = result ? *result : result.error().output();
        EXPECT_EQ(bool(result), c.built) << output;
        if(!result) {
            EXPECT_NE(result.error().statusCode(), CommandTimedOutStatus) << output;
        }
        EXPECT_THAT(output, HasSubstr(c.named));
        EXPECT_THAT(output, Not(HasSubstr(c.quoted)));
        if(c.built) {
            EXPECT_THAT(TestSupport::readFile(projectRoot.path()/"out"/"bundle.js"), Not(HasSubstr(c.quoted)));
        }
    }
}

/* A program started for a project -- Node.js here, through the same launcher -- reads the project,
   writes where its rules say and its own temporary folder, and opens nothing else */
TEST_F(ProgramConfinementTest, NodeOpensNothingOutsideItsFolders) {
    if(!kernelConfinesPrograms()) GTEST_SKIP() << "the kernel has no Landlock";
    const fs::path secret = outside.write("secret.txt", Secret);
    projectRoot.write("own.txt", "own text");
    PreparedCommand command;
    command.arguments = {"node", "-e", R"(
        const fs = require('fs'), path = require('path');
        const attempt = (name, step) => { try { step(); console.log(name, 'ok'); } catch(e) { console.log(name, e.code); } };
        attempt('read project', () => fs.readFileSync('own.txt'));
        attempt('read outside', () => fs.readFileSync(process.argv[1]));
        attempt('list outside', () => fs.readdirSync(path.dirname(process.argv[1])));
        attempt('read home', () => fs.readdirSync(require('os').homedir()));
        attempt('write out', () => fs.writeFileSync('out/written.txt', 'x'));
        attempt('write project', () => fs.writeFileSync('written.txt', 'x'));
        attempt('write outside', () => fs.writeFileSync(process.argv[1], 'x'));
        attempt('write temporary', () => fs.writeFileSync(path.join(require('os').tmpdir(), 'x'), 'x'));
        attempt('read a device', () => fs.openSync('/dev/zero', 'r'));
    )", secret.string()};
    command.workingDirectory = projectRoot.path().string();
    command.timeLimit = 1min;
    command.projectRoot = projectRoot.path().string();
    command.confinement = projectProgramRules(projectRoot.path().string(), root.path().string(),
        {installationFolder("node")}, {(projectRoot.path()/"out").string()}, true);
    const NpmResult result = runPreparedCommand(command);
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(*result, "read project ok\nread outside EACCES\nlist outside EACCES\nread home EACCES\nwrite out ok\n"
        "write project EACCES\nwrite outside EACCES\nwrite temporary ok\nread a device EACCES\n");
    EXPECT_EQ(TestSupport::readFile(secret), Secret);
    EXPECT_FALSE(fs::exists(projectRoot.path()/"written.txt"));
}

/* The plug-in of esbuild's runner (what holds esbuild on a kernel without Landlock, and names the
   import that led out where it has) refuses each file before esbuild reads it: a file in a
   sibling named like the project root plus a suffix is outside (whole path components compared),
   and a FIFO is no file to read. Run alone here: not confined, no look at the project first. */
TEST_F(ProgramConfinementTest, RunnerPluginRefusesBeforeEsbuildReads) {
    const TestSupport::TemporaryFolder sibling{projectRoot.path(), "2"};
    /* Not JavaScript: esbuild would quote its first line */
    sibling.write("key.js", Secret);
    const std::string siblingImport = "../../" + sibling.path().filename().string() + "/key.js";
    const struct {
        const char* name;
        std::string import;
        void(*plant)(const fs::path& project);
        std::string error;
    } cases[]{
        {"a key file in a sibling named like the root plus a suffix", siblingImport, nullptr,
            "The import '" + siblingImport + "' in js/index.js leads out of the project root " +
            projectRoot.path().string() + ": " + (sibling.path()/"key.js").string()},
        {"a FIFO", "./pipe.js", [](const fs::path& project) { TestSupport::makeFifo(project/"js"/"pipe.js"); },
            "The import './pipe.js' in js/index.js is not a regular file: js/pipe.js"},
        {"a link to a device", "./data.json", [](const fs::path& project) {
            fs::create_symlink("/dev/zero", project/"js"/"data.json");
        }, "The import './data.json' in js/index.js leads out of the project root " + projectRoot.path().string() +
            ": /dev/zero"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(projectRoot.path()/"js");
        projectRoot.write("js/index.js", "import * as data from '" + c.import + "';\nconsole.log(data);\n");
        if(c.plant) c.plant(projectRoot.path());
        PreparedCommand command = esbuildRunnerCommand(LUMARA_EXECUTABLES_DIR, std::string{LUMARA_EXECUTABLES_DIR} +
            "/esbuild", projectRoot.path().string(), root.path().string(), {(projectRoot.path()/"js"/"index.js").string(),
            "--bundle", "--format=esm", "--outfile=" + (projectRoot.path()/"out"/"bundle.js").string()});
        command.projectRoot.clear();
        command.timeLimit = RowLimit;
        const NpmResult result = runPreparedCommand(command);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().statusCode(), CommandTimedOutStatus);
        EXPECT_THAT(result.error().output(), HasSubstr(c.error));
        EXPECT_THAT(result.error().output(), Not(HasSubstr(SecretLine)));
        EXPECT_FALSE(fs::exists(projectRoot.path()/"out"/"bundle.js"));
    }
}
