#include <filesystem>
#include <string>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"

using namespace LumaraEngine;

namespace {

/* A stand-in bundler (esbuild or npm) that prints each argument on a line of its own, then its
   working folder, the first PATH entry and NODE_PATH */
constexpr const char* EchoProgram = R"(#!/bin/sh
for word in "$@"; do printf '[%s]\n' "$word"; done
pwd
echo "${PATH%%:*}"
echo "${NODE_PATH:-no NODE_PATH}"
echo "to standard error" >&2
exit "${ECHO_EXIT:-0}"
)";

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

    std::string tail() const {
        return projectRoot.path().string() + "\n" + programs.path().string() + "\n" + root.path().string() +
            "/templates/package/node_modules\nto standard error\n";
    }

    TestSupport::TemporaryFolder programs;
};

}

TEST_F(BundleTest, EsbuildGetsEntryOutputAndFlagsAsWords) {
    setSettings(R"({"entryPoint": "src/main.js", "esbuildFlags": " --format=esm\t--minify $(touch pwned);touch pwned2 "})");
    const BundleResult result = bundleEsbuild(*editor, "/deploy/Demo-bundle.js");
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(*result, "[" + projectRoot.path().string() + "/src/main.js]\n[--bundle]\n[--outfile=/deploy/Demo-bundle.js]\n"
        "[--format=esm]\n[--minify]\n[$(touch]\n[pwned);touch]\n[pwned2]\n" + tail());
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned"));
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"pwned2"));
}

TEST_F(BundleTest, EsbuildDefaultsAndPreferredProgram) {
    /* The project defaults: js/index.js and "--format=esm" */
    setSettings("{}");
    const std::string expected = "[" + projectRoot.path().string() + "/js/index.js]\n[--bundle]\n[--outfile=out.js]\n"
        "[--format=esm]\n";
    {
        const BundleResult result = bundleEsbuild(*editor, "out.js");
        ASSERT_TRUE(result) << result.error().output();
        EXPECT_EQ(*result, expected + tail());
    }

    /* The preference names another esbuild; the editor's folder still leads the PATH */
    TestSupport::TemporaryFolder other;
    const std::filesystem::path preferred = other.write("my-esbuild", "#!/bin/sh\necho preferred \"$@\"\n");
    std::filesystem::permissions(preferred, std::filesystem::perms::owner_all);
    editor->_preferences.esbuildPath = preferred.string();
    const BundleResult result = bundleEsbuild(*editor, "out.js");
    ASSERT_TRUE(result) << result.error().output();
    EXPECT_EQ(*result, "preferred " + projectRoot.path().string() + "/js/index.js --bundle --outfile=out.js --format=esm\n");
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
