/*
 * Draws the modal project dialog with its New and Open pages and carries out what the user picks
 * there. draw() runs once per frame and keeps its state in members between frames: the page, the
 * selections, the name and path buffers and the pending questions. The New page leads to create(),
 * which stops when the target file exists, leaves the question to drawReplaceConfirmation() and is
 * entered again through confirmReplace(). The Open page lists recent projects and those found on
 * disk, and passes the chosen one to the editor's loadProject service. Pages ask for closing
 * through closeRequested, which draw() acts on at the end of the same frame.
 */
#include "LumaraEditor/ProjectWizard.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <imgui_internal.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEditor/Version.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace fs = std::filesystem;

// The order matters, since create() works by index: 0 goes to newProject and has no project file,
// 1 to 3 are looked up below the editor root's templates folder, and user templates are numbered
// from 4 on. Adding an entry means changing those fours as well.
const ProjectWizard::Template ProjectWizard::BuiltInTemplates[4]{
    {"Empty", "\xef\x97\x92", "Minimal project. Choose this only if you\nknow what you are doing.", ""},
    {"Default Scene", "\xef\x98\x9f", "A few objects and VR camera setup.", "default-scene/DefaultScene.lmp"},
    {"VR", "\xef\x9c\xa9", "VR with controllers, hand-tracking and cursor/finger interaction.", "vr/Vr.lmp"},
    {"Mobile AR", "\xef\x84\x8b", "Smartphone AR setup to place objects with AR hit-test location.", "mobile-ar/MobileAr.lmp"},
};

namespace {

constexpr const char* UserTemplateIcon = "\xef\x83\x90";   /* U+F0D0 */
constexpr const char* WarningIcon = "\xef\x81\xb1";        /* U+F071 */
constexpr const char* NewIcon = "\xef\x85\x9b";            /* U+F15B */
constexpr const char* OpenIcon = "\xef\x81\xbc";           /* U+F07C */

// Copies all of the text or nothing: with a 256 byte buffer, 255 characters fit, while 256 return
// false and leave the buffer as it was. The text must not point into the buffer, as memcpy does
// not allow overlap.
template<std::size_t N> bool copyInto(char (&buffer)[N], std::string_view text) {
    if(text.size() > N - 1) return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

// An empty path counts as no file, and a failing query gives false instead of throwing, thanks to
// the error_code overload.
bool fileExists(const char* path) {
    std::error_code error;
    return *path && fs::is_regular_file(path, error);
}

void drawLogo(ImTextureID logo, ImFont* largeFont) {
    if(logo) {
        // The texture coordinates run from (0, 1) to (1, 0), which flips the image vertically.
        ImGui::Image(logo, {145.0f, 32.0f}, {0.0f, 1.0f}, {1.0f, 0.0f});
    } else {
        if(largeFont) ImGui::PushFont(largeFont);
        ImGui::TextUnformatted("Lumara Engine");
        if(largeFont) ImGui::PopFont();
        ImGui::SameLine();
        ImGui::TextUnformatted("TM");
    }
}

}

// Builds folder/kebab-name/NameWithoutSpaces.lmp, so "My Game" gives a file MyGame.lmp in a folder
// named by toKebapCase(). A result of more than 255 characters is not cut off: the buffer becomes
// empty, which create() refuses.
bool makeDefaultPath(std::string_view folder, std::string_view name, char (&buffer)[256]) {
    std::string fileName{name};
    std::erase(fileName, ' ');
    const std::string path = Path::join(Path::join(folder, Utils::toKebapCase(name)), fileName) + ".lmp";
    if(!copyInto(buffer, path)) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Looks exactly one level down: folder/a/X.lmp is found, folder/X.lmp and folder/a/b/X.lmp are
// not. Both arrays grow together, so that an index into one is valid for the other.
void projectsInDir(std::string_view folder, StringArray& paths, StringArray& names) {
    std::error_code error;
    if(!fs::is_directory(folder, error)) return;
    for(const fs::directory_entry& subfolder: fs::directory_iterator{folder, error}) {
        if(!subfolder.is_directory(error)) continue;
        std::error_code listError;
        // A subfolder that cannot be opened yields an end iterator, so it is passed over and the
        // remaining ones are still searched.
        for(const fs::directory_entry& file: fs::directory_iterator{subfolder.path(), listError}) {
            if(!file.is_regular_file(listError) || file.path().extension() != ".lmp") continue;
            const std::string path = Path::join(Path::join(folder, subfolder.path().filename().string()), file.path().filename().string());
            // find() returns the size when there is no match; a project already listed, for
            // example as a recent one, is not added twice.
            if(paths.find(path) != paths.size()) continue;
            paths.add(path);
            names.add(file.path().stem().string());
        }
    }
}

void ProjectWizard::gatherUserTemplates() {
    if(userTemplatesGathered) return;
    // Set before the folder is read, so that a missing or unreadable folder is logged once and not
    // again in each frame that draws the New page.
    userTemplatesGathered = true;
    const std::string folder = Path::join(appDirectory(), "templates");
    std::error_code error;
    if(!fs::exists(folder, error)) {
        Debug{} << "User templates directory does not exist" << folder;
        return;
    }
    // Constructed outside the loop so that its error can be checked first; is_directory() in the
    // loop writes to the same variable.
    fs::directory_iterator entries{folder, error};
    if(error) {
        Error{} << "Cannot read user templates path:" << folder;
        return;
    }
    for(const fs::directory_entry& subfolder: entries) {
        if(!subfolder.is_directory(error)) continue;
        std::error_code listError;
        for(const fs::directory_entry& file: fs::directory_iterator{subfolder.path(), listError})
            if(file.is_regular_file(listError) && file.path().extension() == ".lmp")
                userTemplates.push_back(subfolder.path().filename().string() + "/" + file.path().filename().string());
    }
}

// Fills the list once, recent projects first, then those below the editor root, then those in the
// user's default folder. As duplicates are dropped when they are added, a project keeps its
// earliest position.
void ProjectWizard::gatherProjects(LumaraEditor& editor) {
    if(projectsGathered) return;
    projectsGathered = true;
    const std::string recent = Path::join(appDirectory(), "recent_projects.txt");
    std::error_code error;
    if(fs::exists(recent, error)) {
        if(const std::optional<std::string> text = readFileText(recent)) {
            std::size_t start = 0;
            // Splits by hand to cope with both line endings and a last line without one. For
            // "a.lmp\r\nb.lmp" the first end is 6, the '\r' is trimmed and start becomes 7; then
            // end is the size, 12, and start becomes 13, which ends the loop.
            while(start < text->size()) {
                std::size_t end = text->find('\n', start);
                if(end == std::string::npos) end = text->size();
                std::string_view line{text->data() + start, end - start};
                if(!line.empty() && line.back() == '\r') line.remove_suffix(1);
                // Has to come before the checks below, because their continue would otherwise read
                // the same line forever.
                start = end + 1;
                // Recent projects whose file has been moved or deleted since are left out.
                if(!line.ends_with(".lmp") || !fs::is_regular_file(line, error)) continue;
                if(projectPaths.find(line) != projectPaths.size()) continue;
                projectPaths.add(line);
                projectNames.add(fs::path{line}.stem().string());
            }
        } else Error{} << "Cannot read" << recent;
    }
    projectsInDir(Path::join(editor._editorRoot, "projects"), projectPaths, projectNames);
    projectsInDir(editor._preferences.projectDefault, projectPaths, projectNames);
    if(!projectPaths.empty()) selectedProject = 0;
}

// Takes over a path from the file dialog, and the project name from its file name. Both lengths
// are checked before either buffer is written, so a refused choice leaves path, name and exists as
// they were.
bool ProjectWizard::setChosenPath(std::string_view chosen) {
    const std::string baseName = fs::path{chosen}.stem().string();
    if(chosen.size() > sizeof(path) - 1) {
        Error{} << "The project path is too long (at most" << sizeof(path) - 1 << "characters):" << chosen;
        return false;
    }
    if(baseName.size() > sizeof(name) - 1) {
        Error{} << "The project name is too long (at most" << sizeof(name) - 1 << "characters):" << baseName;
        return false;
    }
    copyInto(path, chosen);
    exists = fileExists(path);
    // A path without a file name keeps the name typed so far.
    if(!baseName.empty()) copyInto(name, baseName);
    return true;
}

void ProjectWizard::open(LumaraEditor& editor, std::string_view projectPath) {
    if(editor._services.loadProject) editor._services.loadProject(projectPath, editor);
    else Error{} << "Loading projects is not available";
    closeRequested = true;
}

// Creates the project from the name, path and selected template. For an existing file the first
// call just records the path in replacing and returns; the second, made by confirmReplace(), gets
// past that check.
void ProjectWizard::create(Context& context) {
    LumaraEditor& editor = context.editor;
    if(!*path) {
        Error{} << "The project path is too long (at most" << sizeof(path) - 1 << "characters) for the name" << name;
        return;
    }
    /* The file may have come since the page looked (a save, another program): an existing
       project is replaced only once the user confirmed it for this very path */
    exists = fileExists(path);
    // The confirmation is good for one attempt: it is compared and then cleared, so a later
    // creation at the same path asks again.
    const bool confirmed = _replaceConfirmed == path;
    _replaceConfirmed.clear();
    if(exists && !confirmed) {
        replacing = path;
        return;
    }
    replacing.clear();
    creationError.clear();
    /* The outermost of the folders made here, removed again when a template creation fails */
    const fs::path folder = fs::path{path}.parent_path();
    // Must be determined before create_directories(), after which no folder is missing any more.
    // If /a exists and /a/b/c is needed, /a/b is the one to remember.
    const std::string firstMadeFolder = outermostMissingFolder(folder.string());
    std::error_code error;
    fs::create_directories(folder, error);

    bool created = false;
    if(selectedTemplate == 0) {
        created = context.newProject && context.newProject(editor, name, path);
        closeRequested = true;
    } else {
        std::string templatePath;
        // User templates follow the four built-in ones, so selection 5 means userTemplates[1]. An
        // index past the end leaves templatePath empty, and creation then counts as failed.
        if(selectedTemplate < 4)
            templatePath = Path::join(Path::join(editor._editorRoot, "templates"), BuiltInTemplates[selectedTemplate].projectFile);
        else if(std::size_t(selectedTemplate - 4) < userTemplates.size())
            templatePath = Path::join(Path::join(appDirectory(), "templates"), userTemplates[selectedTemplate - 4]);
        created = !templatePath.empty() && context.newTemplateProject &&
            context.newTemplateProject(editor, name, path, templatePath);
        if(created) closeRequested = true;
    }
    if(!created || !editor._editorData.projectOpen) {
        Error{} << "Failed creating project.";
        Error{} << "This might be due to trying to overwrite an existing folder with a file. See log for details.";
        creationError = "Failed creating project.";
        /* An empty project stays open in the folder of a new project without a template */
        if(selectedTemplate != 0 && !firstMadeFolder.empty()) fs::remove_all(firstMadeFolder, error);
    }
}

// Ends the question in either case. Clearing replacing is also what keeps the popup from opening
// again in the next frame after a cancel.
void ProjectWizard::confirmReplace(Context& context, const bool replace) {
    const std::string file = std::move(replacing);
    replacing.clear();
    /* Only for the path asked about: the path field may have changed meanwhile */
    if(!replace || file != path) return;
    // create() finds this equal to path, as was just checked, and goes on to replace the file.
    _replaceConfirmed = file;
    create(context);
}

// Does nothing unless create() left a path in replacing. It is called in each frame of the New
// page, but opens the popup only if it is not open yet.
void ProjectWizard::drawReplaceConfirmation(Context& context) {
    if(replacing.empty()) return;
    if(!ImGui::IsPopupOpen(ReplacePopupName)) ImGui::OpenPopup(ReplacePopupName);
    if(!ImGui::BeginPopupModal(ReplacePopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize|ImGuiWindowFlags_NoMove)) return;
    ImGui::Text("%s The project file\n\"%s\"\nexists already. Replace it?", WarningIcon, replacing.c_str());
    ImGui::TextUnformatted("The existing file is moved to the trash.");
    ImGui::Dummy({0.0f, 10.0f});
    /* Cancel is the default: it is highlighted, and Enter or Escape choose it */
    bool cancel = Ui::button("Cancel", true) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    ImGui::SameLine();
    // When cancel has been chosen the Replace button is not even evaluated, so both answers cannot
    // arrive in one frame.
    const bool replace = !cancel && Ui::button("Replace");
    if(cancel || replace) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Called after EndPopup(), so that a creation does not run in the middle of the popup's
    // drawing.
    if(cancel || replace) confirmReplace(context, replace);
}

// Shows the wizard's own creation error and the editor's project error, one below the other, on
// whichever page is open. The messages are passed as arguments to a fixed format, so a percent
// sign in them is harmless.
void ProjectWizard::drawErrors(const LumaraEditor& editor) const {
    const std::string& loadError = editor._editorData.projectError;
    if(creationError.empty() && loadError.empty()) return;
    // Zero wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{ImColor(255, 204, 0, 255)});
    for(const std::string* text: {&creationError, &loadError})
        if(!text->empty()) ImGui::Text("%s %s", WarningIcon, text->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

void ProjectWizard::draw(Context& context) {
    LumaraEditor& editor = context.editor;
    const bool projectLoaded = editor._editorData.projectOpen;
    // A negative page means none has been chosen yet: the Open page comes first if no project is
    // open and a recent list exists, otherwise the New page.
    if(page < 0) {
        std::error_code error;
        page = !projectLoaded && fs::exists(Path::join(appDirectory(), "recent_projects.txt"), error) ? 1 : 0;
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize({960.0f, 600.0f});
    ImGui::SetNextWindowPos({viewport->Pos.x + viewport->Size.x*0.5f, viewport->Pos.y + viewport->Size.y*0.5f},
        ImGuiCond_Always, {0.5f, 0.5f});
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize|ImGuiWindowFlags_NoMove|ImGuiWindowFlags_NoScrollbar|ImGuiWindowFlags_NoCollapse;
    // Without an open project there is nothing to go back to: the title bar goes, and the null
    // pointer passed below leaves out the close button.
    if(!projectLoaded) flags |= ImGuiWindowFlags_NoTitleBar;
    bool keepOpen = true;
    // The popup must have been opened under PopupName elsewhere; until then this returns false,
    // and EndPopup() must not be called.
    if(!ImGui::BeginPopupModal(PopupName, projectLoaded ? &keepOpen : nullptr, flags)) return;
    // Reset before the pages are drawn, so that just a request made in this frame closes the
    // dialog.
    closeRequested = false;
    // Makes drawNewPage() look at the disk again when the dialog reappears, even if the New page
    // was the last one shown.
    if(ImGui::IsWindowAppearing()) drawnPage = -1;

    /* Header */
    drawLogo(context.logo, context.largeFont);
    const std::string version = format("Version {}", EditorVersion);
    // Right-aligns the version by starting it its own width before the content's right edge.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(version.c_str()).x);
    ImGui::TextUnformatted(version.c_str());
    ImGui::Spacing();
    ImGui::Separator();

    /* Left column */
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {5.0f, 30.0f});
    ImGui::BeginChild("Action Column", {195.0f, 0.0f});
    if(context.mediumFont) ImGui::PushFont(context.mediumFont);
    ImGui::Dummy({0.0f, 20.0f});
    if(ImGui::Selectable(format("  {} New", NewIcon).c_str(), page == 0)) page = 0;
    if(ImGui::Selectable(format("  {} Open", OpenIcon).c_str(), page == 1)) page = 1;
    if(context.mediumFont) ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar();

    /* Right column */
    ImGui::SameLine(210.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {25.0f, 25.0f});
    // A child window without a border ignores the window padding unless this flag is given.
    ImGui::BeginChild("Property Column", {0.0f, 0.0f}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // The left column has already handled its clicks, so a switch of page shows in the same frame.
    if(page == 0) drawNewPage(context);
    else drawOpenPage(context);
    // Updated after drawing, so that a page can tell during its own drawing whether it was also
    // the previous one shown.
    drawnPage = page;
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // keepOpen turns false when the title bar's close button is used. Going back to page 0 instead
    // of a negative value means the first-page choice above is not made again by this path.
    if(!keepOpen || closeRequested) {
        page = 0;
        closeRequested = false;
        creationError.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void ProjectWizard::drawNewPage(Context& context) {
    LumaraEditor& editor = context.editor;
    // An empty path is the signal to derive it from the name; other places just clear the first
    // character and leave the work to this line in the next frame. A path that does not fit stays
    // empty and is tried again.
    if(!*path && makeDefaultPath(editor._preferences.projectDefault, name, path)) exists = fileExists(path);
    /* Whenever the page comes into view: files may have come or gone while it was away */
    else if(drawnPage != 0) exists = fileExists(path);

    if(context.largeFont) ImGui::PushFont(context.largeFont);
    ImGui::TextUnformatted("New Project");
    if(context.largeFont) ImGui::PopFont();
    ImGui::TextUnformatted("Start a new project.");
    drawErrors(editor);
    ImGui::Dummy({0.0f, 10.0f});

    Ui::label("Name");
    if(ImGui::InputText("##name", name, sizeof(name)) && useDefaultPath) path[0] = '\0';

    if(useDefaultPath) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    Ui::label("Path");
    if(useDefaultPath) ImGui::PopStyleVar();
    /* The field leaves room for the button on the same line */
    const float browseWidth = ImGui::CalcTextSize("...").x + 2.0f*ImGui::GetStyle().FramePadding.x;
    // Kept positive because ImGui reads a negative width as a distance from the right edge.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - browseWidth - ImGui::GetStyle().ItemSpacing.x));
    if(ImGui::InputText("##path", path, sizeof(path), useDefaultPath ? ImGuiInputTextFlags_ReadOnly : 0))
        exists = fileExists(path);
    ImGui::SameLine();
    // This flag must not change before EndDisabled() below, or the two calls would no longer pair
    // up; the checkbox that toggles it therefore comes after both.
    if(useDefaultPath) ImGui::BeginDisabled();
    if(ImGui::Button("...")) {
        std::string defaultPath{path};
        const std::string chosen = saveFileDialog("New Project", defaultPath, {"Lumara Engine Projects", "*.lmp"});
        if(!chosen.empty()) setChosenPath(chosen);
    }
    if(useDefaultPath) ImGui::EndDisabled();
    // Ticking the box drops a hand-made path in favour of a derived one. Unticking keeps the
    // current path as a starting point for editing.
    if(Ui::checkbox("Use default path", &useDefaultPath) && useDefaultPath) path[0] = '\0';

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    ImGui::TextUnformatted("Choose a base template:");
    gatherUserTemplates();
    // Clicks are only noted here; create() runs further down, once the child window is ended and
    // the style restored.
    bool createNow = false;
    // Leaves 26 pixels at the bottom for the warning and the Create button.
    ImGui::BeginChild("TemplateSelection", {0.0f, ImGui::GetContentRegionAvail().y - 26.0f});
    const float width = ImGui::GetContentRegionAvail().x;
    if(width > 104.0f) {
        const int columns = int(width)/105;
        const int cells = 4 + int(userTemplates.size());
        for(int j = 0; j != cells; ++j) {
            // Cells fill row by row. With four columns, cell 5 lands in column 1 and starts 105
            // pixels from the left; column 0 skips SameLine() and so begins a new row.
            const int column = j % columns;
            if(column) ImGui::SameLine(float(column)*105.0f);
            // All cells share the label "##", so the index is needed to give each its own ImGui
            // ID.
            ImGui::PushID(j);
            // Remembered before the Selectable moves the cursor on. Icon and label are then
            // painted over the cell through the draw list, which takes up no layout space.
            const ImVec2 corner = ImGui::GetCursorScreenPos();
            if(ImGui::Selectable("##", selectedTemplate == j, ImGuiSelectableFlags_AllowDoubleClick, {100.0f, 100.0f})) {
                selectedTemplate = j;
                if(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) createNow = true;
            }
            if(ImGui::IsItemClicked(ImGuiMouseButton_Right)) selectedTemplate = j;
            const bool user = j >= 4;
            const char* icon = user ? UserTemplateIcon : BuiltInTemplates[j].icon;
            // User templates are stored as "folder/File.lmp", of which just "File.lmp" is shown.
            const std::string label = user ? fs::path{userTemplates[j - 4]}.filename().string() : BuiltInTemplates[j].label;
            if(ImGui::IsItemHovered()) {
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4.0f, 2.0f});
                ImGui::SetTooltip("%s", user ? "A template added by you!" : BuiltInTemplates[j].tooltip);
                ImGui::PopStyleVar();
            }
            ImDrawList* drawList = ImGui::GetWindowDrawList();
            ImFont* iconFont = context.largeFont ? context.largeFont : ImGui::GetFont();
            const ImVec2 iconSize = iconFont->CalcTextSizeA(iconFont->FontSize, FLT_MAX, 0.0f, icon);
            // Centred in the 100 pixel cell: an icon 40 pixels wide starts 30 pixels from the
            // left.
            drawList->AddText(iconFont, iconFont->FontSize, {corner.x + (100.0f - iconSize.x)*0.5f, corner.y + (100.0f - iconSize.y)*0.5f},
                ImGui::GetColorU32(ImGuiCol_Text), icon);
            const ImVec2 labelSize = ImGui::CalcTextSize(label.c_str());
            // The label ends 4 pixels above the cell's lower edge, so one 16 pixels high starts at
            // 80.
            drawList->AddText({corner.x + (100.0f - labelSize.x)*0.5f, corner.y + 100.0f - 4.0f - labelSize.y},
                ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();

    if(exists) {
        ImGui::TextColored(ImColor(255, 204, 0, 255), "%s Existing project file will be overwritten.", WarningIcon);
        ImGui::SameLine();
    }
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 80.0f);
    if(Ui::button("Create", true)) createNow = true;
    // The button and a double click on a template share this call, so both go through the check
    // for an existing file.
    if(createNow) create(context);
    // Drawn after create(), so that a question it raises is opened in the same frame.
    drawReplaceConfirmation(context);
}

void ProjectWizard::drawOpenPage(Context& context) {
    LumaraEditor& editor = context.editor;
    if(context.largeFont) ImGui::PushFont(context.largeFont);
    ImGui::TextUnformatted("Open Project");
    if(context.largeFont) ImGui::PopFont();
    ImGui::TextUnformatted("Revisit an existing project.");
    drawErrors(editor);
    // Cheap after the first time, as the list is read from disk just once while projectsGathered
    // is set.
    gatherProjects(editor);

    // Keeps one row of widget height free for the buttons below the list.
    ImGui::BeginChild("Project List", {0.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing()});
    for(std::size_t i = 0; i != projectPaths.size(); ++i) {
        const ImVec2 start = ImGui::GetCursorPos();
        // Drawn first as an empty row 60 pixels high that takes the clicks; the index makes its ID
        // unique even when two projects have the same name.
        if(ImGui::Selectable(format("##project{}", i).c_str(), int(i) == selectedProject,
            ImGuiSelectableFlags_AllowDoubleClick, {0.0f, 60.0f}))
        {
            selectedProject = int(i);
            if(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) open(editor, projectPaths[i]);
        }
        // Moves the cursor back into the row to lay the name and path over the Selectable.
        ImGui::SetCursorPos({start.x + 8.0f, start.y + 4.0f});
        ImGui::BeginGroup();
        if(context.mediumFont) ImGui::PushFont(context.mediumFont);
        // Passed as begin and end pointers, which does not rely on the view being null-terminated.
        ImGui::TextUnformatted(projectNames[i].data(), projectNames[i].data() + projectNames[i].size());
        if(context.mediumFont) ImGui::PopFont();
        ImGui::TextUnformatted(projectPaths[i].data(), projectPaths[i].data() + projectPaths[i].size());
        ImGui::EndGroup();
        // Sets the next row's position explicitly, whatever height the texts took: with a spacing
        // of 4, rows start 64 pixels apart.
        ImGui::SetCursorPos({start.x, start.y + 60.0f + ImGui::GetStyle().ItemSpacing.y});
    }
    ImGui::EndChild();

    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 210.0f);
    if(Ui::button("Browse...")) {
        const std::vector<std::string> chosen = openFileDialog("Open Project", editor._preferences.projectDefault,
            {"Lumara Engine Projects", "*.lmp"}, false);
        /* The loader's after-load job marks the project open; a load that started counts */
        if(!chosen.empty() && editor._services.loadProject && editor._services.loadProject(chosen.front(), editor))
            closeRequested = true;
    }
    ImGui::SameLine();
    // Covers both no selection, which is negative, and an index past the end, as with an empty
    // list. The same test guards the array access below.
    const bool none = selectedProject < 0 || std::size_t(selectedProject) >= projectPaths.size();
    if(none) ImGui::BeginDisabled();
    if(Ui::button("Open Selected", true) && !none) open(editor, projectPaths[std::size_t(selectedProject)]);
    if(none) ImGui::EndDisabled();
}

}
