#pragma once
// `LocalizationData`: the editor's translation data, held by `EditorData` and kept by the
// localization tools: which record holds each term's default text, and per language code the
// translated text of each term. The language compile reads it.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

struct LocalizationData {
    // Per language, each term's translation; a term without one maps to an empty optional.
    using Translations = std::map<std::string, std::optional<std::string>, StrLess>;

    // Each term to the record path (a JSON pointer) of its default text, ordered by term.
    std::map<std::string, std::string, StrLess> terms;
    // Language code to that language's translations.
    std::unordered_map<std::string, Translations, StrHash, StrEq> translations;
};

}
