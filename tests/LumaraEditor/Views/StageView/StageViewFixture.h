#pragma once
// The set-up of the viewport's tests on the EGL context: an editor with the project-files fixture's
// fakes and the editor's real shader library, a project written from JSON text and loaded and
// compiled by the real project loading and asset compiler, a thumbnail atlas, and a `StageView`
// initialised on them. Frames of the view run in a headless ImGui whose window hands `drawScene`
// its content region.

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "GLTestSupport.h"
#include "ImGuiHarness.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/ProjectFilesFixture.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Views/StageView/StageView.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"

namespace LumaraEngine {

// Two red cubes, A left of the origin and B right of it, seen by the view's default camera, and a
// green point light high above them; a font, a text material with it and one without.
inline constexpr const char* TwoCubesProject = R"({
    "settings": {
        "project": {"name": "Stage", "version": [1, 1, 0]},
        "rendering": {"clearColor": [0.1, 0.2, 0.3, 1.0]},
        "editor": {"camera": {"near": 0.1, "far": 100.0}}
    },
    "files": {"font-file": {"fileName": "fonts/DejaVuSans.ttf", "importerName": ""}},
    "fonts": {"sans": {"link": {"name": "font_0", "file": "fonts\\DejaVuSans.ttf"}}},
    "meshes": {"cube": {"link": {"name": "PrimitiveCube", "file": "default"}}},
    "pipelines": {
        "phong": {"link": {"name": "Phong Opaque", "file": "default"}},
        "text": {"link": {"name": "Text", "file": "default"}}
    },
    "materials": {
        "red": {"name": "Red", "pipeline": "phong", "Phong": {"diffuseColor": [1.0, 0.0, 0.0, 1.0], "ambientColor": [0.5, 0.0, 0.0, 1.0]}},
        "label": {"name": "Label", "pipeline": "text", "Text": {"color": [1.0, 1.0, 1.0, 1.0]}},
        "greeting": {"name": "Greeting", "pipeline": "text", "Text": {"font": "sans", "color": [1.0, 1.0, 1.0, 1.0]}}
    },
    "objects": {
        "a": {"name": "A", "translation": [-1.0, 0.0, 0.0], "scaling": [0.5, 0.5, 0.5],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "b": {"name": "B", "translation": [1.0, 0.0, 0.0], "scaling": [0.5, 0.5, 0.5],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "lamp": {"name": "Lamp", "translation": [0.0, 8.0, 0.0],
                 "components": [{"type": "light", "light": {"type": "point", "color": [0.0, 1.0, 0.0]}}]}
    }
})";

struct StageViewFixture: ProjectFilesFixture {
    explicit StageViewFixture(ImVec2 displaySize = {320.0f, 240.0f}): harness{displaySize} {
        std::string error;
        glContext = GL::testContext(error);
        contextError = error;
        /* The editor's shader library, as the program's editor root has it */
        std::filesystem::copy(TestSupport::sourceDirectory()/"data"/"shaders", root.path()/"shaders",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

    void SetUp() override {
        ASSERT_TRUE(glContext) << contextError;
    }

    ~StageViewFixture() override {
        view.reset();
        thumbnails.reset();
    }

    // Writes the project, loads and compiles it, waits for its jobs (font builds included) and
    // makes the view.
    void load(const std::string& text = TwoCubesProject) {
        std::filesystem::path font = TestSupport::sourceDirectory()/"data"/"fonts"/"DejaVuSans.ttf";
        if(!std::filesystem::exists(font)) font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        std::filesystem::create_directories(projectRoot.path()/"fonts");
        std::filesystem::copy_file(font, projectRoot.path()/"fonts"/"DejaVuSans.ttf",
            std::filesystem::copy_options::overwrite_existing);
        finish(loadProject(writeProject("stage.lmp", text), *editor));
        editor->_jobSystem->waitForIdle();
        thumbnails = std::make_unique<ThumbnailManager>();
        view = std::make_unique<StageView>(host, "StageView");
        view->editorData = &editor->_editorData;
        view->initResources(*editor, thumbnails.get());
    }

    EditorSceneData& sceneData() { return *editor->_editorData.sceneData; }
    Scene& scene() { return sceneData().main(); }
    // The object compiled for a record key.
    Data::Id object(const std::string& key) { return Data::Id{editor->_assetCompiler->objectInstance(key)}; }

    // One frame of the view: the reload when the data changed, then drawScene() in the harness's
    // window (or in what `inside` sets up around it).
    void frame() {
        if(sceneData()._revision != view->_runtimeRevision) view->reloadRuntime();
        harness.setDraw([this] { view->drawScene(); });
        harness.frame();
    }

    // Frames until the component-id program has linked and written its attachment (its compile
    // is asynchronous), at most a minute's worth.
    void framesUntilPickable() {
        for(int i = 0; i != 600; ++i) {
            frame();
            if(view->_componentId && view->_componentId->asyncCompile(false) && i > 0) break;
        }
        frame();
    }

    // The framebuffer pixel of a world position in the last frame.
    Vector2i project(const Vector3& world) {
        const Vector4 clip = view->viewProjection()*Vector4{world, 1.0f};
        const Vector2i size = view->_framebuffer.viewport().size();
        return {int((clip.x/clip.w*0.5f + 0.5f)*float(size.x)), int((clip.y/clip.w*0.5f + 0.5f)*float(size.y))};
    }
    // The resolved colour at a framebuffer pixel.
    Vector4ub color(const Vector2i& p) {
        view->_framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
        const Image2D image = view->_framebuffer.read(Range2Di{p, p + Vector2i{1}}, PixelFormat::RGBA8Unorm);
        Vector4ub out{0};
        if(image.data().size() >= 4) std::memcpy(&out, image.data().data(), 4);
        return out;
    }

    // The 128 × 128 RGBA8 pixels of a thumbnail.
    Image2D thumbnail(std::string_view key) {
        const Vector3i position = thumbnails->thumbnailPos(key);
        GL::Framebuffer framebuffer{Range2Di{{0, 0}, {ThumbnailManager::SliceSize, ThumbnailManager::SliceSize}}};
        framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, thumbnails->atlasSlice(position.z), 0);
        return framebuffer.read(Range2Di::fromSize({position.x*128, position.y*128}, {128, 128}), PixelFormat::RGBA8Unorm);
    }
    static Vector4ub at(const Image2D& image, int x, int y) {
        Vector4ub out;
        std::memcpy(&out, image.data().data() + (std::size_t(y)*image.size().x + x)*4, 4);
        return out;
    }

    HotReload host{std::span<const std::string_view>{}, root.path().string()};
    GL::WindowlessContext* glContext = nullptr;
    std::string contextError;
    TestSupport::ImGuiHarness harness;
    std::unique_ptr<ThumbnailManager> thumbnails;
    std::unique_ptr<StageView> view;
};

}
