/*
 * Fills a scene's text components and script string parameters with translated terms. One table
 * maps terms to translations, the other links terms to places in the scene. Loading either
 * replaces that table and leaves the scene as it is, so applyTranslations() has to run afterwards
 * for a new language to show. It resolves each text or script link afresh, from object index to id
 * to component.
 */
#include "LumaraEngine/Data/TranslationManager.h"

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/JavaScriptManager.h"
#include "LumaraEngine/Data/LanguageData.h"
#include "LumaraEngine/Data/LocaleData.h"
#include "LumaraEngine/Data/TextManager.h"

namespace LumaraEngine::Data {

namespace {

/* The object id of an object index, when the manager's graph has such an object */
template<class IndexType> bool objectId(const ComponentManager<IndexType>& manager, std::uint16_t index, Id& id) {
    const DynamicSceneGraph<IndexType>* graph = manager.sceneGraph();
    // On false `id` stays unset, so the caller has to skip the link.
    if(!graph || !graph->isValid(IndexType(index))) return false;
    id = graph->toId(IndexType(index));
    return true;
}

}

void TranslationManager::loadLanguageData(const LanguageData& language) {
    /* clear() keeps the buckets */
    _translations.clear();
    // try_emplace() leaves an existing entry alone, which is how a term's first translation wins.
    for(std::size_t j = 0; j != language.termCount(); ++j)
        _translations.try_emplace(language.term(j), language.translation(j));
}

bool TranslationManager::loadTermLinks(const LocaleData& locale) {
    _links.clear();
    const auto headers = locale.links();
    _links.reserve(headers.size());
    // Header i and term i are matched by position alone.
    for(std::size_t i = 0; i != headers.size(); ++i)
        _links.push_back(TranslationLink{LinkType(headers[i].type), headers[i].object, headers[i].component,
            headers[i].parameter, locale.term(i)});
    return true;
}

std::string_view TranslationManager::translationOf(std::string_view term) {
    // Inserts a missing term, so applying links can raise translationCount(); translate() looks up
    // without inserting.
    return _translations.try_emplace(term, std::string_view{}).first->second;
}

std::string_view TranslationManager::translate(std::string_view term) const {
    const auto found = _translations.find(term);
    return found == _translations.end() ? std::string_view{} : found->second;
}

void TranslationManager::applyTranslations(TextManager<unsigned short>& texts, JavaScriptManager<unsigned short>& scripts) {
    unsigned short components[MaxComponentsPerObject];
    for(const TranslationLink& link: _links) {
        Id object;
        if(link.type == LinkType::Text) {
            if(!objectId(texts, link.object, object)) continue;
            const unsigned short found = texts.getComponentsForObject(object, components, MaxComponentsPerObject);
            // Entries from `found` on may be left over from an earlier link. With two texts on the
            // object, component 1 is the second and component 2 is skipped.
            if(link.component >= found) continue;
            texts.setText(components[link.component], translationOf(link.term));

        } else if(link.type == LinkType::ScriptString) {
            if(!objectId(scripts, link.object, object)) continue;
            const unsigned short found = scripts.getComponentsForObject(object, components, MaxComponentsPerObject);
            if(link.component >= found) continue;
            const unsigned short index = components[link.component];
            const unsigned short type = scripts.componentType(index);
            const StringArrayView names = scripts.paramNames(type);
            // The bound test comes first so that the type lookup stays inside the parameter list.
            if(link.parameter >= names.size() || scripts.paramTypes(type)[link.parameter] != ParamType::String)
                continue;
            scripts.js_setComponentAttribute(index, names.get(link.parameter), ParamType::String, translationOf(link.term));
        }
        /* Project-name links are the owner's */
    }
}

}
