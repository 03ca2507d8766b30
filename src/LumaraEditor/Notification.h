#pragma once
// `Notification`: a message for the user that some part of the editor queued in the editor's
// notification list (the project loader's "Package Upgrade", for one). The window application
// shows them; the editor frees them with itself.

#include <string>

namespace LumaraEngine {

struct Notification {
    std::string title;
    std::string message;
};

}
