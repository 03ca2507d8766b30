#pragma once
// Input events sent to a GLFW window through its own X connection, as the X server delivers a
// user's: key events carry X's modifier state from before the event (so Ctrl's own press comes
// without Ctrl and its release with it). The window takes them on its next event poll. The X
// headers stay in XInput.cpp, away from the names they define as macros.

struct GLFWwindow;

namespace LumaraEngine::TestSupport {

// X's modifier bits of an event's state.
enum XModifier: unsigned { XShiftMask = 1u << 0, XControlMask = 1u << 2 };

// X key symbols the tests send.
enum XKeySymbol: unsigned long { XKeyA = 0x61, XKeyShiftL = 0xffe1, XKeyControlL = 0xffe3 };

// Sends a press or release of `symbol` with the modifier `state` before it. Each event gets a
// later time stamp than the one before, as GLFW drops key presses that repeat one.
void sendKey(GLFWwindow* window, XKeySymbol symbol, bool press, unsigned state);

// Sends a cursor move to (`x`, `y`) of the window.
void sendMotion(GLFWwindow* window, int x, int y);

// Waits until the X server has handled what was sent, so that the events are in the
// connection's queue for the next poll.
void syncX(GLFWwindow* window);

}
