/*
 * Turns compile requests made through the `ProjectCompiles` interface into direct calls on the
 * editor's asset compiler. `editorProjectCompiles()` hands out the adapter behind its base type;
 * each call then runs at once on the caller's thread, with no queue and no state beyond the editor
 * reference. `compileKindName()` stands apart from this and only maps a kind to its section name.
 */
#include "LumaraEditor/Tools/ProjectCompiles.h"

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/LumaraEditor.h"

namespace LumaraEngine {

namespace {

class AssetCompilerCompiles: public ProjectCompiles {
public:
    explicit AssetCompilerCompiles(LumaraEditor& editor): _editor{editor} {}

    // Whether a key is present picks the overload, not its text: `Meshes` with "cube" runs
    // `compileMeshes("cube")`, `Meshes` with `std::nullopt` runs `compileMeshes()`, and an empty
    // but present key still takes the one-record path. A new kind needs a case here and in
    // `compileKindName()`; without one the request is silently dropped.
    void compile(CompileKind kind, std::optional<std::string_view> key) override {
        // Looked up on each call, so the asset compiler has to exist when a request comes, not yet
        // when the adapter is made.
        AssetCompiler& compiler = *_editor._assetCompiler;
        switch(kind) {
            case CompileKind::Animations: key ? compiler.compileAnimations(*key) : compiler.compileAnimations(); return;
            case CompileKind::Meshes: key ? compiler.compileMeshes(*key) : compiler.compileMeshes(); return;
            case CompileKind::Materials: key ? compiler.compileMaterials(*key) : compiler.compileMaterials(); return;
            case CompileKind::Shaders: key ? compiler.compileShaders(*key) : compiler.compileShaders(); return;
            case CompileKind::Images: key ? compiler.compileImages(*key) : compiler.compileImages(); return;
            case CompileKind::Textures: key ? compiler.compileTextures(*key) : compiler.compileTextures(); return;
            case CompileKind::Skins: key ? compiler.compileSkins(*key) : compiler.compileSkins(); return;
            case CompileKind::Pipelines: key ? compiler.compilePipelines(*key) : compiler.compilePipelines(); return;
            case CompileKind::Fonts: key ? compiler.compileFonts(*key) : compiler.compileFonts(); return;
            case CompileKind::Languages: key ? compiler.compileLanguages(*key) : compiler.compileLanguages(); return;
        }
    }
    void compileSettings() override { _editor._assetCompiler->compileSettings(); }
    void compileDraws() override { _editor._assetCompiler->compileDraws(); }
    void deleteObject(std::string_view key) override { _editor._assetCompiler->deleteObject(key); }

private:
    LumaraEditor& _editor;
};

}

ProjectCompiles::~ProjectCompiles() = default;

std::string_view compileKindName(CompileKind kind) {
    switch(kind) {
        case CompileKind::Animations: return "animations";
        case CompileKind::Meshes: return "meshes";
        case CompileKind::Materials: return "materials";
        case CompileKind::Shaders: return "shaders";
        case CompileKind::Images: return "images";
        case CompileKind::Textures: return "textures";
        case CompileKind::Skins: return "skins";
        case CompileKind::Pipelines: return "pipelines";
        case CompileKind::Fonts: return "fonts";
        case CompileKind::Languages: return "languages";
    }
    // Reached only by a value outside the enumerators, which gives an empty name.
    return {};
}

// Each call makes a new adapter; the shared pointer owns that alone and does not keep the editor
// alive.
std::shared_ptr<ProjectCompiles> editorProjectCompiles(LumaraEditor& editor) {
    return std::make_shared<AssetCompilerCompiles>(editor);
}

}
