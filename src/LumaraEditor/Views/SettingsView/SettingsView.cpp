/*
 * Draws the preferences window and writes what the user changes to disk. In each frame one
 * category is shown, chosen in a side list or a combo; its draw function edits the editor's
 * preferences in place and reports whether anything changed. A change leads to save(), which turns
 * the preferences into text at once and leaves the writing to a job that waits for the previous
 * save. The list of projects with plugins goes its own way: it is read while the window has the
 * focus and is changed through its own file. bind() has to run before anything is drawn.
 */
#include "LumaraEditor/Views/SettingsView/SettingsView.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "LumaraEditor/Core/PreferencesFile.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

struct Category {
    // The side list shows the label, indented by its leading blanks; the combo and the heading use
    // the title.
    const char* label;
    const char* title;
    // Empty for none
    const char* intro;
};

// The position in this array is the value of `category` and the case number in drawPreferences().
// A category that is added or moved has to change in both places.
constexpr Category Categories[]{
    {"    Startup", "Startup", "Enable the following by default at start:"},
    {"    Packaging", "Packaging", "Automatically package changes when:"},
    {"    Notifications", "Notifications", "Receive a push notification when:"},
    {"    Paths", "Paths", ""},
    {"    Server", "Server", ""},
    {"    Editor", "Editor", "Controls:"},
};

// A tooltip for the item drawn last while it is hovered.
void tooltip(const char* text) {
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}

// The base class is set up first; only then is the editor asked for and bound.
void SettingsView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor(), app->_mediumFont);
}

// Keeps plain pointers, so the editor and the font have to outlive the view. The font may be null,
// in which case the title is drawn in the current one.
void SettingsView::bind(LumaraEditor& editor, ImFont* titleFont) {
    _editor = &editor;
    _titleFont = titleFont;
    editorData = &editor._editorData;
}

void SettingsView::draw() {
    // A window takes its padding when it begins, so the style has to be pushed before
    // beginWindow(). The inner columns set their own padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    beginWindow(0);
    drawPreferences();
    ImGui::End();
    ImGui::PopStyleVar();
}

void SettingsView::drawPreferences() {
    /* Beside the category column the controls get at least this much; a narrower window (the
       right column of a small editor window) chooses the category in a combo above them */
    constexpr float MinPropertyWidth = 320.0f;
    // The limit is 530 pixels: a content width of 529 gets the combo, 530 gets the side list.
    const bool narrow = ImGui::GetContentRegionAvail().x < 210.0f + MinPropertyWidth;
    if(narrow) drawCategoryCombo();
    else {
        // The large vertical spacing sets the entries apart. It has to be popped before the
        // property column, or the controls there would spread out as well.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {5.0f, 30.0f});
        ImGui::BeginChild("Category Column", {195.0f, 0.0f});
        ImGui::Dummy({0.0f, 20.0f});
        for(int i = 0; i != int(std::size(Categories)); ++i)
            if(ImGui::Selectable(Categories[i].label, category == i)) category = i;
        ImGui::EndChild();
        ImGui::PopStyleVar();
        // The column is 195 pixels wide, so starting at 210 leaves a gap of 15.
        ImGui::SameLine(210.0f);
    }

    /* Lines longer than the column scroll sideways instead of being cut */
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, narrow ? ImVec2{10.0f, 10.0f} : ImVec2{25.0f, 25.0f});
    // A child window without a border ignores the window padding unless AlwaysUseWindowPadding is
    // set. The size of zero takes all the space that is left.
    ImGui::BeginChild("Property Column", {0.0f, 0.0f}, false,
        ImGuiWindowFlags_AlwaysUseWindowPadding|ImGuiWindowFlags_HorizontalScrollbar);

    // The clamp keeps the index inside the array whatever `category` holds: 7 would read entry 5,
    // and -1 entry 0.
    const Category& shown = Categories[std::clamp(category, 0, int(std::size(Categories)) - 1)];
    if(_titleFont) ImGui::PushFont(_titleFont);
    ImGui::TextUnformatted(shown.title);
    if(_titleFont) ImGui::PopFont();
    ImGui::Dummy({0.0f, 20.0f});
    if(*shown.intro) ImGui::TextUnformatted(shown.intro);

    // The passphrase has a flag of its own because it also goes to the secret store, which an
    // ordinary change does not touch.
    bool changed = false, passphraseChanged = false;
    switch(category) {
        case 0: changed = drawStartup(); break;
        case 1: changed = drawPackaging(); break;
        case 2: changed = drawNotifications(); break;
        case 3: changed = drawPaths(); break;
        case 4: changed = drawServer(passphraseChanged); break;
        case 5: changed = drawEditor(); break;
    }
    // Saves at most once per frame, after the whole category has been drawn. Dragging a slider can
    // thus start a save in every frame in which the value moves.
    if(changed) save(passphraseChanged);

    ImGui::EndChild();
    /* Read again the next time the window has the focus */
    if(!focused) {
        // Dropping the list when the focus is lost lets changes made to the file elsewhere show up
        // when the user returns.
        pluginProjects.clear();
        pluginProjectsLoaded = false;
    }
    ImGui::PopStyleVar();
}

void SettingsView::drawCategoryCombo() {
    const int shown = std::clamp(category, 0, int(std::size(Categories)) - 1);
    // The window has no padding of its own, so the combo makes its margins itself. With 400 pixels
    // available, 390 remain after the move and the combo gets 380, which leaves 10 on each side.
    ImGui::SetCursorPos(ImGui::GetCursorPos() + ImVec2{10.0f, 10.0f});
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 10.0f);
    if(ImGui::BeginCombo("##category", Categories[shown].title)) {
        for(int i = 0; i != int(std::size(Categories)); ++i)
            if(ImGui::Selectable(Categories[i].title, shown == i)) category = i;
        ImGui::EndCombo();
    }
}

bool SettingsView::drawStartup() {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;
    // The |= always evaluates its right side, so every checkbox is drawn in every frame. A
    // short-circuiting || would skip the remaining controls in the frame in which one changes. The
    // other categories depend on this too.
    changed |= Ui::checkbox("Auto reload browser", &preferences.autoReloadBrowser);
    changed |= Ui::checkbox("Force full page reloads", &preferences.forceFullPageReloads);
    ImGui::TextUnformatted("After loading a project:");
    changed |= Ui::checkbox("Start server", &preferences.startServer);
    changed |= Ui::checkbox("Start ADB", &preferences.startAdb);
    changed |= Ui::checkbox("Watch JavaScript sources", &preferences.watchJavaScript);
    return changed;
}

bool SettingsView::drawPackaging() {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;
    changed |= Ui::checkbox("Saving the project", &preferences.onSave);
    changed |= Ui::checkbox("Switching to another window", &preferences.onWindowSwitch);
    changed |= Ui::checkbox("XR headset is activated", &preferences.onXRHeadsetActivated);
    changed |= Ui::checkbox("Template changes", &preferences.onTemplateChange);
    // Belongs to the template checkbox alone, as the item drawn last.
    tooltip("Package when custom index.html, manifest.json\nor service-worker.js template changes.");
    return changed;
}

bool SettingsView::drawNotifications() {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;
    changed |= Ui::checkbox("Project save failed", &preferences.projectSaveFailure);
    changed |= Ui::checkbox("Packaging succeeded", &preferences.packageSuccess);
    changed |= Ui::checkbox("Packaging failed", &preferences.packageFailure);
    changed |= Ui::checkbox("JavaScript error", &preferences.javaScriptError);
    return changed;
}

bool SettingsView::drawPaths() {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;

    /* The field edits at most ProjectDefaultMaxLength characters, refilled every frame */
    _projectDefault.assign(preferences.projectDefault, 0, ProjectDefaultMaxLength);
    std::string picked;
    if(Ui::labelFolderPicker("##default-path", "Project default path:", "Select default projects path",
        _projectDefault, picked))
    {
        // The field works on a shortened copy, so a longer stored path stays untouched until the
        // user edits it. The result is cut again before it is stored, which keeps an edited path
        // within the limit.
        if(_projectDefault.size() > ProjectDefaultMaxLength) _projectDefault.resize(ProjectDefaultMaxLength);
        preferences.projectDefault = _projectDefault;
        changed = true;
    }

    /* adb has no ".exe" on this platform, so every file is offered too */
    changed |= Ui::labelFilePicker("##adb-path", "ADB executable path:", "Select the ADB executable",
        preferences.adbPath, {"Executable file (.exe)", "*.exe", "All files", "*"},
        "Absolute path to the ADB executable.");

    changed |= Ui::checkbox("Use system-wide node / npm", &preferences.useSystemNode);
    tooltip("When checked, the editor will use the node and npm commands available in the PATH environment variable.\n"
        "When unchecked, the editor will use its embedded node and npm binaries.");
    return changed;
}

// Sets passphraseChanged but never clears it, so the caller has to start with false.
bool SettingsView::drawServer(bool& passphraseChanged) {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;
    changed |= Ui::checkbox("SSL enabled (starts a HTTPS server in addition to the HTTP server)", &preferences.enabled);
    /* The dialogs take several patterns separated by blanks */
    changed |= Ui::labelFilePicker("##ssl-cert-path", "SSL certificate file:", "Select SSL Certificate File",
        preferences.certFile, {"SSL cert file (.cert,.crt)", "*.cert *.crt"});
    changed |= Ui::labelFilePicker("##ssl-key-path", "SSL key file:", "Select SSL Key File",
        preferences.keyFile, {"SSL key file (.key)", "*.key"});

    Ui::label("SSL key passphrase:");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 70.0f);
    std::string& passphrase = preferences.keyPassphrase;
    // The field edits the string's own buffer, and the size passed includes the terminator. The
    // resize callback gets the string itself, so that it can grow when more is typed than fits.
    if(ImGui::InputText("##ssl-key-pass", passphrase.data(), passphrase.size() + 1,
        ImGuiInputTextFlags_Password|ImGuiInputTextFlags_CallbackResize, Ui::textResizeStringCallback, &passphrase))
    {
        // Brings the string's size in line with the text in front of the terminator. If "abcdef"
        // is shortened to "abc", the size becomes 3 and no leftover characters are stored.
        passphrase.resize(std::strlen(passphrase.c_str()));
        passphraseChanged = true;
        changed = true;
    }
    tooltip("Optional SSL key passphrase.");

    changed |= Ui::labelFilePicker("##ssl-dh-path", "SSL dh parameters file:", "Select dh Params File",
        preferences.dhParamsFile, {"SSL dh params (.pem)", "*.pem"});
    return changed;
}

bool SettingsView::drawEditor() {
    Preferences& preferences = _editor->_preferences;
    bool changed = false;

    Ui::label("Viewport mouselook mouse sensitivity");
    // The control works on a copy, and the setter takes the new value over. Its result, not that
    // of the control, decides whether the preferences count as changed.
    float look = preferences.mouseLookSensitivity;
    // AlwaysClamp holds typed values to the range too, not only dragged ones: typing 25 gives 10.
    if(ImGui::DragFloat("##mouse-look", &look, 0.1f, -10.0f, 10.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp))
        changed |= preferences.setMouseLookSensitivity(look);
    Ui::label("Viewport panning mouse sensitivity");
    float pan = preferences.mousePanSensitivity;
    if(ImGui::DragFloat("##mouse-pan", &pan, 0.01f, -2.0f, 2.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp))
        changed |= preferences.setMousePanSensitivity(pan);

    ImGui::TextUnformatted("Packages:");
    changed |= Ui::checkbox("Automatically run npm install", &preferences.autoNpmInstall);
    tooltip("When checked, the editor will run `npm install` upon:\n- Project load\n- Modified package.json\n"
        "When unchecked, `npm install` is never run.");

    ImGui::TextUnformatted("Plugins:");
    // Has no part in `changed`, because this list is kept outside the preferences.
    drawPluginProjects();
    return changed;
}

void SettingsView::drawPluginProjects() {
    ImGui::TextUnformatted("List of projects for which plugins are enabled:");
    // Reads the file once per focus period instead of in every frame. Without the focus the list
    // stays empty, since drawPreferences() clears it.
    if(!pluginProjectsLoaded && focused) {
        readPluginEnabledProjects(pluginProjects);
        pluginProjectsLoaded = true;
    }

    // The loop only notes the row; the removal waits until the loop is over, because it empties
    // the vector being drawn. A value of -1 means that nothing was clicked.
    std::ptrdiff_t removed = -1;
    if(ImGui::BeginListBox("##plugins-enabled-project-list")) {
        for(std::size_t i = 0; i != pluginProjects.size(); ++i) {
            // The index makes the IDs unique. The "##remove" buttons would otherwise share one ID
            // in all rows.
            ImGui::PushID(int(i));
            // Lets the close button, which lies on top of the row, receive the mouse.
            ImGui::Selectable(pluginProjects[i].c_str(), false, ImGuiSelectableFlags_AllowItemOverlap);
            // The row has to count as hovered even while the button covers it or is held down.
            // Otherwise the button would vanish under the mouse before the click is complete.
            if(ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup|
                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem|ImGuiHoveredFlags_AllowWhenOverlapped))
            {
                const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                // Sits 32 pixels in from the row's right edge and half an item spacing above its
                // top: a row ending at x 400 and starting at y 100, with a spacing of 4, puts it
                // at 368, 98.
                if(ImGui::CloseButton(ImGui::GetID("##remove"),
                    {max.x - 32.0f, min.y - ImGui::GetStyle().ItemSpacing.y*0.5f}))
                    removed = std::ptrdiff_t(i);
            }
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }

    /* Removing is no preferences change: the list file is rewritten and read again */
    if(removed >= 0) {
        // The path is read from the list here, so the list may only be cleared afterwards.
        setPluginsEnabledForProject(pluginProjects[std::size_t(removed)], false);
        pluginProjects.clear();
        pluginProjectsLoaded = false;
    }
}

// A path set on the editor takes precedence; otherwise the file lies in the application directory.
std::string SettingsView::preferencesFile() const {
    if(!_editor->_preferencesPath.empty()) return _editor->_preferencesPath;
    return Path::join(appDirectory(), "preferences.json");
}

void SettingsView::save(bool passphraseChanged) {
    LumaraEditor& editor = *_editor;
    /* The secret store and the preferences belong to the main thread; the job only writes */
    if(passphraseChanged) storePassphrase(editor._preferences, editor.secretStore());
    // A snapshot of this moment: edits made while the job waits do not reach it, but start a save
    // of their own.
    std::string text = editor._preferences.serialize();
    // A copy, because the dispatch takes the address of the dependency while its result overwrites
    // lastSaveJob.
    const int previous = lastSaveJob;
    // Waiting for the previous save keeps an older text from landing on top of a newer one, and
    // ignoring its result lets this save run even if that one failed. The path is worked out here
    // on the calling thread, and the job owns both strings.
    lastSaveJob = editor._jobSystem->dispatch(
        [path = preferencesFile(), text = std::move(text)](JobSystem&, int) {
            return writePreferencesFile(path, text);
        }, {&previous, 1}, JobFlag::IgnoreDependencyResult);
}

// Writes one path per line without a line break at the end: "a" and "b" become "a\nb", and an
// empty list gives an empty file. On failure it logs the reason and returns false; the list in
// memory stays as it is.
bool SettingsView::savePluginEnabledProjects() const {
    std::string text;
    for(const std::string& path: pluginProjects) {
        if(!text.empty()) text += '\n';
        text += path;
    }
    const std::string file = Path::join(appDirectory(), "plugin_enabled_projects.txt");
    std::string reason;
    if(!writeFileAtomically(file, text, &reason, AtomicWriteFlag::FollowLinks)) {
        Error{} << "Could not write" << file << Debug::nospace << ":" << reason;
        return false;
    }
    return true;
}

}
