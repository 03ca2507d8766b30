/* The toolbar over the viewport: gizmo operation and space, the three snapping widgets with their
   preset steps, the physics play button and the camera's fly speed */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Widgets/Gizmo.h"

namespace LumaraEngine {

namespace {

constexpr float TranslationPresets[]{0.05f, 0.1f, 0.125f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f, 25.0f};
constexpr float RotationPresets[]{1.0f, 2.0f, 5.0f, 7.5f, 10.0f, 15.0f, 30.0f, 90.0f, 180.0f};
constexpr float ScalingPresets[]{0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 1.0f};
/* The width of a snapping widget's step combo and of the fly speed field */
constexpr float FieldWidth = 64.0f;
/* Where the fly speed field starts after its glyph */
constexpr float FlySpeedFieldOffset = 24.0f;

using ButtonFlag = Ui::ButtonFlag;
using ButtonFlags = Ui::ButtonFlags;

/* A switch button and a combo of preset steps; whether either changed this frame */
bool snappingWidget(const char* id, const char* icon, const std::span<const float> presets, bool& enabled, float& step) {
    bool changed = false;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, enabled ? 1.0f : 0.6f);
    if(Ui::buttonGrouped(icon, id, ButtonFlag::First)) {
        enabled = !enabled;
        changed = true;
    }
    ImGui::PopStyleVar();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(FieldWidth);
    if(ImGui::BeginCombo(id, format("{}", step).c_str())) {
        for(const float preset: presets) {
            if(ImGui::Selectable(format("{}", preset).c_str(), preset == step)) {
                step = preset;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    return changed;
}

/* The width snappingWidget() takes with `icon` */
float snappingWidgetWidth(const char* icon) {
    return Ui::buttonGroupedWidth(icon) + FieldWidth;
}

/* The tooltip of the item drawn last, while it is hovered */
void tooltip(const char* text) {
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}

void StageView::toolbar() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float top = 2.0f*ImGui::GetTextLineHeight() + 4.0f*style.FramePadding.y;
    const ImVec2 position = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImGui::SetNextWindowPos({position.x, position.y + top});
    ImGui::SetNextWindowSizeConstraints({0.0f, 0.0f}, {size.x, std::max(size.y - top, 0.0f)});

    /* 2. */
    ImGuiWindow* viewport = ImGui::GetCurrentWindow();
    ImGui::SetNextWindowBgAlpha(0.5f);
    const ImVec2 Padding{5.0f, 2.0f};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, Padding);
    const bool open = ImGui::Begin("##toolbar", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar();
    /* A click into the viewport brings its window to the front: the toolbar stays above it */
    const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;
    if(!windows.empty() && windows.back() == viewport) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if(!open) {
        ImGui::End();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    /* Groups apart by 16 units, the buttons of a group side by side, rows apart by 4 */
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {16.0f, 4.0f});
    /* A group goes beside the one before while it fits in the viewport's width, else it starts
       the next row; widths come from the text sizes, so no tool is ever cut off at the edge */
    const float rowEnd = position.x + size.x - Padding.x;
    const auto nextGroup = [&](float width) {
        ImGui::SameLine();
        if(ImGui::GetCursorScreenPos().x + width > rowEnd) ImGui::NewLine();
    };

    /* 3. The gizmo operation */
    struct OperationButton {
        const char* glyph;
        int operation;
        ButtonFlags flags;
        const char* tooltip;
    };
    const OperationButton operations[]{
        {"\xef\x82\xb2", ImGuizmo::Translate, ButtonFlag::First, "Translation Gizmo (G)"},
        {"\xef\x8b\xb1", ImGuizmo::Rotate, {}, "Rotation Gizmo (R)"},
        {"\xef\x8c\x9e", ImGuizmo::Scale, ButtonFlag::Last, "Scaling Gizmo (S)\n(Only local space)"},
    };
    for(const OperationButton& button: operations) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, _gizmoOperation == button.operation ? 1.0f : 0.6f);
        if(Ui::buttonGrouped(button.glyph, "", button.flags))
            setGizmoType(button.operation, button.operation == ImGuizmo::Scale ? int(ImGuizmo::Local) : _gizmoMode);
        ImGui::PopStyleVar();
        tooltip(button.tooltip);
        if(ImGui::IsItemHovered()) _hovered = false;
        if(button.operation != ImGuizmo::Scale) ImGui::SameLine(0.0f, 0.0f);
    }

    /* 4. The space */
    const char* const spaceGlyph = _gizmoMode == ImGuizmo::Local ? "\xef\x86\xb2" : "\xef\x9e\xa2";
    nextGroup(Ui::buttonGroupedWidth(spaceGlyph));
    ImGui::BeginDisabled(_gizmoOperation == ImGuizmo::Scale);
    if(Ui::buttonGrouped(spaceGlyph, "##space", ButtonFlags{ButtonFlag::First} | ButtonFlag::Last))
        setGizmoType(_gizmoOperation, _gizmoMode == ImGuizmo::Local ? ImGuizmo::World : ImGuizmo::Local);
    ImGui::EndDisabled();
    if(ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Toggle between World and Local Space\n(G-G or R-R)");
        _hovered = false;
    }

    /* 5. Snapping */
    nextGroup(snappingWidgetWidth("\xef\xa1\x8c"));
    if(snappingWidget("##snapTrans", "\xef\xa1\x8c", TranslationPresets, _snapTranslationEnabled, _translationSnap.x))
        _translationSnap.y = _translationSnap.z = _translationSnap.x;
    tooltip("Snap translation (Hold Ctrl)");
    nextGroup(snappingWidgetWidth("\xef\x95\xa8"));
    snappingWidget("##snapRot", "\xef\x95\xa8", RotationPresets, _snapRotationEnabled, _rotationSnap);
    tooltip("Snap rotation (Hold Ctrl)");
    nextGroup(snappingWidgetWidth("\xef\xa1\x93"));
    if(snappingWidget("##snapScale", "\xef\xa1\x93", ScalingPresets, _snapScalingEnabled, _scalingSnap.x))
        _scalingSnap.y = _scalingSnap.z = _scalingSnap.x;
    tooltip("Snap scaling (Hold Ctrl)");

    /* 6. Physics play, while the project enables physics */
    if(editorData->projectFile.root()["settings/physx/enable"].asBool()) {
        const bool playing = _editor->_editorState.simulatePhysics;
        nextGroup(Ui::buttonGroupedWidth("\xef\x90\xb6"));
        if(playing) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4{1.0f, 0.0f, 0.567f, 0.78f});
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{1.0f, 0.0f, 0.567f, 1.0f});
        }
        if(Ui::buttonGrouped("\xef\x90\xb6", "##simulate", ButtonFlags{ButtonFlag::First} | ButtonFlag::Last))
            setSimulatePhysics(!playing);
        if(playing) ImGui::PopStyleColor(2);
        tooltip("Simulate PhysX (Alt + s)");
    }

    /* 7. The camera's fly speed */
    nextGroup(FlySpeedFieldOffset + FieldWidth);
    ImGui::BeginGroup();
    ImGui::TextUnformatted("\xef\x80\xbd");
    tooltip("Camera fly speed");
    ImGui::SameLine(FlySpeedFieldOffset);
    ImGui::SetNextItemWidth(FieldWidth);
    ImGui::DragFloat("##cameraSpeed", &_flySpeed, 0.1f, _flySpeedMin, _flySpeedMax, "%.3f");
    tooltip("Camera fly speed");
    ImGui::EndGroup();

    ImGui::PopStyleVar(2);
    ImGui::End();
}

}
