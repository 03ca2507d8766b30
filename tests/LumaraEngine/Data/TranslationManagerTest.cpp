/*
 * Builds one small language record and one locale record in memory and follows them through their
 * readers into a TranslationManager. The language record supplies a map from terms to
 * translations, and the locale record supplies links from terms to texts and script parameters.
 * Applying translations joins the two, so both are loaded before that step. The fixture keeps the
 * scene, both managers and both records together, because the link entries depend on the order in
 * which objects, texts and parameters are created.
 */
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/JavaScriptManager.h"
#include "LumaraEngine/Data/LanguageData.h"
#include "LumaraEngine/Data/LocaleData.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Data/TranslationManager.h"
#include "LumaraEngine/StringArray.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Link = TranslationManager::LinkType;
constexpr Id Root{0};

// Terms and translations alternate in the string list, so pair i occupies strings 2i and 2i + 1.
// If the record cannot be created, the test is marked failed and an empty array is returned, so
// the caller still gets a value.
Array<char> languageRecord(const std::vector<std::pair<std::string, std::string>>& terms) {
    StringArray strings{24};
    for(const auto& [term, text]: terms) {
        strings.add(term);
        strings.add(text);
    }
    // The count passed is that of pairs, not strings: three pairs give a count of 3 while the list
    // holds 6 strings.
    std::optional<Array<char>> record = createLanguageData("Deutsch", "de", std::uint32_t(terms.size()), strings);
    EXPECT_TRUE(record);
    return record ? std::move(*record) : Array<char>{};
}

// The fixture fills this by position, so the order of the fields matters: {3, 2, 0, 1, "title"} is
// type 3, object 2, component 0, parameter 1.
struct LinkSpec {
    std::uint32_t type;
    std::uint16_t object, component;
    std::uint32_t parameter;
    std::string_view term;
};

// Writes a single language whatever the links are. `links` and `headers` grow together, so entry i
// of both describes the same link.
Array<char> localeRecord(const std::vector<LinkSpec>& specs) {
    const std::pair<std::string_view, std::string_view> languages[]{{"de", "lang-de.bin"}};
    const std::vector<std::string_view> names{"Deutsch"};
    std::vector<std::pair<std::string_view, std::string_view>> links;
    std::vector<LocaleLinkHeader> headers;
    for(const LinkSpec& spec: specs) {
        links.emplace_back(spec.term, "objects/o");
        LocaleLinkHeader header;
        header.object = spec.object;
        header.component = spec.component;
        header.type = spec.type;
        header.parameter = spec.parameter;
        headers.push_back(header);
    }
    return createLocaleData(std::span{languages}, names, links, headers);
}

/* Object 1 has two texts, object 2 a script of a type with a Float and a String parameter */
struct TranslationScene: ::testing::Test {
    // The managers are registered and filled here, after the member initializers have added the
    // two objects. Text components 0 and 1 both belong to object 1, which is what the link entries
    // count on.
    TranslationScene() {
        graph.setComponentManager(0, "text", &texts);
        graph.setComponentManager(1, "js", &scripts);
        // Names and types run in parallel, and a link's parameter number indexes them: 0 is the
        // Float "speed", 1 is the String "title".
        const std::string_view names[]{"speed", "title"};
        const ParamType types[]{ParamType::Float, ParamType::String};
        scripts.setComponentType(0, "Sign", names, types);
        for(int i = 0; i != 2; ++i) texts.activate(texts.addComponent(textObject));
        scripts.activate(scripts.addComponent(scriptObject, 0));
    }

    Debug quiet{nullptr};
    Graph graph{4, 2, 8};
    // Declaration order fixes the numbers that the links use: the root is 0, this object becomes 1
    // and the next one 2. Swapping the two lines would point the links at the wrong objects.
    Id textObject = graph.addObject(Root);
    Id scriptObject = graph.addObject(Root);
    TextManager<unsigned short> texts{2, 1, 32};
    JavaScriptManager<unsigned short> scripts{1, 1, 5, 2, 12};
    // "greeting" appears twice on purpose, at index 0 and 2, to show which translation a lookup
    // gives.
    Array<char> language = languageRecord({{"greeting", "Hallo"}, {"title", "Titel"}, {"greeting", "Servus"}});
    // Just entries 0, 1 and 3 have a target that can take a translation. The others each miss at
    // one step of finding it, and must leave the scene as it was.
    Array<char> locale = localeRecord({
        {2, 1, 0, 0, "greeting"},
        {2, 1, 1, 0, "missing"},
        {2, 1, 2, 0, "title"},      /* object 1 has no third text */
        {3, 2, 0, 1, "title"},
        {3, 2, 0, 0, "greeting"},   /* a Float parameter */
        {3, 2, 0, 2, "greeting"},   /* no third parameter */
        {3, 2, 1, 1, "greeting"},   /* no second script */
        {2, 3, 0, 0, "greeting"},   /* no object 3 */
        {1, 0, 0, 0, "greeting"},   /* the project name */
    });
};

}

// The readers give back entries as stored: the repeated "greeting" still counts here, so there are
// 3 terms, while the manager's map later holds 2.
TEST_F(TranslationScene, RecordReaders) {
    const LanguageData german = LanguageData::read(language).value();
    EXPECT_EQ(german.name(), "Deutsch");
    EXPECT_EQ(german.code(), "de");
    EXPECT_EQ(german.termCount(), 3u);
    EXPECT_EQ(german.term(1), "title");
    EXPECT_EQ(german.translation(1), "Titel");

    const LocaleData table = LocaleData::read(locale).value();
    EXPECT_EQ(table.languageCount(), 1u);
    EXPECT_EQ(table.languageCode(0), "de");
    EXPECT_EQ(table.languageFile(0), "lang-de.bin");
    EXPECT_EQ(table.languageName(0), "Deutsch");
    ASSERT_EQ(table.linkCount(), 9u);
    EXPECT_EQ(table.term(1), "missing");
    EXPECT_EQ(table.links()[3].type, 3u);
    EXPECT_EQ(table.links()[3].parameter, 1u);
}

TEST_F(TranslationScene, DamagedRecordsAreErrors) {
    /* Each record is changed in a copy of exactly the given length (at an odd address for the
       misaligned case), so a read past it is an ASan error */
    struct Case {
        const char* what;
        bool isLanguage;
        std::size_t offset; /* of a u32 field set to `value`, when `value` is not 0 */
        // Because 0 means no change, a case cannot write a zero. The value 0xffffffff gives 2 *
        // 4294967295 = 8589934590 strings, more than 32 bits can hold, so the check must count in
        // a wider type.
        std::uint32_t value;
        // Added to the record's real size. Writing it as minus the size plus 99 gives a length of
        // 99 however long the record happens to be.
        std::ptrdiff_t lengthChange;
        bool misaligned;
        std::string error;
    } cases[]{
        {"language header cut", true, 0, 0, -std::ptrdiff_t(language.size()) + 99, false,
            "Data::LanguageData::read(): damaged language record of 99 bytes: shorter than its 100 byte header"},
        {"language strings cut", true, 0, 0, -1, false, "Data::LanguageData::read(): damaged language record of " +
            std::to_string(language.size() - 1) + " bytes: it does not hold the 6 strings of its 3 terms"},
        {"term count", true, LanguageData::TermCountOffset, 0xffffffffu, 0, false, "Data::LanguageData::read(): damaged language record of " +
            std::to_string(language.size()) + " bytes: it does not hold the 8589934590 strings of its 4294967295 terms"},
        {"locale counts cut", false, 0, 0, -std::ptrdiff_t(locale.size()) + 7, false,
            "Data::LocaleData::read(): damaged locale record of 7 bytes: shorter than its counts"},
        {"link count", false, 4, 0x10000000, 0, false, "Data::LocaleData::read(): damaged locale record of " +
            std::to_string(locale.size()) + " bytes: shorter than its 268435456 link headers"},
        {"locale strings cut", false, 0, 0, -1, false, "Data::LocaleData::read(): damaged locale record of " +
            std::to_string(locale.size() - 1) + " bytes: it does not hold the 12 strings of its 1 languages and 9 links"},
        {"misaligned locale", false, 0, 0, 0, true, "Data::LocaleData::read(): damaged locale record of " +
            std::to_string(locale.size()) + " bytes: not 4-byte aligned"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.what);
        const Array<char>& record = c.isLanguage ? language : locale;
        // The sum is done in a signed type because the change can be negative.
        const std::size_t length = std::size_t(std::ptrdiff_t(record.size()) + c.lengthChange);
        const std::unique_ptr<char[]> storage{new char[length + 1]};
        char* const copy = storage.get() + (c.misaligned ? 1 : 0);
        std::memcpy(copy, record.data(), length);
        // The field is patched in the copy, so the fixture's record stays intact for the cases
        // that follow.
        if(c.value) std::memcpy(copy + c.offset, &c.value, 4);
        // Created anew for each case, so the captured errors hold the message of this read alone.
        CapturedOutput output;
        if(c.isLanguage) EXPECT_FALSE(LanguageData::read({copy, length}));
        else EXPECT_FALSE(LocaleData::read({copy, length}));
        EXPECT_EQ(output.errors(), c.error + "\n");
    }
}

TEST_F(TranslationScene, LookUps) {
    TranslationManager translations;
    // Looking up a term before a language is loaded gives an empty text instead of failing.
    EXPECT_EQ(translations.translate("greeting"), "");
    translations.loadLanguageData(LanguageData::read(language).value());
    /* The first of two translations of a term wins */
    EXPECT_EQ(translations.translate("greeting"), "Hallo");
    EXPECT_EQ(translations.translate("title"), "Titel");
    EXPECT_EQ(translations.translate("unknown"), "");
    // Three stored terms give two entries, as "greeting" is repeated. The failed lookup of
    // "unknown" just before has not added one.
    EXPECT_EQ(translations.translationCount(), 2u);

    /* A language without terms empties the map */
    const Array<char> empty = languageRecord({});
    translations.loadLanguageData(LanguageData::read(empty).value());
    EXPECT_EQ(translations.translationCount(), 0u);
    EXPECT_EQ(translations.translate("greeting"), "");

    // Loading does not check the links against a scene. All nine are kept, even those without a
    // target, and are sorted out when translations are applied.
    EXPECT_TRUE(translations.loadTermLinks(LocaleData::read(locale).value()));
    ASSERT_EQ(translations.links().size(), 9u);
    EXPECT_EQ(translations.links()[0].type, Link::Text);
    EXPECT_EQ(translations.links()[0].object, 1);
    EXPECT_EQ(translations.links()[1].term, "missing");
    EXPECT_EQ(translations.links()[3].type, Link::ScriptString);
    EXPECT_EQ(translations.links()[3].parameter, 1u);
}

TEST_F(TranslationScene, ApplyTranslations) {
    const Id text0 = texts.toId((unsigned short)0);
    const Id text1 = texts.toId((unsigned short)1);
    // Gives the second text some content first, so that finding it empty afterwards shows that it
    // was overwritten.
    texts.setText(text1, "placeholder");

    TranslationManager translations;
    translations.loadLanguageData(LanguageData::read(language).value());
    translations.loadTermLinks(LocaleData::read(locale).value());
    CapturedOutput output;
    translations.applyTranslations(texts, scripts);

    EXPECT_EQ(texts.text(text0), "Hallo");
    /* A term the language lacks gives the empty text and is remembered with it */
    EXPECT_EQ(texts.text(text1), "");
    // "greeting" and "title" came from the language, and applying the link to "missing" added the
    // third entry.
    EXPECT_EQ(translations.translationCount(), 3u);
    EXPECT_EQ(translations.translate("missing"), "");
    /* Only the String parameter of the one script gets its translation */
    EXPECT_EQ(output.debug(), "js_setComponentAttribute(0, ParamType::String title , Titel)\n");
}

TEST(TranslationManager, EmptyRecords) {
    // No links still leaves the one language that the helper writes, and loading an empty link
    // table counts as success.
    const Array<char> locale = localeRecord({});
    const LocaleData table = LocaleData::read(locale).value();
    EXPECT_EQ(table.languageCount(), 1u);
    EXPECT_EQ(table.linkCount(), 0u);
    TranslationManager translations;
    EXPECT_TRUE(translations.loadTermLinks(table));
    EXPECT_TRUE(translations.links().empty());
}
