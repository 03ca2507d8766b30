#pragma once
// `Data::TranslationManager`: the translations of a localized project's current language and the
// links that say where each term goes (the text of a text component, a string parameter of a
// JavaScript component, the project name). Its owner loads the scene's locale record once and a
// language record whenever the language changes, then applies the translations to the scene's
// text and JavaScript managers. It reads no files and chooses no language.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine::Data {

template<class IndexType> class JavaScriptManager;
template<class IndexType> class TextManager;
class LanguageData;
class LocaleData;

class TranslationManager {
public:
    // What a term link fills.
    enum class LinkType: std::uint32_t {
        ProjectName = 1,
        Text = 2,           // the text of a text component
        ScriptString = 3,   // a string parameter of a JavaScript component
    };

    struct TranslationLink {
        LinkType type;
        std::uint16_t object;    // object index in the scene graph
        std::uint16_t component; // position among the object's (active) components of that kind
        std::uint32_t parameter; // parameter index within the component's type (ScriptString)
        std::string_view term;   // points into the locale record
    };

    // The most components of one kind looked at on an object.
    static constexpr std::uint16_t MaxComponentsPerObject = 30;

    // Replaces all translations by those of a language; the first translation of a term that the
    // record lists twice wins. The views point into the record, which must stay alive and
    // unchanged while the manager is used.
    void loadLanguageData(const LanguageData& language);
    // Replaces all links by those of a locale record (whose term names must stay alive). Always
    // true.
    bool loadTermLinks(const LocaleData& locale);

    // Writes the translation of every link's term into the text or JavaScript component it names,
    // in link order. Links to a component or parameter that does not exist, or to a parameter that
    // is not a string, are skipped; a term the language lacks gives the empty text (and is
    // remembered with it). Project-name links are left to the owner.
    void applyTranslations(TextManager<unsigned short>& texts, JavaScriptManager<unsigned short>& scripts);

    // The translation of a term, or an empty view when the language lacks it.
    std::string_view translate(std::string_view term) const;

    const std::vector<TranslationLink>& links() const { return _links; }
    std::size_t translationCount() const { return _translations.size(); }

private:
    /* The translation, remembering an unknown term with an empty one */
    std::string_view translationOf(std::string_view term);

    std::unordered_map<std::string_view, std::string_view, StrHash, StrEq> _translations;
    std::vector<TranslationLink> _links;
};

}
