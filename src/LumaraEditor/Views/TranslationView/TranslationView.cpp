/* The translation view's module state, its project and file hooks, its change handlers, the frame
   and the "Strings" tab. The "Languages" tab is in TranslationViewLanguages.cpp. */

#include "TranslationView.h"

#include <imgui.h>

#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/LocalizationData.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"

namespace LumaraEngine {

namespace {

// Keeps the terms of the open project current and draws the window with its "Strings" tab. bind()
// must come first, as it sets the editor the other methods use and registers the load and save
// callbacks; deinit() undoes what bind() and followProject() registered. Loading a project and
// reloading the module both end in followProject(), which gathers the terms, registers the change
// handlers and watches the language files. The handlers update the term maps and set
// `termsChanged`, which the next drawContent() turns into the `rebuild` flag for the open tab.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isString(const std::optional<rapidjson::Value>& value) { return value && value->IsString(); }
// A missing value and a JSON null count alike, so the handlers need one test for "nothing there".
bool isNull(const std::optional<rapidjson::Value>& value) { return !value || value->IsNull(); }
// The view points into the JSON value and holds until that value is changed or freed. The stored
// length is used, so a text with an embedded null character stays whole.
std::string_view stringOf(const rapidjson::Value& value) { return {value.GetString(), value.GetStringLength()}; }

// Whether `text` contains `search` ignoring letter case (an empty search is found everywhere).
bool contains(std::string_view text, std::string_view search) {
    // A match at the very start has position 0, hence the comparison with >= rather than >.
    return Utils::caseInsensitiveSearch(text, search) >= 0;
}

}

TranslationView::~TranslationView() {
    deinit();
}

void TranslationView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor(), ui());
}

void TranslationView::bind(LumaraEditor& editor, Ui& ui) {
    _editor = &editor;
    _ui = &ui;
    editorData = &editor._editorData;
    termSearch[0] = '\0';
    languageSearch[0] = '\0';
    termsChanged = true;
    // The id guards against a second registration when bind() runs again. The lambda holds `this`,
    // so the callback must be removed before the view goes away.
    if(!_loadCallback) _loadCallback = editor.addOnProjectLoadCallback([this](LumaraEditor&) { onProjectLoad(); });
    if(!_saveCallback) _saveCallback = editor.addOnProjectSaveCallback([this](LumaraEditor&) { onProjectSave(); });
    /* A reloaded module finds the project open; the working copy of the translations is the
       editor's and stays */
    if(editor._editorData.projectOpen) followProject();
}

void TranslationView::deinit() {
    // A view that was never bound has registered nothing and has no editor to ask.
    if(!_editor) return;
    if(watchId != -1) _editor->_fileWatch->remove(watchId);
    watchId = -1;
    // Finds the handlers by the user pointer, the same `this` that followProject() passed when
    // adding them.
    _editor->_changeManager->removeChangeHandlers(this);
    _editor->removeProjectCallback(_loadCallback);
    _editor->removeProjectCallback(_saveCallback);
    _loadCallback = _saveCallback = 0;
}

bool TranslationView::hasSeveralLanguages() const {
    // A missing record, or one that is not an object, counts as no language at all.
    const rapidjson::Value* languages = _editor->_editorData.projectFile.sections().languages.value();
    return languages && languages->IsObject() && languages->MemberCount() > 1;
}

void TranslationView::onProjectLoad() {
    EditorData& data = _editor->_editorData;
    /* 1., 2. */
    state.currentLanguage.clear();
    LocalizationData& localization = *data.localizationData;
    // Emptied first, so that languages and texts of the project open before do not carry over.
    localization.translations.clear();
    for(const std::string_view code: data.projectFile.sections().languages.keys())
        localization.translations.try_emplace(std::string{code});
    /* 3., 4., 6. */
    followProject();
    /* 5. */
    LocalizationTools::importTerms(*_editor);
    /* 7. */
    _editor->_assetCompiler->compileLanguages();
}

void TranslationView::followProject() {
    LocalizationTools::gatherStrings(*_editor, termsByPath);
    termsChanged = true;
    /* Loading a project resets the change manager; a reload or a repeated call does not */
    ChangeManager& changes = *_editor->_changeManager;
    // Without this a second call would leave two copies of the handlers, and one change would be
    // handled twice.
    changes.removeChangeHandlers(this);
    changes.addChangeHandler("components", &TranslationView::onComponentChange, this);
    // This handler and the next share "objects", but a change suits at most one of them: a removal
    // needs a null new value, a rename a string.
    changes.addChangeHandler("objects", &TranslationView::onObjectRemoval, this);
    changes.addChangeHandler("objects", &TranslationView::onObjectTermRename, this);
    changes.addChangeHandler("settings", &TranslationView::onSettingsTermRename, this);
    updateFileWatch();
}

void TranslationView::onProjectSave() {
    if(!hasSeveralLanguages()) return;
    // Gathered before the export, so that terms added or dropped since the last gathering are
    // taken into account.
    LocalizationTools::gatherStrings(*_editor, termsByPath);
    termsChanged = true;
    const RecordAccessKeys codes = _editor->_editorData.projectFile.sections().languages.keys();
    LocalizationTools::exportTerms(*_editor, codes);
    // The first export may just have made the path, which updateFileWatch() leaves unwatched while
    // it does not exist.
    updateFileWatch();
}

void TranslationView::updateFileWatch() {
    FileWatch& fileWatch = *_editor->_fileWatch;
    // The old watch goes before the path is looked up, so a project without language files does
    // not keep the watch of the one before it.
    if(watchId != -1) {
        fileWatch.remove(watchId);
        watchId = -1;
    }
    /* The path the export writes and the import reads, not derived again here */
    const std::optional<std::string> path = LocalizationTools::languageFilesPath(*_editor);
    /* The import has said that it is missing; the next export makes it */
    if(!path || !Path::exists(*path)) return;
    // The name of the file is ignored, since one event leads to a full import whichever file it
    // concerns.
    watchId = fileWatch.watch(*path, [this](std::string_view, FileWatch::Event event) {
        onLanguageFilesChanged(int(event));
    });
}

void TranslationView::onLanguageFilesChanged(int event) {
    /* A file renamed into place (an editor's atomic save, a move) arrives as MovedTo; Modified
       is reported once a write is closed */
    if(event != FileWatch::Created && event != FileWatch::Modified && event != FileWatch::MovedTo) return;
    if(!hasSeveralLanguages()) return;
    // The import comes first, so that the compilation works on the texts just read.
    LocalizationTools::importTerms(*_editor);
    _editor->_assetCompiler->compileLanguages();
}

void TranslationView::onComponentChange(const Change& change, std::span<const std::string_view> parts, void* user) {
    TranslationView& view = *static_cast<TranslationView*>(user);
    // A component has been given a type. The five parts before "type" name the component, so its
    // strings alone are gathered.
    if(parts.size() == 6 && parts.back() == "type" && !isNull(change.newValue)) {
        LocalizationTools::gatherComponentStrings(*view._editor, parts.first(5), view.termsByPath);
        view.termsChanged = true;
    } else if(change.oldValue && change.oldValue->IsObject()) {
        // A whole JSON object was replaced or removed, so the terms are gathered anew for the
        // project. A change from one number or string to another reaches neither branch.
        LocalizationTools::gatherStrings(*view._editor, view.termsByPath);
        view.termsChanged = true;
    }
}

void TranslationView::onObjectRemoval(const Change& change, std::span<const std::string_view> parts, void* user) {
    // Stands for the removal of a whole object: exactly three parts, the last being its key, and a
    // value that became null or absent. Removing a field inside an object gives more parts and
    // ends here.
    if(parts.size() != 3 || parts[1] != "objects" || !isNull(change.newValue) || isNull(change.oldValue)) return;
    TranslationView& view = *static_cast<TranslationView*>(user);
    /* Its texts stay in the language maps; the next export leaves them out */
    const std::string object = RapidJsonUtils::childPointer("/objects", parts[2]);
    LocalizationData& localization = *view._editor->_editorData.localizationData;
    std::erase_if(view.termsByPath, [&](const auto& entry) {
        const std::string_view path = entry.first;
        // The character after the prefix must be a slash. For "/objects/a1" this takes
        // "/objects/a1/text" but leaves "/objects/a12/text", where a "2" follows. Comparing the
        // sizes first keeps the index inside the path.
        if(!path.starts_with(object) || (path.size() != object.size() && path[object.size()] != '/')) return false;
        // `terms` maps a term to its path and `termsByPath` the reverse, so both lose the entry in
        // the same pass.
        localization.terms.erase(entry.second);
        return true;
    });
    view.termsChanged = true;
}

void TranslationView::onObjectTermRename(const Change& change, std::span<const std::string_view> parts, void* user) {
    if(parts.size() < 2 || parts[1] != "objects") return;
    static_cast<TranslationView*>(user)->renameChangedTerm(change, parts);
}

void TranslationView::onSettingsTermRename(const Change& change, std::span<const std::string_view> parts, void* user) {
    static_cast<TranslationView*>(user)->renameChangedTerm(change, parts);
}

void TranslationView::renameChangedTerm(const Change& change, std::span<const std::string_view> parts) {
    // Needs at least one part for back(). A "_term" record that is created or removed is no
    // rename, since one of its values is then not a string; applyPendingRename() therefore fills
    // in the old name before it pushes the new one.
    if(!endsWith(parts.back(), "_term") || !isString(change.oldValue) || !isString(change.newValue)) return;
    LocalizationTools::renameTerm(*_editor, stringOf(*change.oldValue), stringOf(*change.newValue), termsByPath);
    termsChanged = true;
}

void TranslationView::draw() {
    beginWindow(ImGuiWindowFlags_MenuBar);
    drawContent();
    ImGui::End();
}

void TranslationView::drawContent() {
    EditorData& data = _editor->_editorData;
    /* 1. */
    /* Written straight into the document, not as a change: a project just created or opened is
       not marked changed by being shown */
    if(data.projectFile.sections().languages.keys().size() == 0) {
        LocalizationTools::addLanguage(*_editor, DefaultLanguageRow);
        termsChanged = true;
    }

    /* 3. */
    bool rebuild = termsChanged || data.sceneData->_languagesRevision != state.lastSearch;
    // Cleared before the tabs are drawn, so that a change made while drawing sets it again and
    // rebuilds the rows in the next frame.
    termsChanged = false;

    /* 4. */
    if(ImGui::BeginTabBar("localizationtabs")) {
        int shown = -1;
        // The positions are the values of `currentTab`, which the choice of tab at the end relies
        // on.
        const char* labels[]{"Strings", "Languages"};
        for(int tab = 0; tab != 2; ++tab) {
            // Selecting the tab in later frames too would override the user's click.
            const ImGuiTabItemFlags flags = !_tabShown && tab == state.currentTab ? ImGuiTabItemFlags_SetSelected : 0;
            if(ImGui::BeginTabItem(labels[tab], nullptr, flags)) {
                shown = tab;
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
        _tabShown = true;
        // Both tabs share `visibleTerms` and the search text, so a switch drops the search and
        // refills the rows before the other tab draws them.
        if(shown != -1 && shown != state.currentTab) {
            termSearch[0] = '\0';
            rebuild = true;
            state.currentTab = shown;
        }
    }

    /* 5. */
    if(Ui::searchBar("termsearch", termSearch, ImGui::GetContentRegionAvail().x, {0.0f, 0.0f}, 0.0f, false))
        rebuild = true;

    /* 6. */
    if(state.currentTab == 1) drawLanguagesTab(rebuild);
    else drawStringsTab(rebuild);
}

void TranslationView::drawStringsTab(bool rebuild) {
    EditorData& data = _editor->_editorData;
    const LocalizationData& localization = *data.localizationData;
    ProjectFile& project = data.projectFile;

    /* 1. */
    if(rebuild) {
        visibleTerms.clear();
        for(const auto& [term, path]: localization.terms)
            if(contains(term, termSearch) || contains(project[path].asString(), termSearch))
                visibleTerms.push_back(term);
        state.lastSearch = data.sceneData->_languagesRevision;
    }

    /* 2. */
    ImGui::BeginChild("termtablebody", {0.0f, 0.0f}, false, ImGuiWindowFlags_AlwaysAutoResize);
    if(ImGui::BeginTable("termstable", 3, ImGuiTableFlags_Borders)) {
        ImGui::TableSetupColumn("term", ImGuiTableColumnFlags_WidthStretch, 0.7f);
        ImGui::TableSetupColumn("source text", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("translate", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("translate").x);
        ImGui::TableHeadersRow();

        /* 3. */
        for(const std::string& term: visibleTerms) {
            const auto found = localization.terms.find(term);
            // The rows are copies of names from the last rebuild, and a term may have gone since.
            // Skipping before PushID keeps the id stack balanced.
            if(found == localization.terms.end()) continue;
            const std::string& path = found->second;
            // Gives the checkbox, labelled alike in each row, an id of its own.
            ImGui::PushID(term.data(), term.data() + term.size());
            ImGui::TableNextRow();

            const rapidjson::Value* own = project[path].value();
            const std::string_view sourceText = own && own->IsString() ? stringOf(*own) : std::string_view{};
            ImGui::TableSetColumnIndex(0);
            // The selectable takes the height of the source text, so a text of two lines can be
            // clicked on both.
            const float height = ImGui::CalcTextSize(sourceText.data(), sourceText.data() + sourceText.size()).y;
            if(ImGui::Selectable(term.c_str(), term == selectedTerm,
                ImGuiSelectableFlags_SpanAllColumns|ImGuiSelectableFlags_AllowItemOverlap, {0.0f, height}))
                selectedTerm = term;

            ImGui::TableSetColumnIndex(1);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(sourceText.data(), sourceText.data() + sourceText.size());
            ImGui::PopTextWrapPos();

            ImGui::TableSetColumnIndex(2);
            const std::string translatePath = path + "_translate";
            const rapidjson::Value* translate = project[translatePath].value();
            // A missing or non-boolean flag means translated. With no record the box starts
            // ticked, and the first click stores false.
            bool translated = !translate || !translate->IsBool() || translate->GetBool();
            // The box of a text inside the language records is shown but cannot be changed.
            ImGui::BeginDisabled(path.starts_with("/languages"));
            if(ImGui::Checkbox("##translate", &translated)) {
                rapidjson::Value value{translated};
                _editor->_changeManager->pushChange(translatePath, value, false);
                termsChanged = true;
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

}
