#pragma once
// The window's input events as the window application hands them to ImGui and to the views
// (`EditorView`'s event slots): GLFW key codes, the modifier set Shift 1, Ctrl 2, Alt 4, Super 8,
// mouse buttons left 0, right 1, middle 2, positions in window coordinates. A handler accepts an
// event to say it used it; the application reads that only for `ExitEvent`.

#include <string_view>

#include "Base/MathTypes.h"

namespace LumaraEngine {

// The modifier keys held during an event, as bits.
enum InputModifier: int {
    ModifierShift = 1,
    ModifierCtrl = 2,
    ModifierAlt = 4,
    ModifierSuper = 8,
    // The views' shortcut modifier ("Cmd" in their descriptions): Ctrl on this platform, as every
    // editor here has it; Super belongs to the desktop.
    ModifierCmd = ModifierCtrl,
};

// What every event has: the accepted flag.
class InputEvent {
public:
    bool isAccepted() const { return _accepted; }
    void setAccepted(bool accepted = true) { _accepted = accepted; }

private:
    bool _accepted = false;
};

// A key press or release: the GLFW key code (-1 for a key GLFW does not know), the modifiers and
// whether the press is an auto-repeat.
class KeyEvent: public InputEvent {
public:
    KeyEvent(int key, int modifiers, bool repeated): _key{key}, _modifiers{modifiers}, _repeated{repeated} {}
    int key() const { return _key; }
    int modifiers() const { return _modifiers; }
    bool isRepeated() const { return _repeated; }

private:
    int _key, _modifiers;
    bool _repeated;
};

// A mouse button press or release at a position.
class MouseEvent: public InputEvent {
public:
    enum Button: int { Left = 0, Right = 1, Middle = 2 };
    MouseEvent(int button, Vector2i position, int modifiers): _button{button}, _position{position}, _modifiers{modifiers} {}
    int button() const { return _button; }
    Vector2i position() const { return _position; }
    int modifiers() const { return _modifiers; }

private:
    int _button;
    Vector2i _position;
    int _modifiers;
};

// A cursor move: the new position, the motion since the last event and the buttons held (bit i
// for button i).
class MouseMoveEvent: public InputEvent {
public:
    MouseMoveEvent(Vector2i position, Vector2i relativePosition, int buttons, int modifiers):
        _position{position}, _relativePosition{relativePosition}, _buttons{buttons}, _modifiers{modifiers} {}
    Vector2i position() const { return _position; }
    Vector2i relativePosition() const { return _relativePosition; }
    int buttons() const { return _buttons; }
    int modifiers() const { return _modifiers; }

private:
    Vector2i _position, _relativePosition;
    int _buttons, _modifiers;
};

// A scroll by `offset` (x, y) with the cursor at `position`.
class MouseScrollEvent: public InputEvent {
public:
    MouseScrollEvent(Vector2 offset, Vector2i position, int modifiers): _offset{offset}, _position{position}, _modifiers{modifiers} {}
    Vector2 offset() const { return _offset; }
    Vector2i position() const { return _position; }
    int modifiers() const { return _modifiers; }

private:
    Vector2 _offset;
    Vector2i _position;
    int _modifiers;
};

// Typed text, UTF-8.
class TextInputEvent: public InputEvent {
public:
    explicit TextInputEvent(std::string_view text): _text{text} {}
    std::string_view text() const { return _text; }

private:
    std::string_view _text;
};

// The window asks to close; accepting lets it.
class ExitEvent: public InputEvent {};

// The window or its framebuffer changed size.
class ViewportEvent: public InputEvent {
public:
    ViewportEvent(Vector2i windowSize, Vector2i framebufferSize, Vector2 dpiScaling):
        _windowSize{windowSize}, _framebufferSize{framebufferSize}, _dpiScaling{dpiScaling} {}
    Vector2i windowSize() const { return _windowSize; }
    Vector2i framebufferSize() const { return _framebufferSize; }
    Vector2 dpiScaling() const { return _dpiScaling; }

private:
    Vector2i _windowSize, _framebufferSize;
    Vector2 _dpiScaling;
};

}
