#include "LumaraEditor/ImGuiIntegration.h"

#include <chrono>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace LumaraEngine {

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}

ImGuiIntegration::ImGuiIntegration(ImGuiContext& context, Vector2 size, Vector2i windowSize, Vector2i framebufferSize):
    _context{&context}
{
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    /* ImGui 1.86 reads keys from KeysDown[] through this map; GLFW codes index it */
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    ImGui_ImplOpenGL3_Init("#version 330 core");
    relayout(size, windowSize, framebufferSize);
    _lastTime = seconds();
}

ImGuiIntegration::~ImGuiIntegration() {
    ImGui::SetCurrentContext(_context);
    ImGui_ImplOpenGL3_Shutdown();
}

void ImGuiIntegration::relayout(Vector2 size, Vector2i windowSize, Vector2i framebufferSize) {
    _size = size;
    _eventScaling = {windowSize.x ? size.x/float(windowSize.x) : 1.0f, windowSize.y ? size.y/float(windowSize.y) : 1.0f};
    _framebufferScale = {size.x > 0.0f ? float(framebufferSize.x)/size.x : 1.0f, size.y > 0.0f ? float(framebufferSize.y)/size.y : 1.0f};
}

void ImGuiIntegration::newFrame() {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {_size.x, _size.y};
    io.DisplayFramebufferScale = {_framebufferScale.x, _framebufferScale.y};
    const double now = seconds();
    io.DeltaTime = now > _lastTime ? float(now - _lastTime) : 1.0f/60.0f;
    _lastTime = now;
    for(int i = 0; i != 3; ++i) {
        io.MouseDown[i] = _pressed[i] || _down[i];
        _pressed[i] = false;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

void ImGuiIntegration::drawFrame() {
    ImGui::SetCurrentContext(_context);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void ImGuiIntegration::setModifiers(int modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = modifiers & ModifierShift;
    io.KeyCtrl = modifiers & ModifierCtrl;
    io.KeyAlt = modifiers & ModifierAlt;
    io.KeySuper = modifiers & ModifierSuper;
}

void ImGuiIntegration::handleKeyPress(const KeyEvent& event) {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    if(event.key() >= 0 && event.key() < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[event.key()] = true;
    setModifiers(event.modifiers());
}

void ImGuiIntegration::handleKeyRelease(const KeyEvent& event) {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    if(event.key() >= 0 && event.key() < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[event.key()] = false;
    setModifiers(event.modifiers());
}

void ImGuiIntegration::setPosition(Vector2i position) {
    ImGui::GetIO().MousePos = {float(position.x)*_eventScaling.x, float(position.y)*_eventScaling.y};
}

void ImGuiIntegration::handleMousePress(const MouseEvent& event) {
    ImGui::SetCurrentContext(_context);
    if(event.button() < 0 || event.button() > 2) return;
    setPosition(event.position());
    _pressed[event.button()] = true;
    _down[event.button()] = true;
}

void ImGuiIntegration::handleMouseRelease(const MouseEvent& event) {
    ImGui::SetCurrentContext(_context);
    if(event.button() < 0 || event.button() > 2) return;
    setPosition(event.position());
    _down[event.button()] = false;
}

void ImGuiIntegration::handleMouseMove(const MouseMoveEvent& event) {
    ImGui::SetCurrentContext(_context);
    setPosition(event.position());
}

void ImGuiIntegration::handleMouseScroll(const MouseScrollEvent& event) {
    ImGui::SetCurrentContext(_context);
    setPosition(event.position());
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheelH += event.offset().x;
    io.MouseWheel += event.offset().y;
}

void ImGuiIntegration::handleTextInput(const TextInputEvent& event) {
    ImGui::SetCurrentContext(_context);
    const std::string text{event.text()};
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

}
