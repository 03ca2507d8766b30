/*
 * Turns window events into ImGui input and draws ImGui's output with the OpenGL 3 backend. The
 * handlers only append to a queue, with positions already scaled; ImGui sees nothing until
 * newFrame() hands over as many entries from the front as one frame can show. joinsFrame() decides
 * whether the next entry fits and take() writes it to ImGui's IO, both going by a FrameTake that
 * lives for that frame. Widgets are built between newFrame() and drawFrame().
 */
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
    // Escape is 256, the lowest function key, and 340 to 347 are the modifiers. So Backspace (259)
    // counts, while A (65) and left Shift (340) do not.
    return key >= GLFW_KEY_ESCAPE && !(key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER);
}

void setModifiers(ImGuiIO& io, const int modifiers) {
    io.KeyShift = modifiers & ModifierShift;
    io.KeyCtrl = modifiers & ModifierCtrl;
    io.KeyAlt = modifiers & ModifierAlt;
    io.KeySuper = modifiers & ModifierSuper;
}

}

// Needs a current OpenGL context, which the renderer's setup queries. The clock is read last, so
// that the first frame's time step counts from here and not from 0.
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

// The renderer keeps its state in the ImGui context, so that context must still exist here.
ImGuiIntegration::~ImGuiIntegration() {
    ImGui::SetCurrentContext(_context);
    ImGui_ImplOpenGL3_Shutdown();
}

void ImGuiIntegration::relayout(Vector2 size, Vector2i windowSize, Vector2i framebufferSize) {
    _size = size;
    // A size of 1280 over a window 2560 wide gives 0.5 ImGui units per window unit; a framebuffer
    // 2560 wide then gives a framebuffer scale of 2. A zero size falls back to 1 instead of
    // dividing by zero.
    _eventScaling = {windowSize.x ? size.x/float(windowSize.x) : 1.0f, windowSize.y ? size.y/float(windowSize.y) : 1.0f};
    _framebufferScale = {size.x > 0.0f ? float(framebufferSize.x)/size.x : 1.0f, size.y > 0.0f ? float(framebufferSize.y)/size.y : 1.0f};
}

void ImGuiIntegration::newFrame() {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {_size.x, _size.y};
    io.DisplayFramebufferScale = {_framebufferScale.x, _framebufferScale.y};
    const double now = steadySeconds();
    // ImGui asserts on a time step that is not positive, so two equal clock readings count as a
    // sixtieth of a second.
    io.DeltaTime = now > _lastTime ? float(now - _lastTime) : 1.0f/60.0f;
    _lastTime = now;
    // Must precede ImGui::NewFrame(), which works out clicks and key presses from the IO state it
    // finds.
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
    FrameTake frame;
    std::size_t taken = 0;
    // Stops at the first entry that does not fit, even if later ones would, which keeps the
    // arrival order. A fresh FrameTake accepts every kind, so a waiting queue shrinks by at least
    // one entry per frame. With a press and a release of A queued, the press goes now; the release
    // repeats code 65 and waits.
    for(; taken != _queue.size() && !frame.ended && joinsFrame(_queue[taken], frame); ++taken)
        take(_queue[taken], frame);
    _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(taken));
}

bool ImGuiIntegration::joinsFrame(const QueuedInput& input, const FrameTake& frame) {
    switch(input.kind) {
        case InputKind::Key:
            // Keys outside ImGui's table share code 0, so two of them in a row also land in
            // separate frames.
            return std::find(frame.keys.begin(), frame.keys.end(), input.code) == frame.keys.end();
        case InputKind::Text:
            return !frame.actionKeyPressed;
        case InputKind::Button:
        case InputKind::Focus:
            return !frame.anyTaken;
        case InputKind::Move:
            /* The wheel scrolls what was under the cursor when it turned */
            return !frame.wheelTaken;
        case InputKind::Wheel:
            return true;
    }
    return false;
}

void ImGuiIntegration::take(const QueuedInput& input, FrameTake& frame) {
    ImGuiIO& io = ImGui::GetIO();
    // Moves are left out so that a click after them can still join this frame.
    if(input.kind != InputKind::Move) frame.anyTaken = true;
    switch(input.kind) {
        case InputKind::Key:
            frame.keys.push_back(input.code);
            io.KeysDown[input.code] = input.down;
            setModifiers(io, input.modifiers);
            if(input.down && isActionKey(input.code)) frame.actionKeyPressed = true;
            return;
        case InputKind::Text:
            io.AddInputCharactersUTF8(input.text.c_str());
            return;
        case InputKind::Button:
            io.MousePos = {input.position.x, input.position.y};
            io.MouseDown[input.code] = input.down;
            // A release that is already queued is left for the next frame, so ImGui sees the
            // button held for at least one.
            frame.ended = true;
            return;
        case InputKind::Move:
            io.MousePos = {input.position.x, input.position.y};
            return;
        case InputKind::Wheel:
            io.MousePos = {input.position.x, input.position.y};
            // Added up, so that several turns within one frame scroll by their sum; ImGui clears
            // both values when the frame ends.
            io.MouseWheelH += input.offset.x;
            io.MouseWheel += input.offset.y;
            frame.wheelTaken = true;
            return;
        case InputKind::Focus:
            io.AddFocusEvent(input.down);
            frame.ended = true;
            return;
    }
}

void ImGuiIntegration::queueKey(const KeyEvent& event, const bool down) {
    /* Keys outside ImGui's table still carry the modifiers */
    const int key = event.key() >= 0 && event.key() < int(IM_ARRAYSIZE(ImGuiIO::KeysDown)) ? event.key() : 0;
    QueuedInput input{InputKind::Key};
    input.code = key;
    // Slot 0 stays up: GLFW's unknown key, -1, becomes code 0 with `down` false, and only its
    // modifiers take effect.
    input.down = down && key != 0;
    input.modifiers = event.modifiers();
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleKeyPress(const KeyEvent& event) {
    queueKey(event, true);
}

void ImGuiIntegration::handleKeyRelease(const KeyEvent& event) {
    queueKey(event, false);
}

Vector2 ImGuiIntegration::scaled(Vector2i position) const {
    return {float(position.x)*_eventScaling.x, float(position.y)*_eventScaling.y};
}

void ImGuiIntegration::handleMousePress(const MouseEvent& event) {
    // The number later indexes ImGui's MouseDown, so other buttons are dropped before they are
    // queued.
    if(event.button() < 0 || event.button() > 2) return;
    QueuedInput input{InputKind::Button};
    input.code = event.button();
    input.down = true;
    input.position = scaled(event.position());
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleMouseRelease(const MouseEvent& event) {
    if(event.button() < 0 || event.button() > 2) return;
    QueuedInput input{InputKind::Button};
    input.code = event.button();
    input.position = scaled(event.position());
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleMouseMove(const MouseMoveEvent& event) {
    QueuedInput input{InputKind::Move};
    input.position = scaled(event.position());
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleMouseScroll(const MouseScrollEvent& event) {
    QueuedInput input{InputKind::Wheel};
    input.position = scaled(event.position());
    input.offset = event.offset();
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleTextInput(const TextInputEvent& event) {
    QueuedInput input{InputKind::Text};
    // The queue needs its own copy, since the text may wait for a later frame.
    input.text = std::string{event.text()};
    _queue.push_back(std::move(input));
}

void ImGuiIntegration::handleFocus(const bool focused) {
    QueuedInput input{InputKind::Focus};
    input.down = focused;
    _queue.push_back(std::move(input));
}

}
