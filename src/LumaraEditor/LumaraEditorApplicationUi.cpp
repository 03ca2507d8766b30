/* The window application's look: ImGui's set-up (options, interface fonts, logo, style) and the
   splash screen. */

#include "LumaraEditor/LumaraEditorApplication.h"

#include "Base/GL/OpenGL.h"
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/GL/Texture2D.h"
#include "LumaraEditor/ApplicationLogo.h"
#include "LumaraEditor/ImGuiIntegration.h"
#include "LumaraEditor/InterfaceFonts.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ProjectWizard.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEditor/Version.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

namespace {

// ImGui passes back `ClipboardUserData`, which `initImGui()` sets to the application, so the cast
// holds only as long as both agree on that type. GLFW owns the returned string, which stays valid
// until the next clipboard call; the caller must not free it.
const char* clipboardText(void* userData) {
    return glfwGetClipboardString(static_cast<LumaraEditorApplication*>(userData)->window());
}

void setClipboardText(void* userData, const char* text) {
    glfwSetClipboardString(static_cast<LumaraEditorApplication*>(userData)->window(), text);
}

// Writes into the style of the current ImGui context, so the context has to exist before this
// runs. Values not set here keep ImGui's defaults.
void setStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 6.0f;
    style.WindowBorderSize = 1.0f;
    style.ChildRounding = 6.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupRounding = 6.0f;
    style.PopupBorderSize = 1.0f;
    style.FramePadding = {12.0f, 5.0f};
    style.FrameRounding = 6.0f;
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = {8.0f, 5.0f};
    style.ItemInnerSpacing = {8.0f, 10.0f};
    style.IndentSpacing = 15.0f;
    style.ScrollbarSize = 15.0f;
    style.ScrollbarRounding = 6.0f;
    style.GrabMinSize = 10.0f;
    style.GrabRounding = 6.0f;
    style.TabRounding = 6.0f;
    style.TabBorderSize = 0.0f;

    const struct { ImGuiCol colour; ImVec4 value; } colours[]{
        {ImGuiCol_WindowBg, {0.12f, 0.12f, 0.12f, 0.96f}},
        {ImGuiCol_ChildBg, {0.0f, 0.0f, 0.0f, 0.0f}},
        /* Menus and popups are opaque: text behind them would show through */
        {ImGuiCol_PopupBg, {0.08f, 0.08f, 0.08f, 1.0f}},
        {ImGuiCol_Border, {0.05f, 0.05f, 0.05f, 1.0f}},
        {ImGuiCol_FrameBg, {0.04f, 0.04f, 0.04f, 0.44f}},
        {ImGuiCol_FrameBgHovered, {0.16f, 0.16f, 0.16f, 1.0f}},
        {ImGuiCol_FrameBgActive, {0.58f, 0.58f, 0.58f, 0.67f}},
        {ImGuiCol_TitleBg, {0.06f, 0.06f, 0.06f, 1.0f}},
        {ImGuiCol_TitleBgActive, {0.1f, 0.1f, 0.1f, 1.0f}},
        {ImGuiCol_MenuBarBg, {0.04f, 0.04f, 0.04f, 1.0f}},
        {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.87f}},
        {ImGuiCol_ScrollbarGrabActive, {0.25f, 0.46f, 0.7f, 1.0f}},
        {ImGuiCol_CheckMark, {0.33f, 0.63f, 1.0f, 1.0f}},
        {ImGuiCol_Button, {0.17f, 0.17f, 0.17f, 1.0f}},
        {ImGuiCol_ButtonHovered, {0.37f, 0.38f, 0.38f, 1.0f}},
        {ImGuiCol_ButtonActive, {0.25f, 0.46f, 0.7f, 1.0f}},
        {ImGuiCol_Header, {0.38f, 0.38f, 0.38f, 0.3f}},
        {ImGuiCol_HeaderHovered, {0.37f, 0.38f, 0.38f, 1.0f}},
        {ImGuiCol_HeaderActive, {0.25f, 0.46f, 0.7f, 1.0f}},
        {ImGuiCol_Separator, {0.0f, 0.0f, 0.0f, 0.5f}},
        {ImGuiCol_SeparatorHovered, {0.1f, 0.4f, 0.75f, 0.78f}},
        {ImGuiCol_SeparatorActive, {0.1f, 0.4f, 0.75f, 1.0f}},
        {ImGuiCol_ResizeGrip, {0.58f, 0.58f, 0.59f, 0.25f}},
        {ImGuiCol_ResizeGripHovered, {0.31f, 0.37f, 0.44f, 0.67f}},
        {ImGuiCol_ResizeGripActive, {0.25f, 0.46f, 0.7f, 1.0f}},
        {ImGuiCol_Tab, {0.25f, 0.25f, 0.25f, 0.0f}},
        {ImGuiCol_TabHovered, {0.9f, 0.0f, 0.53f, 1.0f}},
        {ImGuiCol_TabActive, {0.9f, 0.0f, 0.53f, 1.0f}},
        {ImGuiCol_TabUnfocused, {0.11f, 0.11f, 0.11f, 0.0f}},
        {ImGuiCol_TabUnfocusedActive, {0.31f, 0.0f, 0.21f, 1.0f}},
        {ImGuiCol_TableHeaderBg, {0.32f, 0.0f, 0.19f, 1.0f}},
        {ImGuiCol_TextSelectedBg, {0.5f, 0.5f, 0.5f, 0.5f}},
        {ImGuiCol_ModalWindowDimBg, {0.13f, 0.13f, 0.13f, 0.35f}},
    };
    // Each entry names its own colour slot, so the table's order does not matter and a slot left
    // out keeps the default colour of the context.
    for(const auto& c: colours) style.Colors[c.colour] = c.value;
}

}

// Everything here works on the current ImGui context, so creating it has to stay the first step.
// `_windowSize`, `_framebufferSize` and `_dpiScaling` must hold the window's real values by now,
// because the font scale and the integration's sizes are computed from them once.
void LumaraEditorApplication::initImGui() {
    /* 1. ImGui 1.86 has no docking flag to set */
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A click on a drag field that is released without moving turns the field into a text input,
    // without the need for a double click.
    io.ConfigDragClickToInputText = true;
    // With no file name ImGui neither reads nor writes its ini file, so it does not carry window
    // positions over between runs.
    io.IniFilename = nullptr;
    io.GetClipboardTextFn = clipboardText;
    io.SetClipboardTextFn = setClipboardText;
    io.ClipboardUserData = this;

    /* 2. */
    Debug{} << "Loading fonts";
    const std::optional<std::string> root = Utils::findEditorRoot();
    // `root` is dereferenced below without another check, which relies on `Fatal` ending the
    // program here.
    if(!root) Fatal{} << "Could not find editor root";

    /* 3. */
    const float scale = _windowSize.x ? float(_framebufferSize.x)*_dpiScaling.x/float(_windowSize.x) : 1.0f;
    // The scale is the framebuffer pixels per window unit times the DPI scaling: a 2560 pixel
    // framebuffer on a 1280 unit window with scaling 1 gives 2, and 1920 on 1920 with scaling 1.5
    // gives 1.5. A window width of zero falls back to 1 instead of dividing by it.
    const InterfaceFonts fonts = loadInterfaceFonts(*io.Fonts, *root + "/fonts", scale);
    _defaultFont = fonts.regular;
    _mediumFont = fonts.medium;
    _largeFont = fonts.large;
    io.FontDefault = _defaultFont;

    /* 4. */
    _logoTexture = loadApplicationLogo();

    /* 5. */
    ImGui::SetColorEditOptions(ImGuiColorEditFlags_AlphaBar|ImGuiColorEditFlags_AlphaPreviewHalf|
        ImGuiColorEditFlags_DisplayRGB|ImGuiColorEditFlags_Float|ImGuiColorEditFlags_PickerHueBar|
        ImGuiColorEditFlags_InputRGB);
    /* 6. */
    setStyle();

    /* 7. */
    Debug{} << "Initializing user interface";
    // The interface size is the window size divided by the DPI scaling, so a 1920 unit wide window
    // with scaling 1.5 is laid out 1280 units wide.
    _imgui = std::make_unique<ImGuiIntegration>(*ImGui::GetCurrentContext(), Vector2(_windowSize)/_dpiScaling,
        _windowSize, _framebufferSize);
    // Ordinary alpha blending: a source with alpha 0.25 contributes a quarter of its colour and
    // keeps three quarters of what is behind it. This only chooses the equation; it does not turn
    // blending on.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Moves the logo and the version text from the middle of the window to its top corners, then
// closes itself. The animation runs on time since the first frame with an editor; before that `t`
// stays 0, so the frames drawn while the editor does not exist yet show the starting layout and
// can never close the popup.
void LumaraEditorApplication::drawSplashScreen() {
    /* 1. */
    const float sinceStart = _editor ? float(double(now() - _editor->_startTime)*1e-6) : 0.0f;
    // Taken once, while the value is still negative, so the time spent creating the editor does
    // not use up the animation.
    if(_editor && _animationStart < 0.0f) _animationStart = sinceStart;
    const float t = _editor ? sinceStart - _animationStart : 0.0f;

    /* 2. */
    const ImVec2 viewport = ImGui::GetMainViewport()->Size;
    // Size and position apply to the next window begun, so they have to precede
    // `BeginPopupModal()`. In a 1920×1080 viewport the splash lands at (480, 240).
    ImGui::SetNextWindowSize({960.0f, 600.0f});
    ImGui::SetNextWindowPos({(viewport.x - 960.0f)*0.5f, (viewport.y - 600.0f)*0.5f});
    // False while the popup is not open; `EndPopup()` must then not be called, hence the plain
    // return.
    if(!ImGui::BeginPopupModal("Splash Screen", nullptr, ImGuiWindowFlags_NoTitleBar|ImGuiWindowFlags_NoResize|
        ImGuiWindowFlags_NoMove|ImGuiWindowFlags_NoScrollbar|ImGuiWindowFlags_NoCollapse))
        return;

    /* 3. */
    const float a = t/0.1f, b = 1.0f - a;
    const ImVec2 p = ImGui::GetCursorPos();
    // `a` grows from 0 to 1 within 0.1 seconds and `b` is the rest, so this blends from the centre
    // to the content corner `p`. The start 407.5 is (960 - 145) / 2, the centred logo. With `p` at
    // (8, 8) and `t` at 0.05, both weights are 0.5 and the logo is at (207.75, 130).
    ImGui::SetCursorPos({a*p.x + b*407.5f, a*p.y + b*252.0f});
    if(_logoTexture) {
        // The vertical texture coordinates run from 1 to 0 because OpenGL puts the origin at the
        // bottom of a texture while ImGui draws from the top.
        ImGui::Image(ImTextureID(std::intptr_t(_logoTexture->id())), {145.0f, 32.0f}, {0.0f, 1.0f}, {1.0f, 0.0f});
    } else {
        if(_largeFont) ImGui::PushFont(_largeFont);
        ImGui::TextUnformatted("Lumara Engine");
        if(_largeFont) ImGui::PopFont();
        ImGui::SameLine();
        ImGui::TextUnformatted("TM");
    }

    /* 4. */
    const std::string version = format("Version {}", EditorVersion);
    const ImVec2 size = ImGui::CalcTextSize(version.c_str());
    const float available = ImGui::GetContentRegionAvail().x;
    // Blends from horizontally centred to right-aligned, which is why the text has to be measured
    // first. For a text 100 wide, with `p.x` 8 and 944 available, x goes from 430 to 852, so the
    // text ends at 952, the right edge of the content.
    ImGui::SetCursorPos({a*(available - size.x + p.x) + b*(960.0f - size.x)*0.5f, a*p.y + b*300.0f});
    ImGui::TextUnformatted(version.c_str());

    /* 5. */
    if(t > 0.1f) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        // Opened after `EndPopup()` because ImGui ties a popup to the level it is opened at:
        // inside the splash screen the wizard would be its child and not found at the outer level.
        // With a project already open no wizard follows.
        if(_editor && !_editor->_editorData.projectOpen) ImGui::OpenPopup(ProjectWizard::PopupName);
        return;
    }
    ImGui::EndPopup();
}

}
