/*
 * Runs the editor on an offscreen OpenGL context: `create()` makes the context first and the
 * editor second, and `exec()` hands control to the editor's own loop.
 */
#include "LumaraEditor/LumaraEditorCLI.h"

#include "Base/Debug.h"
#include "Base/GL/WindowlessContext.h"
#include "LumaraEditor/LumaraEditor.h"

namespace LumaraEngine {

std::unique_ptr<LumaraEditorCLI> LumaraEditorCLI::create(EditorServices services) {
    std::unique_ptr<GL::WindowlessContext> context = GL::WindowlessContext::create();
    if(!context) {
        Error{} << "LumaraEditorCLI: could not create a windowless OpenGL context, the editor cannot run";
        return nullptr;
    }
    // `std::make_unique` cannot reach the private constructor, hence the plain `new`.
    std::unique_ptr<LumaraEditorCLI> runner{new LumaraEditorCLI{std::move(context)}};
    runner->_editor = std::make_unique<LumaraEditor>(std::string_view{}, std::move(services));
    return runner;
}

LumaraEditorCLI::LumaraEditorCLI(std::unique_ptr<GL::WindowlessContext> context): _context{std::move(context)} {}

LumaraEditorCLI::~LumaraEditorCLI() {
    // The editor may still hold GL objects, which need the context to be released.
    _editor.reset();
    _context.reset();
}

int LumaraEditorCLI::exec() {
    return _editor->exec();
}

}
