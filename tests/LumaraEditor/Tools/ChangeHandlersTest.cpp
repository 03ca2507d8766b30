#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Tools/ChangeHandlers.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;

namespace {

/* Records what the handlers ask of the asset compiler as "compile <section> <key or *>",
   "compileSettings", "compileDraws" and "deleteObject <key>" */
class RecordingCompiles: public ProjectCompiles {
public:
    // A call without a key means the whole section and is recorded as "*". The key is formatted
    // into a new string, so the record does not depend on the caller's memory.
    void compile(CompileKind kind, std::optional<std::string_view> key) override {
        calls.push_back(format("compile {} {}", compileKindName(kind), key ? *key : "*"));
    }
    void compileSettings() override { calls.push_back("compileSettings"); }
    void compileDraws() override { calls.push_back("compileDraws"); }
    void deleteObject(std::string_view key) override { calls.push_back(format("deleteObject {}", key)); }

    std::vector<std::string> calls;
};

/* Objects using the material "m": k through a mesh, t through a text, u through a text (its
   mesh uses another material and a component without type is skipped); o and v use neither;
   "fm" draws text with the font "f1" */
constexpr const char* HandlersProject = R"({
    "settings": {"project": {"name": "H", "version": [1, 1, 0]}},
    "objects": {
        "k": {"components": [{"type": "mesh", "mesh": {"material": "m"}}]},
        "t": {"components": [{"type": "text", "text": {"material": "m"}}]},
        "u": {"components": [{"type": "mesh", "mesh": {"material": "other"}}, {"type": "text", "text": {"material": "m"}},
            {"type": "", "text": {"material": "m"}}]},
        "o": {"components": [{"type": "mesh", "mesh": {"material": "other"}}]},
        "v": {"components": [{"type": "text", "text": {"material": "other"}}]}
    },
    "materials": {"m": {"name": "M"}, "fm": {"name": "FM", "Text": {"font": "f1"}}},
    "images": {"i": {"name": "I"}}
})";

// Copies the names into plain strings, which can be compared with the expected lists and outlive
// the array.
std::vector<std::string> strings(const StringArray& array) {
    std::vector<std::string> out;
    for(std::size_t i = 0; i != array.size(); ++i) out.emplace_back(array[i]);
    return out;
}

struct ChangeHandlers: ProjectFilesFixture {
    ChangeHandlers() {
        // Has to come first: it sets up the project and registers the regular handlers, which the
        // lines below replace.
        initProject(*editor, "", "");
        EXPECT_TRUE(project().parse(HandlersProject));
        // Relative script paths are resolved against this root, which the script test below relies
        // on.
        editor->_editorData.projectData->setRoot(projectPath());
        /* The editor's handlers replaced by the same ones with a recording compiler */
        editor->_changeManager->reset(project());
        // The recorder is created by its member initialiser, so it already exists when the
        // constructor body hands it over.
        registerChangeHandlers(*editor, compiles);
        resetLanguageChangeGroup();
    }

    // Pushes `json` (a JSON value; empty: a removal) at `path` outside a group.
    void push(const std::string& path, std::string_view json) {
        if(json.empty()) {
            // The fatal assertions return from this helper only, so a caller goes on to its own
            // checks after a failed push.
            ASSERT_TRUE(editor->_changeManager->pushRemoval(path));
            return;
        }
        rapidjson::Document value;
        value.Parse(json.data(), json.size());
        ASSERT_FALSE(value.HasParseError()) << json;
        // The last argument is the same for each pushed value; grouping is left to the tests,
        // which call beginGroup() and commit() around their pushes.
        ASSERT_TRUE(editor->_changeManager->pushChange(path, value, false));
    }

    // The compiles and the two object lists since the last call, emptied.
    std::vector<std::string> takeCompiles() { return std::exchange(compiles->calls, {}); }
    // Puts an empty array in place of the one it returns, so objects queued by one edit do not
    // show up in the check of the next.
    std::vector<std::string> takeTransforms() { return strings(std::exchange(editor->_transformsToCompile, StringArray{24})); }
    std::vector<std::string> takeRecompiles() { return strings(std::exchange(editor->_objectsToCompile, StringArray{24})); }

    // Shared with the handlers, so the calls they record can be read here.
    std::shared_ptr<RecordingCompiles> compiles = std::make_shared<RecordingCompiles>();
};

using Strings = std::vector<std::string>;

}

TEST_F(ChangeHandlers, WhatEachEditCompilesAndQueues) {
    // The edits run in this order on one project, so each row sees the result of those above.
    // "/objects/o" is replaced before it is removed, and "v" goes back to "other" before the rows
    // on material "m".
    struct Case {
        const char* path;
        const char* value; // "": a removal
        Strings compiled, transforms, recompiles;
    } cases[]{
        {"/objects/o/translation", "[1, 2, 3]", {}, {"o"}, {}},
        {"/objects/o/rotation", "[0, 0, 0, 1]", {}, {"o"}, {}},
        {"/objects/o/scaling", "[2, 2, 2]", {}, {"o"}, {}},
        {"/objects/o/components/0/mesh/material", "\"fm\"", {}, {}, {"o"}},
        {"/objects/o/name", "\"O\"", {}, {}, {"o"}},
        /* A text component switched to a material with a font: that font, then the object */
        {"/objects/v/components/0/text/material", "\"fm\"", {"compile fonts f1"}, {}, {"v"}},
        {"/objects/v/components/0/text/material", "\"other\"", {}, {}, {"v"}},
        {"/objects/o", "{\"name\": \"K\"}", {}, {}, {"o"}},
        {"/objects/o", "", {"deleteObject o"}, {}, {}},
        {"/images/i/name", "\"J\"", {}, {}, {}},
        {"/images/i/maxSize", "512", {"compile images i"}, {}, {}},
        {"/images/i", "{\"name\": \"I\"}", {"compile images i"}, {}, {}},
        {"/shaders/s/name", "\"S\"", {"compile shaders s"}, {}, {}},
        {"/meshes/me/name", "\"ME\"", {}, {}, {}},
        {"/meshes/me/flags", "1", {"compile meshes me"}, {}, {}},
        {"/animations/a/loop", "true", {"compile animations a"}, {}, {}},
        {"/textures/x/wrapping", "\"repeat\"", {"compile textures x"}, {}, {}},
        {"/skins/s/joints", "[]", {"compile skins s"}, {}, {}},
        {"/fonts/f/characters", "\"abc\"", {"compile fonts f"}, {}, {}},
        {"/fonts/f/name", "\"F\"", {}, {}, {}},
        {"/pipelines/p/name", "\"P\"", {"compile pipelines p"}, {}, {}},
        {"/pipelines", "{}", {"compile pipelines *"}, {}, {}},
        {"/materials/m/name", "\"N\"", {}, {}, {}},
        {"/materials/m/Phong/diffuseColor", "[1, 0, 0, 1]", {"compile materials m"}, {}, {}},
        /* A pipeline change reaches mesh and text users, a font change only text users */
        {"/materials/m/pipeline", "\"p\"", {"compile materials m"}, {}, {"k", "t", "u"}},
        {"/materials/m/Text/font", "\"f2\"", {"compile materials m", "compile fonts f2"}, {}, {"t", "u"}},
        {"/settings/physx/gravity", "[0, -9.8, 0]", {"compileSettings"}, {}, {}},
        {"/settings/editor/ids", "\"uuid\"", {"compileSettings"}, {}, {}},
        {"/settings/project/pwa", "{}", {"compileSettings"}, {}, {}},
        {"/settings/project/textureAtlasSize", "[4096, 4096]", {"compile images *"}, {}, {}},
        {"/settings/rendering/useMultiDraw", "false", {"compile pipelines *"}, {}, {}},
        {"/settings/rendering/sky", "{}", {"compileDraws"}, {}, {}},
        /* A whole section has no record key: every record of it compiles */
        {"/images", R"({"i": {"name": "I"}})", {"compile images *"}, {}, {}},
        {"/fonts", "{}", {"compile fonts *"}, {}, {}},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.path);
        push(data.path, data.value);
        // The whole lists are compared, order included, so an empty expectation also proves that
        // the edit set off nothing of that kind.
        EXPECT_EQ(takeCompiles(), data.compiled);
        EXPECT_EQ(takeTransforms(), data.transforms);
        EXPECT_EQ(takeRecompiles(), data.recompiles);
    }
}

TEST_F(ChangeHandlers, RenderingAndEditorSettingsRaiseTheSettingsRevision) {
    EditorSceneData& scene = *editor->_editorData.sceneData;
    for(const char* path: {"/settings/rendering/sky", "/settings/editor/serverPort", "/settings/project/name"}) {
        SCOPED_TRACE(path);
        const std::uint32_t before = scene._settingsRevision;
        // A value far from the settings revision. Ending at before + 1 then shows that the scene's
        // revision was set to the new settings revision, not merely raised from 1000 to 1001.
        scene._revision = 1000;
        push(path, "{}");
        // Compared as a string_view, since == on the two character pointers would compare
        // addresses.
        const bool raises = std::string_view{path} != "/settings/project/name";
        EXPECT_EQ(scene._settingsRevision, raises ? before + 1 : before);
        EXPECT_EQ(scene._revision, raises ? before + 1 : 1000u);
    }
}

TEST_F(ChangeHandlers, FiftyTermsOfOneLanguageCompileItOncePerGroup) {
    ChangeManager& changes = *editor->_changeManager;
    // Within a group the first term compiles the language and the other 49 add nothing, whereas
    // without one each push compiles it again.
    changes.beginGroup();
    for(int i = 0; i != 50; ++i) push(format("/languages/en/terms/t{}", i), "\"x\"");
    changes.commit();
    EXPECT_EQ(takeCompiles(), Strings{"compile languages en"});

    for(int i = 0; i != 50; ++i) push(format("/languages/en/terms/t{}", i), "\"y\"");
    EXPECT_EQ(takeCompiles(), Strings(50, "compile languages en"));

    /* Another language in the same group compiles too */
    changes.beginGroup();
    // The saving is per language: a change to "de" must not be swallowed because "en" was already
    // compiled in this group.
    push("/languages/en/terms/a", "\"1\"");
    push("/languages/de/terms/a", "\"2\"");
    changes.commit();
    EXPECT_EQ(takeCompiles(), (Strings{"compile languages en", "compile languages de"}));
}

TEST_F(ChangeHandlers, ScriptSettingsRestartTheScriptSet) {
    // The result is thrown away, so the next reading holds only the calls made by the edits below.
    newCalls();
    // Covers both kinds of path: "js" is taken from the project's folder, and "/js/lib.js" with
    // its leading slash from the root folder.
    push("/settings/scripting/sourcePaths", R"(["js", "/js/lib.js"])");
    EXPECT_EQ(newCalls(), (Strings{"scripting.clear", "scripting.addPath " + projectPath() + "/js",
        "scripting.addPath " + root.path().string() + "/js/lib.js"}));

    push("/settings/scripting/entryPoint", "\"js/main.js\"");
    // The entry is set to nothing before the new file is given, so two calls are expected for one
    // edit.
    EXPECT_EQ(newCalls(), (Strings{"scripting.entry ", "scripting.entry " + projectPath() + "/js/main.js"}));

    /* A rename or another bundling restarts the watching, but only when there is one */
    push("/settings/project/name", "\"Renamed\"");
    // Nobody is watching yet, so the rename has nothing to restart.
    EXPECT_EQ(newCalls(), Strings{});
    scripting->isWatching = true;
    push("/settings/project/name", "\"Again\"");
    push("/settings/scripting/bundlingType", "\"npm\"");
    // Each of the two edits stops the watching and starts it again, hence two equal pairs in
    // order.
    EXPECT_EQ(newCalls(), (Strings{"scripting.stopWatching", "js.watch", "scripting.stopWatching", "js.watch"}));
}

TEST_F(ChangeHandlers, PluginSwitchesActOnlyForTrustedProjects) {
    newCalls();
    push("/settings/plugins/a.mjs/enable", "true");
    // The switch reaches no plugin here, yet the value is stored in the project, as the next line
    // checks.
    EXPECT_EQ(newCalls(), Strings{});
    EXPECT_TRUE(project()["settings/plugins/a.mjs/enable"].asBool());

    editor->_editorState.pluginsEnabled = true;
    push("/settings/plugins/a.mjs/enable", "false");
    push("/settings/plugins/b/enable", "true");
    // This path names no plugin, so three pushes lead to only two calls.
    push("/settings/plugins/enable", "true");
    EXPECT_EQ(newCalls(), (Strings{"plugins.enable a.mjs false", "plugins.enable b true"}));
}

/* The handlers initProject registers reach the editor's own asset compiler */
TEST_F(ProjectFilesFixture, ResetRegistersHandlersWithTheEditorsCompiler) {
    initProject(*editor, "", "");
    EditorSceneData& scene = *editor->_editorData.sceneData;
    // There is no recorder in this test, so the revisions are noted beforehand and their increase
    // is the sign that the handlers ran.
    const std::uint32_t draws = scene._drawsRevision, settings = scene._settingsRevision;
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/rendering/sky/enabled", "true", false));
    // Evidence that the request to compile the draws arrived at the real compiler and not just at
    // a handler.
    EXPECT_EQ(scene._drawsRevision, draws + 1);
    EXPECT_EQ(scene._settingsRevision, settings + 1);
    ASSERT_TRUE(editor->_changeManager->pushChange("/objects/o/translation", Vector3{1.0f, 2.0f, 3.0f}, false));
    // A moved object is queued by its key alone, and only for its transform.
    EXPECT_EQ(strings(editor->_transformsToCompile), Strings{"o"});
}
