#pragma once
// The set-up of the translation view's tests: the widget kit's headless frames and editor (with
// its real change manager, file watcher and asset compiler), a project opened as the project
// loader opens one, its language files in the temporary project folder, the user's trash in a
// temporary data folder, and a `TranslationView` bound to the editor whose content each frame draws.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/LocalizationData.h"
#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Views/TranslationView/TranslationView.h"

namespace LumaraEngine {

/* Object 3 holds the texts "Start" and "Quit", object 4 a mesh; English is the default language,
   German the second one */
constexpr const char* TwoLanguageProject = R"({
    "settings": {"localization": {"defaultLanguage": "en"}},
    "languages": {"en": {"name": "English"}, "de": {"name": "German"}},
    "objects": {
        "3": {"components": [{"type": "text", "text": {"text": "Start"}}, {"type": "text", "text": {"text": "Quit"}}]},
        "4": {"components": [{"type": "mesh"}]}
    }
})";

struct TranslationViewFixture: ViewFixture<TranslationView> {
    using Harness = TestSupport::ImGuiHarness;
    using Translations = LocalizationData::Translations;

    TranslationViewFixture(): ViewFixture{"TranslationView"} {
        TranslationView::state = {};
        if(ui) view->bind(*editor, *ui);
        draw([this] { view->drawContent(); });
    }

    // Opens the project `json` in the project folder as the project loader does: parsed, a new
    // history, the compiler reset, then the project-load callbacks.
    void open(const std::string& json) {
        load(json);
        editor->_assetCompiler->reset(editor->_editorData);
        editor->_editorData.projectOpen = true;
        openProject(projectRoot.path());
    }

    LocalizationData& localization() { return *editor->_editorData.localizationData; }
    Translations& translations(const std::string& code) { return localization().translations[code]; }
    // The gathered term names, in order.
    std::vector<std::string> terms() {
        std::vector<std::string> names;
        for(const auto& [term, path]: localization().terms) names.push_back(term);
        return names;
    }
    std::uint32_t languagesRevision() const { return editor->_editorData.sceneData->_languagesRevision; }

    std::filesystem::path languagesFolder() const { return projectRoot.path()/"languages"; }
    // Writes the language file "<code>.json" with `translation` as its "translation" object.
    void writeLanguage(const std::string& code, const std::string& translation) {
        std::filesystem::create_directories(languagesFolder());
        TestSupport::writeFile(languagesFolder()/(code + ".json"), format(R"({{"translation": {}}})", translation));
    }

    // Shows the "Languages" tab with the language `code`.
    void showLanguage(const std::string& code) {
        TranslationView::state.currentTab = 1;
        TranslationView::state.currentLanguage = code;
        /* As picking it in the combo does */
        view->termsChanged = true;
        /* A new table lays its columns out in its first frames */
        imgui.frame(2);
    }
    // The ID of `label` in the "Languages" tab's widgets of the shown language `code` (empty: the
    // tab's own).
    static ImGuiID languageItem(const std::string& code, std::string_view label) {
        return code.empty() ? Harness::id({"languages", label}) : Harness::id({"languages", code, label});
    }
    // The ID of `label` in the translation table row of `term` while `code` is shown.
    static ImGuiID tableItem(const std::string& code, const std::string& term, std::string_view label) {
        return Harness::id({term, label}, Harness::id({"languages", code, "strings"}));
    }

    TestSupport::TemporaryFolder userData;
    TestSupport::ScopedEnvironment dataHome{"XDG_DATA_HOME", userData.path().string()};
};

}
