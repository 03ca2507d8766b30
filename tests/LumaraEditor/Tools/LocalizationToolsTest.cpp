/*
 * Checks how the LocalizationTools functions collect the translatable texts of a project, write
 * and read them as language files, and add, rename or remove what belongs to them. The fixture
 * parses a JSON project into a new editor and gathers its terms into two opposite maps: term to
 * path in the localization data, path to term in the fixture. A test then calls a tool and
 * compares these maps, the project's values, the change list, the files in a temporary folder or
 * the printed messages. Export and import work on gathered terms, so gathering has to come first.
 */
#include <filesystem>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/AllLanguages.h"
#include "LumaraEditor/Tools/LocalizationTools.h"
#include "LumaraEditor/ToolsZip/Zip.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

using Translations = LocalizationData::Translations;

/* The project of most tests: "Demo" in English (the default) and German; object 3 with a mesh, a
   text with its own text and a script component "Banner" (parameters title: string, size:
   float, subtitle: string); object 4 with a text that has no own text and one whose term is
   renamed to "greeting" and not translated */
constexpr const char* DemoProject = R"({
    "settings": {"project": {"name": "Demo"}, "localization": {"defaultLanguage": "en"}},
    "languages": {"en": {"name": "English"}, "de": {"name": "German"}},
    "objects": {
        "3": {"components": [
            {"type": "mesh"},
            {"type": "text", "text": {"text": "Hello \"you\"\n"}},
            {"type": "Banner", "Banner": {"title": "Big", "size": 2, "subtitle": "Small"}}
        ]},
        "4": {"components": [
            {"type": "text"},
            {"type": "text", "text": {"text": "Hidden", "text_term": "greeting", "text_translate": false}}
        ]}
    }
})";

// Members are initialized before the constructor body runs, so XDG_DATA_HOME already points into
// `home` when makeEditor() is called.
struct LocalizationToolsTest: EditorFixture {
    LocalizationToolsTest() {
        makeEditor();
        /* What constructing the editor printed is not these tests' business */
        errorsBefore = output.errors().size();
        // Script parameters become terms only for a type registered here. Banner is type 0; its
        // two string parameters give terms, its float parameter does not, and the unregistered
        // type "Unknown" in GatherEdgeCases gives none.
        Data::JavaScriptManager<unsigned short>& scripts = editor->_editorData.sceneData->main().jsManager;
        scripts.allocate(scripts.capacity(), 1, 16, 3, 32);
        const std::string_view params[]{"title", "size", "subtitle"};
        const Data::ParamType types[]{Data::ParamType::String, Data::ParamType::Float, Data::ParamType::String};
        scripts.setComponentType(0, "Banner", params, types);
    }

    // Parses the project (which must be valid) with `projectRoot` as its folder.
    void load(const std::string& json) {
        // A failed ASSERT_TRUE returns from load() alone, so the calling test goes on with a
        // project that did not parse. When several failures follow each other, the parse error
        // printed here is the one to read first.
        ASSERT_TRUE(data().projectFile.parse(json)) << data().projectFile.parseError();
        data().projectData->setRoot(projectRoot.path().string());
        // The tests count changes and ask for unsaved ones from this point on, so this has to
        // follow the parsing and the setting of the root.
        changes().reset(data().projectFile);
    }

    // Loads the project and gathers its terms.
    void loadAndGather(const std::string& json = DemoProject) {
        load(json);
        // Fills both maps afresh, which lets a test load several projects one after the other with
        // the same editor.
        LocalizationTools::gatherStrings(*editor, termsByPath);
    }

    // The error lines printed since the editor was made.
    std::string errors() const { return output.errors().substr(errorsBefore); }
    EditorData& data() { return editor->_editorData; }
    ChangeManager& changes() { return *editor->_changeManager; }
    LocalizationData& localization() { return *editor->_editorData.localizationData; }
    std::string own(std::string_view path) {
        const rapidjson::Value* value = data().projectFile[path].value();
        return value && value->IsString() ? value->GetString() : "<none>";
    }
    fs::path languages() const { return projectRoot.path()/"languages"; }
    // The order of a directory iterator is unspecified, hence the sorting. Subfolders are listed
    // by name but not entered, and a folder that does not exist makes the iterator throw.
    std::vector<std::string> files(const fs::path& folder) const {
        std::vector<std::string> names;
        for(const auto& entry: fs::directory_iterator{folder}) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A trash of its own on the temporary folder's file system.
    TestSupport::TemporaryFolder home;
    // Has to stay declared after `home`, whose path it uses: members are initialized in
    // declaration order. They are destroyed in reverse, so the folder outlives this object.
    TestSupport::ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path()/"share").string()};
    // The reverse of localization().terms, but not always of the same size: several paths can
    // share a term, while `terms` keeps one path for it.
    LocalizationTools::TermsByPath termsByPath;
    // Length of the error output once the editor is made; errors() cuts this much off the front.
    std::size_t errorsBefore = 0;
};

}

TEST_F(LocalizationToolsTest, GatherCollectsTextsAndStringParameters) {
    loadAndGather();
    // A term without a name of its own is built from the object, the kind and the component's
    // index among all components, plus the parameter for scripts. The mesh takes index 0 of object
    // 3, so its text is "3-text-1" and the title of its Banner "3-js-2-title". A text without own
    // value is gathered too, and so is "greeting", although it is not to be translated.
    const std::map<std::string, std::string, StrLess> expected{
        {"projectName", "/settings/project/name"},
        {"3-text-1", "/objects/3/components/1/text/text"},
        {"3-js-2-title", "/objects/3/components/2/Banner/title"},
        {"3-js-2-subtitle", "/objects/3/components/2/Banner/subtitle"},
        {"4-text-0", "/objects/4/components/0/text/text"},
        {"greeting", "/objects/4/components/1/text/text"},
    };
    EXPECT_EQ(localization().terms, expected);
    EXPECT_EQ(termsByPath.size(), expected.size());
    // With the sizes equal, finding the term of each expected path shows that the map holds
    // nothing else.
    for(const auto& [term, path]: expected) EXPECT_EQ(termsByPath[path], term) << path;
}

TEST_F(LocalizationToolsTest, GatherEdgeCases) {
    // `paths` is the expected size of termsByPath. It is counted apart from `terms` because a
    // shared term has one entry there and two here.
    struct Case { const char* name; const char* project; std::map<std::string, std::string, StrLess> terms; std::size_t paths; };
    const Case cases[]{
        {"a name that is only the default gives no term", R"({"objects": {}})", {}, 0},
        {"the name's term record renames it", R"({"settings": {"project": {"name": "X", "name_term": "title"}}})",
            {{"title", "/settings/project/name"}}, 1},
        {"a shared term name keeps the first path, both paths are mapped", R"({"objects": {
            "a": {"components": [{"type": "text", "text": {"text_term": "same"}}]},
            "b": {"components": [{"type": "text", "text": {"text_term": "same"}}]}}})",
            {{"same", "/objects/a/components/0/text/text"}}, 2},
        {"unknown script types, missing and odd components give nothing", R"({"objects": {
            "a": {"components": [{"type": "Unknown", "Unknown": {"title": "x"}}, {}]},
            "b": {"components": {"0": {"type": "text"}}}, "c": {}}})", {}, 0},
    };
    // The cases share one editor and one termsByPath. The third leaves two paths behind and the
    // fourth expects none, which holds only if gatherStrings() empties the maps first.
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        loadAndGather(c.project);
        EXPECT_EQ(localization().terms, c.terms);
        EXPECT_EQ(termsByPath.size(), c.paths);
    }
    // The loop ended with a project without terms, so the one with the shared name is loaded again
    // to look at its two paths.
    loadAndGather(cases[2].project);
    EXPECT_EQ(termsByPath["/objects/a/components/0/text/text"], "same");
    EXPECT_EQ(termsByPath["/objects/b/components/0/text/text"], "same");

    /* Called alone it adds to the maps without clearing them; anything but five parts is ignored */
    load(DemoProject);
    // The path /objects/3/components/1 split at its slashes; the empty first part comes from the
    // leading slash. The first four parts name the component list and not a component.
    const std::string_view parts[]{"", "objects", "3", "components", "1"};
    LocalizationTools::gatherComponentStrings(*editor, std::span{parts}.first(4), termsByPath);
    // load() does not touch the maps, so these are still the two paths of the shared term "same".
    EXPECT_EQ(termsByPath.size(), 2u);
    LocalizationTools::gatherComponentStrings(*editor, parts, termsByPath);
    // "same" and the new "3-text-1". Only the component asked for is gathered, not the Banner next
    // to it.
    EXPECT_EQ(localization().terms.size(), 2u);
    EXPECT_EQ(localization().terms.at("3-text-1"), "/objects/3/components/1/text/text");
    EXPECT_EQ(termsByPath.size(), 3u);
}

TEST_F(LocalizationToolsTest, RenameTermMovesTextsAndKeepsAnExistingTarget) {
    loadAndGather();
    // The two languages differ on purpose: German already has a text for "greeting", French has
    // none. An entry of std::nullopt is a term known to the language but not translated.
    localization().translations["de"] = {{"3-text-1", "Hallo"}, {"greeting", "Gruß"}, {"3-js-2-title", std::nullopt}};
    localization().translations["fr"] = {{"3-text-1", "Salut"}};

    LocalizationTools::renameTerm(*editor, "3-text-1", "welcome", termsByPath);
    EXPECT_EQ(localization().translations["de"], (Translations{{"welcome", "Hallo"}, {"greeting", "Gruß"}, {"3-js-2-title", std::nullopt}}));
    EXPECT_EQ(localization().translations["fr"], (Translations{{"welcome", "Salut"}}));
    EXPECT_EQ(localization().terms.at("welcome"), "/objects/3/components/1/text/text");
    EXPECT_FALSE(localization().terms.count("3-text-1"));
    EXPECT_EQ(termsByPath["/objects/3/components/1/text/text"], "welcome");

    /* Onto an existing term: its entries stay, the old text is dropped, the path follows */
    LocalizationTools::renameTerm(*editor, "welcome", "greeting", termsByPath);
    // German had both terms, so "Gruß" stays and "Hallo" is lost. French had only "welcome", so
    // "Salut" moves over to "greeting".
    EXPECT_EQ(localization().translations["de"], (Translations{{"greeting", "Gruß"}, {"3-js-2-title", std::nullopt}}));
    EXPECT_EQ(localization().translations["fr"], (Translations{{"greeting", "Salut"}}));
    // The target keeps the path it had, in object 4, while the path in object 3 now maps to it
    // too. This is the same state as gathering a shared term gives.
    EXPECT_EQ(localization().terms.at("greeting"), "/objects/4/components/1/text/text");
    EXPECT_FALSE(localization().terms.count("welcome"));
    EXPECT_EQ(termsByPath["/objects/3/components/1/text/text"], "greeting");
    // Renaming works on the maps alone and leaves the project without unsaved changes.
    EXPECT_FALSE(changes().hasUnsavedChanges());

    /* Onto itself: nothing is lost */
    LocalizationTools::renameTerm(*editor, "greeting", "greeting", termsByPath);
    // Moving an entry and then erasing the old name would delete it when both names are the same.
    EXPECT_EQ(localization().translations["fr"], (Translations{{"greeting", "Salut"}}));
    EXPECT_EQ(localization().terms.at("greeting"), "/objects/4/components/1/text/text");
}

TEST_F(LocalizationToolsTest, TermExists) {
    loadAndGather(R"({"objects": {"a": {"components": [
        {"type": "text", "text": {"text_term": "no", "text_translate": false}},
        {"type": "text", "text": {"text_term": "yes", "text_translate": true}},
        {"type": "text", "text": {"text_term": "odd", "text_translate": "false"}},
        {"type": "text", "text": {"text_term": "plain"}}]}}})");
    // Only the boolean false takes a term out. The string "false" does not, nor does a missing
    // flag, and a term that was never gathered does not exist.
    const std::pair<const char*, bool> cases[]{{"no", false}, {"yes", true}, {"odd", true}, {"plain", true}, {"missing", false}};
    for(const auto& [term, exists]: cases) {
        SCOPED_TRACE(term);
        EXPECT_EQ(LocalizationTools::termExists(*editor, term), exists);
    }
}

TEST_F(LocalizationToolsTest, AddLanguage) {
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}}, "objects": {"3": {"components": [{"type": "text"}]}}})");
    /* A text without own value: the first language takes its effective text, the default */
    const std::string defaultText{data().projectFile["/objects/3/components/0/text/text"].asString()};
    ASSERT_FALSE(defaultText.empty());
    const int french = findLanguageRow("fr");
    ASSERT_GE(french, 0);
    // Row 89 of the language table is English, as the name and the code checked below show. The
    // project has no language yet, so this one also becomes the default.
    LocalizationTools::addLanguage(*editor, 89);
    EXPECT_EQ(own("/languages/en/name"), "English");
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "en");
    EXPECT_EQ(localization().translations["en"], (Translations{{"projectName", "Demo"}, {"3-text-0", defaultText}}));

    // French gets translations before it is added: one for a term of the project and one, "old",
    // for a term the project does not have.
    localization().translations["fr"] = {{"projectName", "Démo"}, {"old", "x"}};
    LocalizationTools::addLanguage(*editor, static_cast<unsigned short>(french));
    EXPECT_EQ(own("/languages/fr/name"), AllLanguages[french].name);
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "en");
    // Adding a language sets the project's terms to untranslated, so "Démo" is dropped. Entries
    // for other terms are left alone. Only the first language takes over the project's texts.
    EXPECT_EQ(localization().translations["fr"], (Translations{{"projectName", std::nullopt}, {"3-text-0", std::nullopt}, {"old", "x"}}));

    /* Not a change: nothing to undo */
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(LocalizationToolsTest, UndoableAddLanguageIsOneChangeGroup) {
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}}})");
    const int french = findLanguageRow("fr");
    ASSERT_GE(french, 0);
    /* The first language: its record and the default language together */
    LocalizationTools::addLanguage(*editor, 89, true);
    // The last argument makes the call undoable; the resulting values are the same as without it.
    EXPECT_EQ(own("/languages/en/name"), "English");
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "en");
    EXPECT_EQ(localization().translations["en"], (Translations{{"projectName", "Demo"}}));
    EXPECT_TRUE(changes().hasUnsavedChanges());
    LocalizationTools::addLanguage(*editor, static_cast<unsigned short>(french), true);
    EXPECT_EQ(own("/languages/fr/name"), AllLanguages[french].name);
    EXPECT_EQ(localization().translations["fr"], (Translations{{"projectName", std::nullopt}}));

    // Each call is one step. The first undo takes back French alone, the second English together
    // with the default language that was set with it.
    changes().undoLast();
    EXPECT_EQ(own("/languages/fr/name"), "<none>");
    EXPECT_EQ(own("/languages/en/name"), "English");
    changes().undoLast();
    EXPECT_EQ(own("/languages/en/name"), "<none>");
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "<none>");
    EXPECT_FALSE(changes().hasUnsavedChanges());
}

TEST_F(LocalizationToolsTest, LanguageFilesPathIsWhereExportAndImportGo) {
    // A path of std::nullopt means that the settings name no place inside the project folder.
    struct Case { const char* name; const char* localization; const char* projectName; std::optional<std::string> path; };
    const std::string root = projectRoot.path().string();
    // "lang/../../lang" starts inside the root, but its second ".." climbs above it and ends in a
    // sibling of the project folder. "../Demo" would in the same way put the archive beside the
    // languages folder, and is refused although that is still inside the project.
    const Case cases[]{
        {"the default folder", R"({})", "Demo", root + "/languages"},
        {"a relative folder", R"({"languagesFolder": "text/lang"})", "Demo", root + "/text/lang"},
        {"no absolute folder", R"({"languagesFolder": "/srv/lang"})", "Demo", std::nullopt},
        {"no folder leading out", R"({"languagesFolder": "lang/../../lang"})", "Demo", std::nullopt},
        {"the archive", R"({"enableZipCompression": true})", "Demo", root + "/languages/Demo.zip"},
        {"no archive outside the folder", R"({"enableZipCompression": true})", "../Demo", std::nullopt},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Doubled braces are literal ones in the format string, and the localization object is
        // inserted as raw JSON. The first case becomes {"settings": {"project": {"name": "Demo"},
        // "localization": {}}}. A path depends on the settings only, so no terms are gathered.
        load(format(R"({{"settings": {{"project": {{"name": "{}"}}, "localization": {}}}}})", c.projectName, c.localization));
        EXPECT_EQ(LocalizationTools::languageFilesPath(*editor), c.path);
    }
}

TEST_F(LocalizationToolsTest, AddLanguageBeyondTheTableIsFatal) {
    load(DemoProject);
    // The statement runs in a child process, so the failed assertion does not end the test run.
    // AllLanguageCount is the first index past the table. The expected message leaves the line
    // number open.
    EXPECT_DEATH({
        /* The fixture captures the error stream; the message must reach the real one */
        Error toStandardError{&std::cerr};
        LocalizationTools::addLanguage(*editor, AllLanguageCount);
    },
        testing::ContainsRegex("Assertion languageIndex < AllLanguageCount failed at src/LumaraEditor/Tools/LocalizationTools:[0-9]+\n"));
}

TEST_F(LocalizationToolsTest, ExportWritesTheFileLayout) {
    loadAndGather(R"({
        "settings": {"project": {"name": "Demo"}, "localization": {"defaultLanguage": "en"}},
        "languages": {"en": {"name": "English"}, "de": {"name": "German"}}})");
    // No translations were set. The text of the default language comes from the project itself,
    // while German, which has none, gets null.
    LocalizationTools::exportTerms(*editor, {"en", "de"});
    EXPECT_EQ(files(languages()), (std::vector<std::string>{"de.json", "en.json"}));
    // The bytes are compared exactly: two spaces per level and no line break at the end.
    EXPECT_EQ(TestSupport::readFile(languages()/"en.json"), "{\n  \"translation\": {\n    \"projectName\": \"Demo\"\n  }\n}");
    EXPECT_EQ(TestSupport::readFile(languages()/"de.json"), "{\n  \"translation\": {\n    \"projectName\": null\n  }\n}");
}

TEST_F(LocalizationToolsTest, ExportWritesOwnTextsAndTranslationsInTermOrder) {
    loadAndGather();
    // Covers the states a translation can have: a text with characters to escape, known but
    // untranslated, an empty text, and no entry at all for "3-js-2-subtitle".
    localization().translations["de"] = {{"3-text-1", "Hallo \"du\"\n"}, {"4-text-0", std::nullopt}, {"projectName", "Demo"}, {"3-js-2-title", ""}};

    std::vector<std::string> names;
    std::vector<std::vector<char>> contents;
    // writeTerms() fills the two lists in memory, in the order of the codes and not sorted. It
    // takes "fr" although the project has no such language.
    LocalizationTools::writeTerms(*editor, {"en", "de", "fr"}, LocalizationFormat::I18next, names, contents);
    ASSERT_EQ(names, (std::vector<std::string>{"en.json", "de.json", "fr.json"}));
    /* Byte order; "greeting" is not translated; the text without own value is empty */
    EXPECT_EQ(std::string(contents[0].begin(), contents[0].end()),
        "{\n  \"translation\": {\n"
        "    \"3-js-2-subtitle\": \"Small\",\n"
        "    \"3-js-2-title\": \"Big\",\n"
        "    \"3-text-1\": \"Hello \\\"you\\\"\\n\",\n"
        "    \"4-text-0\": \"\",\n"
        "    \"projectName\": \"Demo\"\n"
        "  }\n}");
    // A missing entry and one of std::nullopt are both written as null, but an empty translation
    // stays "". Import can thus tell an empty text from an untranslated one.
    EXPECT_EQ(std::string(contents[1].begin(), contents[1].end()),
        "{\n  \"translation\": {\n"
        "    \"3-js-2-subtitle\": null,\n"
        "    \"3-js-2-title\": \"\",\n"
        "    \"3-text-1\": \"Hallo \\\"du\\\"\\n\",\n"
        "    \"4-text-0\": null,\n"
        "    \"projectName\": \"Demo\"\n"
        "  }\n}");
    // The terms come from the project and not from the language's map, so a language without
    // translations still lists them all.
    EXPECT_EQ(std::string(contents[2].begin(), contents[2].end()),
        "{\n  \"translation\": {\n"
        "    \"3-js-2-subtitle\": null,\n"
        "    \"3-js-2-title\": null,\n"
        "    \"3-text-1\": null,\n"
        "    \"4-text-0\": null,\n"
        "    \"projectName\": null\n"
        "  }\n}");
}

TEST_F(LocalizationToolsTest, CodesThatCannotNameAFileAreSkipped) {
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}},
        "languages": {"en": {"name": "English"}, "../x": {"name": "Bad"}, "a/b": {"name": "Bad"}}})");
    // The code becomes the file name, so separators of either kind, a leading dot and an empty
    // code are refused. "../x" and "a/b" are refused even though the project lists them as
    // languages.
    LocalizationTools::exportTerms(*editor, {"en", "../x", "a/b", "", ".hidden", "..", "c\\d"});
    // "../x" would have put x.json beside the languages folder, which is why the project folder is
    // looked at as well.
    EXPECT_EQ(files(projectRoot.path()), (std::vector<std::string>{"languages"}));
    EXPECT_EQ(files(languages()), (std::vector<std::string>{"en.json"}));
    for(const char* code: {"../x", "a/b", ".hidden", "c\\d"})
        EXPECT_THAT(errors(), testing::HasSubstr(format(
            "LocalizationTools::writeTerms(): skipped the language code {} which cannot name a file\n", code)));

    LocalizationTools::removeLanguage(*editor, "../x");
    EXPECT_THAT(errors(), testing::HasSubstr(
        "LocalizationTools::removeLanguage(): the language code ../x cannot name a file, nothing removed\n"));
    // The record is looked up by its key, because in a path such as own() takes the slash of
    // "../x" would separate two parts.
    EXPECT_TRUE(std::as_const(data().projectFile.sections().languages).subValue("../x").value());
    EXPECT_TRUE(changes().changes().empty());
    EXPECT_EQ(files(languages()), (std::vector<std::string>{"en.json"}));
}

/* Language files, loose or in an archive (with entries or none), get the mode every other project
   file gets: what the umask leaves of 0666 for a new file, the old file's for one written again */
TEST_F(LocalizationToolsTest, LanguageFilesGetTheUsualFileMode) {
    // The mask belongs to the whole process. It is fixed at 022 so that the result does not depend
    // on where the tests run, and set back at the end. A new file then gets 0666 without 022,
    // which is 0644, the value of `Usual`.
    const mode_t previousUmask = ::umask(022);
    const auto modeOf = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    constexpr fs::perms Usual = fs::perms::owner_read|fs::perms::owner_write|fs::perms::group_read|fs::perms::others_read;
    // Replacing zero characters inserts the setting in front of "defaultLanguage", inside the
    // localization object. The inserted text therefore has to end with its own comma.
    const std::string zipped = std::string{DemoProject}.replace(std::string{DemoProject}.find("\"defaultLanguage\""), 0,
        "\"enableZipCompression\": true, ");
    // The last case has no codes: the export still has to write an archive, only without entries.
    const struct {
        const char* name;
        std::string project;
        std::vector<std::string> codes;
        const char* file;
    } cases[]{
        {"loose", DemoProject, {"en", "de"}, "en.json"},
        {"archive", zipped, {"en", "de"}, "Demo.zip"},
        {"empty archive", zipped, {}, "Demo.zip"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Without the folder, the first export has to create its file and cannot take over the
        // mode left by the case before. Removing a folder that does not exist is no error.
        fs::remove_all(languages());
        loadAndGather(c.project);
        StringArray codes;
        for(const std::string& code: c.codes) codes.add(code);
        LocalizationTools::exportTerms(*editor, codes);
        EXPECT_EQ(modeOf(languages()/c.file), Usual);
        /* Written again, it keeps the mode it has */
        fs::permissions(languages()/c.file, fs::perms::owner_read|fs::perms::owner_write|fs::perms::group_read);
        LocalizationTools::exportTerms(*editor, codes);
        // 0640 is not what the mask gives, so a file written anew without carrying the old mode
        // over would show up as 0644.
        EXPECT_EQ(modeOf(languages()/c.file), fs::perms::owner_read|fs::perms::owner_write|fs::perms::group_read);
    }
    ::umask(previousUmask);
}

TEST_F(LocalizationToolsTest, ArchiveExportAndImport) {
    loadAndGather(std::string{DemoProject}.replace(std::string{DemoProject}.find("\"defaultLanguage\""), 0,
        "\"enableZipCompression\": true, "));
    localization().translations["de"] = {{"3-text-1", "Hallo"}, {"projectName", "Demo DE"}, {"4-text-0", std::nullopt}};
    const Translations german = localization().translations["de"];

    LocalizationTools::exportTerms(*editor, {"en", "de"});
    // With the archive enabled no loose files are written beside it.
    EXPECT_EQ(files(languages()), std::vector<std::string>{"Demo.zip"});
    StringArray names;
    std::vector<std::vector<char>> contents;
    ASSERT_TRUE(readZip(names, {}, contents, (languages()/"Demo.zip").string()));
    // Entries follow the order of the codes, so "en.json" comes before "de.json".
    EXPECT_EQ(names.toVector(), (std::vector<std::string>{"en.json", "de.json"}));

    /* The same files as the loose export writes */
    std::vector<std::string> looseNames;
    std::vector<std::vector<char>> looseContents;
    LocalizationTools::writeTerms(*editor, {"en", "de"}, LocalizationFormat::I18next, looseNames, looseContents);
    EXPECT_EQ(contents, looseContents);

    // Emptied so that whatever is found afterwards must come from the archive.
    localization().translations.clear();
    LocalizationTools::importTerms(*editor);
    // Three entries went out and five come back, because the export writes null for the terms
    // German had no entry for. "greeting" is not translated, so it is not in the file and does not
    // return.
    EXPECT_EQ(localization().translations["de"], (Translations{{"3-js-2-subtitle", std::nullopt},
        {"3-js-2-title", std::nullopt}, {"3-text-1", "Hallo"}, {"4-text-0", std::nullopt}, {"projectName", "Demo DE"}}));
    EXPECT_EQ(localization().translations["en"].at("3-text-1"), "Hello \"you\"\n");
    EXPECT_TRUE(errors().empty()) << errors();

    // A missing archive gives a warning and not an error.
    fs::remove(languages()/"Demo.zip");
    LocalizationTools::importTerms(*editor);
    EXPECT_THAT(output.warnings(), testing::HasSubstr(format(
        "Language files importing was skipped because the path {} does not exist\n", (languages()/"Demo.zip").string())));
}

TEST_F(LocalizationToolsTest, ProjectNamesThatLeaveTheFolderNameNoArchive) {
    loadAndGather(R"({"settings": {"project": {"name": "../Demo"}, "localization": {"enableZipCompression": true}},
        "languages": {"en": {"name": "English"}}})");
    LocalizationTools::exportTerms(*editor, {"en"});
    EXPECT_THAT(errors(), testing::HasSubstr(
        "LocalizationTools::exportTerms(): the project name ../Demo cannot name a language archive\n"));
    // The archive would have landed here as Demo.zip. The languages folder exists all the same,
    // but stays empty.
    EXPECT_EQ(files(projectRoot.path()), std::vector<std::string>{"languages"});
    EXPECT_TRUE(files(languages()).empty());
}

TEST_F(LocalizationToolsTest, ImportSkipsBadFilesAndImportsTheRest) {
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}}, "objects": {"3": {"components": [{"type": "text"}]}}})");
    // The first three are passed over silently: a name with a leading dot, a folder named like a
    // language file, and another extension. Their contents are not JSON, so reading one of the two
    // files would print an error.
    projectRoot.write("languages/.hidden.json", "not json");
    fs::create_directories(languages()/"x.json");
    projectRoot.write("languages/notes.txt", "not json");
    // One entry of each kind: a text, a value of the wrong type, a term the project lacks, and
    // null. Only the first and the last reach the map; the wrong type gives a warning, the unknown
    // term is dropped without a word about it here.
    projectRoot.write("languages/fr.json", R"({"translation": {"projectName": "Démo", "count": 5, "unknown": "x", "3-text-0": null}})");
    projectRoot.write("languages/xx.json", R"({"translation": {"projectName": "X"}})");
    // The three files from here on fail in different ways: a misspelled key, no key at all, and
    // JSON that ends before its braces are closed.
    projectRoot.write("languages/nl.json", R"({"translatio": {"projectName": "Demo"}})");
    projectRoot.write("languages/it.json", R"({})");
    projectRoot.write("languages/pt.json", R"({"translation": {"projectName": "Demo")");

    // Files that cannot be used are reported but do not make the import fail.
    EXPECT_TRUE(LocalizationTools::importTerms(*editor));
    const std::string printed = errors();
    EXPECT_THAT(printed, testing::HasSubstr("Unknown language code xx in imported file xx.json\n"));
    EXPECT_THAT(printed, testing::HasSubstr("Missing or invalid 'translation' object in imported file nl.json\n"));
    EXPECT_THAT(printed, testing::HasSubstr("Missing or invalid 'translation' object in imported file it.json\n"));
    EXPECT_THAT(printed, testing::HasSubstr("Invalid JSON in imported file pt.json\n"));
    EXPECT_THAT(output.warnings(), testing::HasSubstr("Invalid type for term count in imported file fr.json\n"));
    // The space in " x.json" matters: without it the text would be found in the message about
    // xx.json.
    for(const char* ignored: {".hidden", " x.json", "notes"}) EXPECT_THAT(printed, testing::Not(testing::HasSubstr(ignored)));

    /* French is added and, as the first language, made the default; its map is the file's */
    EXPECT_EQ(own("/languages/fr/name"), "French");
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "fr");
    EXPECT_EQ(localization().translations["fr"], (Translations{{"projectName", "Démo"}, {"3-text-0", std::nullopt}}));
    EXPECT_EQ(own("/languages/xx/name"), "<none>");
    EXPECT_EQ(own("/languages/nl/name"), "<none>");
    EXPECT_EQ(localization().translations.size(), 1u);
    /* The file was not the default language's when it was read: the project keeps its texts */
    EXPECT_EQ(own("/settings/project/name"), "Demo");
}

TEST_F(LocalizationToolsTest, ImportOfTheDefaultLanguageIsOneUndoStep) {
    // The fourth component has a number as its text, which the import must not replace.
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}},
        "languages": {"en": {"name": "English"}},
        "objects": {"3": {"components": [
            {"type": "text", "text": {"text": "Hello"}},
            {"type": "text", "text": {"text": "World"}},
            {"type": "text", "text": {"text": "Keep"}},
            {"type": "text", "text": {"text": 7}}]}}})");
    // Of the five entries two change the project. Null keeps the text, the number is not a string,
    // and the project name is the same as before.
    projectRoot.write("languages/en.json", R"({"translation": {
        "3-text-0": "Hi", "3-text-1": "Earth", "3-text-2": null, "3-text-3": "Seven", "projectName": "Demo"}})");
    localization().translations["en"] = {{"3-text-2", "Keep"}};

    LocalizationTools::importTerms(*editor);
    EXPECT_EQ(own("/objects/3/components/0/text/text"), "Hi");
    EXPECT_EQ(own("/objects/3/components/1/text/text"), "Earth");
    EXPECT_EQ(own("/objects/3/components/2/text/text"), "Keep");
    /* Only own strings are replaced */
    EXPECT_EQ(data().projectFile["/objects/3/components/3/text/text"].readValue()->GetInt(), 7);
    // The file wins over the map: its null replaces the earlier "Keep", while the text in the
    // project stays.
    EXPECT_EQ(localization().translations["en"].at("3-text-2"), std::nullopt);
    EXPECT_EQ(localization().translations["en"].at("3-text-0"), "Hi");
    // One change for each replaced text, "Hello" and "World". Both belong to one group, so the
    // single undo below takes them back together.
    EXPECT_EQ(changes().changes().size(), 2u);
    EXPECT_TRUE(changes().hasUnsavedChanges());

    changes().undoLast();
    EXPECT_EQ(own("/objects/3/components/0/text/text"), "Hello");
    EXPECT_EQ(own("/objects/3/components/1/text/text"), "World");
    EXPECT_FALSE(changes().hasUnsavedChanges());
}

TEST_F(LocalizationToolsTest, DamagedOrOversizedArchivesChangeNothing) {
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}, "localization": {"enableZipCompression": true}}})");
    fs::create_directories(languages());
    const std::string archive = (languages()/"Demo.zip").string();

    // One valid language file and 4096 empty entries make 4097, one more than allowed.
    std::vector<std::string> names{"fr.json"}, entries{R"({"translation": {"projectName": "Démo"}})"};
    for(int i = 0; i != 4096; ++i) { names.push_back(format("{}.txt", i)); entries.emplace_back(); }
    // The views point into the strings of `entries`, which must not grow or change until both
    // archives are written.
    std::vector<std::span<const char>> views;
    for(const std::string& entry: entries) views.emplace_back(entry.data(), entry.size());
    ASSERT_TRUE(writeZip(names, views, archive));
    const std::string many = TestSupport::readFile(archive);

    struct Case { const char* name; std::string bytes; const char* error; };
    // A second archive with only the language file, written over the first, whose bytes are kept
    // in `many`.
    ASSERT_TRUE(writeZip(std::vector<std::string>{"fr.json"}, std::span{views}.first(1), archive));
    std::string declared = TestSupport::readFile(archive);
    /* The uncompressed size in the local and the central header: 1 GiB */
    for(const char* signature: {"PK\3\4", "PK\1\2"}) {
        const std::size_t at = declared.find(signature);
        // In a ZIP file the uncompressed size is at offset 22 of a local header and at 24 of a
        // central one. The third byte of the signature, 3 or 1, tells them apart. With a single
        // entry the first match is the right one.
        const std::size_t field = at + (signature[2] == 3 ? 22 : 24);
        // The field is little-endian, so 0x40 in its last byte gives 0x40000000, the 1073741824
        // bytes named in the expected message. The data itself stays small.
        declared[field] = 0; declared[field + 1] = 0; declared[field + 2] = 0; declared[field + 3] = 0x40;
    }
    const Case cases[]{
        {"too many entries", many, "has 4097 entries, more than the 4096 allowed"},
        {"an entry declaring too many bytes", declared, "declares 1073741824 bytes"},
        {"not an archive", "PK\3\4 damaged", "cannot open archive"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        projectRoot.write("languages/Demo.zip", c.bytes);
        // Unlike a bad loose file, a bad archive makes the whole import fail.
        EXPECT_FALSE(LocalizationTools::importTerms(*editor));
        EXPECT_THAT(errors(), testing::HasSubstr("LocalizationTools::importTerms(): "));
        // errors() keeps the output of the earlier cases, so it is the text of each case's own
        // message that tells them apart.
        EXPECT_THAT(errors(), testing::HasSubstr(c.error));
        // Holds for the first case too, where the archive contains a good fr.json: nothing is
        // imported before the archive is accepted.
        EXPECT_EQ(own("/languages/fr/name"), "<none>");
        EXPECT_TRUE(localization().translations.empty());
        EXPECT_TRUE(changes().changes().empty());
    }
}

TEST_F(LocalizationToolsTest, SpecialFilesAreRefusedWithoutBlocking) {
    /* A FIFO as a language file: an error naming it, the other files are imported */
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}}})");
    // Opening a FIFO for reading normally waits until something opens it for writing, so an import
    // that simply opened its files would hang here.
    const fs::path fifo = languages()/"de.json";
    TestSupport::makeFifo(fifo);
    projectRoot.write("languages/fr.json", R"({"translation": {"projectName": "Démo"}})");
    /* Output redirections are per thread, and the import runs on a thread of its own */
    bool imported = false;
    std::string printed;
    // The redirection is made inside the function, because one made by the test's thread would not
    // catch what the import prints on its own.
    const auto importPrinting = [&] {
        std::ostringstream out;
        {
            Error redirect{&out};
            imported = LocalizationTools::importTerms(*editor);
        }
        // Read after the inner block, when the redirection has ended.
        printed = out.str();
    };
    EXPECT_TRUE(TestSupport::returnsWithoutBlockingOn(fifo, importPrinting));
    EXPECT_TRUE(imported);
    EXPECT_THAT(printed, testing::HasSubstr("LocalizationTools::importTerms(): " + fifo.string() + " is not a file\n"));
    EXPECT_EQ(own("/languages/fr/name"), "French");
    EXPECT_EQ(own("/languages/de/name"), "<none>");

    /* As the archive, the import fails and changes nothing */
    loadAndGather(R"({"settings": {"project": {"name": "Demo"}, "localization": {"enableZipCompression": true}}})");
    const fs::path archive = languages()/"Demo.zip";
    TestSupport::makeFifo(archive);
    // Set to true so that the false expected below can only come from the second import.
    imported = true;
    EXPECT_TRUE(TestSupport::returnsWithoutBlockingOn(archive, importPrinting));
    EXPECT_FALSE(imported);
    EXPECT_THAT(printed, testing::HasSubstr("cannot open archive " + archive.string() + ": " +
        archive.string() + " is not a file\n"));
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(LocalizationToolsTest, RemoveLanguageTrashesTheLooseFileAndCanBeUndone) {
    loadAndGather();
    LocalizationTools::exportTerms(*editor, {"en", "de"});
    ASSERT_TRUE(fs::exists(languages()/"de.json"));
    // Kept because the file leaves the folder; the copy in the trash has to have the same bytes.
    const std::string exported = TestSupport::readFile(languages()/"de.json");

    LocalizationTools::removeLanguage(*editor, "de");
    EXPECT_EQ(own("/languages/de/name"), "<none>");
    EXPECT_EQ(files(languages()), std::vector<std::string>{"en.json"});
    // The trash lies in the folder XDG_DATA_HOME names, and keeps the file under its own name.
    EXPECT_EQ(TestSupport::readFile(home.path()/"share/Trash/files/de.json"), exported);

    changes().undoLast();
    EXPECT_EQ(own("/languages/de/name"), "German");

    /* Nothing for a language the project lacks; the default stays named after a removed one */
    LocalizationTools::removeLanguage(*editor, "fr");
    // The one entry dates from removing German, so the call for French added none.
    EXPECT_EQ(changes().changes().size(), 1u);
    LocalizationTools::removeLanguage(*editor, "en");
    EXPECT_EQ(own("/settings/localization/defaultLanguage"), "en");
    EXPECT_TRUE(errors().empty()) << errors();
}

TEST_F(LocalizationToolsTest, RemoveLanguageRewritesTheArchive) {
    loadAndGather(std::string{DemoProject}.replace(std::string{DemoProject}.find("\"defaultLanguage\""), 0,
        "\"enableZipCompression\": true, "));
    LocalizationTools::exportTerms(*editor, {"en", "de"});

    LocalizationTools::removeLanguage(*editor, "de");
    StringArray names;
    std::vector<std::vector<char>> contents;
    // The archive stays in its place with the remaining language; only a loose file is moved to
    // the trash as a whole.
    ASSERT_TRUE(readZip(names, {}, contents, (languages()/"Demo.zip").string()));
    EXPECT_EQ(names.toVector(), std::vector<std::string>{"en.json"});

    /* The next import does not bring the language back */
    localization().translations.clear();
    LocalizationTools::importTerms(*editor);
    EXPECT_EQ(own("/languages/de/name"), "<none>");
    EXPECT_FALSE(localization().translations.count("de"));
}

TEST_F(LocalizationToolsTest, ALanguagesFolderWithADotIsOnePathEverywhere) {
    loadAndGather(std::string{DemoProject}.replace(std::string{DemoProject}.find("\"defaultLanguage\""), 0,
        "\"languagesFolder\": \"lang.v2\", "));
    localization().translations["de"] = {{"3-text-1", "Hallo"}};
    LocalizationTools::exportTerms(*editor, {"en", "de"});
    // "lang.v2" looks like a name with an extension. Export, import and removal have to agree on
    // the full name, or one of them would look in a folder "lang".
    EXPECT_EQ(files(projectRoot.path()), std::vector<std::string>{"lang.v2"});
    EXPECT_EQ(files(projectRoot.path()/"lang.v2"), (std::vector<std::string>{"de.json", "en.json"}));

    localization().translations.clear();
    LocalizationTools::importTerms(*editor);
    EXPECT_EQ(localization().translations["de"].at("3-text-1"), "Hallo");

    LocalizationTools::removeLanguage(*editor, "de");
    EXPECT_EQ(files(projectRoot.path()/"lang.v2"), std::vector<std::string>{"en.json"});
    EXPECT_TRUE(fs::exists(home.path()/"share/Trash/files/de.json"));

    /* An explicit folder is taken as it is as well */
    LocalizationTools::exportTerms(*editor, {"en"}, (projectRoot.path()/"other.old").string(), LocalizationFormat::I18next);
    // The folder given as an argument takes the place of the one in the settings, and its ".old"
    // must not be cut off either.
    EXPECT_TRUE(fs::exists(projectRoot.path()/"other.old"/"en.json"));
    EXPECT_FALSE(fs::exists(projectRoot.path()/"other"));
}
