#pragma once
// `LumaraEditorCLI`: the editor without a window, for automation (`--windowless`). It holds an
// offscreen OpenGL context (EGL surfaceless) and the editor made after it, so that the editor's
// services may create GL objects, and destroys the editor before the context. `main` runs it.

#include <memory>

#include "LumaraEditor/EditorServices.h"

namespace LumaraEngine {

class LumaraEditor;

namespace GL { class WindowlessContext; }

class LumaraEditorCLI {
public:
    // Creates the windowless GL context, makes it current on this thread and then builds the editor
    // (with no preferences path) on `services`. Null, with an error line after the context's own
    // reason, when no context could be created; no editor is built then.
    static std::unique_ptr<LumaraEditorCLI> create(EditorServices services);

    // Destroys the editor, then the context.
    ~LumaraEditorCLI();
    LumaraEditorCLI(const LumaraEditorCLI&) = delete;
    LumaraEditorCLI& operator=(const LumaraEditorCLI&) = delete;

    // The editor, for its start-up actions (`LumaraEditor::init()`).
    LumaraEditor& editor() { return *_editor; }

    // Runs the editor's windowless loop until an exit is requested; returns the exit code.
    int exec();

private:
    explicit LumaraEditorCLI(std::unique_ptr<GL::WindowlessContext> context);

    /* Declared in this order so that the editor goes first */
    std::unique_ptr<GL::WindowlessContext> _context;
    std::unique_ptr<LumaraEditor> _editor;
};

}
