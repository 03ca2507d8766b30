/*
 * Checks how `npm()` splits its command string into words, where it runs the program and how it
 * reports a failure, and which version specs `isRegistrySpec` accepts. The fixture gives the
 * editor a project root. A test then points `_executablesPath` either at the real programs or,
 * through `useEchoNpm`, at a script that prints what it was given. The result text holds standard
 * output and standard error together, so the expected strings cover both.
 */
#include <filesystem>
#include <regex>
#include <string>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEditor/ToolsJavaScript/NpmStaging.h"

using namespace LumaraEngine;

namespace {

/* A stand-in npm that prints each argument on a line of its own, then its working folder and
   the node it would run under */
constexpr const char* EchoNpm = R"(#!/bin/sh
for word in "$@"; do printf '[%s]\n' "$word"; done
pwd
command -v node || echo "no node"
echo "to standard error" >&2
exit "${ECHO_NPM_EXIT:-0}"
)";

struct NpmTest: EditorFixture {
    NpmTest() {
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
    }

    /* Puts the stand-in npm and a node next to the editor */
    void useEchoNpm() {
        std::filesystem::permissions(programs.write("npm", EchoNpm), std::filesystem::perms::owner_all);
        std::filesystem::permissions(programs.write("node", "#!/bin/sh\n"), std::filesystem::perms::owner_all);
        editor->_executablesPath = programs.path().string();
    }

    TestSupport::TemporaryFolder programs;
};

}

TEST_F(NpmTest, RealNpmRunsInTheProjectFolder) {
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    for(const bool systemNpm: {false, true}) {
        SCOPED_TRACE(systemNpm);
        editor->_preferences.useSystemNode = systemNpm;
        const NpmResult result = npm(*editor, "--version");
        ASSERT_TRUE(result) << result.error().output();
        // The whole output has to match, so a warning printed beside the version, even on standard
        // error, fails this too.
        EXPECT_TRUE(std::regex_match(*result, std::regex{"[0-9]+\\.[0-9]+\\.[0-9]+\n"})) << *result;
    }
}

TEST_F(NpmTest, ArgumentsAreWordsNeverShellCode) {
    useEchoNpm();
    const NpmResult result = npm(*editor, "  i --no-audit\t'quoted words' $(touch pwned) ;touch pwned2  ");
    ASSERT_TRUE(result) << result.error().output();
    // Blanks and tabs separate words and a run of them yields no empty word, while quotes don't
    // group: 'quoted words' arrives as two words, each keeping its quote.
    EXPECT_EQ(*result, "[i]\n[--no-audit]\n['quoted]\n[words']\n[$(touch]\n[pwned)]\n[;touch]\n[pwned2]\n" +
        projectRoot.path().string() + "\n" + programs.path().string() + "/node\nto standard error\n");
    // The working folder is the project root, so a shell expanding the string would have left its
    // files here.
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned"));
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned2"));
}

TEST_F(NpmTest, FailuresCarryStatusAndOutput) {
    useEchoNpm();
    TestSupport::ScopedEnvironment exitCode{"ECHO_NPM_EXIT", std::string{"7"}};
    const NpmResult failed = npm(*editor, "i");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().exitCode(), 7);
    EXPECT_THAT(failed.error().output(), ::testing::StartsWith("[i]\n"));

    /* No npm where it should be */
    editor->_executablesPath = (programs.path()/"missing").string();
    const NpmResult missing = npm(*editor, "i");
    ASSERT_FALSE(missing);
    // `statusCode()` is the raw wait status, with the exit code in the high byte: 127, a command
    // not found, reads as 127*256.
    EXPECT_EQ(missing.error().statusCode(), 127*256);

    /* No project: nothing runs in whatever folder the editor happens to be in */
    editor->_executablesPath = programs.path().string();
    editor->_editorData.projectData = std::make_unique<ProjectData>();
    const NpmResult noProject = npm(*editor, "i");
    ASSERT_FALSE(noProject);
    EXPECT_EQ(noProject.error().statusCode(), 1);
    EXPECT_EQ(noProject.error().output(), "npm: no project is open\n");
}

/* An untrusted project installs registry packages only: every other way npm has of naming a
   package (git, a tarball, a folder, an alias of one) is refused, whatever its spelling */
TEST(NpmStaging, OnlyRegistrySpecsAreRegistryPackages) {
    // An alias is judged by what follows its name: "npm:other@^1.0.0" passes, "npm:other@u/x" does
    // not. An empty spec passes, and "X.TAR.GZ" shows that case makes no difference to a tarball's
    // ending.
    const struct {
        const char* spec;
        bool registry;
    } cases[]{
        {"1.2.3", true}, {"^1.2.0", true}, {"~1.2", true}, {"1.x", true}, {"*", true}, {"", true}, {"latest", true},
        {"next-2", true}, {">=1.0.0 <2", true}, {"1.0.0 - 2.0.0", true}, {"^1 || ^2", true}, {"=1.0.0", true},
        {"1.0.0-beta.1+build", true}, {"npm:other@^1.0.0", true}, {"npm:@scope/other@1", true}, {"npm:other", true},
        {"git+https://example.invalid/x.git", false}, {"git+ssh://git@example.invalid/x.git", false},
        {"git://example.invalid/x.git", false}, {"git@example.invalid:u/x.git", false}, {"github:u/x", false},
        {"gitlab:u/x", false}, {"bitbucket:u/x", false}, {"gist:1234", false}, {"u/x", false}, {"u/x#v1.0.0", false},
        {"https://example.invalid/x.tgz", false}, {"http://example.invalid/x", false}, {"file:../x", false},
        {"file:x.tgz", false}, {"link:../x", false}, {"../x", false}, {"./x", false}, {"/abs/x", false},
        {"~/x", false}, {"x.tgz", false}, {"X.TAR.GZ", false}, {"x.tar", false}, {".", false},
        {"npm:other@git+https://example.invalid/x.git", false}, {"npm:other@file:../x", false},
        {"npm:other@u/x", false}, {"npm:../x", false}, {"workspace:*", false}, {"1.0.0\\", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(isRegistrySpec(c.spec), c.registry);
    }
}
