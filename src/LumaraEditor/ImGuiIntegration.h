#pragma once
// `ImGuiIntegration`: ImGui on the window application's GL context. Draws ImGui's frames with
// the OpenGL 3 renderer of Dear ImGui and feeds ImGui the window's events (our own glue, so that
// the application decides which events reach ImGui and the views). Positions of events are in
// window units and are scaled to ImGui's coordinates. Main thread only; one per ImGui context.
//
// Keys and typed text wait in a queue that each frame hands to ImGui in arrival order, at most one
// transition per key a frame, so that a key pressed and released between two frames is still seen
// pressed in one frame and released in the next. ImGui 1.86 works off a frame's characters before
// its keys, so a character that came after the press of a key it acts on (Backspace, Enter, the
// arrows: codes from 256 on, the modifiers aside) waits for the next frame too. The modifier state
// of a frame is the one of the last key event it was handed: the window gives each key event the
// modifiers as they are after it.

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
    // Whether input waits for a later frame (a key's second transition, a character after a key).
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

private:
    // A key's press or release (`key` a GLFW code, with the modifiers after the event), or typed
    // text (`key` -1).
    struct QueuedInput {
        int key;
        bool down;
        int modifiers;
        std::string text;
    };

    void setPosition(Vector2i position);
    void queueKey(const KeyEvent& event, bool down);
    // Hands ImGui what the queue holds for this frame.
    void takeQueuedInput();

    ImGuiContext* _context;
    Vector2 _size{};
    Vector2 _framebufferScale{1.0f, 1.0f};
    Vector2 _eventScaling{1.0f, 1.0f};
    double _lastTime = 0.0;
    // Buttons pressed since the last frame: a press and release between two frames still counts
    bool _pressed[3]{};
    bool _down[3]{};
    std::vector<QueuedInput> _queue;
};

}
