#include "LumaraEditor/ImGuiIntegration.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "LumaraEditor/FramePacing.h"

namespace LumaraEngine {

namespace {

/* Keys that ImGui acts on when it works off a frame's keys, after its characters: the function
   keys of GLFW's codes, not the modifiers */
bool isActionKey(const int key) {
    return key >= GLFW_KEY_ESCAPE && !(key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER);
}

void setModifiers(ImGuiIO& io, const int modifiers) {
    io.KeyShift = modifiers & ModifierShift;
    io.KeyCtrl = modifiers & ModifierCtrl;
    io.KeyAlt = modifiers & ModifierAlt;
    io.KeySuper = modifiers & ModifierSuper;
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
    _lastTime = steadySeconds();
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
    const double now = steadySeconds();
    io.DeltaTime = now > _lastTime ? float(now - _lastTime) : 1.0f/60.0f;
    _lastTime = now;
    for(int i = 0; i != 3; ++i) {
        io.MouseDown[i] = _pressed[i] || _down[i];
        _pressed[i] = false;
    }
    takeQueuedInput();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

void ImGuiIntegration::drawFrame() {
    ImGui::SetCurrentContext(_context);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void ImGuiIntegration::takeQueuedInput() {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<int> keysTaken;
    bool actionKeyPressed = false;
    std::size_t taken = 0;
    for(; taken != _queue.size(); ++taken) {
        const QueuedInput& input = _queue[taken];
        if(input.key < 0) {
            if(actionKeyPressed) break;
            io.AddInputCharactersUTF8(input.text.c_str());
            continue;
        }
        if(std::find(keysTaken.begin(), keysTaken.end(), input.key) != keysTaken.end()) break;
        keysTaken.push_back(input.key);
        io.KeysDown[input.key] = input.down;
        setModifiers(io, input.modifiers);
        if(input.down && isActionKey(input.key)) actionKeyPressed = true;
    }
    _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(taken));
}

void ImGuiIntegration::queueKey(const KeyEvent& event, const bool down) {
    /* Keys outside ImGui's table still carry the modifiers */
    const int key = event.key() >= 0 && event.key() < int(IM_ARRAYSIZE(ImGuiIO::KeysDown)) ? event.key() : 0;
    _queue.push_back(QueuedInput{key, down && key != 0, event.modifiers(), {}});
}

void ImGuiIntegration::handleKeyPress(const KeyEvent& event) {
    queueKey(event, true);
}

void ImGuiIntegration::handleKeyRelease(const KeyEvent& event) {
    queueKey(event, false);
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
    _queue.push_back(QueuedInput{-1, false, 0, std::string{event.text()}});
}

}
