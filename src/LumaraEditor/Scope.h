#pragma once
// `Scope`: a guard that pushes path components onto a `Ui`'s scope path (and ImGui ID stack) and
// pops them again. Views open one per record or member they draw widgets for:
//   Scope object{&ui, "objects/12"}; ui.inputText("name");   // edits /objects/12/name
// Holding Ctrl over the item drawn last when the scope closes shows the whole record path.

#include <string_view>

#include <imgui.h>

namespace LumaraEngine {

class Ui;

class Scope {
public:
    // Pushes the components of `path` (split at "/", empty parts dropped; at least one).
    Scope(Ui* ui, std::string_view path);
    // Shows the path tooltip (see above), then pops every component pushed.
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    Ui* ui;
    // ImGui ID of the last component pushed.
    ImGuiID id = 0;
    // Number of components pushed.
    unsigned count = 0;
};

}
