#pragma once
// `ProjectCompiles`: what the change handlers of the project sections ask of the asset compiler:
// compiling one record or a whole section, the settings and the draw list, and removing a compiled
// object. The editor's form compiles at once with the editor's asset compiler; the handlers' tests
// hand in a recording one. Main thread only.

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

}
