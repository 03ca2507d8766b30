/* The editor of one component: its header with icon, drag source and context menu, and the field
   layouts of the native types and of the JavaScript types' parameters. */

#include "InspectorView.h"

#include <array>
#include <cstdint>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Format.h"
#include "Documentation.h"
#include "InspectorIcons.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/SystemOpen.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

using namespace InspectorIcons;
using RapidJsonUtils::pointerToken;

namespace {

// Serves as the open end of the float fields' ranges. A field that may go negative uses -Max as
// its lower end, because std::numeric_limits<float>::min() is the smallest positive normal value
// and would shut out zero.
constexpr float Max = std::numeric_limits<float>::max();

// These tables hold the strings offered by the enum fields. The drawing methods compare the stored
// value with the same spellings, for example "spot" and "sun" in drawLight(), so a renamed entry
// has to change in both places.
constexpr std::array<std::string_view, 3> LightTypes{"point", "spot", "sun"};
constexpr std::array<std::string_view, 7> InputTypes{"head", "eye left", "eye right", "hand left", "hand right", "ray left", "ray right"};
constexpr std::array<std::string_view, 3> TextAlignments{"left", "center", "right"};
constexpr std::array<std::string_view, 4> TextJustifications{"line", "middle", "top", "bottom"};
constexpr std::array<std::string_view, 2> TextEffects{"none", "outline"};
constexpr std::array<std::string_view, 3> Colliders{"sphere", "aabb", "box"};
// "convexMesh" and "triangleMesh" are also the member names that drawPhysx() pushes as scopes, so
// their spelling is part of the record layout.
constexpr std::array<std::string_view, 7> PhysxShapes{"none", "sphere", "capsule", "box", "plane", "convexMesh", "triangleMesh"};

// Refers to the item drawn last, so it has to follow its widget directly. The flag lets the
// tooltip appear on disabled items too, which the "static" checkbox of drawPhysx() needs while it
// is greyed out.
void tooltip(const char* text) {
    if(ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Passes the end pointer, so the view needs no terminator, and the text is not treated as a format
// string, so a "%" in it is harmless.
void warningText(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, WarningColor);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// The circular button at the right end of the header drawn last, placed as ImGui places the
// close button of a collapsing header. Returns pressed.
bool headerMenuButton(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    // A copy, because ItemAdd() below replaces the context's last item data with the button's.
    const ImGuiLastItemData header = g.LastItemData;
    const float size = g.FontSize;
    // Measured from the header's right edge: with a right edge of 300, a horizontal padding of 4
    // and a font size of 13, the button starts at 300 - 8 - 13 = 279. ImMax() stops it from moving
    // left of a very narrow header. The padding is the one in force at the call, so the caller
    // must still have its header style pushed.
    const ImVec2 position{ImMax(header.Rect.Min.x, header.Rect.Max.x - g.Style.FramePadding.x*2.0f - size),
        header.Rect.Min.y + g.Style.FramePadding.y};
    const ImRect bb{position, position + ImVec2{size, size}};
    bool pressed = false;
    // ItemAdd() returns false for a clipped item; the button then neither draws nor reacts, and
    // the function returns false.
    if(ImGui::ItemAdd(bb, id)) {
        bool hovered = false, held = false;
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
        if(hovered)
            window->DrawList->AddCircleFilled(bb.GetCenter(), ImMax(2.0f, size*0.5f + 1.0f),
                ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered));
        // The glyph is drawn at 80% of the font size and centred by subtracting half its measured
        // size. The maximum width and the wrap width of 0 make the measurement unlimited and
        // unwrapped.
        const float glyphSize = size*0.8f;
        const ImVec2 glyph = g.Font->CalcTextSizeA(glyphSize, Max, 0.0f, Menu);
        window->DrawList->AddText(g.Font, glyphSize, bb.GetCenter() - glyph*0.5f, ImGui::GetColorU32(ImGuiCol_Text), Menu);
    }
    // Makes the header the last item again, so item queries after this call refer to the header
    // and not to the button.
    g.LastItemData = header;
    return pressed;
}

}

// Works in three stages: the type selects icon, colour and layout, the header is drawn with its
// drag source and menu, and an open header gets its fields. Nothing is removed here; a false
// result only reports the choice, and the caller has to act on it. The header and popup ids derive
// from the type and a fixed name, so the ImGui id stack on entry must tell two components of the
// same type apart.
bool InspectorView::drawComponent(const RecordAccess& component, bool separator) {
    /* 1. Type and early exit */
    const RecordAccess typeAccess = component["type"];
    // A component without a string type draws nothing, not even the separator, and counts as kept.
    if(!typeAccess.exists() || !typeAccess.readValue()->IsString()) return true;
    const std::string type{typeAccess.asString()};

    Scene& scene = editorData->sceneData->main();
    const bool native = isNativeComponentType(type);
    JavaScripting* js = javaScripting();
    // Stays -1 for native types and when no JavaScript service runs. Any other value therefore
    // implies that `js` is not null, which the context menu below relies on.
    const int typeIndex = native || !js ? -1 : js->componentTypeIndex(type);
    // Only the first 12 characters take part in this lookup. The longest native name, "animation"
    // or "collision", has 9 and is passed whole; a longer JavaScript type name is cut.
    const unsigned short managerIndex = scene.sceneGraph.componentManagerIndex(std::string_view{type}.substr(0, 12));
    std::string_view icon;
    ImVec4 textColor = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    // 0xffff means that no manager was found. The manager's icon wins, then the generic script
    // icon for a known JavaScript type; a type with neither is marked with the warning sign and
    // colour.
    if(managerIndex != 0xffff) icon = scene.iconForManagerIndex(managerIndex);
    else if(typeIndex != -1) icon = Code;
    else {
        icon = WarningSign;
        textColor = WarningColor;
    }
    // ImGui sets SkipItems when the window's items need not be laid out, for example while it is
    // collapsed. Header, popup and fields are left out then, and the component is kept.
    if(ImGui::GetCurrentWindow()->SkipItems) {
        if(separator) ImGui::Separator();
        return true;
    }

    /* 2. Header */
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4.0f, 5.0f});
    ImGui::PushStyleColor(ImGuiCol_Text, textColor);
    // Only the idle header background becomes transparent; the hovered and active colours stay as
    // the style has them.
    ImGui::PushStyleColor(ImGuiCol_Header, {0.0f, 0.0f, 0.0f, 0.0f});
    // The id comes from the type alone and not from the header text, so a change of icon does not
    // lose the header's open state.
    const ImGuiID headerId = ImGui::GetID(type.c_str());
    const std::string headerText = format("{}  {}", icon, type);
    // AllowItemOverlap lets the menu button on top of the header receive the mouse, and
    // ClipLabelForTrailingButton keeps a long type name from running beneath it.
    const bool open = ImGui::TreeNodeBehavior(headerId,
        ImGuiTreeNodeFlags_CollapsingHeader | ImGuiTreeNodeFlags_AllowItemOverlap | ImGuiTreeNodeFlags_ClipLabelForTrailingButton,
        headerText.c_str());

    const std::string path{_ui->scopePath()};
    if(ImGui::BeginDragDropSource()) {
        // The payload is the component's scope path. The extra byte carries the terminator, so
        // that a receiver can read the data as a C string; ImGui keeps its own copy.
        ImGui::SetDragDropPayload("DND_COMPONENT", path.c_str(), path.size() + 1);
        // Ctrl changes just the preview text here.
        if(ImGui::GetIO().KeyCtrl) ImGui::Text("%s %s component", Plus, type.c_str());
        else ImGui::Text("%s component", type.c_str());
        ImGui::EndDragDropSource();
    }
    // A right click on the header and a press of the menu button open the same popup. OpenPopup()
    // and the BeginPopup() below must run at the same id stack level, or the ids would not match.
    if(ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("componentContext");
    if(headerMenuButton(headerId + 1)) ImGui::OpenPopup("componentContext");
    // The style is restored only after headerMenuButton(), which reads the frame padding, and
    // before the popup and the fields, which should have the normal look.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);

    bool keep = true;
    if(ImGui::BeginPopup("componentContext")) {
        std::string_view script;
        if(typeIndex != -1) {
            const ComponentMetadata& metadata = js->componentTypeInfo(typeIndex);
            const auto entries = js->_importManager.entries();
            // The source index is signed, so it is tested against 0 before the cast: -1 would
            // otherwise turn into a huge unsigned number. With an index out of range, `script`
            // stays empty.
            if(metadata.source() >= 0 && std::size_t(metadata.source()) < entries.size()) script = entries[std::size_t(metadata.source())];
        }
        // A script counts as bundled when its path begins with the editor's root. The root must
        // not be empty, since every string starts with the empty string and each script would then
        // pass.
        const bool bundled = typeIndex != -1 && !_editor->_editorRoot.empty() && script.starts_with(_editor->_editorRoot);
        if(typeIndex != -1 && !bundled && ImGui::MenuItem("Edit Source")) openWithSystemDefault(script, {});
        // For the native type "light" the address ends in "about/native-components/#light"; a
        // bundled script type "abc" gets "about/components/#abc".
        if((native || bundled) && ImGui::MenuItem("Documentation"))
            openBrowser(format("{}about/{}components/#{}", DocumentationBaseUrl, native ? "native-" : "", type));
        if(ImGui::MenuItem("Delete")) keep = false;
        ImGui::EndPopup();
    }

    /* 3. Body */
    if(open) {
        ImGui::Indent(6.0f);
        // Drawn before the type's scope is pushed, because "active" is a member of the component
        // itself, beside "type".
        _ui->checkbox("active");
        if(native) {
            const RecordAccess fields = component.subValue(type);
            // The fields of a native type live in a member named after it, so a light's colour is
            // at <component>/light/color. The layout methods expect this scope on entry and must
            // leave it balanced for the popScope() below.
            _ui->pushKeyScope(type);
            if(type == "light") drawLight();
            else if(type == "input") drawInput();
            else if(type == "view") drawView();
            else if(type == "text") drawText(fields);
            else if(type == "collision") drawCollision();
            else if(type == "physx") drawPhysx();
            else if(type == "mesh") drawMesh(fields);
            else if(type == "animation") drawAnimation();
            _ui->popScope();
        } else drawJavaScript(type, typeIndex);
        ImGui::Unindent(6.0f);
    }
    if(separator) ImGui::Separator();
    return keep;
}

namespace {

// The record at the widget kit's current scope path plus `name`.
RecordAccess stored(ProjectFile& project, std::string_view scopePath, std::string_view name) {
    return project[RapidJsonUtils::childPointer(scopePath, name)];
}

}

void InspectorView::drawLight() {
    ProjectFile& project = editorData->projectFile;
    const std::string scope{_ui->scopePath()};
    /* The dependent fields follow the values stored before this frame's edits */
    const std::string type{stored(project, scope, "type").asString()};
    const float innerAngle = stored(project, scope, "innerAngle").asFloat();
    const float outerAngle = stored(project, scope, "outerAngle").asFloat();
    const bool shadows = stored(project, scope, "shadows").asBool();

    _ui->inputEnum("type", LightTypes);
    _ui->colorEdit3("color");
    _ui->inputFloat("intensity", 0.001f, Max, 0.1f, 0.01f);
    if(type == "spot") {
        // Each angle limits the other, using the values read at the start. With an inner angle of
        // 30 and an outer angle of 45 stored, the outer field accepts 30 to 180 and the inner
        // field 0 to 45, so the inner cone cannot be set wider than the outer one.
        _ui->inputFloat("outerAngle", innerAngle, 180.0f, 0.1f, 0.01f);
        _ui->inputFloat("innerAngle", 0.0f, outerAngle, 0.1f, 0.01f);
    }
    _ui->checkbox("shadows");
    if(ImGui::IsItemHovered())
        ImGui::SetTooltip("%s Experimental!\n\nThis feature was added recently and might not be\nready for production use.", WarningSign);
    if(shadows) {
        _ui->inputFloat("shadowRange", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("shadowBias", 0.001f, 0.15f, 0.001f, 0.0001f);
        _ui->inputFloat("shadowNormalBias", 0.001f, 0.15f, 0.001f, 0.0001f);
        _ui->inputFloat("shadowTexelSize", 0.1f, 10.0f, 0.001f, 0.0001f);
        if(type == "sun") _ui->inputInt("cascadeCount", 1, 4, 1.0f);
    }
}

void InspectorView::drawInput() {
    _ui->inputEnum("type", InputTypes);
}

void InspectorView::drawView() {
    ProjectFile& project = editorData->projectFile;
    const std::string scope{_ui->scopePath()};
    // Read before the fields are drawn, as each plane bounds the other: with 0.1 and 100 stored,
    // "near" accepts 0.001 to 100 and "far" starts at 0.1.
    const float near = stored(project, scope, "near").asFloat();
    const float far = stored(project, scope, "far").asFloat();
    _ui->inputFloat("fov", 0.1f, 180.0f, 1.0f, 0.1f);
    if(ImGui::IsItemHovered())
        ImGui::SetTooltip("Horizontal field of view in degrees.\n\n%s This is ignored in XR mode and only the\n"
            "device-supplied field of view will be used.", WarningSign);
    _ui->inputFloat("near", 0.001f, far, 0.1f, 0.01f);
    _ui->inputFloat("far", near, Max, 0.1f, 0.01f);
}

void InspectorView::drawText(const RecordAccess& text) {
    ProjectFile& project = editorData->projectFile;
    _ui->inputEnum("alignment", TextAlignments);
    _ui->inputEnum("justification", TextJustifications);
    _ui->inputFloat("characterSpacing", -Max, Max, 0.1f, 0.01f);
    _ui->inputFloat("lineSpacing", -Max, Max, 0.1f, 0.01f);
    _ui->inputEnum("effect", TextEffects);

    const std::string_view material = text["material"].asString();
    // The outline warning follows a chain of records: this component's material, the font of that
    // material's Text entry, then the font's outline option.
    if(!material.empty() && text["effect"].asString() == "outline") {
        const std::string_view font = project[format("/materials/{}/Text/font", pointerToken(material))].asString();
        const RecordAccess outline = project[format("/fonts/{}/outline", pointerToken(font))];
        // The font record must really exist. A material without a font, or one naming a font that
        // has no record, gives no warning about the outline option.
        if(!font.empty() && project[format("/fonts/{}", pointerToken(font))].readValueNoDefault() && !outline.asBool()) {
            Ui::label("");
            warningText(format("{} Font is compiled without outline support!\nEnable the outline option in the font settings.", WarningSign));
        }
    }
    _ui->inputTextMultiline("text", true);
    selectMaterial("material");
}

void InspectorView::drawCollision() {
    ProjectFile& project = editorData->projectFile;
    const std::string scope{_ui->scopePath()};
    const std::string collider{stored(project, scope, "collider").asString()};
    _ui->inputEnum("collider", Colliders);
    // Each branch pushes exactly one scope, which the single popScope() after the chain removes,
    // so a new branch must do the same. The last branch also takes any stored value other than
    // "sphere" and "box".
    if(collider == "sphere") {
        _ui->pushScope("sphere");
        _ui->inputFloat("radius", 0.0f, Max, 0.1f, 0.01f);
    } else if(collider == "box") {
        ImGui::TextWrapped("Sphere and AABB colliders perform better than Box. Consider using those instead.");
        _ui->pushScope("box");
        _ui->inputFloat3("extents", 0.0f, Max, 0.1f, 0.01f);
    } else {
        _ui->pushScope("aabb");
        _ui->inputFloat3("extents", 0.0f, Max, 0.1f, 0.01f);
    }
    _ui->popScope();
    // Comes after popScope(), because the groups belong to the collision record and not to the
    // extents or radius of one collider.
    _ui->checkboxBits("groups", 8);
}

// The shape stored at the start of the frame steers the whole layout. A plane is treated as static
// and not simulated, the two mesh shapes cannot be triggers, and the flags derived from this
// decide which sections follow.
void InspectorView::drawPhysx() {
    ProjectFile& project = editorData->projectFile;
    ChangeManager& changes = *_editor->_changeManager;
    const std::string scope{_ui->scopePath()};

    // Only a notice: the fields below can still be edited while PhysX is off.
    if(!project["/settings/physx/enable"].asBool())
        warningText(format("{} PhysX not enabled!", WarningSign));

    ImGui::TextDisabled("Shape");
    const std::string shape{stored(project, scope, "shape").asString()};
    _ui->inputEnum("shape", PhysxShapes);
    if(shape == "sphere") {
        _ui->pushScope("sphere");
        _ui->inputFloat("radius", 0.0f, Max, 0.1f, 0.01f);
        _ui->popScope();
    } else if(shape == "box") {
        _ui->pushScope("box");
        _ui->inputFloat3("extents", 0.0f, Max, 0.1f, 0.01f);
        _ui->popScope();
    } else if(shape == "capsule") {
        _ui->pushScope("capsule");
        _ui->inputFloat("radius", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("halfHeight", 0.0f, Max, 0.1f, 0.01f);
        _ui->popScope();
    } else if(shape == "convexMesh" || shape == "triangleMesh") {
        // Both mesh shapes have the same fields, so the shape name itself selects the member that
        // holds them.
        _ui->pushKeyScope(shape);
        _ui->selectResource("mesh", editorData->resources->meshes);
        _ui->inputFloat3("scaling", -Max, Max, 0.1f, 0.01f);
        _ui->popScope();
    }

    ImGui::TextDisabled("Collision & Simulation");
    const bool notPlane = shape != "plane";
    const bool canBeTrigger = shape != "convexMesh" && shape != "triangleMesh";
    // The effective flags can differ from the stored ones. A plane has allowSimulation false
    // whatever is stored, and with both flags stored as true, a box shows allowSimulation selected
    // and trigger not selected.
    const bool allowSimulation = notPlane && stored(project, scope, "allowSimulation").asBool();
    const bool trigger = allowSimulation || !canBeTrigger ? false : stored(project, scope, "trigger").asBool();
    const char* triggerTooltip = canBeTrigger ?
        "Whether this is a trigger.\n\nTriggers do not block any other objects.\nUsed for example to detect whether another\n"
        "rigid body is in a certain area." : "This shape cannot be a trigger.";
    if(notPlane) {
        // The pair acts as one exclusive choice: selecting one writes true to it and false to the
        // other. The second condition keeps a click on the option already selected from pushing
        // changes again.
        if(Ui::radioButton("allowSimulation", allowSimulation) && !allowSimulation) {
            changes.pushChange(scope + "/allowSimulation", rapidjson::Value{true}, false);
            changes.pushChange(scope + "/trigger", rapidjson::Value{false}, false);
        }
        tooltip("Whether this body can be simulated.\n\nIf enabled, the body may be affected by\ngravity, forces and "
            "blocking collisions,\nas long as 'simulate' is enabled.");
        ImGui::SameLine();
        if(Ui::radioButton("trigger", trigger) && !trigger) {
            changes.pushChange(scope + "/trigger", rapidjson::Value{true}, false);
            changes.pushChange(scope + "/allowSimulation", rapidjson::Value{false}, false);
        }
        tooltip(triggerTooltip);
    } else {
        // A plane has no simulation option, so the trigger is an independent checkbox here instead
        // of one half of a choice.
        _ui->checkbox("trigger");
        tooltip(triggerTooltip);
    }
    ImGui::SameLine();
    _ui->checkbox("allowQuery");
    tooltip("Whether this shape can be queried.\n\nEnables the shapes for ray casts\nand scene queries.");

    const bool storedStatic = stored(project, scope, "static").asBool();
    // A plane is handled as static even before the record says so, which hides the mass, damping
    // and axis lock fields in the same frame.
    const bool isStatic = notPlane ? storedStatic : true;
    if(allowSimulation) _ui->checkbox("simulate");
    // This change comes from drawing the component, not from a click. It is pushed only while the
    // stored value is false, so it ends once the record holds true.
    if(!notPlane && !storedStatic) changes.pushChange(scope + "/static", rapidjson::Value{true}, false);
    // The checkbox can be edited only while simulation is allowed. It is drawn disabled otherwise,
    // so its state remains visible.
    ImGui::BeginDisabled(!allowSimulation);
    _ui->checkbox("static");
    ImGui::EndDisabled();
    tooltip("This shape can only be static");

    if(!isStatic) {
        _ui->checkbox("gravity");
        ImGui::SameLine();
        _ui->checkbox("kinematic");
        _ui->inputFloat("mass", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("linearDamping", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("angularDamping", 0.0f, Max, 0.1f, 0.01f);
    }
    if(shape != "none") {
        ImGui::TextDisabled("Material");
        _ui->inputFloat("staticFriction", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("dynamicFriction", 0.0f, Max, 0.1f, 0.01f);
        _ui->inputFloat("bounciness", 0.0f, Max, 0.1f, 0.01f);
    }

    ImGui::TextDisabled("Groups");
    const RecordAccess groupNames = project["/settings/physx/groupNames"];
    // `names` owns the strings and `nameViews` points into them, so both have to live until the
    // last checkboxBits() call below. The groups and the block mask share the same eight names in
    // the same order.
    std::string names[8];
    for(std::size_t i = 0; i != 8; ++i) names[i] = std::string{groupNames.elementAsString(i)};
    const std::array<std::string_view, 8> nameViews{names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]};
    // The section titles above the rows replace the field labels. The flag is popped after the
    // condition, so it is balanced whether or not the block row is drawn.
    _ui->pushFlags(Ui::Flag::NoLabel);
    _ui->checkboxBits("groups", 8, nameViews);
    // Triggers do not block other objects, so they get no block mask.
    if(!trigger) {
        ImGui::TextDisabled("Block");
        _ui->checkboxBits("block", 8, nameViews);
        tooltip("Which collision groups are blocked/deflected\nby this rigid body.");
    }
    _ui->popFlags();

    if(!isStatic) {
        ImGui::TextDisabled("Axis locks");
        // All six locks are bits of one number: 0 to 2 are the linear x, y and z axes, 3 to 5 the
        // angular ones. Locking linear y and angular x sets bits 1 and 3, which is 2 + 8 = 10.
        // Columns(1) has to end the two-column layout before the solver fields.
        ImGui::Columns(2, "axis-locks", true);
        ImGui::TextDisabled("Linear");
        _ui->checkboxBit("lockAxis", 0, "x");
        _ui->checkboxBit("lockAxis", 1, "y");
        _ui->checkboxBit("lockAxis", 2, "z");
        ImGui::NextColumn();
        ImGui::TextDisabled("Angular");
        _ui->checkboxBit("lockAxis", 3, "x");
        _ui->checkboxBit("lockAxis", 4, "y");
        _ui->checkboxBit("lockAxis", 5, "z");
        ImGui::Columns(1);
        _ui->inputInt("solverPositionIterations", 0, 255, 1.0f);
        _ui->inputInt("solverVelocityIterations", 0, 255, 1.0f);
    }
}

void InspectorView::drawMesh(const RecordAccess& mesh) {
    ProjectFile& project = editorData->projectFile;
    ResourceManagers& resources = *editorData->resources;
    _ui->selectResource("mesh", resources.meshes);

    const std::string meshKey{mesh["mesh"].asString()};
    if(!meshKey.empty()) {
        // Thumbnails of meshes are named by "m" and the mesh's instance, so instance 12 is looked
        // up as "m12".
        const std::string thumbnail = format("m{}", _editor->_assetCompiler->meshInstance(meshKey));
        if(_thumbnails->hasThumbnail(thumbnail)) {
            Ui::label("");
            _thumbnails->thumbnail(thumbnail);
            std::string_view dropped;
            // The drop target attaches to the thumbnail, the item drawn last. A dropped mesh goes
            // to the same "mesh" member that the picker above edits.
            if(Ui::acceptDragDropResources("meshes", dropped))
                _editor->_changeManager->pushChange(std::string{_ui->scopePath()} + "/mesh", dropped, false);
        }

        /* The skin picker only for a loaded mesh with joints */
        const RecordAccess meshRecord = project.sections().meshes[pointerToken(meshKey)];
        // The key may name a mesh that has no record. Only an existing record has its file link
        // resolved, and the resource must be valid before its attributes are read.
        if(meshRecord.readValueNoDefault()) {
            const Resource<MeshData> loaded = resources.meshes.resolveLink(ValueAccess{meshRecord}.fileLink());
            const MeshData* data = loaded.valid() ? loaded.get() : nullptr;
            if(data && data->attributeCount(MeshAttribute::JointIds) > 0) _ui->selectResource("skin", resources.skins);
        }
    }
    // Stands outside the mesh condition, so a material can be chosen before any mesh is.
    selectMaterial("material");
}

void InspectorView::drawAnimation() {
    ProjectFile& project = editorData->projectFile;
    const std::string scope{_ui->scopePath()};
    const bool retarget = stored(project, scope, "retarget").asBool();
    // Puts "preview" on the line of the "active" checkbox that drawComponent() drew just before.
    // It must stay the first thing drawn here, or it would join another item's line.
    ImGui::SameLine();
    _ui->checkbox("preview");
    _ui->selectResource("animation", editorData->resources->animations);
    _ui->checkbox("autoplay");
    _ui->inputInt("playCount", 0, 2147483647, 1.0f);
    _ui->inputFloat("speed", -Max, Max, 0.1f, 0.01f);
    ImGui::Spacing();
    _ui->checkbox("retarget");
    // Uses the value read before the checkbox was drawn, so the skin picker follows a click one
    // frame later.
    if(retarget) {
        _ui->selectResource("skin", "skins");
        if(ImGui::IsItemHovered()) ImGui::SetTooltip("The skin to retarget the animation to.");
    }
}

void InspectorView::drawJavaScript(std::string_view type, int typeIndex) {
    // Reached both when no JavaScript service runs and when the service does not know the type. It
    // returns before a scope is pushed, so there is none to pop, and the stored parameters stay
    // untouched.
    if(typeIndex == -1) {
        ImGui::TextUnformatted("This component cannot be shown because\nof a missing script file or class.");
        return;
    }
    ResourceManagers& resources = *editorData->resources;
    // The service is not null here: drawComponent() gets an index other than -1 only from a
    // running one.
    const ComponentMetadata& metadata = javaScripting()->componentTypeInfo(typeIndex);
    /* The type name is one member of the component whatever it holds: a "/" in it pushing two
       scopes would leave the next component's fields inside this one */
    _ui->pushKeyScope(type);
    // The declared parameters decide which fields appear and in what order. A member stored in the
    // record but not declared by the type gets no field.
    for(const Param& param: metadata.params()) {
        const std::string_view name = param.name();
        switch(param.type()) {
            case Data::ParamType::Bool: _ui->checkbox(name); break;
            case Data::ParamType::Int: _ui->inputInt(name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1.0f); break;
            case Data::ParamType::Float: _ui->inputFloat(name, -Max, Max, 0.1f, 0.01f); break;
            case Data::ParamType::String: _ui->inputText(name); break;
            case Data::ParamType::Enum: _ui->inputEnum(name, param.enumValues()); break;
            case Data::ParamType::Object: _ui->selectObjectResource(name, resources.objects); break;
            case Data::ParamType::Mesh: _ui->selectResource(name, resources.meshes); break;
            case Data::ParamType::Texture: _ui->selectResource(name, resources.textures); break;
            // Uses the view's own material field instead of the plain resource picker, so a
            // script's material parameter can unfold the material panel as a mesh or text does.
            case Data::ParamType::Material: selectMaterial(name); break;
            case Data::ParamType::Animation: _ui->selectResource(name, resources.animations); break;
            case Data::ParamType::Skin: _ui->selectResource(name, resources.skins); break;
            case Data::ParamType::Color: _ui->colorEdit4(name); break;
            // A parameter of any other type shows its name and a notice, so it stays noticeable,
            // but it cannot be edited here.
            default: {
                const std::string text = format("{}, unsupported type", name);
                ImGui::TextUnformatted(text.c_str());
            }
        }
    }
    _ui->popScope();
}

}
