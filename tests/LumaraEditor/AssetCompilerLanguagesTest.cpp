/*
 * Checks how compileLanguages() turns language records, a term table and translation tables into
 * compiled language records, language names and links from terms to the places where their texts
 * go. The fixture registers JavaScript types, loads a project and compiles its objects first,
 * because links are resolved to object instances, component ordinals and parameter indices. Tests
 * then edit the localization tables or the project, compile all languages or a single code, and
 * read the result from sceneData(). Slot 0 of the language arrays is reserved, so index 0 means
 * that a code has no compiled language. The default language supplies the fallback texts, and
 * compiling it is what rebuilds the links.
 */
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AssetCompilerFixture.h"
#include "LumaraEngine/Data/LanguageData.h"

using namespace LumaraEngine;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/* Languages en (the default), de and fr (without a name); objects 1 with text, mesh, text and
   Greeter components and 2 with Rotator, Greeter and an unregistered type; JavaScript types
   Rotator (speed) and Greeter (speed, greeting). Terms: "greeting" in a Greeter parameter, "hello"
   in the second text of object 1, "title" the project name. German lacks a translation of
   "hello". */
struct AssetCompilerLanguages: AssetCompilerFixture {
    AssetCompilerLanguages() {
        Data::JavaScriptManager<unsigned short>& js = scene().jsManager;
        js.allocate(js.capacity(), 2, 32, 3, 64);
        const std::string_view rotator[]{"speed"};
        const std::string_view greeter[]{"speed", "greeting"};
        const Data::ParamType one[]{Data::ParamType::Float};
        const Data::ParamType two[]{Data::ParamType::Float, Data::ParamType::String};
        // The position in these name lists is the parameter index a term link stores: for Greeter,
        // speed is 0 and greeting is 1.
        js.setComponentType(0, "Rotator", rotator, one);
        js.setComponentType(1, "Greeter", greeter, two);

        load(R"({"settings": {"localization": {"defaultLanguage": "en"}},
            "languages": {"en": {"name": "English"}, "de": {"name": "Deutsch"}, "fr": {}},
            "objects": {
                "1": {"components": [{"type": "text"}, {"type": "mesh"}, {"type": "text"}, {"type": "Greeter"}]},
                "2": {"components": [{"type": "Rotator"}, {"type": "Greeter"}, {"type": "Unknown"}]}
            }})");
        // Links look up their object with objectInstance(), so the objects have to be compiled
        // before the languages.
        compiler->compileObjects(false);

        // Component numbers in a path count from 0 over all components of the object: components/2
        // of object 1 is its second text, after a text and a mesh.
        localization().terms = {
            {"greeting", "/objects/2/components/1/greeting"},
            {"hello", "/objects/1/components/2/text/text"},
            {"title", "/settings/project/name"},
        };
        // std::nullopt marks a term that the language lists but has not translated. That differs
        // from a term it does not list at all, which gets no entry in its record.
        localization().translations = {
            {"en", {{"greeting", "Hi"}, {"hello", "Hello"}, {"title", "My App"}}},
            {"de", {{"greeting", "Servus"}, {"hello", std::nullopt}, {"title", "Meine App"}}},
            {"fr", {{"greeting", "Salut"}, {"hello", "Bonjour"}, {"title", "Mon App"}}},
        };
    }

    // This is the live table the compiler reads, so an edit through it takes effect with the next
    // compile.
    LocalizationData& localization() { return *data.localizationData; }
    RecordAccess languageRecord(const std::string& code) { return data.projectFile.sections().languages[code]; }

    // The compiled record of a language code.
    std::optional<Data::LanguageData> language(const std::string& code) {
        // Index 0 is turned into an empty optional here, so slot 0 is not read as if it were a
        // language.
        const std::uint16_t index = compiler->languageInstance(code);
        if(!index) return std::nullopt;
        return Data::LanguageData::read(sceneData()._languageDatas[index].span());
    }
    // Copies of the compiled term links and language names.
    Pairs localePairs() {
        // Owned strings, so a test can keep the list and compare it after a later compile has
        // replaced the scene's own.
        Pairs out;
        for(const auto& [term, path]: sceneData()._localePairs) out.emplace_back(term, path);
        return out;
    }
    // Slot 0 is included, so a position in this list equals the language index.
    std::vector<std::string> localeLanguages() {
        return {sceneData()._localeLanguages.begin(), sceneData()._localeLanguages.end()};
    }
    // Term and text of every term of a language's record.
    Pairs texts(const std::string& code) {
        // A code without a compiled language gives an empty list, which fails a comparison instead
        // of dereferencing nothing.
        Pairs out;
        if(const std::optional<Data::LanguageData> record = language(code))
            for(std::uint32_t i = 0; i != record->termCount(); ++i)
                out.emplace_back(record->term(i), record->translation(i));
        return out;
    }
};

}

TEST_F(AssetCompilerLanguages, EveryLanguageListsTheTermsInOrderWithDefaultTexts) {
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(compiler->compileLanguages());
    EXPECT_EQ(output.warnings(), "");

    // Indices follow the order of the records in the project, starting at 1.
    EXPECT_EQ(compiler->languageInstance("en"), 1);
    EXPECT_EQ(compiler->languageInstance("de"), 2);
    EXPECT_EQ(compiler->languageInstance("fr"), 3);
    // Terms are listed in sorted order, the same for each language here.
    EXPECT_EQ(texts("en"), (Pairs{{"greeting", "Hi"}, {"hello", "Hello"}, {"title", "My App"}}));
    /* An untranslated term carries the default language's text */
    EXPECT_EQ(texts("de"), (Pairs{{"greeting", "Servus"}, {"hello", "Hello"}, {"title", "Meine App"}}));
    // The next two checks dereference the optional, so the test has to stop if there is no record.
    ASSERT_TRUE(language("de"));
    EXPECT_EQ(language("de")->name(), "Deutsch");
    EXPECT_EQ(language("de")->code(), "de");
    /* A record without a name has the default one */
    EXPECT_EQ(language("fr")->name(), "language");
    EXPECT_EQ(localeLanguages(), (std::vector<std::string>{"", "English", "Deutsch", "language"}));
    // One call counts as one revision, although it compiled three languages.
    EXPECT_EQ(sceneData()._languagesRevision, 1u);
    EXPECT_EQ(sceneData()._revision, 1u);

    /* Recompiling keeps the indices */
    languageRecord("de")["name"].setString("German");
    compiler->compileLanguages("de");
    EXPECT_EQ(compiler->languageInstance("de"), 2);
    // Slot 0 and three languages; the recompiled one was written to its old slot instead of being
    // appended.
    EXPECT_EQ(sceneData()._languageDatas.size(), 4u);
    EXPECT_EQ(localeLanguages()[2], "German");
}

// A language's record lists the terms of its own translation table, so "extra" appears for German
// alone. Fallback goes one step, to the default language: "hello" is untranslated in German and
// now in English too, so both texts are empty.
TEST_F(AssetCompilerLanguages, MissingTextsAreEmpty) {
    localization().translations["en"]["hello"] = std::nullopt;
    localization().translations["de"]["extra"] = "Extra";
    TestSupport::CapturedOutput output;
    compiler->compileLanguages();
    EXPECT_EQ(texts("en"), (Pairs{{"greeting", "Hi"}, {"hello", ""}, {"title", "My App"}}));
    EXPECT_EQ(texts("de"), (Pairs{{"extra", "Extra"}, {"greeting", "Servus"}, {"hello", ""}, {"title", "Meine App"}}));
    // No warning is due, since the default language does list "hello", if without a text.
    EXPECT_EQ(output.warnings(), "");

    /* A term the default language lacks has no text to fall back to */
    localization().translations["de"]["orphan"] = std::nullopt;
    compiler->compileLanguages("de");
    EXPECT_EQ(texts("de").back(), (std::pair<std::string, std::string>{"title", "Meine App"}));
    // The German terms are now extra, greeting, hello, orphan and title, which puts orphan at
    // index 3.
    EXPECT_EQ(texts("de")[3], (std::pair<std::string, std::string>{"orphan", ""}));
    EXPECT_EQ(output.warnings(),
        "AssetCompiler::compileLanguages(): term orphan of language de is missing in the default language, its text is empty\n");
}

// The kind tells what a link points to: 1 is the project name, 2 a text component, 3 a parameter
// of a JavaScript component, and 0 a path that leads to none of these. A term whose path cannot be
// resolved still gets a link, filled with zeros when no target is found.
TEST_F(AssetCompilerLanguages, TermLinksResolveWhereTheTextGoes) {
    const struct {
        const char* term;
        const char* path;
        const char* object;
        // Other kinds are skipped in the count. For components/2 of object 1 one text comes before
        // and the mesh does not count, so the ordinal is 1; the Greeter at components/3 is the
        // first JavaScript component there and has 0.
        std::uint16_t component;
        std::uint32_t kind;
        // Index of the parameter in its type's list. It is 0 for a name the type does not have, as
        // with "colour", and so looks the same as a link to the first parameter.
        std::uint32_t parameter;
        // Null where the case looks for no warning.
        const char* warning;
    } cases[]{
        {"a.title", "/settings/project/name", "", 0, 1, 0, nullptr},
        /* Ordinals count the components of the same kind before the linked one */
        {"b.text", "/objects/1/components/2/text/text", "1", 1, 2, 0, nullptr},
        {"c.parameter", "/objects/2/components/1/greeting", "2", 1, 3, 1, nullptr},
        {"d.first parameter", "/objects/1/components/3/speed", "1", 0, 3, 0, nullptr},
        {"e.unknown parameter", "/objects/2/components/1/colour", "2", 1, 3, 0, nullptr},
        {"f.unknown type", "/objects/2/components/2/label", "2", 2, 3, 0,
            "AssetCompiler::compileLanguages(): Failed to create term link for f.unknown type, missing javascript type Unknown\n"},
        {"g.index past the end", "/objects/2/components/7/label", "2", 2, 3, 0,
            "AssetCompiler::compileLanguages(): Failed to create term link for g.index past the end, missing javascript type \n"},
        {"h.missing object", "/objects/9/components/0/text/text", "", 0, 0, 0,
            "AssetCompiler::compileLanguages(): Failed to create term link for h.missing object, the path /objects/9/components is invalid\n"},
        {"i.short path", "/objects/1/components", "", 0, 0, 0, nullptr},
        {"j.other section", "/materials/m/name", "", 0, 0, 0, nullptr},
    };
    // The terms of the fixture have to go, because links are matched to cases by position. The
    // letter in front of each term makes the sorted order equal to the order of the table.
    localization().terms.clear();
    localization().translations.clear();
    for(const auto& c: cases) {
        localization().terms[c.term] = c.path;
        localization().translations["en"][c.term] = "text";
    }
    /* A term the default language does not list gets no link */
    localization().terms["unlisted"] = "/settings/project/name";

    TestSupport::CapturedOutput output;
    compiler->compileLanguages("en");
    const std::string warnings = output.warnings();
    // Both arrays have one entry per case: "unlisted" adds none, and the unresolved paths are not
    // left out. Entry i of one belongs to entry i of the other.
    ASSERT_EQ(sceneData()._localePairs.size(), std::size(cases));
    ASSERT_EQ(sceneData()._localeLinks.size(), std::size(cases));
    for(std::size_t i = 0; i != std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.term);
        EXPECT_EQ(localePairs()[i], (std::pair<std::string, std::string>{c.term, c.path}));
        const Data::LocaleLinkHeader& link = sceneData()._localeLinks[i];
        EXPECT_EQ(link.object, compiler->objectInstance(c.object));
        EXPECT_EQ(link.component, c.component);
        EXPECT_EQ(link.type, c.kind);
        EXPECT_EQ(link.parameter, c.parameter);
        if(c.warning) {
            EXPECT_THAT(warnings, testing::HasSubstr(c.warning));
        }
    }
}

// Links belong to the project and not to one language, so compiling German must leave them alone
// even when the term table has changed.
TEST_F(AssetCompilerLanguages, OnlyTheDefaultLanguageRebuildsTheTermLinks) {
    compiler->compileLanguages();
    const Pairs pairs = localePairs();
    ASSERT_EQ(pairs.size(), 3u);
    const std::uint32_t kind = sceneData()._localeLinks[0].type;

    // Only the term's path goes; English still translates "greeting". A link needs both, so the
    // compile of English below drops it.
    localization().terms.erase("greeting");
    compiler->compileLanguages("de");
    EXPECT_EQ(localePairs(), pairs);
    ASSERT_EQ(sceneData()._localeLinks.size(), 3u);
    EXPECT_EQ(sceneData()._localeLinks[0].type, kind);

    compiler->compileLanguages("en");
    EXPECT_EQ(localePairs(), (Pairs{pairs[1], pairs[2]}));
    EXPECT_EQ(sceneData()._localeLinks.size(), 2u);
}

// Compiling a code whose record is gone from the project removes its slot and closes the gap.
// Without "en", de moves from 2 to 1 and fr from 3 to 2, and the index map has to follow the
// arrays.
TEST_F(AssetCompilerLanguages, RemovingALanguageMovesTheLaterOnesDown) {
    const struct {
        const char* name;
        const char* removed;
        bool translationsKept;
    } cases[]{
        {"first of three", "en", true},
        /* The removal does not depend on the translation table */
        {"first of three, translations gone too", "en", false},
        {"second of three", "de", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Drops the languages of the fixture or of the previous case and keeps the reserved slot
        // 0.
        sceneData()._languageDatas.resize(1);
        sceneData()._localeLanguages.resize(1);
        load(R"({"languages": {"en": {"name": "English"}, "de": {"name": "Deutsch"}, "fr": {"name": "Français"}}})");
        localization().terms.clear();
        // Naming the entry is enough to create an empty table. A code without one would not be
        // compiled, and the previous case may have erased it.
        localization().translations["en"];
        localization().translations["de"];
        localization().translations["fr"];
        compiler->compileLanguages();

        data.projectFile.sections().languages.value()->RemoveMember(c.removed);
        if(!c.translationsKept) localization().translations.erase(c.removed);
        // The record must be removed before this call, since its absence is what tells the
        // compiler to remove the language.
        compiler->compileLanguages(c.removed);

        EXPECT_EQ(compiler->languageInstance(c.removed), 0);
        // The entry itself has to go; one left behind with index 0 would also pass the check
        // above.
        EXPECT_EQ(maps().languages.count(c.removed), 0u);
        EXPECT_EQ(sceneData()._languageDatas.size(), 3u);
        std::vector<std::string> codes, names;
        for(std::size_t i = 1; i != sceneData()._languageDatas.size(); ++i) {
            const std::optional<Data::LanguageData> record = Data::LanguageData::read(sceneData()._languageDatas[i].span());
            ASSERT_TRUE(record);
            codes.emplace_back(record->code());
            // Looks up each code found in the arrays, so a map index that was not lowered with its
            // slot shows up here.
            EXPECT_EQ(compiler->languageInstance(codes.back()), i);
            names.emplace_back(sceneData()._localeLanguages[i]);
        }
        const std::string removed = c.removed;
        EXPECT_EQ(codes, removed == "en" ? (std::vector<std::string>{"de", "fr"}) : (std::vector<std::string>{"en", "fr"}));
        EXPECT_EQ(names, removed == "en" ? (std::vector<std::string>{"Deutsch", "Français"}) : (std::vector<std::string>{"English", "Français"}));
    }
}

// A record that cannot be compiled leaves the earlier one in place, with its name and texts,
// instead of a shortened or half-filled one. The call still returns true and logs no error.
// Changes add up from case to case, as nothing resets the project in between.
TEST_F(AssetCompilerLanguages, RecordsTheDataCannotHoldKeepTheLanguageAsItWas) {
    const std::string longCode(32, 'x');
    const struct {
        const char* name;
        std::string code;
        std::function<void(AssetCompilerLanguages&)> change;
        const char* warning;
    } cases[]{
        {"name of 64 bytes", "de", [](AssetCompilerLanguages& t) { t.languageRecord("de")["name"].setString(std::string(64, 'n')); },
            "AssetCompiler::compileLanguages(): the name or code of language de is too long for a language record, keeping the language as it was\n"},
        {"code of 32 bytes", longCode, [&](AssetCompilerLanguages& t) {
            // The long code gets a record and a full translation table, so its length is the only
            // thing that stands in the way.
            t.data.projectFile.sections().languages.addResource(longCode);
            t.localization().translations[longCode] = t.localization().translations["fr"];
        }, "is too long for a language record, keeping the language as it was\n"},
        {"default language without translations", "de", [](AssetCompilerLanguages& t) {
            t.localization().translations.erase("en");
            // The new name makes the case meaningful: if German were compiled after all, the list
            // of names would change.
            t.languageRecord("de")["name"].setString("German");
        }, "AssetCompiler::compileLanguages(): default language en has no translations, keeping language de as it was\n"},
        /* This one is silent, as a language the translation tools have not seen yet */
        {"code missing from the translations", "de", [](AssetCompilerLanguages& t) {
            // English is still without translations from the case before, yet no warning is
            // expected. The compiler must therefore look for the language's own table before it
            // asks for the default one.
            t.localization().translations.erase("de");
            t.languageRecord("de")["name"].setString("German");
        }, ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Sets the state to compare with. It runs before the capture, so warnings about records
        // left unusable by earlier cases do not count.
        compiler->compileLanguages();
        const std::vector<std::string> names = localeLanguages();
        const Pairs german = texts("de");

        c.change(*this);
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(compiler->compileLanguages(c.code));
        // An empty string in the table means that the compile has to be silent, not that the
        // warnings go unchecked.
        if(*c.warning) EXPECT_THAT(output.warnings(), testing::HasSubstr(c.warning));
        else EXPECT_EQ(output.warnings(), "");
        EXPECT_EQ(output.errors(), "");
        // Holds for each case: the long code was either not added yet or refused, so it has no
        // index.
        EXPECT_EQ(compiler->languageInstance(longCode), 0);
        EXPECT_EQ(localeLanguages(), names);
        EXPECT_EQ(texts("de"), german);
    }

    /* 63 bytes fit */
    localization().translations["en"] = {{"hello", "Hello"}};
    // English lost its translations in the third case; without the table assigned here the compile
    // would keep the old name.
    languageRecord("en")["name"].setString(std::string(63, 'n'));
    compiler->compileLanguages("en");
    EXPECT_EQ(localeLanguages()[compiler->languageInstance("en")], std::string(63, 'n'));
}

// The scene data must own its strings. Everything is compiled once, then the sources are changed
// and replaced without another compile, and the compiled texts have to read the same as before.
TEST_F(AssetCompilerLanguages, CompiledTextsOutliveTheirSources) {
    compiler->compileLanguages();
    const Pairs pairs = localePairs();
    const std::vector<std::string> names = localeLanguages();

    /* The translation tools rebuild the term map and the project is edited; nothing compiled
       may point into either */
    localization().terms.clear();
    // Many long terms make the map allocate anew, so a pointer into the old one would be likely to
    // show other text.
    for(int i = 0; i != 64; ++i) localization().terms["a much longer term than before " + std::to_string(i)] = "/x";
    for(const char* code: {"en", "de", "fr"})
        languageRecord(code)["name"].setString("A language name that no longer fits the old storage");
    // Replaces the whole project, including the records the names were compiled from.
    load(R"({"languages": {}})");

    EXPECT_EQ(localePairs(), pairs);
    // Literal values back up the comparison with the copies, which were themselves read from the
    // scene.
    EXPECT_EQ(localePairs()[1], (std::pair<std::string, std::string>{"hello", "/objects/1/components/2/text/text"}));
    EXPECT_EQ(localeLanguages(), names);
    EXPECT_EQ(localeLanguages()[1], "English");
}
