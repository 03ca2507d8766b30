#pragma once
// `ImGuiIntegration`: ImGui on the window application's GL context. Draws ImGui's frames with
// the OpenGL 3 renderer of Dear ImGui and feeds ImGui the window's events (our own glue, so that
// the application decides which events reach ImGui and the views). Positions of events are in
// window units and are scaled to ImGui's coordinates. Main thread only; one per ImGui context.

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

    // Starts an ImGui frame (display size, scale, time step, mouse buttons of this frame).
    void newFrame();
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
    void setPosition(Vector2i position);
    void setModifiers(int modifiers);

    ImGuiContext* _context;
    Vector2 _size{};
    Vector2 _framebufferScale{1.0f, 1.0f};
    Vector2 _eventScaling{1.0f, 1.0f};
    double _lastTime = 0.0;
    // Buttons pressed since the last frame: a press and release between two frames still counts
    bool _pressed[3]{};
    bool _down[3]{};
};

}
