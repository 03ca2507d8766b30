// The widget kit's reference pickers: the resource picker (a searchable, thumbnailed list of one
// section's records with drag and drop and, for objects, picking in the 3D viewport), the
// drag-and-drop conventions for resources, and the folder and file pickers. See Ui.h.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <imgui_internal.h>

#include "Base/Assert.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/AbstractResourceManager.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Scope.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/UiInternal.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

using namespace UiInternal;

namespace {

// Both code points lie in Unicode's private use area, so they show as icons only while the current
// ImGui font has glyphs for them.
constexpr const char* IconWarning = "\xef\x81\xb1";    // U+F071
constexpr const char* IconEyedropper = "\xef\x87\xbb"; // U+F1FB

/* The "name" member of record `key` of `section` (with original and default); empty when the
   project holds no such record */
std::string recordName(const ProjectSection& section, std::string_view key) {
    const RecordAccess resource = section.subValue(key);
    // A missing record gives an empty name, which selectResource() takes as the cue to show the
    // key instead.
    if(!resource.value()) return {};
    return std::string{std::as_const(resource).subValue("name").asString()};
}

/* A path in the system's own separators; they are "/" here already */
std::string nativeSeparators(std::string_view path) { return std::string{path}; }

}

// Finds the type by a linear search over string literals. The views therefore end in a terminator,
// which the callers rely on when they hand data() to ImGui as a C string. A section that is not in
// the table ends in the assertion, so a new kind of resource needs a row here before any picker or
// drag source can use it.
std::string_view Ui::resourceToDragDropType(std::string_view section) {
    static constexpr std::pair<std::string_view, std::string_view> Types[]{
        {"meshes", "DND_MESH"},
        {"textures", "DND_TEXTURE"},
        {"shaders", "DND_SHADER"},
        {"materials", "DND_MATERIAL"},
        {"images", "DND_IMAGE"},
        {"animations", "DND_ANIMATION"},
        {"skins", "DND_SKIN"},
        {"pipelines", "DND_PIPELINE"},
        {"objects", "DND_OBJECT"},
        {"fonts", "DND_FONT"},
    };
    for(const auto& [name, type]: Types) if(name == section) return type;
    LUMARA_ASSERT_UNREACHABLE("Ui::acceptDragDropResources(): resource type" << section << "unsupported.");
}

// Makes the item submitted just before the call draggable. The type is looked up before the drag
// is tested, so an unsupported section asserts as soon as the widget is drawn and not at the first
// drag.
void Ui::resourceDragDropSource(std::string_view section, std::string_view payload, std::string_view label) {
    const std::string_view type = resourceToDragDropType(section);
    if(!ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) return;
    // ImGui copies the bytes, so `payload` need not outlive the call. No terminator goes with
    // them: the receiver has to use the size.
    ImGui::SetDragDropPayload(type.data(), payload.data(), payload.size());
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::EndDragDropSource();
}

// Makes the preceding item a drop target for records of one section. On true, `payload` views
// ImGui's own buffer, so copy it if it is needed beyond the handling of the drop; on false it is
// left untouched.
bool Ui::acceptDragDropResources(std::string_view section, std::string_view& payload) {
    const std::string_view type = resourceToDragDropType(section);
    if(!ImGui::BeginDragDropTarget()) return false;
    bool accepted = false;
    // Without further flags ImGui returns a payload here just in the frame in which it is dropped.
    // While it merely hovers, the result is null and the target is only highlighted.
    if(const ImGuiPayload* delivered = ImGui::AcceptDragDropPayload(type.data())) {
        payload = {static_cast<const char*>(delivered->Data), std::size_t(delivered->DataSize)};
        accepted = true;
    }
    ImGui::EndDragDropTarget();
    return accepted;
}

// Makes the whole current window a drop target. After a true result the caller has to call
// ImGui::EndDragDropTarget().
bool Ui::beginDragDropTargetWindow() {
    // An item of the window that accepted the drop earlier in this frame has already marked it as
    // delivered. The window then stands back, so that one drop is not handled twice.
    if(const ImGuiPayload* payload = ImGui::GetDragDropPayload(); payload && payload->IsDelivery()) return false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect inner = window->InnerRect;
    ImRect target{inner.Min + ImVec2{8.0f, 8.0f}, inner.Max - ImVec2{8.0f, 8.0f}};
    // The inset of 8 on both sides would turn the rectangle inside out in a tiny window. With an
    // inner width from 0 to 10, Min is 8 and Max is 2; the two clamps make both 8, which is empty
    // but not inverted.
    target.Min = ImMin(target.Min, inner.Max);
    target.Max = ImMax(target.Max, target.Min);
    return ImGui::BeginDragDropTargetCustom(target, window->ID);
}

// Gives either `all`, for an empty query, or the matching positions in the section's order.
// Without a section object the result stays at its defaults, with no section set. The indices are
// member positions and not keys, so they go stale when records are added or removed.
Ui::SearchResult Ui::performResourceSearch(const ProjectSection& section, std::string_view key, std::span<const char> query) {
    SearchResult result;
    const rapidjson::Value* sectionValue = section.sectionValue();
    if(!sectionValue || !sectionValue->IsObject()) return result;
    result.section = section;
    // The query is a fixed character buffer: the text ends at the first terminator, or at the end
    // of the buffer if there is none.
    const std::string_view text{query.data(), std::size_t(std::find(query.begin(), query.end(), '\0') - query.begin())};
    if(text.empty()) {
        result.all = true;
        return result;
    }
    const unsigned count = sectionValue->MemberCount();
    for(unsigned i = 0; i != count; ++i) {
        const RecordAccess resource = section[i];
        // Zero counts as a hit as well; only a negative result drops the record.
        if(Utils::caseInsensitiveSearch(std::as_const(resource).subValue(key).asString(), text) >= 0)
            result.indices.push_back(i);
    }
    return result;
}

// Draws one reference field: the current value as a combo, a popup with the searchable list, a
// drop target over the combo and, for "objects", a button that waits for a pick from elsewhere.
// With `byName` the field holds the record's name, otherwise its key. The result tells whether a
// row of the list was clicked in this frame; drops and picks write the value without being
// reported.
bool Ui::selectResource(std::string_view name, std::string_view section, bool byName, ResourceFilter filter) {
    const std::string_view dragType = resourceToDragDropType(section);
    ProjectSection* const projectSection = _projectFile.section(section);
    LUMARA_ASSERT(projectSection, "Ui::selectResource(): no section" << section << "in the project");
    const bool objects = section == "objects";

    Scope scope = Scope::key(this, name);
    // Tells this field apart from the other pickers, since _objectPickId is one member shared by
    // them all.
    const ImGuiID pickerId = scope.id;

    /* Copies: pushes below may move the document's strings */
    const rapidjson::Value& value = currentValue();
    std::string key;
    std::string preview = "- none -";
    if(value.IsString()) {
        const std::string stored{stringOf(value)};
        // A stored name is resolved to a key for the tooltip. If no record has that name, the
        // preview stays "- none -" although the value is a string.
        if(byName) {
            key = projectSection->resourceByName(stored);
            if(!key.empty()) preview = stored;
        } else {
            key = stored;
            const std::string resourceName = recordName(*projectSection, key);
            preview = resourceName.empty() ? key : resourceName;
            // The lookup is done apart from the name, because an empty name does not prove that
            // the record is missing: an existing record without a name shows its key and gets no
            // warning.
            const rapidjson::Value* sectionValue = projectSection->sectionValue();
            if(!sectionValue || !RapidJsonUtils::getMember(*sectionValue, key)) {
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1.0f, 0.8f, 0.0f, 1.0f});
                alignedText(IconWarning);
                ImGui::PopStyleColor();
                if(ImGui::IsItemHovered()) ImGui::SetTooltip("Unknown resource!");
                ImGui::SameLine();
            }
        }
    }

    if(!_flags.contains(Flag::NoLabel)) label(name);
    float width = ImGui::GetContentRegionAvail().x;
    // Leaves room for the square eyedropper button, using the height of the last item as its
    // width. With 300 available, a height of 20 and a spacing of 8, the combo gets 271.
    if(objects) width -= ImGui::GetItemRectSize().y + ImGui::GetStyle().ItemSpacing.x + 1.0f;
    ImGui::SetNextItemWidth(width);

    bool opened = false;
    // The combo supplies just the frame and the click. Its own popup is ended empty, and the one
    // opened below at the same level takes its place, so `opened` holds for the opening frame. The
    // search text is shared between pickers and is therefore cleared here.
    if(ImGui::BeginCombo("##val", preview.c_str())) {
        _searchBuffer[0] = '\0';
        ImGui::EndCombo();
        opened = true;
    }
    // Kept now because the drop target below needs them after other items have become ImGui's last
    // item.
    const ImGuiID comboId = ImGui::GetItemID();
    const ImRect comboRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("id: %s", key.c_str());
    if(opened) ImGui::OpenPopup("resource-dropdown-popup");

    ImGui::SetNextWindowPos(ImVec2{comboRect.Min.x, comboRect.Max.y});
    // The list reaches from the combo down to two text lines above the bottom of the viewport:
    // with a height of 1080, a combo ending at 300 and lines of 16, it is 748 high.
    ImGui::SetNextWindowSize(ImVec2{comboRect.GetWidth(),
        ImGui::GetMainViewport()->Size.y - comboRect.Max.y - 2.0f*ImGui::GetTextLineHeight()});
    bool chosen = false;
    if(ImGui::BeginPopup("resource-dropdown-popup")) {
        // searchBar() has to stand first: with `opened` in front, the short circuit would leave
        // the bar undrawn in the opening frame. That frame searches with the cleared text and so
        // lists the whole section.
        if(searchBar("resourcepickersearch", _searchBuffer, ImGui::GetContentRegionAvail().x, ImVec2{0.0f, -4.0f}, 30.0f, true) || opened)
            _searchResult = performResourceSearch(*projectSection, "name", _searchBuffer);

        // The child window scrolls on its own, so the search bar above stays in view.
        ImGui::BeginChild("##scrollingregion", ImVec2{0.0f, 0.0f});
        const bool large = section == "textures" || section == "materials" || section == "meshes";
        const float rowHeight = large ? 64.0f : ImGui::GetTextLineHeight() + 2.0f;
        // Stands outside the clipped rows, so it is offered whatever the search finds. It stores
        // null and not an empty string.
        if(ImGui::Selectable("- none -")) {
            push(rapidjson::Value{rapidjson::kNullType}, false);
            chosen = true;
        }
        /* The list may outlive a reload of the project or edits of the section: look at the
           section as it is now and skip positions that hold no record any more */
        if(_searchResult.section.exists()) _searchResult.section = *projectSection;
        const ValueAccessRange range = _searchResult.range();
        ImGuiListClipper clipper;
        // The clipper works out the visible rows from one fixed height, so rows must not vary in
        // height within a section. Names are read and thumbnails requested just for the rows it
        // steps through.
        clipper.Begin(int(range.size()), rowHeight + 2.0f);
        while(clipper.Step()) for(int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const RecordAccess resource = *(range.begin() + unsigned(i));
            if(!resource.value() || (filter && !filter(ValueAccess{resource}))) continue;
            // Copied because pushChange() may move the strings in the document, while the name is
            // still drawn after it.
            const std::string resourceKey{resource.key()};
            const std::string resourceName{std::as_const(resource).subValue("name").asString()};
            // The prefix keeps instance numbers of different kinds apart: number 12 gives "12" for
            // a texture's image, "ma12" for a material, "m12" for a mesh and "font12" for a font.
            // Other sections leave the key empty and get no thumbnail.
            std::string thumbnailKey;
            if(section == "textures")
                thumbnailKey = std::to_string(_editor._assetCompiler->imageInstance(std::as_const(resource).subValue("image").asString()));
            else if(section == "materials")
                thumbnailKey = "ma" + std::to_string(_editor._assetCompiler->materialInstance(resourceKey));
            else if(section == "meshes")
                thumbnailKey = "m" + std::to_string(_editor._assetCompiler->meshInstance(resourceKey));
            else if(section == "fonts")
                thumbnailKey = "font" + std::to_string(_editor._assetCompiler->fontInstance(resourceKey));

            // The label is an invisible id built from the key, so two records with the same name
            // remain separate rows. The thumbnail and the name are then placed on top of the
            // selectable's line.
            if(ImGui::Selectable(("##" + resourceKey).c_str(), false, ImGuiSelectableFlags_None, ImVec2{0.0f, rowHeight})) {
                _changeManager.pushChange(_scopePath, byName ? resourceName : resourceKey, false);
                chosen = true;
            }
            if(ImGui::IsItemHovered()) ImGui::SetTooltip("id: %s", resourceKey.c_str());
            if(!thumbnailKey.empty()) {
                ImGui::SameLine();
                _thumbnailManager.thumbnail(thumbnailKey, ImVec2{rowHeight, rowHeight});
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(resourceName.c_str());
        }
        ImGui::EndChild();
        if(chosen || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // The custom form is needed since the combo is no longer the last item here; it takes the
    // rectangle and id saved above.
    if(ImGui::BeginDragDropTargetCustom(comboRect, comboId)) {
        if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(dragType.data())) {
            const std::string dropped{static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)};
            _changeManager.pushChange(_scopePath, objects && byName ? recordName(*projectSection, dropped) : dropped, false);
        }
        ImGui::EndDragDropTarget();
    }

    if(objects) {
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2{5.0f, 5.0f});
        // Read once before the button, because a click changes _objectPickId in between. Testing
        // the member again at the end would pop a style and a flag that were never pushed.
        const bool waiting = _objectPickId == pickerId;
        if(waiting) {
            ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha*0.5f);
        }
        if(ImGui::Button(IconEyedropper)) _objectPickId = pickerId;
        if(waiting) {
            ImGui::PopStyleVar();
            ImGui::PopItemFlag();
        }
        ImGui::PopStyleVar();
        // A non-null data pointer, not a non-empty text, marks a pick as present. Only the waiting
        // field takes it, and clearing both members afterwards keeps the same pick from being
        // written again in the next frame.
        if(_objectPickId == pickerId && _pickedObject.data()) {
            // Copied from the view before the document changes.
            const std::string picked{_pickedObject};
            _changeManager.pushChange(_scopePath, byName ? recordName(*projectSection, picked) : picked, false);
            _objectPickId = 0;
            _pickedObject = {};
        }
    }

    valueContextMenu();
    return chosen;
}

// The manager's name serves as the section name, so it has to be one that resourceToDragDropType()
// knows and that the project contains.
bool Ui::selectResource(std::string_view name, const AbstractResourceManager& manager, bool byName, ResourceFilter filter) {
    return selectResource(name, manager.managerName(), byName, filter);
}

bool Ui::selectResourceName(std::string_view name, std::string_view section, ResourceFilter filter) {
    return selectResource(name, section, true, filter);
}

bool Ui::selectResourceName(std::string_view name, const AbstractResourceManager& manager, ResourceFilter filter) {
    return selectResource(name, manager.managerName(), true, filter);
}

bool Ui::selectObjectResource(std::string_view name, const AbstractResourceManager& objects, bool byName) {
    return selectResource(name, objects.managerName(), byName, nullptr);
}

// Edits a folder as text or through the system dialog. A folder chosen beneath the project root is
// stored relative to it, any other with the path the dialog gave.
bool Ui::selectFolder(std::string_view title, std::string_view name) {
    Scope scope = Scope::key(this, name);
    loadEditBuffer(stringOf(currentValue()));
    if(!_flags.contains(Flag::NoLabel)) label(name);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The field leaves room for the button, which is as wide as its text plus the frame padding on
    // both sides.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x -
        (2.0f*style.FramePadding.x + ImGui::CalcTextSize("...").x) - style.WindowPadding.x);
    const bool changed = ImGui::InputText("##val", _editBuffer.data(), _editBuffer.size(),
        ImGuiInputTextFlags_CallbackResize, textResizeArrayCallback, &_editBuffer);
    const bool committed = commitDeferredText(_scopePath, changed, false);
    valueContextMenu();
    ImGui::SameLine();
    if(ImGui::Button("...")) {
        const std::string& projectDirectory = _editor._editorData.projectData->root();
        const std::string current{stringOf(currentValue())};
        /* A value relative to the project folder (the form stored below) starts there */
        const std::string start = current.empty() ? projectDirectory : Path::join(projectDirectory, current);
        /* Made beneath the project folder only: a value that leads out of it makes nothing */
        const ConfinedFolder project{projectDirectory};
        // A missing start folder is created before the dialog opens, so it exists even if the
        // dialog is then cancelled.
        if(!start.empty() && project.kind(start) == ConfinedFolder::Kind::Missing) project.createFolders(start);
        const std::string chosen = openFolderDialog(title, nativeSeparators(start));
        // An empty answer leaves the stored value as it was.
        if(!chosen.empty()) {
            std::string stored = chosen;
            if(!projectDirectory.empty()) {
                std::string prefix = projectDirectory;
                // The closing slash makes the comparison stop at a whole component. With the root
                // "/work/game", "/work/game/art" is stored as "art", while "/work/game2" does not
                // match and keeps its full path. "/work/game" itself becomes ".".
                if(prefix.back() != '/') prefix += '/';
                if(chosen.starts_with(prefix)) stored = chosen.substr(prefix.size());
                /* The project folder itself */
                if(chosen + '/' == prefix || stored.empty()) stored = ".";
            }
            _changeManager.pushChange(_scopePath, stored, false);
        }
    }
    return committed;
}

// Unlike selectFolder(), this stores the dialog's path as it comes, without making it relative to
// the project, and reports a choice in the dialog as well as a finished edit.
bool Ui::fileSelect(std::string_view name, std::string_view title, StringIterable filters) {
    Scope scope = Scope::key(this, name);
    loadEditBuffer(stringOf(currentValue()), 2);
    if(!_flags.contains(Flag::NoLabel)) label(name);
    ImGui::SetNextItemWidth(ImGui::CalcItemWidth() - ImGui::GetItemRectSize().y - ImGui::GetStyle().ItemSpacing.x - 1.0f);
    const bool changed = ImGui::InputText("##value", _editBuffer.data(), _editBuffer.size(),
        ImGuiInputTextFlags_CallbackResize, textResizeArrayCallback, &_editBuffer);
    /* Typed paths are written like every other text field's: once, when the field is left */
    bool result = commitDeferredText(_scopePath, changed, false);
    ImGui::SameLine();
    if(ImGui::Button("...")) {
        // The dialog starts from the text in the field and not from the stored value.
        const std::vector<std::string> chosen =
            openFileDialog(title, nativeSeparators(_editBuffer.data()), filters, false);
        if(!chosen.empty()) {
            _changeManager.pushChange(_scopePath, chosen.front(), true);
            result = true;
        }
    }
    return result;
}

// Works directly on the caller's string: no record is read and no change is pushed, so undo is up
// to the caller. True means that `path` changed in this frame, which while typing can be at each
// keystroke.
bool Ui::labelFilePicker(std::string_view id, std::string_view label, std::string_view title, std::string& path,
    StringIterable filters, std::string_view tooltip)
{
    // Qualified because the parameter `label` hides the method of that name.
    Ui::label(label);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 70.0f);
    // Keeps "##value" and "..." distinct when several of these pickers share a window.
    ImGui::PushID(id.data(), id.data() + id.size());
    // The extra one counts the string's terminator as part of the buffer. When the text outgrows
    // it, the callback enlarges the string.
    bool changed = ImGui::InputText("##value", path.data(), path.size() + 1, ImGuiInputTextFlags_CallbackResize,
        textResizeStringCallback, &path);
    /* The field writes a terminated text into the string's buffer: the string ends there */
    if(changed) path.resize(std::strlen(path.c_str()));
    // Has to come before the button, as the hover test applies to the last item. Going through
    // "%s" keeps percent signs in the tooltip literal.
    if(ImGui::IsItemHovered() && !tooltip.empty())
        ImGui::SetTooltip("%s", std::string{tooltip}.c_str());
    ImGui::SameLine();
    if(ImGui::Button("...")) {
        const std::vector<std::string> chosen = openFileDialog(title, nativeSeparators(path), filters, false);
        if(!chosen.empty()) {
            path = chosen.front();
            changed = true;
        }
    }
    ImGui::PopID();
    return changed;
}

// `text` is what the field shows and `path` is the result. They may differ on entry, since `path`
// is overwritten only by an edit or a choice in the dialog; from then on both hold the same
// string.
bool Ui::labelFolderPicker(std::string_view id, std::string_view label, std::string_view title,
    std::string& text, std::string& path)
{
    Ui::label(label);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 70.0f);
    ImGui::PushID(id.data(), id.data() + id.size());
    bool changed = ImGui::InputText("##value", text.data(), text.size() + 1, ImGuiInputTextFlags_CallbackResize,
        textResizeStringCallback, &text);
    if(changed) {
        // Cut to the terminator first, so that `path` does not take over leftover characters of
        // the buffer.
        text.resize(std::strlen(text.c_str()));
        path = text;
    }
    ImGui::SameLine();
    if(ImGui::Button("...")) {
        const std::string chosen = openFolderDialog(title, nativeSeparators(text));
        if(!chosen.empty()) {
            text = chosen;
            path = chosen;
            changed = true;
        }
    }
    ImGui::PopID();
    return changed;
}

}
