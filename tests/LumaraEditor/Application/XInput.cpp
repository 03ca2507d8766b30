/*
 * Builds X key and motion events by hand and sends them to a GLFW window over GLFW's own display
 * connection, so that they arrive through its normal event poll. Both senders share one clock and
 * flush at once; syncX then waits for the server.
 */
#include "XInput.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

/* GLFW's X11 access, declared here: its glfw3native.h also wants the XRandR headers */
extern "C" {
Display* glfwGetX11Display();
Window glfwGetX11Window(GLFWwindow* window);
}

namespace LumaraEngine::TestSupport {

namespace {

// Starts at 1010 and grows by 10 for each event, key or motion, so no two share a time stamp.
Time nextTime() {
    static Time time = 1000;
    return time += 10;
}

}

void sendKey(GLFWwindow* window, const XKeySymbol symbol, const bool press, const unsigned state) {
    Display* display = glfwGetX11Display();
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = glfwGetX11Window(window);
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = nextTime();
    event.xkey.x = event.xkey.y = 10;
    event.xkey.state = state;
    // The key code depends on the server's keyboard mapping, so it is looked up for each event.
    event.xkey.keycode = XKeysymToKeycode(display, KeySym(symbol));
    event.xkey.same_screen = True;
    XSendEvent(display, event.xkey.window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display);
}

void sendMotion(GLFWwindow* window, const int x, const int y) {
    Display* display = glfwGetX11Display();
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display;
    event.xmotion.window = glfwGetX11Window(window);
    event.xmotion.root = DefaultRootWindow(display);
    event.xmotion.time = nextTime();
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.same_screen = True;
    XSendEvent(display, event.xmotion.window, True, PointerMotionMask, &event);
    XFlush(display);
}

void syncX(GLFWwindow*) {
    // False keeps the events already queued; True would discard them.
    XSync(glfwGetX11Display(), False);
}

}
