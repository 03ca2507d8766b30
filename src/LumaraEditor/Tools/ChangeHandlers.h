#pragma once
// The change handlers of the project sections: registered by project reset with the change
// manager, they keep the compiled engine data, the JavaScript service and the editor scene data in
// step with every committed edit of the project records. They compile the changed record, queue
// objects for the editor's per-frame recompilation (transform list or recompile list), restart
// script watches, switch plug-ins or raise the settings revision. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace LumaraEngine {

class LumaraEditor;

// The resource kinds a handler compiles by record key.
enum class CompileKind: std::uint8_t {
    Animations, Meshes, Materials, Shaders, Images, Textures, Skins, Pipelines, Fonts, Languages
};

// The name of the kind's project section ("animations", "meshes", ...).
std::string_view compileKindName(CompileKind kind);

// What the handlers ask of the asset compiler. The editor's form (`editorProjectCompiles()`)
// compiles at once with the editor's asset compiler; tests hand in a recording one.
class ProjectCompiles {
public:
    virtual ~ProjectCompiles();
    // Compiles the record `key` of the kind's section; with no key (a change of the whole
    // section), every record of it.
    virtual void compile(CompileKind kind, std::optional<std::string_view> key) = 0;
    virtual void compileSettings() = 0;
    // Rebuilds the draw list.
    virtual void compileDraws() = 0;
    // Removes the compiled object `key` with its subtree.
    virtual void deleteObject(std::string_view key) = 0;
};

// The editor's asset compiler as `ProjectCompiles`; the editor must outlive it.
std::shared_ptr<ProjectCompiles> editorProjectCompiles(LumaraEditor& editor);

// Registers the thirteen handlers with the editor's change manager, in this order: "animations",
// "meshes", "objects", "materials", "shaders", "images", "textures", "skins", "pipelines",
// "fonts", "languages" (user pointer null), "sourcePaths" (the JavaScript service) and
// "settings" (the editor data). Renames ("name" as fourth path component) compile nothing but
// shaders; moving an object queues it for a transform update only, other object edits queue a
// recompile and a removal deletes the compiled object. A change group that edits many terms of
// one language compiles it once. Handlers stay until the change manager's next reset.
void registerChangeHandlers(LumaraEditor& editor, std::shared_ptr<ProjectCompiles> compiles);
// The same with the editor's asset compiler.
void registerChangeHandlers(LumaraEditor& editor);

// Forgets which language the last change group compiled (the "languages" handler compiles a
// language once per group). Project reset calls it, since group numbers of the next project may
// repeat.
void resetLanguageChangeGroup();

}
