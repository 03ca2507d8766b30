/* The property inspector's window: selection, link, name, transformation, the component list,
   the add-component popup, script drops and the vector copy and paste. The component editors are
   in InspectorViewComponents.cpp, the material selector and panel in InspectorViewMaterials.cpp. */

#include "InspectorView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <rapidjson/document.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/DualQuaternion.h"
#include "Base/Format.h"
#include "Documentation.h"
#include "InspectorIcons.h"
#include "TransformFields.h"
#include "VectorClipboard.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/SystemOpen.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"

namespace LumaraEngine {

using namespace InspectorIcons;
using RapidJsonUtils::pointerToken;

namespace {

// Each frame rereads the selection bits, the selected object's project record and its scene graph
// transformation, draws them as widgets and turns edits into change manager calls addressed by
// paths such as "/objects/<key>/translation". The project and scene are never written directly
// here. The pointers set by bind() must be in place before anything is drawn. A few members carry
// state across frames: the Euler angles being edited, whether the next transformation change
// merges into the previous one, and the components found in a dropped script, which a popup offers
// in later frames.
constexpr float DragSpeed = 0.1f;

// The script path of a JavaScript component type (empty when its source is unknown).
std::string_view scriptPath(const JavaScripting& js, const ComponentMetadata& type) {
    // A type's source is an index into the import manager's entries; a negative or too large one
    // yields an empty path.
    const auto entries = js._importManager.entries();
    if(type.source() < 0 || std::size_t(type.source()) >= entries.size()) return {};
    return entries[std::size_t(type.source())];
}

}

InspectorView::InspectorView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

InspectorView::~InspectorView() = default;

const char* InspectorView::title() const { return "Properties"; }

void InspectorView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    // Runs after the base initialisation and dereferences the application's thumbnail manager,
    // which must therefore exist by now.
    bind(editor(), ui(), *app->_thumbnails);
}

// Stores plain pointers without taking ownership, so all three arguments must outlive their use by
// the view. It also sets editorData from the editor, which lets the drawing methods work when
// init() was not called.
void InspectorView::bind(LumaraEditor& editor, Ui& ui, ThumbnailManager& thumbnails) {
    _editor = &editor;
    _ui = &ui;
    _thumbnails = &thumbnails;
    editorData = &editor._editorData;
}

void InspectorView::draw() {
    /* The widget kit is bound to the project file and change manager it was made with */
    beginWindow(0);
    drawObjectProperties();
    ImGui::End();
}

// The result can be null; callers test it and then go on without any script component types.
JavaScripting* InspectorView::javaScripting() {
    return JavaScripting::of(*_editor);
}

// Finds the lowest set bit of the selection. Id 0 is returned both for an empty selection and for
// a selected root, so callers count the set bits to tell the two apart.
Data::Id InspectorView::selectedObject() const {
    const auto words = editorData->selectedFlags.words();
    // Each word holds 32 ids: if word 0 is empty and word 1 is 0x8, the result is 1*32 + 3 = 35.
    for(std::size_t i = 0; i != words.size(); ++i)
        if(words[i]) return Data::Id(std::uint16_t(i*32 + std::size_t(std::countr_zero(words[i]))));
    return Data::Id{0};
}

// An id that is not in the scene graph, or that lies beyond the name table, gives an empty key,
// which callers treat as no object. The range test has to come before nameOf().
std::string InspectorView::objectKey(Data::Id id) const {
    const Scene& scene = editorData->sceneData->main();
    if(!scene.sceneGraph.isValid(id) || std::uint16_t(id) >= scene.idManager.names().size()) return {};
    return std::string{scene.idManager.nameOf(id)};
}

void InspectorView::drawObjectProperties() {
    /* 1. Selection */
    std::size_t selected = 0;
    // Counts over all words, since selectedObject() reports just the lowest id and cannot reveal a
    // multiple selection.
    for(const std::uint32_t word: editorData->selectedFlags.words()) selected += std::size_t(std::popcount(word));
    if(selected > 1) {
        ImGui::TextUnformatted("Multiple objects selected");
        return;
    }
    if(selected == 0) {
        ImGui::TextUnformatted("Nothing selected");
        return;
    }
    const Data::Id id = selectedObject();
    if(id == Data::Id{0}) {
        ImGui::TextUnformatted("Scene root object does not have properties");
        return;
    }
    const std::string key = objectKey(id);
    ProjectFile& project = editorData->projectFile;
    // The record accessor exists even when the project has no such object, so the test below reads
    // the value without defaults to find out whether the record is really there.
    const RecordAccess record = project.sections().objects[pointerToken(key)];
    if(key.empty() || !record.readValueNoDefault()) {
        ImGui::TextDisabled("Invalid selected object");
        return;
    }
    const std::string recordPath = RapidJsonUtils::childPointer("/objects", key);

    /* 2. Link */
    drawLink(record, recordPath);

    /* 3. Name; the object's scope stays pushed until every scope is popped after the popup */
    _ui->pushScope("objects");
    _ui->pushKeyScope(key);
    _ui->inputText("name");
    ImGui::Separator();

    /* 4. Transformation */
    drawTransformation(id, recordPath);

    /* 5. Components */
    const rapidjson::Value* const components = record["components"].readValueNoDefault();
    // An absent list is valid, as the first added component starts it; only a present value of
    // another type blocks adding.
    const bool componentsValid = !components || components->IsArray();
    // The count doubles as the index at which the popup and the script drop append: with
    // components 0 to 2 present, the next one goes to index 3.
    const std::size_t componentCount = drawComponents(record, recordPath);

    /* 6. The add-component popup */
    drawAddComponentPopup(recordPath, componentCount, componentsValid);

    /* 7. */
    while(!_ui->scopePath().empty()) _ui->popScope();

    /* 8. Script files dropped on the window */
    drawScriptDrop(recordPath, componentCount, componentsValid);
    // Called on every frame that gets this far, not just on the frame of the drop, because the
    // popup stays open over many frames.
    drawAddComponentFilePopup();

    // Set after the rows are drawn, so that drawRotationRow() compares the id with the object
    // drawn before and notices a new selection.
    _lastObject = id;
}

void InspectorView::drawLink(const RecordAccess& record, const std::string& recordPath) {
    const RecordAccess link = record["link"];
    // Objects without a link of their own show nothing here.
    if(!link.readValueNoDefault()) return;
    const FileLink fileLink = ValueAccess{record}.fileLink();
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha*0.5f);
    /* Wrapped in a narrow window rather than cut */
    ImGui::PushTextWrapPos(0.0f);
    ImGui::Text("Linked to '%.*s' in file %.*s", int(fileLink.name().size()), fileLink.name().data(),
        int(fileLink.file().size()), fileLink.file().data());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();

    ProjectFile& project = editorData->projectFile;
    // The link is resolved to a path among the original records; if a value exists there, the link
    // is intact and the warning is skipped.
    const std::string originalPath = project.sections().objects.getPath(fileLink);
    if(RapidJsonUtils::valueByPointer(project.originals(), originalPath)) return;
    ImGui::TextColored({1.0f, 0.0f, 0.0f, 1.0f}, "(missing!)");
    ImGui::SameLine();
    // Removes just the "link" member; the rest of the object's record stays.
    if(Ui::iconButton(Unlink, "unlink")) _editor->_changeManager->pushRemoval(recordPath + "/link");
}

void InspectorView::drawTransformation(Data::Id id, const std::string& recordPath) {
    Scene& scene = editorData->sceneData->main();
    if(!scene.sceneGraph.isValid(id)) return;
    // While the simulation runs, a simulated rigid body has its rows disabled and its edits
    // discarded.
    const bool locked = _editor->_editorState.simulatePhysics && isSimulatedRigidBody(scene, id);

    // Remembered before the first row so that the hover test below can cover the whole block,
    // whose disabled widgets do not report hovering by default.
    const ImVec2 blockStart = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(locked);
    ImGui::TextDisabled("Transformation");

    // The shown values come from the scene graph, not from the project record. They are copied
    // into the edit, where the rows change them without touching the scene.
    const DualQuaternion& transformation = scene.sceneGraph.localTransformation(id);
    TransformEdit edit;
    edit.translation = transformation.translation();
    edit.rotation = transformation.rotation();
    edit.scaling = scene.sceneGraph.localScaling(id);
    edit.oneLine = transformRowsFitOneLine();

    // The last argument is the reset value: zero for a translation, but one for a scaling.
    edit.translationChanged = drawVectorRow(edit, "translation", edit.translation, Vector3{0.0f});
    edit.rotationChanged = drawRotationRow(edit, id);
    edit.scalingChanged = drawVectorRow(edit, "scaling", edit.scaling, Vector3{1.0f});
    ImGui::EndDisabled();

    if(locked) {
        const ImVec2 blockEnd{blockStart.x + ImGui::GetContentRegionMax().x, ImGui::GetItemRectMax().y};
        if(ImGui::IsMouseHoveringRect(blockStart, blockEnd))
            ImGui::SetTooltip("Cannot modify physxBody transforms while\nphysics simulation is active");
        // Leaving before the push matters even though the rows are disabled: vectorContextMenu()
        // accepts the paste shortcut over disabled fields, and that paste is dropped here.
        return;
    }
    pushTransformChanges(edit, recordPath);
}

bool InspectorView::transformRowsFitOneLine() {
    /* A row fits when its label column (a third of the line, as Ui::label() has it) holds the
       longest label and each of the three fields shows a number such as "-00.000" whole (a drag
       field centres its text between its edges, not within its padding) */
    const ImGuiStyle& style = ImGui::GetStyle();
    // For example, with a line of 300, "-00.000" 49 wide, inner spacing 4, item spacing 8 and
    // frame height 19, a field takes 53 and the fields need 159 + 8 + 8 + 19 + 1 = 195. The label
    // column takes 99 and leaves 201, so they fit; a line of 290 leaves 194.3 and they do not.
    const float line = ImGui::GetContentRegionAvail().x;
    const float field = ImGui::CalcTextSize("-00.000").x + style.ItemInnerSpacing.x;
    const float fields = 3.0f*field + 2.0f*style.ItemInnerSpacing.x + style.ItemSpacing.x + ImGui::GetFrameHeight() + 1.0f;
    return ImGui::CalcTextSize("translation").x + style.ItemSpacing.x <= 0.33f*line && line - 0.33f*line >= fields;
}

void InspectorView::transformRowLabel(const TransformEdit& edit, const char* name) {
    /* Too narrow for one line: the label has a line of its own and the fields the whole next one */
    if(edit.oneLine) Ui::label(name);
    else ImGui::TextUnformatted(name);
    // Leaves room for the reset button, which is one frame height wide, and the spacing before it.
    // The width applies to the next widget only, so the drag field must follow directly.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.x - 1.0f);
}

// The flags are combined with "or" because one TransformEdit passes through all three rows, and a
// later row must not clear what an earlier one reported.
bool InspectorView::dragTransformFloats(TransformEdit& edit, const char* label, float* values, int count) {
    bool typed = false;
    const bool changed = Ui::dragNumbers(label, ImGuiDataType_Float, values, count, DragSpeed, nullptr, nullptr,
        "%.3f", ImGuiSliderFlags_None, &typed);
    /* A typed number is an undo step of its own, which the next drag does not merge into */
    edit.ownStep |= typed;
    // Asks about the last drawn item, so no other widget may come between it and the drag field.
    edit.deactivated |= ImGui::IsItemDeactivatedAfterEdit();
    return changed;
}

bool InspectorView::transformResetButton(std::string_view name) {
    ImGui::SameLine();
    const bool pressed = Ui::iconButton(Reset, format("reset-{}", name));
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("Reset %.*s", int(name.size()), name.data());
    return pressed;
}

// Draws the field, its context menu and the reset button in that order: the menu refers to the
// last drawn item, which has to be the field and not the button. Returns true only when the values
// to push are finite.
bool InspectorView::drawVectorRow(TransformEdit& edit, const char* name, Vector3& values, const Vector3& reset) {
    transformRowLabel(edit, name);
    const Vector3 before = values;
    // Passes the address of x as an array of three, which relies on the vector's components lying
    // next to each other as floats.
    bool changed = dragTransformFloats(edit, format("##{}", name).c_str(), &values.x, 3);
    /* A reset or a paste is an undo step of its own as well */
    if(vectorContextMenu(name, values)) {
        changed = true;
        edit.ownStep = true;
    }
    if(transformResetButton(name)) {
        values = reset;
        changed = true;
        edit.ownStep = true;
    }
    /* A typed or pasted value that is not finite ("1e39") changes nothing */
    if(changed && !allFinite(values)) {
        values = before;
        changed = false;
    }
    return changed;
}

bool InspectorView::drawRotationRow(TransformEdit& edit, Data::Id id) {
    transformRowLabel(edit, "rotation");
    Quaternion& rotation = edit.rotation;
    bool rotationChanged = false;
    if(_useEuler) {
        // The angles are kept between frames and derived again only when another object is shown
        // or the rotation is no longer the one they produced. 370 and 10 degrees turn an object
        // alike, so deriving them every frame could replace what the user typed by an equivalent
        // angle.
        if(id != _lastObject || !Math::equals(rotation, _eulerRotation)) {
            _eulerAngles = eulerAnglesDegrees(rotation);
            _eulerRotation = rotation;
        }
        // The fields edit the kept angles in place, so an entry that is not finite has to be
        // undone there or it would show again in the next frame.
        const Vector3 before = _eulerAngles;
        bool edited = dragTransformFloats(edit, "##rotation", &_eulerAngles.x, 3);
        if(vectorContextMenu("eulerRotation", _eulerAngles)) {
            edited = true;
            edit.ownStep = true;
        }
        if(edited && !allFinite(_eulerAngles)) {
            _eulerAngles = before;
            edited = false;
        }
        if(edited) {
            rotation = rotationFromEulerDegrees(_eulerAngles);
            // Recording the result makes the test above pass in the next frame, so the angles stay
            // as entered.
            _eulerRotation = rotation;
            rotationChanged = true;
        }
    } else {
        const Quaternion before = rotation;
        // Edits the four components in place, then restores unit length: raising z from 0 to 1 in
        // (0, 0, 0, 1) gives (0, 0, 1, 1), which becomes about (0, 0, 0.707, 0.707).
        if(dragTransformFloats(edit, "##rotation", &rotation.x, 4)) {
            // Four zeros describe no rotation and have no length to divide by, so they become the
            // identity.
            if(rotation == Quaternion{0.0f, 0.0f, 0.0f, 0.0f}) rotation = glm::identity<Quaternion>();
            rotation = glm::normalize(rotation);
            /* Components too large to square normalise to NaN (an infinity) or to zero */
            if(allFinite(rotation) && std::abs(glm::length(rotation) - 1.0f) < 0.001f) rotationChanged = true;
            else rotation = before;
        }
        if(vectorContextMenu("quatRotation", rotation)) {
            rotationChanged = true;
            edit.ownStep = true;
        }
        if(rotationChanged && !allFinite(rotation)) {
            rotation = before;
            rotationChanged = false;
        }
    }
    // Sets the kept angles along with the rotation, so that the Euler fields read zero whichever
    // mode the reset was pressed in.
    if(transformResetButton("rotation")) {
        rotation = glm::identity<Quaternion>();
        _eulerAngles = Vector3{0.0f};
        _eulerRotation = rotation;
        rotationChanged = true;
        edit.ownStep = true;
    }

    /* Below the fields: beside the label column on one line, else from the line's start */
    if(edit.oneLine) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x/3.0f);
    // The fields above are already drawn, so a change of mode shows in the next frame.
    if(Ui::radioButton("Euler", _useEuler)) _useEuler = true;
    if(ImGui::IsItemHovered())
        ImGui::SetTooltip("X-Y-Z euler rotation applied in X-Y-Z order.\nBeware of gimbal-lock with ~90 degree angles.");
    ImGui::SameLine();
    if(Ui::radioButton("Quaternion", !_useEuler)) _useEuler = false;
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("Rotation in the internal engine representation.");
    return rotationChanged;
}

// Groups the frames of one drag into one undo step. The first change is pushed with merging off
// and the following ones with it on; releasing the field turns it off again. Three changed frames
// push false, true, true, and the next drag starts with false.
void InspectorView::pushTransformChanges(const TransformEdit& edit, const std::string& recordPath) {
    ChangeManager& changes = *_editor->_changeManager;
    // Cleared before pushing so that a typed, pasted or reset value does not merge into the step
    // before it; the last line clears it again so that nothing later merges into this one.
    if(edit.ownStep) _mergeTransform = false;
    if(edit.translationChanged) {
        changes.pushChange(recordPath + "/translation", edit.translation, _mergeTransform);
        _mergeTransform = true;
    }
    if(edit.rotationChanged) {
        changes.pushChange(recordPath + "/rotation", edit.rotation, _mergeTransform);
        _mergeTransform = true;
    }
    if(edit.scalingChanged) {
        changes.pushChange(recordPath + "/scaling", clampScaling(edit.scaling), _mergeTransform);
        _mergeTransform = true;
    }
    if(edit.deactivated || edit.ownStep) _mergeTransform = false;
}

// Draws the list and returns its length as it was before any removal. A missing list or a value
// that is not an array returns 0.
std::size_t InspectorView::drawComponents(const RecordAccess& record, const std::string& recordPath) {
    ImGui::Separator();
    ImGui::TextDisabled("Components");
    /* The record's own components; the defaults hold a component template, no list */
    const RecordAccess components = record["components"];
    const rapidjson::Value* const list = components.readValueNoDefault();
    if(!list || !list->IsArray()) return 0;

    const std::size_t count = list->Size();
    // A removal is only noted during the loop and pushed after it, as the loop still uses the
    // list's count and indices.
    std::optional<std::size_t> removed;
    _ui->pushScope("components");
    for(std::size_t i = 0; i != count; ++i) {
        _ui->pushScope(i);
        // drawComponent() returns false when the component is to be removed; its second argument
        // tells whether another component follows.
        if(!drawComponent(components[unsigned(i)], i + 1 != count)) removed = i;
        _ui->popScope();
    }
    _ui->popScope();

    if(removed) {
        const std::string path = format("{}/components/{}", recordPath, *removed);
        Debug{} << "Removing component" << path;
        _editor->_changeManager->pushRemoval(path);
    }
    return count;
}

// Callers pass the current component count as the index, so writing "type" there appends an entry:
// "/objects/<key>/components/2/type" for the third component. The change does not merge with an
// earlier one.
void InspectorView::addComponent(const std::string& recordPath, std::size_t index, bool componentsValid, std::string_view type) {
    if(!componentsValid) {
        Error{} << "Cannot add a" << type << "component:" << recordPath + "/components" << "is not an array";
        return;
    }
    _editor->_changeManager->pushChange(format("{}/components/{}/type", recordPath, index), type, false);
}

void InspectorView::drawAddComponentPopup(const std::string& recordPath, std::size_t componentCount, bool componentsValid) {
    if(ImGui::Button("Add Component")) ImGui::OpenPopup("add-component-popup");
    // Has to be read right after the button, as it returns the rectangle of the last item; the
    // popup opens over the button.
    const ImVec2 button = ImGui::GetItemRectMin();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Keeps the popup's 350 units inside the right edge: in a viewport 1280 wide, a button at x =
    // 1000 gives a popup at 930.
    ImGui::SetNextWindowPos({std::min(viewport->Size.x - 350.0f, button.x), button.y});
    ImGui::SetNextWindowSize({350.0f, viewport->Size.y - button.y - 2.0f*ImGui::GetTextLineHeight()});
    if(!ImGui::BeginPopup("add-component-popup")) return;

    /* The search row */
    const ImVec2 rowStart = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(rowStart.y - 4.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(Search);
    ImGui::SameLine();
    ImGui::SetCursorPos({rowStart.x + 30.0f, rowStart.y});
    // With no widget active, as when the popup has just opened, the search is emptied and its
    // field focused. The focus call applies to the next widget, so it must stand before the input
    // field.
    if(!ImGui::IsAnyItemActive()) {
        _componentSearch[0] = '\0';
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-1.0f);
    const bool enter = ImGui::InputTextWithHint("##componentsearch", "Search", _componentSearch, sizeof(_componentSearch),
        ImGuiInputTextFlags_EnterReturnsTrue);
    const std::string_view search{_componentSearch, strnlen(_componentSearch, sizeof(_componentSearch))};

    std::string_view chosen;
    bool first = true;
    // Draws one type and records it in `chosen` on a click, or on Enter for the first match.
    // `first` is shared by both columns, so Enter prefers a native match and takes a script
    // component only when no native type matches.
    const auto row = [&](std::string_view type, const std::string& address, bool opens) {
        const bool highlight = first;
        if(highlight) {
            ImGui::PushStyleColor(ImGuiCol_Text, FirstMatchColor);
            if(enter && chosen.empty()) chosen = type;
        }
        first = false;
        const std::string label{type};
        const bool clicked = ImGui::Selectable(label.c_str());
        if(highlight) ImGui::PopStyleColor();
        bool infoHovered = false;
        if(ImGui::IsItemHovered()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", Info);
            if(ImGui::IsItemHovered()) {
                infoHovered = true;
                if(opens) ImGui::SetTooltip("%s\n\n(Ctrl + Click to open in browser)", address.c_str());
                else ImGui::SetTooltip("%s", address.c_str());
            }
        }
        if(!clicked) return;
        // A Ctrl click never adds the component: it opens the page if the mouse is on the info
        // glyph and the address is a web page, and otherwise does nothing.
        if(ImGui::GetIO().KeyCtrl) {
            if(infoHovered && opens) openBrowser(address);
        } else chosen = type;
    };

    ImGui::BeginChild("##scrollingregion");
    ImGui::Columns(2, "component-columns", false);
    ImGui::SetColumnWidth(0, 150.0f);
    ImGui::TextDisabled("%s Native", Native);
    ImGui::NextColumn();
    ImGui::TextDisabled("%s JavaScript", JavaScript);
    ImGui::NextColumn();
    ImGui::Separator();

    for(const std::string_view type: NativeComponentTypes) {
        if(Utils::caseInsensitiveSearch(type, search) < 0) continue;
        row(type, format("{}about/native-components/#{}", DocumentationBaseUrl, type), true);
    }
    ImGui::NextColumn();
    float widest = 200.0f;
    if(JavaScripting* js = javaScripting()) {
        for(const ComponentMetadata& type: js->componentTypes()) {
            if(Utils::caseInsensitiveSearch(type.name(), search) < 0) continue;
            const std::string_view script = scriptPath(*js, type);
            // Script components from below the editor's root link to the online documentation,
            // others show their script path. The root is tested first because every path starts
            // with an empty string.
            const bool bundled = !_editor->_editorRoot.empty() && script.starts_with(_editor->_editorRoot);
            row(type.name(), bundled ? format("{}about/components/#{}", DocumentationBaseUrl, type.name()) : std::string{script},
                bundled);
            widest = std::max(widest, ImGui::GetItemRectSize().x);
        }
    }
    ImGui::SetColumnWidth(1, widest);
    ImGui::Columns(1);
    ImGui::EndChild();

    if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();

    // Applied once the popup has ended, so the project does not change while the lists are being
    // drawn.
    if(!chosen.empty()) addComponent(recordPath, componentCount, componentsValid, chosen);
}

void InspectorView::drawScriptDrop(const std::string& recordPath, std::size_t componentCount, bool componentsValid) {
    if(!Ui::beginDragDropTargetWindow()) return;
    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
        LUMARA_ASSERT(payload->DataSize > 0, "Assertion payload->DataSize > 0 failed at src/LumaraEditor/Views/InspectorView:681");
        // The length is bounded by the payload size, so the path is read correctly with or without
        // a terminating NUL.
        const std::string_view path{static_cast<const char*>(payload->Data), strnlen(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize))};
        if(JS::ImportManager::isScriptFile(path)) {
            // Kept in a member because the popup reads the names in later frames. A single
            // component is added at once, several open the popup, and none leaves just the logged
            // error.
            _componentsToAdd = findComponentsInFile(path);
            if(_componentsToAdd.size() == 1) {
                addComponent(recordPath, componentCount, componentsValid, _componentsToAdd[0]);
            } else if(_componentsToAdd.size() > 1) {
                _selectedComponentsToAdd = BitSet{_componentsToAdd.size()};
                // ImGui derives a popup's identity from its name and the current ID stack, so this
                // call and the BeginPopup() in drawAddComponentFilePopup() must run with the same
                // stack.
                ImGui::OpenPopup("add-component-file");
            }
        }
    }
    ImGui::EndDragDropTarget();
}

void InspectorView::drawAddComponentFilePopup() {
    // A height of zero lets the popup fit its content, one checkbox per component found.
    ImGui::SetNextWindowSize({250.0f, 0.0f});
    if(!ImGui::BeginPopup("add-component-file")) return;
    LUMARA_ASSERT(_componentsToAdd.size() <= _selectedComponentsToAdd.size(),
        "Assertion _componentsToAdd.size() <= _selectedComponentsToAdd.size() failed at src/LumaraEditor/Views/InspectorView:653");
    ImGui::TextUnformatted("Select components to add");
    for(std::size_t i = 0; i != _componentsToAdd.size(); ++i) {
        bool checked = _selectedComponentsToAdd[i];
        const std::string label{_componentsToAdd[i]};
        if(ImGui::Checkbox(label.c_str(), &checked)) _selectedComponentsToAdd.set(i, checked);
    }
    ImGui::Separator();
    ImGui::Columns(2, "add-component-buttons", false);
    ImGui::SetColumnWidth(0, 110.0f);
    if(ImGui::Button("Add Selected")) {
        commitAddComponents();
        ImGui::CloseCurrentPopup();
    }
    ImGui::NextColumn();
    if(ImGui::Button("Add All")) {
        // Sets every bit and then takes the same path as "Add Selected".
        _selectedComponentsToAdd.setAll(true);
        commitAddComponents();
        ImGui::CloseCurrentPopup();
    }
    ImGui::Columns(1);
    if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Collects the component types whose script path equals `path` exactly. Without JavaScript support
// the result is empty, which is logged like a file without components.
StringArray InspectorView::findComponentsInFile(std::string_view path) {
    StringArray found{24};
    if(JavaScripting* js = javaScripting()) {
        for(const ComponentMetadata& type: js->componentTypes()) {
            if(scriptPath(*js, type) != path) continue;
            Debug{} << "Found component" << type.name() << "in" << path;
            found.add(type.name());
        }
    }
    if(found.empty()) Error{} << "No components found in" << path;
    return found;
}

void InspectorView::commitAddComponents() {
    LUMARA_ASSERT(_componentsToAdd.size() <= _selectedComponentsToAdd.size(),
        "Assertion _componentsToAdd.size() <= _selectedComponentsToAdd.size() failed at src/LumaraEditor/Views/InspectorView:252");
    /* The selection may have changed while the popup was open: without an object (or with the
       root, whose record key is empty) there is nothing to add to */
    std::size_t selected = 0;
    for(const std::uint32_t word: editorData->selectedFlags.words()) selected += std::size_t(std::popcount(word));
    const Data::Id id = selectedObject();
    // An empty key stands for every case that cannot take components: none or several objects
    // selected, the root, or an id without a name. The test below then rejects them together.
    const std::string key = selected == 1 && id != Data::Id{0} ? objectKey(id) : std::string{};
    const RecordAccess record = editorData->projectFile.sections().objects[pointerToken(key)];
    if(key.empty() || !record.readValueNoDefault()) {
        Error{} << "Cannot add components: no object is selected";
        return;
    }
    // Looked up again instead of reusing the count from the time of the drop, since the list may
    // have changed while the popup was open.
    const rapidjson::Value* const components = record["components"].readValueNoDefault();
    if(components && !components->IsArray()) {
        Error{} << "Cannot add components:" << RapidJsonUtils::childPointer("/objects", key) + "/components" << "is not an array";
        return;
    }

    ChangeManager& changes = *_editor->_changeManager;
    changes.beginGroup();
    // Read once before the first push and then counted up separately from `i`, so skipped entries
    // leave no gaps: with 2 components present and the first and third of three checked, the new
    // ones get indices 2 and 3.
    std::size_t n = components ? components->Size() : 0;
    for(std::size_t i = 0; i != _componentsToAdd.size(); ++i) {
        if(!_selectedComponentsToAdd[i]) continue;
        changes.pushChange(format("/objects/{}/components/{}/type", pointerToken(key), n), _componentsToAdd[i], false);
        ++n;
    }
    changes.commit();
}

// Belongs to the item drawn last, so it must be called right after the field. Returns true when a
// paste was requested, by menu or shortcut, without telling whether the text changed the values;
// callers check those themselves.
bool InspectorView::vectorContextMenu(std::string_view label, float* values, std::size_t count) {
    bool pasted = false;
    const std::string id{label};
    if(ImGui::BeginPopupContextItem(id.c_str())) {
        if(ImGui::MenuItem(format("{} Copy", Copy).c_str(), "Ctrl + C")) ImGui::SetClipboardText(vectorToText(values, count).c_str());
        if(ImGui::MenuItem(format("{} Paste", Paste).c_str(), "Ctrl + V")) {
            // ImGui may return null for the clipboard, which is pasted as an empty text.
            const char* text = ImGui::GetClipboardText();
            pasteVector(text ? text : "", values, count);
            pasted = true;
        }
        ImGui::EndPopup();
    }
    // The shortcuts work by hovering alone, but not while the field is active, since a field being
    // typed in handles copy and paste itself. Disabled fields count as hovered, so the values of a
    // locked object can still be copied.
    if(!ImGui::IsItemActive() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && Ui::shortcutKeyPressed()) {
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) {
            ImGui::SetClipboardText(vectorToText(values, count).c_str());
            ImGui::SetTooltip("Copied!");
        }
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V), false)) {
            const char* text = ImGui::GetClipboardText();
            pasteVector(text ? text : "", values, count);
            pasted = true;
        }
    }
    return pasted;
}

}
