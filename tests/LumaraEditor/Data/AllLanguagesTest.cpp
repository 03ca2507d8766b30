/*
 * Fixes the size of the language table and the position of certain rows, checks the lookup by
 * code, and makes sure that each row's code can serve as a key.
 */
#include <set>
#include <string>

#include "LumaraEditor/Data/AllLanguages.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(AllLanguages, FixedRowsStandWhereProjectsExpectThem) {
    ASSERT_EQ(AllLanguages.size(), 411u);
    EXPECT_EQ(AllLanguages[89].name, "English");
    EXPECT_EQ(AllLanguages[89].code, "en");
    EXPECT_EQ(AllLanguages[345].code, "es-ES");
    // The same code as the row before; the lookup must return 345, the first of the two.
    EXPECT_EQ(AllLanguages[346].code, "es-ES");
}

TEST(AllLanguages, FindLanguageRowGivesTheFirstRowOfACode) {
    // Matching is exact: another case or a trailing space finds nothing and gives -1.
    const std::pair<const char*, int> cases[]{
        {"en", 89}, {"es-ES", 345}, {"xx", -1}, {"", -1}, {"EN", -1}, {"en ", -1},
    };
    for(const auto& [code, expected]: cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(findLanguageRow(code), expected);
    }
    /* A generated row */
    const int german = findLanguageRow("de");
    ASSERT_GE(german, 0);
    EXPECT_EQ(AllLanguages[german].name, "German");
}

TEST(AllLanguages, EveryRowCanNameALanguageFile) {
    std::set<std::string_view> codes;
    for(std::size_t row = 0; row != AllLanguages.size(); ++row) {
        SCOPED_TRACE(row);
        const LanguageRow& language = AllLanguages[row];
        EXPECT_FALSE(language.name.empty());
        EXPECT_FALSE(language.code.empty());
        /* Codes become record keys and file names */
        EXPECT_TRUE(ProjectSection::isValidKey(language.code));
        EXPECT_EQ(language.code.find('.'), std::string_view::npos);
        // Row 346 repeats the code of row 345, so it is left out of the uniqueness check.
        if(row != 346) {
            EXPECT_TRUE(codes.insert(language.code).second) << language.code;
        }
    }
}
