/*
 * Compiles each language of the project into a binary block of terms and texts, and works out
 * where in the scene the default language's texts belong. The blocks and the language names lie in
 * two parallel arrays, indexed through a map from language code to index, in which 0 means no data
 * yet. Compiling the default language also replaces the list of term and path pairs, and after the
 * loop those paths are resolved into links. Removing a language shifts the indices behind it, so
 * the arrays and the map have to change together.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/ValueAccess.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

namespace {

/* Kinds of term link; a zeroed link (kind 0) is unresolved */
constexpr std::uint32_t ProjectNameLink = 1;
constexpr std::uint32_t TextLink = 2;
constexpr std::uint32_t JavaScriptParameterLink = 3;

// Returns views into `path`, which must outlive them. The result has at least one part, and a
// leading slash gives an empty first one: "/objects/a" becomes "", "objects" and "a".
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    for(std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if(slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// This test has to pass before a type's index is used to look up its parameter names.
bool isKnownJavaScriptType(const Data::JavaScriptManager<unsigned short>& manager, std::string_view type) {
    return manager.typeIndex(type) < manager.jsHeader().componentTypeCount;
}

/* Where each term link's text goes: the project name, the text of a text component (counted
   among the object's text components) or a string parameter of a JavaScript component (counted
   among its components of known JavaScript types) */
void resolveTermLinks(const AssetCompiler& compiler, EditorData& data) {
    EditorSceneData& sceneData = *data.sceneData;
    const ProjectSection& objects = data.projectFile.sections().objects;
    const Data::JavaScriptManager<unsigned short>& javaScript = sceneData.main().jsManager;

    // Links and pairs share their index, so each pair gets a link even if its path leads nowhere.
    // The zeroed `component` also serves as the start of the counts below.
    sceneData._localeLinks.assign(sceneData._localePairs.size(), Data::LocaleLinkHeader{});
    for(std::size_t j = 0; j != sceneData._localePairs.size(); ++j) {
        const auto& [term, path] = sceneData._localePairs[j];
        Data::LocaleLinkHeader& link = sceneData._localeLinks[j];
        if(path == "/settings/project/name") {
            link.type = ProjectNameLink;
            continue;
        }
        if(!path.starts_with("/objects/")) continue;

        /* "", "objects", object key, "components", component index, then the place */
        const std::vector<std::string_view> parts = splitPath(path);
        // A path such as "/objects/12/components/0/text/text" has seven parts; with fewer than
        // five there is no component index to read.
        if(parts.size() < 5) continue;
        /* The path holds the object key and the parameter name escaped */
        const std::string objectKey = RapidJsonUtils::unescapePointerToken(parts[2]);
        link.object = compiler.objectInstance(objectKey);
        // The part is a view without a terminating zero, hence the copy for atoi(), which gives 0
        // for text that is not a number.
        const int componentIndex = std::atoi(std::string{parts[4]}.c_str());

        const RecordAccess components = objects.subValue(objectKey)["components"];
        const rapidjson::Value* componentsValue = components.exists() ? components.readValue() : nullptr;
        if(!componentsValue || !componentsValue->IsArray()) {
            Warning{} << "AssetCompiler::compileLanguages(): Failed to create term link for" << term << Debug::nospace
                << ", the path" << components.path() << "is invalid";
            continue;
        }
        // Clamping keeps the counting loops inside the array: a negative index counts nothing, one
        // past the end counts all components.
        const unsigned before = unsigned(std::clamp(componentIndex, 0, int(componentsValue->Size())));
        const auto typeOf = [&](unsigned i) { return components[i]["type"].asString(); };

        if(path.ends_with("/text/text")) {
            link.type = TextLink;
            // The link counts text components only: with the types "text", "image", "text" and
            // component index 2, one text component comes before, so `component` is 1.
            for(unsigned i = 0; i != before; ++i) if(typeOf(i) == "text") ++link.component;
            continue;
        }

        link.type = JavaScriptParameterLink;
        for(unsigned i = 0; i != before; ++i) if(isKnownJavaScriptType(javaScript, typeOf(i))) ++link.component;
        // The index from the path is checked again here, as `before` was clamped and no longer
        // tells whether the component exists.
        const std::string_view type = componentIndex >= 0 && unsigned(componentIndex) < componentsValue->Size() ?
            typeOf(unsigned(componentIndex)) : std::string_view{};
        if(!isKnownJavaScriptType(javaScript, type)) {
            Warning{} << "AssetCompiler::compileLanguages(): Failed to create term link for" << term << Debug::nospace
                << ", missing javascript type" << type;
            continue;
        }
        const StringArrayView parameters = javaScript.paramNames(javaScript.typeIndex(type));
        // The last part of the path names the parameter, and find() returns the size of the list
        // for a name that is not in it.
        const std::size_t parameter = parameters.find(RapidJsonUtils::unescapePointerToken(parts.back()));
        if(parameter != parameters.size()) link.parameter = std::uint32_t(parameter);
    }
}

}

bool AssetCompiler::compileLanguages() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileLanguages(_data->projectFile.sections().languages.range());
}

bool AssetCompiler::compileLanguages(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* By key also when the record is gone: compiling a removed language removes its data */
    const std::array<std::string_view, 1> keys{key};
    return compileLanguages(_data->projectFile.sections().languages.range(StringIterable{keys}));
}

// Handles removed, new and changed languages in one pass. A language that cannot be compiled is
// skipped and keeps its earlier data, and the result is true all the same.
bool AssetCompiler::compileLanguages(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    const LocalizationData& localization = *_data->localizationData;
    const std::string defaultCode{_data->projectFile["settings/localization/defaultLanguage"].asString()};

    bool linksRebuilt = false;
    for(const RecordAccess record: range) {
        const std::string code{record.key()};
        const auto entry = _maps->languages.find(code);
        const std::uint16_t index = entry == _maps->languages.end() ? 0 : entry->second;

        /* A removed language gives up its index and the later ones move down, whatever the
           translation table still holds for its code */
        if(!record.value()) {
            // Both arrays lose the same element, then the indices above it drop by one: of the
            // languages 1, 2 and 3, removing 2 turns 3 into 2. The loop changes values only, so
            // `entry` can still be erased afterwards.
            if(index && index < sceneData._languageDatas.size()) {
                sceneData._languageDatas.erase(sceneData._languageDatas.begin() + index);
                sceneData._localeLanguages.erase(sceneData._localeLanguages.begin() + index);
                for(auto& [other, otherIndex]: _maps->languages) if(otherIndex > index) --otherIndex;
            }
            if(entry != _maps->languages.end()) _maps->languages.erase(entry);
            continue;
        }

        const auto translations = localization.translations.find(code);
        if(translations == localization.translations.end()) continue;

        const bool isDefault = code == defaultCode;
        // The default language points to its own translations, so the pointer is never null, and
        // another language needs the default's table before it can go on.
        const LocalizationData::Translations* defaults = &translations->second;
        if(!isDefault) {
            const auto found = localization.translations.find(defaultCode);
            if(found == localization.translations.end()) {
                Warning{} << "AssetCompiler::compileLanguages(): default language" << defaultCode
                    << "has no translations, keeping language" << code << "as it was";
                continue;
            }
            defaults = &found->second;
        }

        const std::string_view name = record["name"].asString();
        if(name.size() > Data::MaxLanguageNameLength || code.size() > Data::MaxLanguageCodeLength) {
            Warning{} << "AssetCompiler::compileLanguages(): the name or code of language" << code
                << "is too long for a language record, keeping the language as it was";
            continue;
        }

        /* Term and text in turns, in term order. A term without text in this language falls back
           to the default language's text; one without any text is empty. */
        StringArray strings;
        std::vector<std::pair<std::string, std::string>> pairs;
        for(const auto& [term, translation]: translations->second) {
            strings.add(term);
            // What counts is whether a translation is present: one that is present but empty is
            // stored as it is and does not fall back.
            if(translation) {
                strings.add(*translation);
            } else if(isDefault) {
                strings.add(std::string_view{});
            } else {
                const auto fallback = defaults->find(term);
                // Only a term absent from the default language is warned about; one that is there
                // without text quietly becomes empty.
                if(fallback == defaults->end())
                    Warning{} << "AssetCompiler::compileLanguages(): term" << term << "of language" << code
                        << "is missing in the default language, its text is empty";
                strings.add(fallback != defaults->end() && fallback->second ? std::string_view{*fallback->second} : std::string_view{});
            }
            if(isDefault) {
                // The default language alone supplies the pairs, and a term without an entry in
                // `terms` gets none.
                const auto link = localization.terms.find(term);
                if(link != localization.terms.end()) pairs.emplace_back(term, link->second);
            }
        }

        // The count is that of terms, not strings: three terms come with six strings.
        std::optional<Array<char>> bytes = Data::createLanguageData(name, code,
            std::uint32_t(translations->second.size()), strings);
        // Leaving here keeps the old block, and for the default language the old pairs and links
        // too.
        if(!bytes) continue;

        if(index && index < sceneData._languageDatas.size()) {
            sceneData._languageDatas[index] = std::move(*bytes);
            sceneData._localeLanguages[index] = std::string{name};
        } else {
            // The size before the push is the index of the new element, so this line has to come
            // first.
            _maps->languages[code] = std::uint16_t(sceneData._languageDatas.size());
            sceneData._languageDatas.push_back(std::move(*bytes));
            sceneData._localeLanguages.emplace_back(name);
        }
        if(isDefault) {
            sceneData._localePairs = std::move(pairs);
            linksRebuilt = true;
        }
    }

    // Runs once, after `_localePairs` is final. The links reflect the object instances and
    // component order of this moment.
    if(linksRebuilt) resolveTermLinks(*this, *_data);

    sceneData._revision = ++sceneData._languagesRevision;
    return true;
}

}
