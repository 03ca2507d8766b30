#pragma once
// `AllLanguages`: the table of languages a project can be translated into, each row a display
// name and the language code that names the language's record and file. The translation view
// lists it, the localization tools add languages by row and recognise imported files by code.
// Fixed rows: 89 is "English" ("en"); 345 and 346 are Spanish of Spain ("es-ES"), so a lookup by
// code finds 345. The other rows come from the ISO 639 lists (generate-all-languages.py).

#include <array>
#include <string_view>

namespace LumaraEngine {

struct LanguageRow {
    std::string_view name;
    std::string_view code;
};

constexpr unsigned short AllLanguageCount = 411;

extern const std::array<LanguageRow, AllLanguageCount> AllLanguages;

// The first row whose code is `code` (byte-exact); -1 when no row has it.
int findLanguageRow(std::string_view code);

}
