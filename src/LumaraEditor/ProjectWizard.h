#pragma once
// `ProjectWizard`: the modal popup "Project Wizard" of the window application, shown while no
// project is loaded (or when a module opens it). Page "New Project" creates a project from a name
// and a path, empty or from a template (three built-in ones in the editor root's "templates", the
// user's own in the application directory's "templates"); page "Open Project" lists the recent
// projects, the examples in the editor root's "projects" and the projects in the default project
// folder, and loads one. Its state (page, name, path, lists) lives as long as the application.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "Base/Function.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class LumaraEditor;

// Writes `folder`/`toKebapCase(name)`/`name` without spaces + ".lmp" into `buffer`. A path of more
// than 255 characters is refused: false, and the buffer is left empty.
bool makeDefaultPath(std::string_view folder, std::string_view name, char (&buffer)[256]);

// Appends every "<folder>/<subfolder>/<file>.lmp" (files one level below `folder`, in listing
// order) that `paths` does not hold yet, with the file name without extension to `names`.
// Nothing when the folder does not exist.
void projectsInDir(std::string_view folder, StringArray& paths, StringArray& names);

class ProjectWizard {
public:
    static constexpr const char* PopupName = "Project Wizard";
    // The confirmation before a creation over an existing project file, inside the wizard.
    static constexpr const char* ReplacePopupName = "Replace Project File?";

    // What the wizard draws with and calls.
    struct Context {
        LumaraEditor& editor;
        ImFont* mediumFont;
        ImFont* largeFont;
        // The logo texture, 0 when there is none (the text logo is drawn instead).
        ImTextureID logo;
        // Project creation: without a template, and from a template project file; true on success.
        Function<bool(LumaraEditor&, std::string_view name, std::string_view path)>& newProject;
        Function<bool(LumaraEditor&, std::string_view name, std::string_view path, std::string_view templatePath)>& newTemplateProject;
    };

    // The built-in templates: label, icon, tooltip, project file under the editor root's
    // "templates" (empty for the empty project).
    struct Template {
        const char* label;
        const char* icon;
        const char* tooltip;
        const char* projectFile;
    };
    static const Template BuiltInTemplates[4];

    // Draws the popup while it is open (opened by the caller with ImGui::OpenPopup(PopupName)).
    void draw(Context& context);

    // The "Create" action: creates the folder of the path and the project from the selected
    // template; closes the wizard on success. Over an existing file (looked for again here) it
    // only asks first: the confirmation `ReplacePopupName` names the file, and the creation
    // goes ahead only once its "Replace" was chosen for that path (see `confirmReplace()`); the
    // creation then moves the old file to the trash. When the creation reports failure or no
    // project is loaded afterwards: logs "Failed creating project." and a hint, shows the first
    // in the wizard and, for a template, removes the folders it made. A name or path too long for
    // its field is refused with an error.
    void create(Context& context);
    // The answer to the confirmation for `replacing`: "Replace" creates over the file, anything
    // else (Cancel, its default, also by Enter or Escape) leaves everything as it is.
    void confirmReplace(Context& context, bool replace);
    // Fills the project list once (recent projects, the editor's examples, the default folder).
    void gatherProjects(LumaraEditor& editor);
    // Fills the user templates once.
    void gatherUserTemplates();
    // Loads the project at `path` and closes the wizard whatever the outcome.
    void open(LumaraEditor& editor, std::string_view path);
    // Sets the path from a dialog's answer (and the name from the file's base name); a path or
    // name too long for its field is refused with an error and changes nothing.
    bool setChosenPath(std::string_view chosen);

    int page = -1;
    char name[64] = "MyLumara";
    char path[256] = "";
    bool useDefaultPath = true;
    bool exists = false;
    int selectedTemplate = 1;
    std::vector<std::string> userTemplates;
    StringArray projectPaths{256};
    StringArray projectNames{256};
    int selectedProject = -1;
    bool userTemplatesGathered = false;
    bool projectsGathered = false;
    // Set when the wizard is to close at the end of this frame.
    bool closeRequested = false;
    // "Failed creating project." after a failed creation, until the next attempt or closing.
    std::string creationError;
    // The existing project file the confirmation asks about (empty: none asked).
    std::string replacing;

private:
    // The page drawn in the last frame; -1 when the popup was closed, so that a page coming into
    // view looks at the disk again.
    int drawnPage = -1;

    // The creation error and the reason the last project load failed, when there are any.
    void drawErrors(const LumaraEditor& editor) const;
    void drawNewPage(Context& context);
    // The confirmation popup while `replacing` is set.
    void drawReplaceConfirmation(Context& context);

    // The path whose replacement was confirmed, for the creation that follows at once.
    std::string _replaceConfirmed;
    void drawOpenPage(Context& context);
};

}
