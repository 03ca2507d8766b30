/*
 * Builds the language table at compile time by weaving a few rows with fixed numbers into the
 * generated list, which fills the remaining places in order. Lookups by code then scan the
 * finished table from the top.
 */
#include "LumaraEditor/Data/AllLanguages.h"

#include <cstddef>

namespace LumaraEngine {

namespace {

constexpr LanguageRow GeneratedRows[]{
#include "LumaraEditor/Data/AllLanguagesRows.inc"
};

struct FixedRow {
    std::size_t row;
    LanguageRow language;
};

/* Rows that the translation view and stored projects refer to by number */
constexpr FixedRow FixedRows[]{
    {89, {"English", "en"}},
    {345, {"Spanish (Spain)", "es-ES"}},
    {346, {"Castilian (Spain)", "es-ES"}},
};

// With 3 fixed rows and 411 in total, this demands 408 generated ones.
static_assert(std::size(GeneratedRows) + std::size(FixedRows) == AllLanguageCount,
    "the generated rows must fill the table around the fixed rows");

constexpr std::array<LanguageRow, AllLanguageCount> makeTable() {
    std::array<LanguageRow, AllLanguageCount> table{};
    std::size_t generated = 0;
    for(std::size_t row = 0; row != AllLanguageCount; ++row) {
        const FixedRow* fixed = nullptr;
        for(const FixedRow& candidate: FixedRows)
            if(candidate.row == row) fixed = &candidate;
        // The generated index advances only on rows that are not fixed: row 88 takes entry 88, row
        // 89 is fixed, row 90 takes entry 89, and row 347 takes entry 344.
        table[row] = fixed ? fixed->language : GeneratedRows[generated++];
    }
    return table;
}

constexpr std::array<LanguageRow, AllLanguageCount> Table = makeTable();

static_assert(Table[89].code == "en" && Table[345].code == "es-ES" && Table[346].code == "es-ES");

}

const std::array<LanguageRow, AllLanguageCount> AllLanguages = Table;

int findLanguageRow(std::string_view code) {
    for(std::size_t row = 0; row != AllLanguages.size(); ++row)
        if(AllLanguages[row].code == code) return int(row);
    return -1;
}

}
