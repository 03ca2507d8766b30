#include "LumaraEditor/Widgets/Spinner.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

namespace ImSpinner {

namespace {

/* Segments of each dot's circle, fixed so that every frame draws the same number of vertices */
constexpr int DotSegments = 12;

}

bool Spinner(const char* label, float radius, float thickness, const ImColor& color, float speed, int dots) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImVec2 size{radius*2.0f, radius*2.0f};
    const ImRect box{window->DC.CursorPos, window->DC.CursorPos + size};
    ImGui::ItemSize(box);
    if(!ImGui::ItemAdd(box, id)) return false;

    ImDrawList* drawList = window->DrawList;
    const ImVec2 centre = box.GetCenter();
    const float orbit = std::max(0.0f, radius - thickness*0.5f);
    const float spacing = IM_PI/float(std::max(dots, 1));
    const float start = float(std::fmod(ImGui::GetTime()*double(speed), 2.0*IM_PI));
    for(int i = 0; i < dots; ++i) {
        /* Dot 0 leads; each later one trails by the spacing, smaller and fainter */
        const float fade = 1.0f - float(i)/float(dots + 1);
        const float angle = start - float(i)*spacing;
        ImVec4 dotColor = color.Value;
        dotColor.w *= fade;
        drawList->AddCircleFilled({centre.x + std::cos(angle)*orbit, centre.y + std::sin(angle)*orbit},
            thickness*0.5f*fade, ImGui::GetColorU32(dotColor), DotSegments);
    }
    return true;
}

}
