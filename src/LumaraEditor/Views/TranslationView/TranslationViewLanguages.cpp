/* The "Languages" tab of the translation view: the language picker, adding languages through the
   popup of the language table, reimporting, renaming, making default and removing the shown
   language, and its translation table with term renames and the term context menu. */

#include "TranslationView.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include <imgui.h>

#include "Base/Format.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/AllLanguages.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/LocalizationData.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Scope.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"

namespace LumaraEngine {

namespace {

// Draws the "Languages" tab and carries out what is asked for there. drawLanguagesTab() first
// settles which language is shown, then draws the picker, the popup and that language's table. The
// default language's texts live in the project records and are edited there, while other
// languages' texts come from the maps in `LocalizationData` and are shown read-only. Renames and
// removals asked for while drawing wait until the table has ended, because its rows point into the
// maps they change. setDefaultLanguage() swaps texts between the project and the maps.
bool containsIgnoringCase(std::string_view text, std::string_view search) {
    return Utils::caseInsensitiveSearch(text, search) >= 0;
}

// The text of `term` in `translations`; null when the map has no text for it.
const std::string* textOf(const LocalizationData::Translations& translations, std::string_view term) {
    // An entry may exist without a text, which counts like no entry; an empty text is still a
    // text. The returned pointer leads into the map and must not outlive a change to that entry.
    const auto found = translations.find(term);
    return found != translations.end() && found->second ? &*found->second : nullptr;
}

// `format` must take a length and a pointer, as "%.*s" does, so `text` needs no terminating null.
void tooltip(const char* format, std::string_view text) {
    if(ImGui::IsItemHovered()) ImGui::SetTooltip(format, int(text.size()), text.data());
}

}

void TranslationView::drawLanguagesTab(bool rebuild) {
    EditorData& data = _editor->_editorData;
    LocalizationData& localization = *data.localizationData;
    ProjectSection& languages = data.projectFile.sections().languages;
    std::string& current = state.currentLanguage;

    Scope languagesScope{_ui, "languages"};

    /* 1. */
    const std::string defaultCode{data.projectFile["settings/localization/defaultLanguage"].asString()};
    LocalizationData::Translations& defaultTranslations = localization.translations[defaultCode];
    // The shown language may have been removed since the last frame, by the button below for one.
    // The following lines then fall back to the first language of the project in the same frame.
    if(!current.empty() && !std::as_const(languages).subValue(current).value()) current.clear();
    if(!languages.value()) current.clear();
    else if(current.empty() && languages.keys().size() != 0) current = languages.keys()[0];

    /* 2. */
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured ahead, so that the combo box leaves room for the button beside it: with 400 pixels
    // available, a button of 90 and a spacing of 8, the box gets 302.
    const float reimportWidth = ImGui::CalcTextSize("Reimport all").x + 2.0f*style.FramePadding.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - reimportWidth - style.ItemSpacing.x);
    const std::string preview = current.empty() ? std::string{"-- none --"} :
        std::string{std::as_const(languages).subValue(current)["name"].asString()};
    if(ImGui::BeginCombo("##languageselect", preview.c_str())) {
        // Owned strings provide the null-terminated codes that the "%s" below needs.
        std::vector<std::string> codes;
        for(const std::string_view code: languages.keys()) codes.emplace_back(code);
        for(const std::string& code: codes) {
            ImGui::PushID(code.data(), code.data() + code.size());
            // The label is empty and the id comes from the pushed code; the visible text is drawn
            // on the same line afterwards.
            if(ImGui::Selectable("", code == current)) {
                current = code;
                // Refills the rows below in this frame, before they are drawn for the newly picked
                // language.
                rebuild = true;
            }
            ImGui::SameLine();
            const std::string_view name = std::as_const(languages).subValue(code)["name"].asString();
            ImGui::Text("%.*s - %s", int(name.size()), name.data(), code.c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    /* 3. */
    ImGui::SameLine();
    if(ImGui::Button("Reimport all")) LocalizationTools::importTerms(*_editor);

    /* 4. */
    if(ImGui::Button("Add Language", {ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight() + 10.0f})) {
        ImGui::OpenPopup("languageselect");
        // The project's languages may have changed since the popup was last open, and the list
        // leaves out those it already has.
        languageRowsDirty = true;
    }
    // Has to follow the button directly, as the popup takes its place and width from the last item
    // drawn.
    drawLanguagePopup();

    /* 5. */
    if(!current.empty()) {
        const std::string code = current;
        // Holds for the rest of the frame, even if the button below changes the default language.
        const bool isDefault = code == defaultCode;
        Scope languageScope = Scope::key(_ui, code);
        ImGui::Text("Language Code: %s", code.c_str());
        _ui->inputText("name");

        // The default language cannot be removed; another one has to be made default first.
        ImGui::BeginDisabled(isDefault);
        const bool makeDefault = ImGui::Button("Set as Default");
        ImGui::SameLine();
        // Only noted here and done at the end of the function, since `translations` refers to this
        // language's map until then.
        const bool remove = ImGui::Button("Remove Language");
        ImGui::EndDisabled();
        if(makeDefault) setDefaultLanguage(code);

        LocalizationData::Translations& translations = localization.translations[code];
        if(rebuild) {
            visibleTerms.clear();
            const std::string_view search = termSearch;
            for(const auto& [term, text]: translations) {
                // The map can still hold texts of terms the project has lost, for example with a
                // removed object; they get no row.
                if(!LocalizationTools::termExists(*_editor, term)) continue;
                // An entry without a text is listed only while the search is empty; the check of
                // `text` also guards the dereference.
                if(search.empty() ||
                    (text && (containsIgnoringCase(term, search) || containsIgnoringCase(*text, search))))
                    visibleTerms.push_back(term);
            }
        }
        state.lastSearch = data.sceneData->_languagesRevision;

        ImGui::Spacing();
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::TextUnformatted("String Table");
        ImGui::Spacing();

        // Equals the default height of a multiline input, eight lines plus the frame padding. With
        // a font size of 13 and a padding of 3 it is 8*13 + 2*3 = 110.
        const float rowHeight = 8.0f*ImGui::GetFontSize() + 2.0f*style.FramePadding.y;
        constexpr ImGuiTableFlags TableFlags = ImGuiTableFlags_Resizable|ImGuiTableFlags_Reorderable|
            ImGuiTableFlags_Hideable|ImGuiTableFlags_Borders|ImGuiTableFlags_ScrollX|ImGuiTableFlags_ScrollY;
        if(ImGui::BeginTable("strings", 3, TableFlags)) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("term", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("text", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("link", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableHeadersRow();

            ImGuiListClipper clipper;
            // The clipper works out the visible rows from one fixed height, so a row must be as
            // high as stated here. With a cell padding of 2, the 110 above become 114.
            clipper.Begin(int(visibleTerms.size()), rowHeight + 2.0f*style.CellPadding.y);
            while(clipper.Step()) for(int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const std::string& term = visibleTerms[std::size_t(row)];
                const auto found = localization.terms.find(term);
                const std::string* path = found != localization.terms.end() ? &found->second : nullptr;
                ImGui::PushID(term.data(), term.data() + term.size());
                ImGui::TableNextRow();

                ImGui::TableSetColumnIndex(0);
                // Spans the whole row, yet lets the input fields drawn over it take their own
                // clicks.
                if(ImGui::Selectable("", term == state.selected, ImGuiSelectableFlags_SpanAllColumns|
                    ImGuiSelectableFlags_AllowDoubleClick|ImGuiSelectableFlags_AllowItemOverlap, {0.0f, rowHeight}))
                    state.selected = term;
                // Asks about the selectable, so it must stay ahead of the next item.
                if(ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                    state.selected = term;
                    // The popup is opened after the table, because OpenPopup and BeginPopup must
                    // see the same id stack and this row has pushed its own id.
                    state.openContextMenu = true;
                }
                ImGui::SameLine();
                // At most 127 bytes fit beside the terminating null, so a longer name is cut in
                // the field. One buffer serves all rows, as it is refilled for each; ImGui keeps
                // the text being typed in its own state.
                const std::size_t length = std::min(term.size(), sizeof(state.buffer) - 1);
                std::memcpy(state.buffer, term.data(), length);
                state.buffer[length] = '\0';
                if(ImGui::InputText("##id", state.buffer, sizeof(state.buffer), ImGuiInputTextFlags_EnterReturnsTrue)) {
                    // Only recorded, as renaming now would change the maps that `found` and `path`
                    // point into.
                    state.toMove = term;
                    state.toMoveTo = state.buffer;
                }

                ImGui::TableSetColumnIndex(1);
                _ui->pushFlags(Ui::Flag::NoLabel);
                if(isDefault && path) {
                    // Edits the project record itself. The default language's map then gets the
                    // same text, which keeps the fallback in displayedText() current.
                    if(_ui->inputTextMultiline(*path)) {
                        const auto named = termsByPath.find(*path);
                        if(named != termsByPath.end())
                            defaultTranslations.insert_or_assign(named->second,
                                std::string{data.projectFile[*path].asString()});
                    }
                } else {
                    // A local copy, since ImGui asks for a writable buffer even for a read-only
                    // field. The size passed counts the terminating null.
                    std::string shown = displayedText(code, term);
                    ImGui::BeginDisabled();
                    ImGui::InputTextMultiline("##text", shown.data(), shown.size() + 1, {-FLT_MIN, 0.0f},
                        ImGuiInputTextFlags_ReadOnly);
                    ImGui::EndDisabled();
                }
                _ui->popFlags();

                ImGui::TableSetColumnIndex(2);
                ImGui::TextUnformatted(path ? path->c_str() : " - ");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }

        // The table has ended, so no row holds a pointer into the maps any longer.
        applyPendingRename();

        /* The term context menu */
        if(state.openContextMenu) {
            state.openContextMenu = false;
            ImGui::OpenPopup("termcontextmenu");
        }
        if(ImGui::BeginPopup("termcontextmenu")) {
            ImGui::BeginDisabled(isDefault);
            if(ImGui::MenuItem("Clear")) {
                const auto found = translations.find(state.selected);
                // Keeps the entry but takes its text away, so the table shows the default
                // language's text again. "Set empty string" instead stores a text of length zero,
                // which displayedText() returns without falling back.
                if(found != translations.end()) found->second.reset();
            }
            if(ImGui::MenuItem("Set empty string")) translations.insert_or_assign(state.selected, std::string{});
            ImGui::EndDisabled();
            ImGui::EndPopup();
        }

        if(remove) {
            // Comes last, as the map behind `translations` belongs to the language being removed.
            // The next frame finds `current` without a record and picks another language.
            LocalizationTools::removeLanguage(*_editor, code);
            termsChanged = true;
        }
    }
}

std::string TranslationView::displayedText(std::string_view code, std::string_view term) {
    LocalizationData& localization = *_editor->_editorData.localizationData;
    const std::string defaultCode{_editor->_editorData.projectFile["settings/localization/defaultLanguage"].asString()};
    // If "de" has no text for a term and the default "en" has "Hello", the result is "Hello"; if
    // "de" holds an empty text, the result is empty. Indexing adds an empty map for a code that
    // has none.
    const std::string* text = textOf(localization.translations[std::string{code}], term);
    if(!text) text = textOf(localization.translations[defaultCode], term);
    return text ? *text : std::string{};
}

void TranslationView::applyPendingRename() {
    std::string& from = state.toMove;
    std::string& to = state.toMoveTo;
    // Nothing is pending, or the new name was left empty, which is not accepted as a name.
    if(from.empty() || to.empty()) return;
    const auto& terms = _editor->_editorData.localizationData->terms;
    const auto found = terms.find(from);
    /* 1. */
    if(found == terms.end() || terms.find(to) != terms.end()) {
        LocalizationTools::renameTerm(*_editor, from, to, termsByPath);
    /* 2. The "_term" change handlers bring the maps in step */
    } else {
        // Built before the push, because the handlers it sets off change `terms` and `found` may
        // not outlast that. For a text at "/objects/a/text" the name is kept at
        // "/objects/a/text_term".
        const std::string termPath = found->second + "_term";
        RecordAccess record = _editor->_editorData.projectFile[termPath];
        /* So that the change records the old name as its old value */
        if(!record.value()) record.setString(from);
        _editor->_changeManager->pushChange(termPath, std::string_view{to}, false);
    }
    /* 3. */
    from.clear();
    // Emptied after the push, which reads the new name through a view of this string.
    to.clear();
}

void TranslationView::drawLanguagePopup() {
    const ProjectSection& languages = _editor->_editorData.projectFile.sections().languages;

    /* 1. Under the button, or above it where the room below is short */
    Ui::placePopupAtItem({std::max(ImGui::GetItemRectSize().x, 300.0f), 24.0f*ImGui::GetTextLineHeightWithSpacing()});
    // While the popup is closed nothing more is drawn, and EndPopup must not be called.
    if(!ImGui::BeginPopup("languageselect")) return;

    /* 2. */
    if(Ui::searchBar("languagesearch", languageSearch, ImGui::GetContentRegionAvail().x, {0.0f, 0.0f}, 0.0f,
        ImGui::IsWindowAppearing()))
        languageRowsDirty = true;
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("You can search for language or code.");

    /* 3. */
    if(languageRowsDirty) {
        languageRows.clear();
        const std::string_view search = languageSearch;
        for(std::uint32_t row = 0; row != AllLanguageCount; ++row) {
            const LanguageRow& language = AllLanguages[row];
            // Languages the project already has are not offered again.
            if(languages.subValue(language.code).value()) continue;
            if(search.empty() || containsIgnoringCase(language.name, search) ||
                containsIgnoringCase(language.code, search))
                languageRows.push_back(row);
        }
        languageRowsDirty = false;
    }

    /* 4. */
    ImGui::BeginChild("##scrollingregion");
    const float textHeight = ImGui::GetTextLineHeight();
    ImGuiListClipper clipper;
    clipper.Begin(int(languageRows.size()), textHeight + 4.0f);
    // Acted on after the loop, so the project does not change while the list is being drawn.
    std::optional<std::uint32_t> picked;
    while(clipper.Step()) for(int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // `i` counts the filtered rows and `row` the full table. If the search leaves rows 12 and
        // 89, the second entry has `i` 1 and `row` 89, and 89 is what addLanguage() gets.
        const std::uint32_t row = languageRows[std::size_t(i)];
        const LanguageRow& language = AllLanguages[row];
        ImGui::PushID(int(row));
        const std::string name{language.name};
        if(ImGui::Selectable(name.c_str(), false, 0, {0.0f, textHeight + 2.0f})) picked = row;
        tooltip("id: %.*s", language.code);
        ImGui::PopID();
    }
    ImGui::EndChild();
    if(picked) {
        LocalizationTools::addLanguage(*_editor, static_cast<unsigned short>(*picked), true);
        termsChanged = true;
        ImGui::CloseCurrentPopup();
    }
    if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void TranslationView::setDefaultLanguage(std::string_view code) {
    EditorData& data = _editor->_editorData;
    ProjectFile& project = data.projectFile;
    LocalizationData& localization = *data.localizationData;
    ChangeManager& changes = *_editor->_changeManager;
    // A copy, since the last push of the group overwrites this value.
    const std::string oldCode{project["settings/localization/defaultLanguage"].asString()};

    /* 1. */
    changes.beginGroup();
    /* 2. */
    const LocalizationData::Translations& newTranslations = localization.translations[std::string{code}];
    // Holds the project texts until the pushes are done. Going from "en" to "de" with the text
    // "Hello" and the translation "Hallo", the project gets "Hallo" and the map of "en" gets
    // "Hello".
    std::vector<std::pair<std::string, std::string>> formerTexts;
    for(const auto& [term, path]: localization.terms) {
        // Must be read before the push below, which replaces it.
        formerTexts.emplace_back(term, std::string{project[path].asString()});
        const std::string* text = textOf(newTranslations, term);
        // The loop runs over `terms`, so a change handler must not add or erase terms during this
        // push.
        changes.pushChange(path, text ? std::string_view{*text} : std::string_view{}, false);
    }
    /* 3. */
    LocalizationData::Translations& oldTranslations = localization.translations[oldCode];
    for(auto& [term, text]: formerTexts) oldTranslations.insert_or_assign(std::move(term), std::move(text));
    /* 4. Every language's flag is written false, the new default's too */
    std::vector<std::string> codes;
    // Copied out, because the pushes below write into the very records these keys are read from.
    for(const std::string_view key: project.sections().languages.keys()) codes.emplace_back(key);
    const rapidjson::Value notDefault{false};
    // The code becomes a single pointer token, so that a special character in it cannot split the
    // path.
    for(const std::string& key: codes) changes.pushChange(format("/languages/{}/isDefault", RapidJsonUtils::pointerToken(key)), notDefault, false);
    changes.pushChange("/settings/localization/defaultLanguage", code, false);
    /* 5. */
    changes.commit();
}

}
