#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEngine/Path.h"
#include "FilesBelow.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;

namespace {

using ProjectLoading = ProjectFilesFixture;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

/* A project of the current version with two source files, one of which is gone */
constexpr const char* CurrentProject = R"({
    "settings": {
        "project": {"name": "Current", "version": [1, 1, 0]},
        "scripting": {"sourcePaths": ["js", "/js/lib.js"]}
    },
    "files": {
        "1": {"fileName": "models/a.glb", "importerName": ""},
        "2": {"fileName": "fonts/gone.ttf", "importerName": ""}
    }
})";

}

/* Refused loads leave an empty project without a file name behind: nothing may replace the file
   the user tried to open, whatever the reason it was refused */
TEST_F(ProjectLoading, RefusedFilesStayAsTheyAre) {
    struct Case {
        const char* name;
        const char* text; // null: the path is a folder, which cannot be read
        const char* error;
        bool namesThePath;
    } cases[]{
        {"unreadable", nullptr, "Failed loading project from", true},
        {"invalid JSON", "{\"settings\": ", "Failed parsing project from", true},
        {"no version", R"({"settings": {"project": {"name": "N"}}})", "No version found in project file", false},
        {"too old", R"({"settings": {"project": {"name": "Old", "version": [0, 5, 9]}}})",
            "Project file version not supported anymore: Vector(0, 5, 9, 0)", false},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string path = (projectRoot.path()/(std::string{data.name} + ".lmp")).string();
        if(data.text) writeProject(std::string{data.name} + ".lmp", data.text);
        else std::filesystem::create_directory(path);

        const std::size_t errorsBefore = output.errors().size();
        editor->_editorState.pluginsEnabled = true;
        EXPECT_FALSE(loadProject(path, *editor));
        EXPECT_FALSE(editor->_editorState.pluginsEnabled);
        const std::string errors = output.errors().substr(errorsBefore);
        EXPECT_TRUE(contains(errors, data.namesThePath ? std::string{data.error} + " " + path : std::string{data.error} + "\n")) << errors;
        /* No project is open, and the reason is kept for the project wizard */
        EXPECT_FALSE(editor->_editorData.projectOpen);
        EXPECT_TRUE(contains(editor->_editorData.projectError, path)) << editor->_editorData.projectError;
        EXPECT_TRUE(contains(editor->_editorData.projectError, data.error)) << editor->_editorData.projectError;
        EXPECT_EQ(editor->_editorData.projectData->filename(), "");

        /* The next save asks where to write (cancelled here) instead of writing over the file */
        dialogs.chosenSave.clear();
        dialogs.calls.clear();
        EXPECT_FALSE(saveProject(*editor, false));
        EXPECT_EQ(dialogs.calls, std::vector<std::string>{"save 'Save Project'"});
        if(data.text) {
            EXPECT_EQ(TestSupport::readFile(path), data.text);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(path));
        }
    }

    /* A load that succeeds opens the project and forgets the last failure */
    finish(loadProject(writeProject("current.lmp", CurrentProject), *editor));
    EXPECT_TRUE(editor->_editorData.projectOpen);
    EXPECT_EQ(editor->_editorData.projectError, "");
}

TEST_F(ProjectLoading, CurrentProjectReimportsItsFilesAndFinishesInTheJob) {
    const std::string path = writeProject("current.lmp", CurrentProject);
    int loadCallbacks = 0;
    editor->addOnProjectLoadCallback([&loadCallbacks](LumaraEditor&) { ++loadCallbacks; });
    newCalls();

    const std::optional<int> job = loadProject(path, *editor);
    ASSERT_TRUE(job);
    const std::string debug = output.debug();
    EXPECT_TRUE(contains(debug, "Loading project from " + path + "\n"));
    EXPECT_TRUE(contains(debug, "No '.editor/state.json', using default editor state\n"));
    EXPECT_FALSE(contains(debug, "(=> "));
    EXPECT_EQ(editor->_editorData.projectData->filename(), "current.lmp");
    EXPECT_EQ(editor->_editorData.projectData->root(), projectPath());

    /* Each "files" entry imported again in index order, mode 1 and compiles deferred; the one that
       vanished is reported and the load goes on */
    const std::vector<std::string> loadCalls = newCalls();
    EXPECT_EQ(std::count(loadCalls.begin(), loadCalls.end(), "loadScene " + projectPath() + "/models/a.glb 1 ''"), 1);
    EXPECT_TRUE(contains(output.errors(), "Failed to load font file " + projectPath() + "/fonts/gone.ttf: "));
    EXPECT_TRUE(contains(output.errors(), "Failed to load fonts/gone.ttf\n"));

    /* Row 9 ran: the font material uses the "Text" pipeline */
    EXPECT_EQ(project().sections().materials.getOriginal(FileLink{"default", "DefaultFontMaterial"})["pipeline"].asString(),
        project().sections().pipelines.resourceByName("Text"));

    /* The rest happens in the job: compiling everything once, the script set, the callbacks, and
       the first script update, which already knows the component libraries of package.json */
    EXPECT_EQ(loadCallbacks, 0);
    const std::uint32_t meshesRevision = editor->_editorData.sceneData->_meshesRevision;
    finish(job);
    EXPECT_EQ(loadCallbacks, 1);
    EXPECT_EQ(editor->_editorData.sceneData->_meshesRevision, meshesRevision + 1);
    const std::vector<std::string> jobCalls = newCalls();
    const std::vector<std::string> expected{
        "scripting.clear",
        "scripting.entry " + projectPath() + "/js/index.js",
        "scripting.addPath " + projectPath() + "/js",
        "scripting.addPath " + root.path().string() + "/js/lib.js",
        "js.cwd " + projectPath(),
        "js.dependencies " + projectPath() + "/package.json",
        "js.update false"};
    EXPECT_EQ(jobCalls, expected);
    EXPECT_FALSE(editor->_dependenciesChanged);
}

TEST_F(ProjectLoading, ServerAndScriptWatchingComeBackAfterTheLoad) {
    const std::string path = writeProject("current.lmp", CurrentProject);
    webServer->wasStarted = true;
    scripting->isWatching = true;
    const std::optional<int> job = loadProject(path, *editor);
    const std::vector<std::string> before = newCalls();
    EXPECT_EQ(std::count(before.begin(), before.end(), "server.start"), 0);
    finish(job);
    const std::vector<std::string> after = newCalls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "server.start"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "js.watch"), 1);
}

TEST_F(ProjectLoading, EditorStateFromItsFileOrTheDefault) {
    const std::string path = writeProject("current.lmp", CurrentProject);
    projectRoot.write(".editor/state.json", R"({"views": {"console": {"showInfo": false}}})");
    finish(loadProject(path, *editor));
    EXPECT_TRUE(contains(output.debug(), "Loading editor state from " + projectPath() + "/.editor/state.json\n"));
    EXPECT_FALSE(editor->_editorState.showInfo);

    /* A damaged state is reported and the load goes on with the default state */
    projectRoot.write(".editor/state.json", "{\"views\": ");
    finish(loadProject(path, *editor));
    EXPECT_TRUE(contains(output.warnings(), "Unable to load editor state from '.editor/state.json', using default\n"));
    EXPECT_TRUE(editor->_editorState.showInfo);
}

TEST_F(ProjectLoading, OlderApiPackageIsReplacedByTheEditorsCopy) {
    struct Case {
        const char* name;
        const char* lock;      // null: no lock file
        const char* installed; // the version of the project's copy; null: no copy
        bool packageJson;
        const char* upgradedFrom; // null: no upgrade
        bool copied;
        bool warns;
    } cases[]{
        {"1.0.9 in the lock", R"({"packages": {"node_modules/@lumaraengine/api": {"version": "1.0.9", "resolved": "r", "integrity": "i"}}})",
            "1.0.9", true, "1.0.9", true, false},
        {"1.1.0 in the lock", R"({"packages": {"node_modules/@lumaraengine/api": {"version": "1.1.0"}}})", "1.0.0", true, nullptr, false, false},
        {"2.0.0 in the lock", R"({"packages": {"node_modules/@lumaraengine/api": {"version": "2.0.0"}}})", "1.0.0", true, nullptr, false, false},
        {"no version in the lock", R"({"packages": {"node_modules/@lumaraengine/api": {"version": "latest"}}})", "1.1.0", true, nullptr, false, true},
        /* Without a lock entry (projects need not list the package) the installed copy tells */
        {"damaged lock", "{\"packages\": ", "1.1.0", true, nullptr, false, false},
        {"older copy", R"({"packages": {"node_modules/left-pad": {"version": "1.0.0"}}})", "1.0.3", true, "1.0.3", true, false},
        {"missing copy", nullptr, nullptr, true, nullptr, true, false},
        {"no npm files", nullptr, nullptr, false, nullptr, false, false},
    };
    const std::string path = writeProject("current.lmp", CurrentProject);
    const std::filesystem::path copy = projectRoot.path()/"node_modules/@lumaraengine/api";
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        std::filesystem::remove_all(projectRoot.path()/"node_modules");
        std::filesystem::remove(projectRoot.path()/"package-lock.json");
        std::filesystem::remove(projectRoot.path()/"package.json");
        if(data.installed)
            projectRoot.write("node_modules/@lumaraengine/api/package.json",
                format(R"({{"name": "@lumaraengine/api", "version": "{}"}})", data.installed));
        if(data.lock) projectRoot.write("package-lock.json", data.lock);
        if(data.packageJson) projectRoot.write("package.json", "{}");
        const std::size_t debugBefore = output.debug().size(), warningsBefore = output.warnings().size();
        editor->_notifications.clear();
        editor->_preferences.autoNpmInstall = false;

        finish(loadProject(path, *editor));
        /* The stand-in's index.js shows that the editor's copy is in place */
        EXPECT_EQ(std::filesystem::exists(copy/"index.js"), data.copied);
        EXPECT_EQ(contains(output.debug().substr(debugBefore), "Upgraded npm package @lumaraengine/api to version 1.1\n"),
            data.upgradedFrom != nullptr);
        ASSERT_EQ(editor->_notifications.size(), data.upgradedFrom ? 1u : 0u);
        EXPECT_EQ(contains(output.warnings().substr(warningsBefore), "Could not determine @lumaraengine/api version\n"), data.warns);
        EXPECT_TRUE(npmRuns().empty());
        if(!data.upgradedFrom) continue;

        EXPECT_TRUE(contains(TestSupport::readFile(copy/"package.json"), "\"1.1.0\""));
        EXPECT_EQ(editor->_notifications[0].title, "Package Upgrade");
        EXPECT_EQ(editor->_notifications[0].message,
            "We updated @lumaraengine/api npm package to 1.1 for you, which\n"
            "is required for the project to run on this version of the editor.\n\n"
            "If you use new API in your code, make sure to set it as minimum\n"
            "required version in your package.json by editing it manually or\n"
            "running:\nnpm i --save @lumaraengine/api@^1.1.0\n\n"
            "To revert the update, run the following command:\nnpm i @lumaraengine/api@" + std::string{data.upgradedFrom} + "\n");
        /* A lock entry records the copy, so the next load does not upgrade again */
        if(data.lock && contains(data.lock, "@lumaraengine")) {
            rapidjson::Document lock;
            lock.Parse(TestSupport::readFile(projectRoot.path()/"package-lock.json").c_str());
            const rapidjson::Value& entry = lock["packages"]["node_modules/@lumaraengine/api"];
            EXPECT_STREQ(entry["version"].GetString(), "1.1.0");
            EXPECT_FALSE(entry.HasMember("resolved"));
        }
        editor->_notifications.clear();
        finish(loadProject(path, *editor));
        EXPECT_TRUE(editor->_notifications.empty());
    }
}

TEST_F(ProjectLoading, DefaultImageForRecordsThatLinkIt) {
    const std::string path = writeProject("image.lmp", projectText("[1, 1, 0]",
        R"(, "images": {"7": {"link": {"name": "DefaultImage", "file": "default"}}})"));
    finish(loadProject(path, *editor));
    const Trade::ImageData2D* image = editor->_editorData.resources->images.resolveLink(FileLink{"default", "DefaultImage"}).get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(image->size(), Vector2i(2, 2));
    const std::span<const char> pixels = image->data();
    const unsigned char expected[]{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    ASSERT_EQ(pixels.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(pixels.data(), expected, sizeof(expected)), 0);
    const OriginalAccess imageOriginal = project().sections().images.getOriginal(FileLink{"default", "DefaultImage"});
    EXPECT_EQ(imageOriginal["name"].asString(), "DefaultImage");
    EXPECT_EQ(imageOriginal["compression"].asString(), "none");
    const OriginalAccess texture = project().sections().textures.getOriginal(FileLink{"default", "DefaultTexture"});
    EXPECT_EQ(texture["image"].asString(), "7");
    EXPECT_EQ(texture["name"].asString(), "DefaultTexture");

    /* Without such a record there is none */
    finish(loadProject(writeProject("plain.lmp", projectText("[1, 1, 0]")), *editor));
    EXPECT_FALSE(editor->_editorData.resources->images.resolveLink(FileLink{"default", "DefaultImage"}).valid());
}

TEST_F(ProjectLoading, PluginsRunOnlyForTrustedProjects) {
    const std::string path = writeProject("plugins.lmp", R"({"settings": {
        "project": {"name": "P", "version": [1, 1, 0]},
        "plugins": {"enable": true, "paths": ["x"], "a.mjs": {"enable": true}, "b": {"enable": false}}}})");

    newCalls();
    finish(loadProject(path, *editor));
    EXPECT_FALSE(editor->_editorState.pluginsEnabled);
    EXPECT_TRUE(contains(output.warnings(), "Plugin execution is disabled for this project.\n"));
    EXPECT_TRUE(contains(output.debug(), "If you trust the source, enable it in Project Config > Plugins.\n"));
    for(const std::string& call: newCalls()) EXPECT_FALSE(call.starts_with("plugins.")) << call;

    setPluginsEnabledForProject(path, true);
    finish(loadProject(path, *editor));
    EXPECT_TRUE(editor->_editorState.pluginsEnabled);
    EXPECT_TRUE(contains(output.warnings(), "Plugin support is enabled for this project, loading editor plugins\n"));
    std::vector<std::string> pluginCalls;
    for(const std::string& call: newCalls()) if(call.starts_with("plugins.")) pluginCalls.push_back(call);
    EXPECT_EQ(pluginCalls, (std::vector<std::string>{
        "plugins.add " + projectPath() + "/plugins", "plugins.enable a.mjs true", "plugins.enable b false", "plugins.watch"}));
}

/* npm install runs before the plug-in step; install scripts may run only for a trusted project,
   so the trust list must be read first */
TEST_F(ProjectLoading, TrustIsKnownBeforeTheNpmInstall) {
    editor->_preferences.autoNpmInstall = true;
    const std::string path = writeProject("npm.lmp", projectText("[1, 1, 0]"));
    /* A dependency: a package without any needs no install at load */
    projectRoot.write("package.json", R"({"dependencies": {"left-pad": "1.3.0"}})");
    for(const bool trusted: {false, true}) {
        SCOPED_TRACE(trusted);
        setPluginsEnabledForProject(path, trusted);
        std::filesystem::remove(npmLog());
        std::filesystem::remove_all(projectRoot.path()/"node_modules");
        finish(loadProject(path, *editor));
        editor->_jobSystem->waitForIdle();
        /* Untrusted, npm installs in a staging folder of the editor's */
        const std::vector<std::string> runs = npmRuns();
        ASSERT_EQ(runs.size(), 1u);
        if(trusted) EXPECT_EQ(runs[0], "i --no-audit");
        else EXPECT_THAT(runs[0], testing::StartsWith("i --no-audit --ignore-scripts --prefix=" + projectPath() + "/.npm-staging-"));
    }
    /* With a node_modules folder the install prefers what is cached (package.json changed since the
       last install, which a load would skip otherwise) */
    std::filesystem::create_directory(projectRoot.path()/"node_modules");
    projectRoot.write("package.json", R"({"private": true, "dependencies": {"left-pad": "1.3.0"}})");
    std::filesystem::remove(npmLog());
    finish(loadProject(path, *editor));
    editor->_jobSystem->waitForIdle();
    EXPECT_EQ(npmRuns(), std::vector<std::string>{"i --no-audit --prefer-offline"});
    {
    }
}

TEST_F(ProjectLoading, ResolvePathTakesSlashPathsFromTheEditorRoot) {
    editor->_editorData.projectData->setRoot(projectPath());
    EXPECT_EQ(editor->resolvePath("/js/lib.js"), root.path().string() + "/js/lib.js");
    EXPECT_EQ(editor->resolvePath("js/lib.js"), projectPath() + "/js/lib.js");
}

TEST_F(ProjectLoading, DialogForm) {
    const std::string path = writeProject("current.lmp", CurrentProject);
    EXPECT_FALSE(loadProject(*editor));
    EXPECT_EQ(dialogs.calls.back(), "open 'Load Project' " + programs.path().string() +
        " false 'Lumara Engine Project' '*.lmp' 'All Files' '*'");

    dialogs.chosenFiles = {path};
    finish(loadProject(*editor));
    EXPECT_EQ(editor->_editorData.projectData->filename(), "current.lmp");
}

TEST_F(ProjectLoading, NewProjectWithTheDefaultFiles) {
    int loadCallbacks = 0;
    editor->addOnProjectLoadCallback([&loadCallbacks](LumaraEditor&) { ++loadCallbacks; });
    const std::string path = (projectRoot.path()/"demo.lmp").string();
    EXPECT_TRUE(newProject(*editor, "Demo", path, true));
    EXPECT_EQ(loadCallbacks, 1);
    ProjectFile saved;
    ASSERT_TRUE(saved.parse(TestSupport::readFile(path)));
    EXPECT_EQ(saved["settings/project/name"].asString(), "Demo");
    EXPECT_TRUE(contains(TestSupport::readFile(projectRoot.path()/"package.json"), "\"name\": \"Demo\""));
    EXPECT_TRUE(std::filesystem::exists(projectRoot.path()/"js"/"index.js"));
    EXPECT_TRUE(std::filesystem::exists(projectRoot.path()/"node_modules/@lumaraengine/api/index.js"));
}

TEST_F(ProjectLoading, NewProjectMovesAnExistingProjectFileToTheTrash) {
    const std::string path = projectRoot.write("demo.lmp", "the user's old project").string();
    EXPECT_TRUE(newProject(*editor, "Demo", path, false));
    EXPECT_EQ(TestSupport::readFile(dataHome.path()/"Trash"/"files"/"demo.lmp"), "the user's old project");
    ProjectFile saved;
    ASSERT_TRUE(saved.parse(TestSupport::readFile(path)));
    EXPECT_EQ(saved["settings/project/name"].asString(), "Demo");

    /* Without a trash to move it to, the old file stays and nothing is created */
    TestSupport::writeFile(path, "the user's second project");
    std::filesystem::remove_all(dataHome.path()/"Trash");
    TestSupport::writeFile(dataHome.path()/"Trash", "a file where the trash folder goes");
    editor->_editorData.projectOpen = false;
    EXPECT_FALSE(newProject(*editor, "Again", path, false));
    EXPECT_TRUE(contains(output.errors(), "Cannot move the existing project file " + path + " to the trash\n"));
    EXPECT_EQ(TestSupport::readFile(path), "the user's second project");
    EXPECT_FALSE(editor->_editorData.projectOpen);
}

/* A template never replaces what was there: an existing project file goes to the trash, other
   files of the folder stay, and the template's own files replace only the default npm files */
TEST_F(ProjectLoading, NewTemplateProjectKeepsWhatWasThere) {
    TestSupport::TemporaryFolder templates;
    const std::string templateFile = templates.write("Tpl/template.lmp",
        R"({"settings": {"project": {"name": "Template", "version": [1, 1, 0]}}})").string();
    templates.write("Tpl/js/index.js", "// the template's entry\n");
    templates.write("Tpl/assets/notes.txt", "template notes");
    templates.write("Tpl/assets/extra.txt", "extra");

    projectRoot.write("new.lmp", "the user's old project");
    projectRoot.write("assets/notes.txt", "the user's notes");
    const std::string target = (projectRoot.path()/"new.lmp").string();

    EXPECT_TRUE(newTemplateProject(*editor, "New", target, templateFile));
    EXPECT_TRUE(contains(output.debug(), "Renaming project file from " + projectPath() + "/template.lmp to " + target + "\n"));
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"template.lmp"));
    ProjectFile saved;
    ASSERT_TRUE(saved.parse(TestSupport::readFile(target)));
    EXPECT_EQ(saved["settings/project/name"].asString(), "New");
    EXPECT_EQ(editor->_editorData.projectData->filename(), "new.lmp");

    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"assets/notes.txt"), "the user's notes");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"assets/extra.txt"), "extra");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js/index.js"), "// the template's entry\n");
    EXPECT_TRUE(std::filesystem::exists(projectRoot.path()/"package.json"));
    EXPECT_EQ(TestSupport::readFile(dataHome.path()/"Trash"/"files"/"new.lmp"), "the user's old project");
}

/* A Text draws at once in a project made from any template, as in a new empty project: the
   font material the Text component names and its font are records of the project */
TEST_F(ProjectLoading, TemplateProjectsHaveTheDefaultFontAndItsMaterial) {
    TestSupport::TemporaryFolder templates;
    templates.write("Own/Own.lmp", R"({"settings": {"project": {"name": "Own", "version": [1, 1, 0]}},
        "fonts": {"mine": {"link": {"name": "DejaVuSans.ttf", "file": "default"}}}})");
    const std::filesystem::path builtIn = TestSupport::sourceDirectory()/"data"/"templates";
    const struct {
        const char* name;
        std::filesystem::path templateFile;
        // The font record's key when the template has one of its own; empty: any
        const char* fontKey;
    } cases[]{
        {"Default Scene", builtIn/"default-scene"/"DefaultScene.lmp", ""},
        {"VR", builtIn/"vr"/"Vr.lmp", ""},
        {"Mobile AR", builtIn/"mobile-ar"/"MobileAr.lmp", ""},
        {"a template with the default font", templates.path()/"Own"/"Own.lmp", "mine"},
    };
    const FileLink fontLink{"default", "DejaVuSans.ttf"};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TemporaryFolder folder;
        const std::string target = (folder.path()/"New.lmp").string();
        ASSERT_TRUE(newTemplateProject(*editor, "New", target, c.templateFile.string()));
        editor->_jobSystem->waitForIdle();

        /* Saved with the records, and read back from the saved file as a later load reads it */
        finish(loadProject(target, *editor));
        ProjectFile::Sections& sections = project().sections();
        EXPECT_EQ(sections.fonts.resourcesWithLink(fontLink).size(), 1u);
        const std::string fontKey{sections.fonts.firstResourceWithLink(fontLink)};
        ASSERT_FALSE(fontKey.empty());
        if(*c.fontKey) EXPECT_EQ(fontKey, c.fontKey);
        ASSERT_TRUE(sections.materials.findRecord("DefaultFontMaterial").value);
        const RecordAccess material = sections.materials["DefaultFontMaterial"];
        EXPECT_EQ(ValueAccess{material}.fileLink(), (FileLink{"default", "DefaultFontMaterial"}));
        EXPECT_EQ(material["Text/font"].asString(), fontKey);
        EXPECT_EQ(material["pipeline"].asString(), sections.pipelines.resourceByName("Text"));
        EXPECT_FALSE(sections.pipelines.resourceByName("Text").empty());
    }
}

TEST_F(ProjectLoading, NewTemplateProjectOfTheSameNameMovesNothing) {
    TestSupport::TemporaryFolder templates;
    const std::string templateFile = templates.write("Tpl/same.lmp",
        R"({"settings": {"project": {"name": "Template", "version": [1, 1, 0]}}})").string();
    const std::string target = (projectRoot.path()/"same.lmp").string();
    EXPECT_TRUE(newTemplateProject(*editor, "Same", target, templateFile));
    EXPECT_TRUE(contains(output.debug(), "Renaming project file from " + target + " to " + target + "\n"));
    ProjectFile saved;
    ASSERT_TRUE(saved.parse(TestSupport::readFile(target)));
    EXPECT_EQ(saved["settings/project/name"].asString(), "Same");
}

/* Every entry below `folder` by its relative path ("/" after folders) */
std::vector<std::string> entriesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    for(const auto& entry: std::filesystem::recursive_directory_iterator{folder})
        entries.push_back(entry.path().lexically_relative(folder).string() + (entry.is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_F(ProjectLoading, FailedTemplateCreationRemovesWhatItMadeAndNothingElse) {
    TestSupport::TemporaryFolder templates;
    const std::string broken = templates.write("Broken/Broken.lmp", "{").string();
    templates.write("Broken/js/extra.js", "export const extra = 1;\n");
    templates.write("Broken/models/readme.txt", "models");
    const std::string missing = (templates.path()/"Missing"/"Missing.lmp").string();

    /* The user's own files in the folder, some where the template and the npm files go */
    projectRoot.write("notes.txt", "the user's notes");
    projectRoot.write("js/mine.js", "// the user's script\n");
    const std::vector<std::string> before = entriesBelow(projectRoot.path());

    const struct {
        const char* name;
        std::string templateFile;
        std::filesystem::path target;
        const char* error;
    } cases[]{
        {"a template that does not load", broken, projectRoot.path()/"b.lmp", "Failed parsing project from"},
        {"a template that is not there", missing, projectRoot.path()/"m.lmp", "Cannot read the template project"},
        {"a folder the creation made", broken, projectRoot.path()/"new"/"deeper"/"b.lmp", "Failed parsing project from"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::size_t errorsBefore = output.errors().size();
        EXPECT_FALSE(newTemplateProject(*editor, "B", c.target.string(), c.templateFile));
        EXPECT_TRUE(contains(output.errors().substr(errorsBefore), c.error)) << output.errors().substr(errorsBefore);
        EXPECT_EQ(entriesBelow(projectRoot.path()), before);
        EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js"/"mine.js"), "// the user's script\n");
    }
}

/* The API package's files that link out of the project are neither read, written nor deleted
   through: the lock file, the project's copy, its scope folder and node_modules */
TEST_F(ProjectLoading, ApiPackageFilesThatLinkOutAreLeftAlone) {
    namespace fs = std::filesystem;
    const std::string path = writeProject("current.lmp", CurrentProject);
    const std::string oldLock = R"({"packages": {"node_modules/@lumaraengine/api": {"version": "1.0.9"}}})";
    const std::string oldCopy = R"({"name": "@lumaraengine/api", "version": "1.0.0"})";
    const std::string root = projectRoot.path().string();
    const std::string installed = root + "/node_modules/@lumaraengine/api/package.json";
    const struct {
        const char* name;
        const char* link;   // the project's entry that links to the folder outside
        const char* target; // where in that folder, empty: the folder itself
        std::string message;
    } cases[]{
        {"the lock file", "package-lock.json", "lock.json",
            "Not reading " + root + "/package-lock.json: " + root + "/package-lock.json leads out of " + root},
        {"the scope folder", "node_modules/@lumaraengine", "",
            "Not reading " + installed + ": " + installed + " leads out of " + root},
        {"node_modules holding an old copy", "node_modules", "modules",
            "Not reading " + installed + ": " + installed + " leads out of " + root},
        {"node_modules without a copy", "node_modules", "empty",
            root + "/node_modules/@lumaraengine/api leads out of " + root},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TemporaryFolder outside;
        outside.write("lock.json", oldLock);
        outside.write("api/package.json", oldCopy);
        outside.write("modules/@lumaraengine/api/package.json", oldCopy);
        fs::create_directories(outside.path()/"empty");
        const std::map<std::string, std::string> before = TestSupport::filesBelow(outside.path());
        fs::remove_all(projectRoot.path()/"node_modules");
        fs::remove(projectRoot.path()/"package-lock.json");
        projectRoot.write("package.json", "{}");
        fs::create_directories((projectRoot.path()/c.link).parent_path());
        fs::create_symlink(outside.path()/c.target, projectRoot.path()/c.link);
        editor->_preferences.autoNpmInstall = false;
        const std::size_t warningsBefore = output.warnings().size(), errorsBefore = output.errors().size();
        finish(loadProject(path, *editor));
        EXPECT_TRUE(contains(output.warnings().substr(warningsBefore) + output.errors().substr(errorsBefore), c.message))
            << output.warnings().substr(warningsBefore) << output.errors().substr(errorsBefore);
        EXPECT_EQ(TestSupport::filesBelow(outside.path()), before);
    }
}

TEST_F(ProjectLoading, ApiPackageCopyThatFailsIsReported) {
    const std::string path = writeProject("current.lmp", CurrentProject);
    projectRoot.write("package.json", "{}");
    /* The copy cannot make its folder: a file is where node_modules goes */
    projectRoot.write("node_modules", "in the way");
    editor->_preferences.autoNpmInstall = false;
    const std::size_t debugBefore = output.debug().size(), errorsBefore = output.errors().size();
    finish(loadProject(path, *editor));
    EXPECT_FALSE(contains(output.debug().substr(debugBefore), "Copied the editor's npm package"));
    EXPECT_TRUE(contains(output.errors().substr(errorsBefore),
        "cannot open the folder " + (projectRoot.path()/"node_modules").string() + ": Not a directory"));
    EXPECT_TRUE(contains(output.errors().substr(errorsBefore), "Failed to copy"));
}

/* A project must not read files from elsewhere on the machine through its "files" list: entries
   that lead out of the project root, by their text or through a link, are refused unread */
TEST_F(ProjectLoading, FileLinksStayInsideTheProject) {
    TestSupport::TemporaryFolder outside;
    const std::filesystem::path secret = outside.write("secret.glb", "not the project's");
    projectRoot.write("models/a.glb", "glTF");
    std::filesystem::create_symlink(secret, projectRoot.path()/"models"/"linked.glb");
    std::filesystem::create_symlink(projectRoot.path()/"models"/"a.glb", projectRoot.path()/"models"/"alias.glb");
    std::filesystem::create_directory_symlink(outside.path(), projectRoot.path()/"elsewhere");
    const std::string upwards = "../" + outside.path().filename().string() + "/secret.glb";
    /* A sibling named like the root plus a suffix is not inside it */
    const TestSupport::TemporaryFolder sibling{projectRoot.path(), "2"};
    sibling.write("secret.glb", "not the project's");
    const std::string beside = "../" + sibling.path().filename().string() + "/secret.glb";
    const struct {
        std::string fileName;
        bool inside;
    } cases[]{
        {"models/a.glb", true},
        {"models/alias.glb", true},
        {"models/../models/a.glb", true},
        {upwards, false},
        {"models/../../" + upwards.substr(3), false},
        {secret.string(), false},
        {"models/linked.glb", false},
        {"elsewhere/secret.glb", false},
        {beside, false},
    };
    std::string files;
    for(std::size_t i = 0; i != std::size(cases); ++i)
        files += format(R"({}"{}": {{"fileName": "{}", "importerName": ""}})", i ? ", " : "", i + 1, cases[i].fileName);
    const std::string path = writeProject("files.lmp", projectText("[1, 1, 0]", R"(, "files": {)" + files + "}"));
    newCalls();
    finish(loadProject(path, *editor));

    const std::vector<std::string> calls = newCalls();
    const std::string errors = output.errors();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.fileName);
        const std::string absolute = Path::join(projectPath(), c.fileName);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadScene " + Path::absolute(absolute) + " 1 ''"), c.inside ? 1 : 0);
        EXPECT_EQ(contains(errors, "The file link " + c.fileName + " leads out of the project root " + projectPath() + "\n"),
            !c.inside);
    }
}
