#pragma once
// `SettingsView`: the "Preferences" window. It edits the editor's `Preferences` in six categories
// and, in a frame in which a value changed, saves them in a worker job to the file they were
// loaded from; it also lists the projects whose JavaScript editor plug-ins may run and removes
// entries from that list. The module library SettingsView.so holds it; its tests draw it headless
// after `bind()`.

#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorView.h"

struct ImFont;

namespace LumaraEngine {

class SettingsView: public EditorView {
public:
    // The longest default project folder the view edits; a longer one is shown and edited
    // truncated.
    static constexpr std::size_t ProjectDefaultMaxLength = 255;

    SettingsView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

    // "Preferences".
    const char* title() const override { return "Preferences"; }
    // The base initialisation, then bind() with the application's editor and medium font.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window with drawPreferences().
    void draw() override;

    // Binds the view to an editor and the font of the section titles (none: the current font)
    // without an application, so that drawPreferences() can run inside any ImGui window
    // (headless frames; `focused` then says whether the window has the focus).
    void bind(LumaraEditor& editor, ImFont* titleFont);
    // The window's content: the category column and the selected category's controls; saves when
    // one of them changed its value.
    void drawPreferences();

    // Saves the preferences: the pass phrase (when `passphraseChanged`) into the secret store and
    // the serialized text, both on this thread, then a worker job that writes the text to the
    // preferences file after the previous save job ended, so saves never interleave. The job
    // fails, with one logged error, when the file could not be written.
    void save(bool passphraseChanged);
    // The file save() writes: the editor's `_preferencesPath`, or "preferences.json" in the
    // application folder when the editor has none.
    std::string preferencesFile() const;
    // Writes `pluginProjects` to "plugin_enabled_projects.txt" in the application folder, a line
    // each (no line feed after the last). False, logged, when it could not be written.
    bool savePluginEnabledProjects() const;

    // The selected category, 0 to 5: Startup, Packaging, Notifications, Paths, Server, Editor.
    int category = 0;
    // The projects read from "plugin_enabled_projects.txt" while the window has the focus.
    std::vector<std::string> pluginProjects;
    bool pluginProjectsLoaded = false;
    // The id of the last save job; -1 before the first.
    int lastSaveJob = -1;

private:
    // The category chooser of a window too narrow for the category column: a combo of the
    // categories' titles above the controls.
    void drawCategoryCombo();
    // The controls of each category; true when one changed its value.
    bool drawStartup();
    bool drawPackaging();
    bool drawNotifications();
    bool drawPaths();
    bool drawServer(bool& passphraseChanged);
    bool drawEditor();
    // The plug-in project list box.
    void drawPluginProjects();

    LumaraEditor* _editor = nullptr;
    ImFont* _titleFont = nullptr;
    // The editable copy of the default project folder.
    std::string _projectDefault;
};

}
