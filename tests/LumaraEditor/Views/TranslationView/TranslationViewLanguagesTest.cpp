/* The translation view's "Languages" tab in headless frames: making a language the default, the
   popup of languages to add, renaming terms, the buttons and menu items locked for the default
   language, and the texts the table shows for another language. */

#include "TranslationViewFixture.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/AllLanguages.h"

using namespace LumaraEngine;

namespace {

struct TranslationViewLanguagesTest: TranslationViewFixture {
    // Opens the two-language project with German's file: "Los" for the first term, none for the
    // second; and with English's when `english` is set.
    void openWithGerman(bool english = false) {
        writeLanguage("de", R"({"3-text-0": "Los", "3-text-1": null})");
        if(english) writeLanguage("en", R"({"3-text-0": "Start", "3-text-1": "Quit"})");
        open(TwoLanguageProject);
    }

    // The display names of the rows the language popup lists.
    std::vector<std::string> listedLanguages() const {
        std::vector<std::string> names;
        for(const std::uint32_t row: view->languageRows) names.emplace_back(AllLanguages[row].name);
        return names;
    }

    // Right-clicks the row of `term` while `code` is shown and clicks `item` of the context menu.
    void contextMenu(const std::string& code, const std::string& term, const char* item) {
        const std::optional<ImRect> row = imgui.itemRect(tableItem(code, term, ""));
        ASSERT_TRUE(row);
        /* At its right end, over the link column, where no field lies over the row */
        imgui.click({row->Max.x - 4.0f, row->GetCenter().y}, ImGuiMouseButton_Right);
        const std::string popup = Harness::popupWindowName(languageItem(code, "termcontextmenu"));
        imgui.click(imgui.itemCenter(Harness::id({item}, Harness::windowId(popup))));
    }
};

}

TEST_F(TranslationViewLanguagesTest, SetAsDefaultSwapsTheTextsAsOneUndoStep) {
    openWithGerman();
    ASSERT_EQ(translations("de"), (Translations{{"3-text-0", "Los"}, {"3-text-1", std::nullopt}}));
    showLanguage("de");
    const std::size_t steps = changes().changes().size();
    imgui.click(imgui.itemCenter(languageItem("de", "Set as Default")));

    EXPECT_EQ(json("/objects/3/components/0/text/text"), R"("Los")");
    EXPECT_EQ(json("/objects/3/components/1/text/text"), R"("")");
    EXPECT_EQ(translations("en"), (Translations{{"3-text-0", "Start"}, {"3-text-1", "Quit"}}));
    EXPECT_EQ(json("/settings/localization/defaultLanguage"), R"("de")");
    /* Every language's flag is written false, the new default's as well */
    EXPECT_EQ(json("/languages"), R"({"en":{"name":"English","isDefault":false},"de":{"name":"German","isDefault":false}})");

    changes().undoLast();
    EXPECT_EQ(changes().lastChangeIndex() + 1, std::int32_t(steps));
    EXPECT_EQ(json("/objects/3/components/0/text/text"), R"("Start")");
    EXPECT_EQ(json("/objects/3/components/1/text/text"), R"("Quit")");
    EXPECT_EQ(json("/languages"), R"({"en":{"name":"English"},"de":{"name":"German"}})");
    EXPECT_EQ(json("/settings/localization/defaultLanguage"), R"("en")");
    /* The maps keep what the step gave them */
    EXPECT_EQ(translations("en"), (Translations{{"3-text-0", "Start"}, {"3-text-1", "Quit"}}));
    EXPECT_EQ(translations("de"), (Translations{{"3-text-0", "Los"}, {"3-text-1", std::nullopt}}));
}

TEST_F(TranslationViewLanguagesTest, PopupListsTheLanguagesTheProjectLacksAndAddsOneUndoably) {
    open(R"({"languages": {"en": {"name": "English"}, "ang": {"name": "English, Old"}}})");
    showLanguage("en");
    const ImGuiID addLanguage = languageItem("", "Add Language");
    struct Case { const char* search; std::vector<std::string> listed; };
    const Case cases[]{
        /* By name, without the project's own English and Old English */
        {"eng", {"Bengali", "English, Middle"}},
        /* By code: both rows of Spain's Spanish */
        {"es-", {"Castilian (Spain)", "Spanish (Spain)"}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.search);
        imgui.click(imgui.itemCenter(addLanguage));
        imgui.frame();
        /* The search field has the keyboard, emptied */
        EXPECT_EQ(std::string_view{view->languageSearch}, "");
        EXPECT_EQ(view->languageRows.size(), AllLanguageCount - 2u);
        imgui.type(c.search);
        imgui.frame(2);
        std::vector<std::string> listed = listedLanguages();
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);
        imgui.pressKey(ImGuiKey_Escape);
    }

    /* Picking one adds it as one undoable step */
    const int row = findLanguageRow("es-ES");
    ASSERT_GE(row, 0);
    imgui.click(imgui.itemCenter(addLanguage));
    imgui.frame();
    imgui.type("es-");
    imgui.frame(2);
    const std::string popup = Harness::popupWindowName(languageItem("", "languageselect"));
    const ImGuiID region = Harness::windowId(Harness::childWindowName(popup, "##scrollingregion"));
    const std::size_t steps = changes().changes().size();
    imgui.click(imgui.itemCenter(Harness::id({AllLanguages[std::size_t(row)].name}, Harness::indexId(row, region))));
    EXPECT_EQ(json("/languages/es-ES"), R"json({"name":"Spanish (Spain)"})json");
    EXPECT_EQ(changes().changes().size(), steps + 1);
    EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    changes().undoLast();
    EXPECT_EQ(project()["languages/es-ES"].value(), nullptr);
}

TEST_F(TranslationViewLanguagesTest, RenamingATerm) {
    struct Case {
        const char* to;
        // The "_term" change pushed, or none
        std::size_t changes;
        std::vector<std::string> terms;
        Translations german;
    };
    const Case cases[]{
        /* An unused name goes to the text's "_term" sibling; its handler renames the maps */
        {"start", 1, {"3-text-1", "start"}, {{"3-text-1", std::nullopt}, {"start", "Los"}}},
        /* An existing one only merges the maps, keeping the existing entries */
        {"3-text-1", 0, {"3-text-1"}, {{"3-text-1", std::nullopt}}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.to);
        openWithGerman();
        showLanguage("de");
        const std::size_t steps = changes().changes().size();
        imgui.click(imgui.itemCenter(tableItem("de", "3-text-0", "##id")));
        imgui.setModifiers(Harness::Ctrl);
        imgui.pressKey(ImGuiKey_A);
        imgui.setModifiers(0);
        imgui.type(c.to);
        imgui.frame();
        imgui.pressKey(ImGuiKey_Enter);

        EXPECT_EQ(changes().changes().size(), steps + c.changes);
        if(c.changes) EXPECT_EQ(json("/objects/3/components/0/text/text_term"), format(R"("{}")", c.to));
        else EXPECT_EQ(json("/objects/3/components/0/text/text_term"), "missing");
        EXPECT_EQ(terms(), c.terms);
        EXPECT_EQ(translations("de"), c.german);
        EXPECT_EQ(view->termsByPath["/objects/3/components/0/text/text"], c.to);
    }
}

TEST_F(TranslationViewLanguagesTest, DefaultLanguageIsLockedAndOthersFallBackToItsTexts) {
    openWithGerman(true);
    showLanguage("en");
    ASSERT_EQ(view->visibleTerms, (std::vector<std::string>{"3-text-0", "3-text-1"}));
    /* The default language's buttons and menu items do nothing */
    const std::size_t steps = changes().changes().size();
    imgui.click(imgui.itemCenter(languageItem("en", "Set as Default")));
    imgui.click(imgui.itemCenter(languageItem("en", "Remove Language")));
    contextMenu("en", "3-text-0", "Clear");
    EXPECT_EQ(changes().changes().size(), steps);
    EXPECT_EQ(json("/languages"), R"({"en":{"name":"English"},"de":{"name":"German"}})");
    EXPECT_EQ(translations("en")["3-text-0"], "Start");

    /* Another language: "Clear" shows the default text, "Set empty string" an empty one */
    showLanguage("de");
    EXPECT_EQ(view->displayedText("de", "3-text-0"), "Los");
    contextMenu("de", "3-text-0", "Clear");
    EXPECT_EQ(translations("de")["3-text-0"], std::nullopt);
    EXPECT_EQ(view->displayedText("de", "3-text-0"), "Start");
    contextMenu("de", "3-text-1", "Set empty string");
    EXPECT_EQ(translations("de")["3-text-1"], "");
    EXPECT_EQ(view->displayedText("de", "3-text-1"), "");

    /* And it can be removed, undoably; the tab then shows the first language */
    imgui.click(imgui.itemCenter(languageItem("de", "Remove Language")));
    EXPECT_EQ(json("/languages"), R"({"en":{"name":"English"}})");
    imgui.frame();
    EXPECT_EQ(TranslationView::state.currentLanguage, "en");
    changes().undoLast();
    EXPECT_EQ(json("/languages/de"), R"({"name":"German"})");
}
