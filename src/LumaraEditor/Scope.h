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
    // Pushes the components of `path`, a JSON pointer (see Ui::pushScope()).
    Scope(Ui* ui, std::string_view path);
    // Pushes `key` as one component (see Ui::pushKeyScope()): a name the project gives.
    static Scope key(Ui* ui, std::string_view key);
    // Shows the path tooltip (see above), then pops every component pushed.
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    Ui* ui;
    // ImGui ID of the last component pushed.
    ImGuiID id = 0;
    // Number of components pushed.
    unsigned count = 0;

private:
    // Takes over components already pushed.
    Scope(Ui* ui, ImGuiID id, unsigned count);
};

}
