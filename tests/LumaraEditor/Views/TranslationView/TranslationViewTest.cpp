/* The translation view's hooks and its "Strings" tab in headless frames: the language added to a
   project without one, the export on save, the change handlers, the search, the translate switch,
   the language files watched on disk and a deinit that leaves nothing calling into the view. */

#include <filesystem>

#include "TranslationViewFixture.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/ToolsZip/Zip.h"
#include "LumaraEditor/Utils/FileWatch.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

using TranslationViewTest = TranslationViewFixture;

// A missing folder gives an empty list: the error code keeps the iterator from throwing and leaves
// it at its end. The names are sorted because a directory is listed in no particular order.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for(const auto& entry: fs::directory_iterator{folder, error}) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST_F(TranslationViewTest, FirstFrameAddsEnglishWithoutMarkingTheProjectChanged) {
    // The project has neither "languages" nor "settings", so both records checked below come from
    // the view's first frame.
    open(R"({"objects": {"3": {"components": [{"type": "text", "text": {"text": "Start"}}]}}})");
    ASSERT_FALSE(changes().hasUnsavedChanges());
    imgui.frame();
    EXPECT_EQ(json("/languages"), R"({"en":{"name":"English"}})");
    EXPECT_EQ(json("/settings/localization/defaultLanguage"), R"("en")");
    EXPECT_EQ(translations("en"), (Translations{{"3-text-0", "Start"}}));
    /* Nothing to undo, nothing unsaved: the window title shows no mark, New Project and Quit
       ask nothing */
    EXPECT_FALSE(changes().hasUnsavedChanges());
    // An empty history, and not only a clean unsaved mark, shows that the records were written
    // without a pushed change. Undo therefore cannot take the language away again.
    EXPECT_TRUE(changes().changes().empty());
    EXPECT_EQ(view->visibleTerms, std::vector<std::string>{"3-text-0"});

    /* The record is the project's own: a save writes it */
    ASSERT_TRUE(saveProject((projectRoot.path()/"Demo.lmp").string(), *editor));
    EXPECT_NE(TestSupport::readFile(projectRoot.path()/"Demo.lmp").find(R"("defaultLanguage")"), std::string::npos);
}

TEST_F(TranslationViewTest, SaveWritesLanguageFilesOnlyWithSeveralLanguages) {
    struct Case { const char* name; const char* languages; std::vector<std::string> files; };
    const Case cases[]{
        {"one language", R"({"en": {"name": "English"}})", {}},
        {"two languages", R"({"en": {"name": "English"}, "de": {"name": "German"}})", {"de.json", "en.json"}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Files left by an earlier case would otherwise count as written by this save.
        fs::remove_all(languagesFolder());
        // Doubled braces are literal ones for `format`; the only placeholder takes the case's
        // "languages" object.
        open(format(R"({{"languages": {}, "objects": {{"3": {{"components": [{{"type": "text", "text": {{"text": "Start"}}}}]}}}}}})", c.languages));
        ASSERT_TRUE(saveProject((projectRoot.path()/"Demo.lmp").string(), *editor));
        EXPECT_EQ(filesIn(languagesFolder()), c.files);
        /* The folder the save made is watched from then on */
        EXPECT_EQ(view->watchId != -1, !c.files.empty());
    }
    /* The save named the project after its file */
    EXPECT_EQ(TestSupport::readFile(languagesFolder()/"en.json"),
        "{\n  \"translation\": {\n    \"3-text-0\": \"Start\",\n    \"projectName\": \"Demo\"\n  }\n}");
}

TEST_F(TranslationViewTest, ChangeHandlersFollowTheProject) {
    // Each edit runs on a freshly opened project. `terms` lists what is left of the project's own
    // terms; the marker is added to the expectation later, where `gatheredAgain` is false.
    struct Case {
        const char* name;
        Function<void(ChangeManager&)> edit;
        std::vector<std::string> terms;
        // Whether the terms were gathered again from the whole project
        bool gatheredAgain;
    };
    Case cases[]{
        {"deleting an object drops its terms",
            [](ChangeManager& changes) { changes.pushRemoval("/objects/3"); }, {}, false},
        {"a component becoming a text adds its term",
            [](ChangeManager& changes) { changes.pushChange("/objects/4/components/0/type", "text", false); },
            {"3-text-0", "3-text-1", "4-text-0"}, false},
        {"removing a component gathers everything again",
            [](ChangeManager& changes) { changes.pushRemoval("/objects/3/components/1"); }, {"3-text-0"}, true},
    };
    for(Case& c: cases) {
        SCOPED_TRACE(c.name);
        // The marker has to come after the opening, since opening gathers the terms itself and
        // would drop it.
        open(TwoLanguageProject);
        /* A term no gathering makes tells whether one ran */
        localization().terms.emplace("zz-marker", "/nowhere");
        c.edit(changes());
        imgui.frame();
        std::vector<std::string> expected = c.terms;
        // The names are compared in order. "zz-marker" sorts behind names that begin with a digit,
        // so it belongs at the end: "3-text-0", "3-text-1", "4-text-0", "zz-marker".
        if(!c.gatheredAgain) expected.push_back("zz-marker");
        EXPECT_EQ(terms(), expected);
        // The search is empty here, so the list has to equal all the terms, the marker with its
        // path to nowhere included.
        EXPECT_EQ(view->visibleTerms, expected);
    }
}

TEST_F(TranslationViewTest, StringsSearchMatchesNamesAndTextsIgnoringCase) {
    open(R"({
        "languages": {"en": {"name": "English"}},
        "objects": {"3": {"components": [
            {"type": "text", "text": {"text": "Start"}},
            {"type": "text", "text": {"text": "Quit", "text_translate": false}}]}}
    })");
    imgui.frame();
    const ImGuiID field = Harness::id({"##termsearch"});
    struct Case { const char* search; std::vector<std::string> terms; };
    // "START" is found only in the text of the first term, "TEXT-1" only in the name of the
    // second. Both differ in case from what they match.
    const Case cases[]{
        {"START", {"3-text-0"}},
        {"TEXT-1", {"3-text-1"}},
        {"nothing", {}},
        /* Untranslated terms are listed as well */
        {"", {"3-text-0", "3-text-1"}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.search);
        imgui.click(imgui.itemCenter(field));
        // Selecting all and deleting clears the previous case's search. The last case types
        // nothing, so without the Backspace "nothing" would stay in the field. Ctrl is released
        // first, because with it held the keys that follow would act as shortcuts.
        imgui.setModifiers(Harness::Ctrl);
        imgui.pressKey(ImGuiKey_A);
        imgui.setModifiers(0);
        imgui.pressKey(ImGuiKey_Backspace);
        imgui.type(c.search);
        imgui.frame(2);
        EXPECT_EQ(view->visibleTerms, c.terms);
    }

    /* Another tab starts with an empty search */
    imgui.click(imgui.itemCenter(field));
    // The last case left the field empty, so "st" is the whole search. Asserting it first gives
    // the check for an empty field after the tab change its meaning.
    imgui.type("st");
    imgui.frame();
    ASSERT_EQ(std::string_view{view->termSearch}, "st");
    imgui.click(imgui.itemCenter(Harness::id({"localizationtabs", "Languages"})));
    EXPECT_EQ(TranslationView::state.currentTab, 1);
    EXPECT_EQ(std::string_view{view->termSearch}, "");
}

TEST_F(TranslationViewTest, TranslateSwitchPushesTheSibling) {
    open(R"({
        "languages": {"en": {"name": "English"}},
        "objects": {"3": {"components": [
            {"type": "text", "text": {"text": "Start"}},
            {"type": "text", "text": {"text": "Quit", "text_translate": false}}]}}
    })");
    imgui.frame();
    // The table lies in a child window of the harness window, and its ID starts from that child's
    // ID. The rows' switches are then found below the table's ID by term.
    const ImGuiID table = Harness::id({"termstable"}, Harness::windowId(Harness::childWindowName("Test", "termtablebody")));
    struct Case { const char* term; const char* path; const char* pushed; };
    // The first text has no "text_translate" and counts as translated, so its click pushes false.
    // The second has false stored, so its click pushes true.
    const Case cases[]{
        {"3-text-0", "/objects/3/components/0/text/text_translate", "false"},
        {"3-text-1", "/objects/3/components/1/text/text_translate", "true"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.term);
        const std::size_t before = changes().changes().size();
        imgui.click(imgui.itemCenter(Harness::id({c.term, "##translate"}, table)));
        EXPECT_EQ(changes().changes().size(), before + 1);
        EXPECT_EQ(changes().lastChange().path, c.path);
        EXPECT_EQ(json(c.path), c.pushed);
    }
}

TEST_F(TranslationViewTest, LanguageFilesChangedOnDiskAreImported) {
    struct Case {
        const char* name;
        const char* languages;
        const char* code;
        // The language lies in "Demo.zip" instead of a file of its own; the project's
        // "enableZipCompression" is set to match.
        bool archive;
        // Written outside the folder and renamed over the old file, as editors save and `mv` moves
        bool movedIn;
        // False for the single language: its rewritten file must change neither the translation
        // nor the revision.
        bool imported;
    };
    const Case cases[]{
        {"a rewritten file", R"({"en": {"name": "English"}, "de": {"name": "German"}})", "de", false, false, true},
        {"a rewritten archive", R"({"en": {"name": "English"}, "de": {"name": "German"}})", "de", true, false, true},
        {"a file moved in", R"({"en": {"name": "English"}, "de": {"name": "German"}})", "de", false, true, true},
        {"an archive moved in", R"({"en": {"name": "English"}, "de": {"name": "German"}})", "de", true, true, true},
        {"one language only", R"({"en": {"name": "English"}})", "en", false, false, false},
    };
    const auto languageFile = [](const char* text) { return format(R"({{"translation": {{"3-text-0": "{}"}}}})", text); };
    // The archive carries the project's name, so it has to agree with the "name" in the settings
    // opened below.
    const fs::path archive = languagesFolder()/"Demo.zip";
    // Beside the languages folder and not in it, so the finished file enters that folder in a
    // single rename.
    const fs::path made = projectRoot.path()/"made";
    // `names` and `contents` only refer to the strings, which both live until `writeZip` has
    // returned.
    const auto makeArchive = [&](const std::string& code, const std::string& content) {
        const std::string name = code + ".json";
        const std::vector<std::string_view> names{name};
        const std::span<const char> contents[]{content};
        ASSERT_TRUE(writeZip(names, contents, made.string()));
    };
    const auto writeArchive = [&](const std::string& code, const std::string& content) {
        /* Made beside it, then written in place: the archive itself changes */
        makeArchive(code, content);
        TestSupport::writeFile(archive, TestSupport::readFile(made));
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(languagesFolder());
        // `writeLanguage` creates the folder itself, but the archive branch has no such step.
        fs::create_directories(languagesFolder());
        if(c.archive) writeArchive(c.code, languageFile("Alt"));
        else writeLanguage(c.code, R"({"3-text-0": "Alt"})");
        // The file with "Alt" is already there when the project opens, so the load imports it, for
        // the single language as well. `c.archive` is formatted as true or false, which is valid
        // JSON as it stands.
        open(format(R"({{"settings": {{"project": {{"name": "Demo"}}, "localization": {{"enableZipCompression": {}}}}},
            "languages": {}, "objects": {{"3": {{"components": [{{"type": "text", "text": {{"text": "Start"}}}}]}}}}}})",
            c.archive, c.languages));
        ASSERT_EQ(translations(c.code)["3-text-0"], "Alt");
        // Read after the load, so that only the change on disk can account for a different
        // revision.
        const std::uint32_t revision = languagesRevision();

        if(c.movedIn) {
            if(c.archive) makeArchive(c.code, languageFile("Neu"));
            else TestSupport::writeFile(made, languageFile("Neu"));
            // The rename replaces the old file by another one under the same name; the old file's
            // content is never written to. The change must be noticed by name.
            fs::rename(made, c.archive ? archive : languagesFolder()/(std::string{c.code} + ".json"));
        } else if(c.archive) writeArchive(c.code, languageFile("Neu"));
        else writeLanguage(c.code, R"({"3-text-0": "Neu"})");
        // Handles the pending file events at once. No frame is drawn, so the import cannot depend
        // on drawing.
        editor->_fileWatch->update();
        EXPECT_EQ(translations(c.code)["3-text-0"], c.imported ? "Neu" : "Alt");
        EXPECT_EQ(languagesRevision() != revision, c.imported);
    }
}

TEST_F(TranslationViewTest, MalformedLanguageFilesGiveTheImportsMessagesOnly) {
    writeLanguage("de", R"({"3-text-0": "Los"})");
    open(TwoLanguageProject);
    // The whole project as text, to show at the end that no failed import touched any part of it.
    const std::optional<std::string> before = RapidJsonUtils::jsonToString(project().project());
    // Skips what was printed before. The length is taken once, so later cases also search the
    // messages of earlier ones; as the three texts differ, each case still needs its own.
    const std::size_t errors = output.errors().size();
    struct Case { const char* file; const char* text; const char* message; };
    // In turn: JSON that is cut off, an array where the object belongs, and a well-formed file for
    // a language the project does not have.
    const Case cases[]{
        {"de.json", "{\"translation\": ", "Invalid JSON in imported file de.json\n"},
        {"de.json", R"({"translation": ["Neu"]})", "Missing or invalid 'translation' object in imported file de.json\n"},
        {"xx.json", R"({"translation": {}})", "Unknown language code xx in imported file xx.json\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.text);
        TestSupport::writeFile(languagesFolder()/c.file, c.text);
        editor->_fileWatch->update();
        EXPECT_THAT(output.errors().substr(errors), testing::HasSubstr(c.message));
        // Does nothing in the first two cases, since removing a file that does not exist is no
        // error.
        fs::remove(languagesFolder()/"xx.json");
    }
    // "de.json" on disk is still malformed at this point; the translations in memory are those of
    // the load.
    EXPECT_EQ(translations("de"), (Translations{{"3-text-0", "Los"}}));
    EXPECT_EQ(RapidJsonUtils::jsonToString(project().project()), before);
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(TranslationViewTest, NoWatchOutsideTheLanguageFiles) {
    /* A project name that cannot name the archive: the import refuses it, and nothing is watched
       where that name would lead */
    TestSupport::writeFile(projectRoot.path()/"Demo.zip", "");
    // With the folder there, two languages and the archive enabled, only the name is left as a
    // reason not to watch. From this folder "../Demo" leads to the "Demo.zip" written above, so a
    // watch would have found a file.
    fs::create_directories(languagesFolder());
    const std::size_t watches = editor->_fileWatch->watchCount();
    open(R"({"settings": {"project": {"name": "../Demo"}, "localization": {"enableZipCompression": true}},
        "languages": {"en": {"name": "English"}, "de": {"name": "German"}}})");
    EXPECT_EQ(view->watchId, -1);
    /* The editor's own watch of the project root only */
    EXPECT_EQ(editor->_fileWatch->watchCount(), watches + 1);
}

TEST_F(TranslationViewTest, DeinitLeavesNothingThatReachesTheView) {
    writeLanguage("de", R"({"3-text-0": "Los"})");
    // Counted with the view already bound, so its own callbacks are included and `deinit` has to
    // lower each count by one.
    const std::size_t loadCallbacks = editor->_projectLoadCallbacks.size();
    const std::size_t saveCallbacks = editor->_projectSaveCallbacks.size();
    open(TwoLanguageProject);
    // Counted after the opening, as the view's watch starts only with a project. The assertion
    // below makes sure there is one to remove.
    const std::size_t watches = editor->_fileWatch->watchCount();
    ASSERT_NE(view->watchId, -1);

    view->deinit();
    EXPECT_EQ(editor->_fileWatch->watchCount(), watches - 1);
    EXPECT_EQ(editor->_projectLoadCallbacks.size(), loadCallbacks - 1);
    EXPECT_EQ(editor->_projectSaveCallbacks.size(), saveCallbacks - 1);
    // Cleared by hand, so that a handler still attached would show by setting it again.
    view->termsChanged = false;

    /* A file change */
    writeLanguage("de", R"({"3-text-0": "Neu"})");
    editor->_fileWatch->update();
    EXPECT_EQ(translations("de")["3-text-0"], "Los");
    /* A pushed change */
    changes().pushRemoval("/objects/3");
    // Object 3 is gone from the project, yet its terms stay: nothing of the view reacts to the
    // removal any more.
    EXPECT_EQ(terms(), (std::vector<std::string>{"3-text-0", "3-text-1"}));
    EXPECT_FALSE(view->termsChanged);
    /* A project load and a project save */
    TranslationView::state.currentLanguage = "de";
    // Runs the callbacks that remain, as a load would; the language chosen just before must
    // survive them.
    for(auto& callback: editor->_projectLoadCallbacks) callback(*editor);
    EXPECT_EQ(TranslationView::state.currentLanguage, "de");
    // The project has two languages, for which a save with the view attached writes the folder.
    // Its absence afterwards shows that the view's export did not run.
    fs::remove_all(languagesFolder());
    for(auto& callback: editor->_projectSaveCallbacks) callback(*editor);
    EXPECT_FALSE(fs::exists(languagesFolder()));

    /* Twice changes nothing */
    view->deinit();
    // Still one less than at the start: the second call must not remove a callback that belongs to
    // something else.
    EXPECT_EQ(editor->_projectLoadCallbacks.size(), loadCallbacks - 1);
}
