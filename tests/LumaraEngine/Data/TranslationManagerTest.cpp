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

Array<char> languageRecord(const std::vector<std::pair<std::string, std::string>>& terms) {
    StringArray strings{24};
    for(const auto& [term, text]: terms) {
        strings.add(term);
        strings.add(text);
    }
    std::optional<Array<char>> record = createLanguageData("Deutsch", "de", std::uint32_t(terms.size()), strings);
    EXPECT_TRUE(record);
    return record ? std::move(*record) : Array<char>{};
}

struct LinkSpec {
    std::uint32_t type;
    std::uint16_t object, component;
    std::uint32_t parameter;
    std::string_view term;
};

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
    TranslationScene() {
        graph.setComponentManager(0, "text", &texts);
        graph.setComponentManager(1, "js", &scripts);
        const std::string_view names[]{"speed", "title"};
        const ParamType types[]{ParamType::Float, ParamType::String};
        scripts.setComponentType(0, "Sign", names, types);
        for(int i = 0; i != 2; ++i) texts.activate(texts.addComponent(textObject));
        scripts.activate(scripts.addComponent(scriptObject, 0));
    }

    Debug quiet{nullptr};
    Graph graph{4, 2, 8};
    Id textObject = graph.addObject(Root);
    Id scriptObject = graph.addObject(Root);
    TextManager<unsigned short> texts{2, 1, 32};
    JavaScriptManager<unsigned short> scripts{1, 1, 5, 2, 12};
    Array<char> language = languageRecord({{"greeting", "Hallo"}, {"title", "Titel"}, {"greeting", "Servus"}});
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

TEST_F(TranslationScene, RecordReaders) {
    const LanguageData german{language};
    EXPECT_EQ(german.name(), "Deutsch");
    EXPECT_EQ(german.code(), "de");
    EXPECT_EQ(german.termCount(), 3u);
    EXPECT_EQ(german.term(1), "title");
    EXPECT_EQ(german.translation(1), "Titel");

    const LocaleData table{locale};
    EXPECT_EQ(table.languageCount(), 1u);
    EXPECT_EQ(table.languageCode(0), "de");
    EXPECT_EQ(table.languageFile(0), "lang-de.bin");
    EXPECT_EQ(table.languageName(0), "Deutsch");
    ASSERT_EQ(table.linkCount(), 9u);
    EXPECT_EQ(table.term(1), "missing");
    EXPECT_EQ(table.links()[3].type, 3u);
    EXPECT_EQ(table.links()[3].parameter, 1u);
}

TEST_F(TranslationScene, LookUps) {
    TranslationManager translations;
    EXPECT_EQ(translations.translate("greeting"), "");
    translations.loadLanguageData(LanguageData{language});
    /* The first of two translations of a term wins */
    EXPECT_EQ(translations.translate("greeting"), "Hallo");
    EXPECT_EQ(translations.translate("title"), "Titel");
    EXPECT_EQ(translations.translate("unknown"), "");
    EXPECT_EQ(translations.translationCount(), 2u);

    /* A language without terms empties the map */
    const Array<char> empty = languageRecord({});
    translations.loadLanguageData(LanguageData{empty});
    EXPECT_EQ(translations.translationCount(), 0u);
    EXPECT_EQ(translations.translate("greeting"), "");

    EXPECT_TRUE(translations.loadTermLinks(LocaleData{locale}));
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
    texts.setText(text1, "placeholder");

    TranslationManager translations;
    translations.loadLanguageData(LanguageData{language});
    translations.loadTermLinks(LocaleData{locale});
    CapturedOutput output;
    translations.applyTranslations(texts, scripts);

    EXPECT_EQ(texts.text(text0), "Hallo");
    /* A term the language lacks gives the empty text and is remembered with it */
    EXPECT_EQ(texts.text(text1), "");
    EXPECT_EQ(translations.translationCount(), 3u);
    EXPECT_EQ(translations.translate("missing"), "");
    /* Only the String parameter of the one script gets its translation */
    EXPECT_EQ(output.debug(), "js_setComponentAttribute(0, ParamType::String title , Titel)\n");
}

TEST(TranslationManager, EmptyRecords) {
    const Array<char> locale = localeRecord({});
    const LocaleData table{locale};
    EXPECT_EQ(table.languageCount(), 1u);
    EXPECT_EQ(table.linkCount(), 0u);
    TranslationManager translations;
    EXPECT_TRUE(translations.loadTermLinks(table));
    EXPECT_TRUE(translations.links().empty());
}
