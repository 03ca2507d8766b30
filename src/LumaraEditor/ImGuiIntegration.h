#pragma once
// `ImGuiIntegration`: ImGui on the window application's GL context. Draws ImGui's frames with
// the OpenGL 3 renderer of Dear ImGui and feeds ImGui the window's events (our own glue, so that
// the application decides which events reach ImGui and the views). Positions of events are in
// window units and are scaled to ImGui's coordinates. Main thread only; one per ImGui context.
//
// Every input (keys, typed text, mouse buttons, cursor moves, the wheel, the window's focus) waits
// in one queue that each frame hands to ImGui in arrival order, so that what came first takes
// effect first even when several inputs arrive between two slow frames. ImGui 1.86 sees only a
// frame's end state, so a frame takes at most one transition per key; ImGui works off a frame's
// characters before its keys, so a character that came after the press of a key it acts on
// (Backspace, Enter, the arrows: codes from 256 on, the modifiers aside) waits for the next frame
// too. A mouse button's press or release, and a change of focus, start a frame of their own (cursor
// moves aside) and end it: a click never overtakes keys typed before it, and a field the click
// gives the keys gets what is typed after it. The wheel scrolls where the cursor was when it turned.
// The modifier state of a frame is the one of the last key event it was handed: the window gives
// each key event the modifiers as they are after it.

#include <string>
#include <vector>

#include "Base/MathTypes.h"
#include "LumaraEditor/ApplicationEvents.h"

struct ImGuiContext;

namespace LumaraEngine {

class ImGuiIntegration {
public:
    // Sets up the renderer for `context` (made current) with ImGui's display of `size` units over
    // a window of `windowSize` units and a framebuffer of `framebufferSize` pixels.
    ImGuiIntegration(ImGuiContext& context, Vector2 size, Vector2i windowSize, Vector2i framebufferSize);
    ~ImGuiIntegration();
    ImGuiIntegration(const ImGuiIntegration&) = delete;
    ImGuiIntegration& operator=(const ImGuiIntegration&) = delete;

    // After a resize.
    void relayout(Vector2 size, Vector2i windowSize, Vector2i framebufferSize);
    // ImGui units per window unit.
    Vector2 eventScaling() const { return _eventScaling; }

    // Starts an ImGui frame (display size, scale, time step, mouse buttons and the queued input
    // this frame takes).
    void newFrame();
    // Whether input waits for a later frame.
    bool hasQueuedInput() const { return !_queue.empty(); }
    // Ends the frame and draws it into the bound framebuffer.
    void drawFrame();

    void handleKeyPress(const KeyEvent& event);
    void handleKeyRelease(const KeyEvent& event);
    // Left, right and middle buttons only.
    void handleMousePress(const MouseEvent& event);
    void handleMouseRelease(const MouseEvent& event);
    void handleMouseMove(const MouseMoveEvent& event);
    void handleMouseScroll(const MouseScrollEvent& event);
    void handleTextInput(const TextInputEvent& event);
    // The window gained or lost the keyboard focus.
    void handleFocus(bool focused);

private:
    enum class InputKind { Key, Text, Button, Move, Wheel, Focus };
    // One input: a key's press or release (`code` a GLFW key, with the modifiers after the
    // event), typed text, a button's press or release (`code` 0 to 2) or a cursor move at
    // `position` (ImGui units), a wheel turn by `offset` at `position`, or a focus change (`down`:
    // focused).
    struct QueuedInput {
        InputKind kind;
        int code = 0;
        bool down = false;
        int modifiers = 0;
        Vector2 position{};
        Vector2 offset{};
        std::string text{};
    };

    // What the frame being fed took so far.
    struct FrameTake {
        std::vector<int> keys;
        bool actionKeyPressed = false;
        // Anything but cursor moves.
        bool anyTaken = false;
        bool wheelTaken = false;
        bool ended = false;
    };

    Vector2 scaled(Vector2i position) const;
    void queueKey(const KeyEvent& event, bool down);
    // Hands ImGui what the queue holds for this frame.
    void takeQueuedInput();
    static bool joinsFrame(const QueuedInput& input, const FrameTake& frame);
    static void take(const QueuedInput& input, FrameTake& frame);

    ImGuiContext* _context;
    Vector2 _size{};
    Vector2 _framebufferScale{1.0f, 1.0f};
    Vector2 _eventScaling{1.0f, 1.0f};
    double _lastTime = 0.0;
    std::vector<QueuedInput> _queue;
};

}
