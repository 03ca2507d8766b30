#pragma once
// The ImGui context of the benchmark programs that time views' frames: no window, no settings
// file, the default font atlas built, and the display size given.

#include <imgui.h>

namespace LumaraEngine::Benchmarks {

/* A new context, made current, showing a display of `size`; ImGui::DestroyContext() ends it */
inline ImGuiContext* createHeadlessImGui(const ImVec2 size) {
    ImGuiContext* const context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = size;
    unsigned char* pixels;
    int width, height;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    return context;
}

}
