#pragma once
// `TranslationView`: the "Localization" window. It keeps the project's terms and translations in
// step with the project (change handlers on components, objects and settings, the language files
// imported on load and when they change on disk, exported on save with more than one language)
// and shows them in two tabs: "Strings", every term with its source text and whether it is
// translated, and "Languages", the languages of the project with the translation table of one of
// them (TranslationViewLanguages.cpp). The module library TranslationView.so holds it; its tests
// draw it headless after `bind()`. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Core/ChangeHandler.h"
#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/Tools/LocalizationTools.h"

namespace LumaraEngine {

class Ui;

// The translation view's state that every instance of its module shares.
struct TranslationViewState {
    // The open tab: 0 "Strings", 1 "Languages".
    int currentTab = 0;
    // The languages revision of the last rebuild of the visible terms.
    std::uint32_t lastSearch = 0;
    // The code of the language the "Languages" tab shows; empty for none.
    std::string currentLanguage;
    // The edit buffer of the term-name fields.
    char buffer[128]{};
    // A rename asked for in the translation table: old and new term name.
    std::string toMove, toMoveTo;
    // Opens the term context menu in this frame.
    bool openContextMenu = false;
    // The term selected in the translation table.
    std::string selected;
};

class TranslationView: public EditorView {
public:
    // What every instance of the module shares (one module is loaded at a time).
    static inline TranslationViewState state;

    // Row of `AllLanguages` added when the project has no language: "English", "en".
    static constexpr unsigned short DefaultLanguageRow = 89;

    TranslationView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}
    // deinit().
    ~TranslationView() override;

    // "Localization".
    const char* title() const override { return "Localization"; }
    // The base initialisation, then bind() with the application's editor and widget kit.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // Removes the file watch, the change handlers and the project callbacks of this view, so that
    // nothing calls into it (or its unloaded module) afterwards. Safe to call again.
    void deinit() override;
    // The window (in the layout's right column, a menu bar) with drawContent().
    void draw() override;

    // Binds the view to an editor and widget kit without an application (headless frames):
    // empties the search texts, asks for a rebuild, registers the project-load and project-save
    // callbacks and, when a project is open already (after a module reload), follows it as a
    // project load would, without dropping the working copy of the translations.
    void bind(LumaraEditor& editor, Ui& ui);
    // Everything inside the window: English added to a project without languages, the tab bar,
    // the search field and the open tab.
    void drawContent();

    // The project-load callback: forgets the current language, starts the working copy over with
    // an empty map per language of the project, follows the project (below), imports the language
    // files and compiles the languages.
    void onProjectLoad();
    // The project-save callback: with more than one language, gathers the terms and exports the
    // language files, then watches them again.
    void onProjectSave();
    // Watches the folder or archive the language files are exported to and imported from (no
    // watch while it does not exist), replacing the previous watch.
    void updateFileWatch();
    // The file-watch callback: a created, modified or moved-in file in a project with more than one
    // language imports the language files and compiles the languages.
    void onLanguageFilesChanged(int event);
    // The "Strings" tab.
    void drawStringsTab(bool rebuild);
    // The "Languages" tab and its popup of languages to add.
    void drawLanguagesTab(bool rebuild);
    void drawLanguagePopup();
    // Makes `code` the default language as one change group: the project texts take its
    // translations (an empty text where it has none), the former default's map takes the former
    // project texts, every language's "isDefault" becomes false and "defaultLanguage" the code.
    // Undo restores texts, flags and default language; the maps stay as they are.
    void setDefaultLanguage(std::string_view code);
    // What the translation table shows for `term` in a language other than the default one: its
    // text in `code`, else the default language's, else an empty text.
    std::string displayedText(std::string_view code, std::string_view term);

    // Term search text of both tabs ("termsearch").
    char termSearch[100]{};
    // The rows of the tab being shown.
    std::vector<std::string> visibleTerms;
    // Search text of the language popup ("languagesearch").
    char languageSearch[100]{};
    // The rows of `AllLanguages` the popup lists.
    std::vector<std::uint32_t> languageRows;
    LocalizationTools::TermsByPath termsByPath;
    // The row selected in the "Strings" tab.
    std::string selectedTerm;
    // The file watch on the language files; -1 for none.
    int watchId = -1;
    // The visible terms and the language rows are rebuilt in the next frame.
    bool termsChanged = false;
    bool languageRowsDirty = false;

private:
    // Gathers the terms, registers the change handlers (replacing this view's earlier ones) and
    // watches the language files: what a project load and a module reload share.
    void followProject();
    // The change handlers, with the view as user pointer.
    static void onComponentChange(const Change& change, std::span<const std::string_view> parts, void* view);
    static void onObjectRemoval(const Change& change, std::span<const std::string_view> parts, void* view);
    static void onObjectTermRename(const Change& change, std::span<const std::string_view> parts, void* view);
    static void onSettingsTermRename(const Change& change, std::span<const std::string_view> parts, void* view);
    // A "_term" record changed from one string to another: the maps follow the term's new name.
    void renameChangedTerm(const Change& change, std::span<const std::string_view> parts);
    // The pending rename of the translation table.
    void applyPendingRename();
    // Whether the project holds more than one language record.
    bool hasSeveralLanguages() const;

    LumaraEditor* _editor = nullptr;
    Ui* _ui = nullptr;
    // The ids of the project callbacks; 0 for none.
    int _loadCallback = 0, _saveCallback = 0;
    // The tab bar shows `currentTab` on the first frame; later the user's choice wins.
    bool _tabShown = false;
};

}
