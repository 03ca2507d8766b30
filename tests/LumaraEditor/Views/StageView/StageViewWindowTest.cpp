/* The viewport in the editor's window: the real StageView module loaded by the window application
   under an X server of its own, showing the example project or a new empty one; what the window
   shows is read back from its framebuffer */

#include <filesystem>
#include <functional>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/GL/OpenGL.h"
#include "LumaraEditor/Application/XvfbEnvironment.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Views/StageView/StageView.h"
#include "LumaraEditor/Widgets/Gizmo.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;

namespace {

struct StageViewWindow: EditorFixture {
    StageViewWindow() {
        for(const char* font: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            fs::create_symlink(TestSupport::sourceDirectory()/"data"/"fonts"/font, root.path()/"fonts"/font);
        fs::copy(TestSupport::sourceDirectory()/"data"/"shaders", root.path()/"shaders",
            fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(LUMARA_STAGEVIEW_MODULE, modules.path()/"StageView.so");
        fs::copy(TestSupport::sourceDirectory()/"examples"/"hello", projectRoot.path()/"hello", fs::copy_options::recursive);
    }

    ~StageViewWindow() override {
        application.reset();
    }

    LumaraEditorApplication& make() {
        Arguments arguments = LumaraEditor::setupArguments();
        EXPECT_TRUE(arguments.tryParse(std::vector<std::string>{"LumaraEditor"}));
        LumaraEditorApplication::Setup setup;
        setup.services = services();
        /* The project files and the scene loader are the real ones */
        setup.services.createSceneLoader = [](JobSystem& jobs) { return SceneLoader::create(jobs); };
        setup.services.loadProject = [](std::string_view path, LumaraEditor& editor) { return loadProject(path, editor); };
        setup.moduleFolder = modules.path().string();
        char program[] = "LumaraEditor";
        char* argv[]{program, nullptr};
        application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
        return *application;
    }

    StageView& view() { return static_cast<StageView&>(*application->_moduleHost->modules()[1]); }
    LumaraEditor& appEditor() { return *application->_editor; }

    // Frames until `condition` holds, at most a minute's worth.
    template<class F> bool framesUntil(F condition) {
        for(int i = 0; i != 1200; ++i) {
            application->drawEvent();
            if(condition()) return true;
            usleep(50000);
        }
        return false;
    }

    // The window pixel (RGBA8) that shows framebuffer pixel `p` of the view's image in the frame
    // just drawn (Mesa's swap under Xvfb copies, so the back buffer still holds it).
    Vector4ub screen(const Vector2i& p) {
        StageView& v = view();
        const Vector2 scale = application->framebufferScale();
        const Vector2i size = v._framebuffer.viewport().size();
        /* The image is shown upright from its top-left corner at the viewport position */
        const int x = int(float(v._viewportPosition.x)*scale.x) + p.x;
        const int yFromTop = int(float(v._viewportPosition.y)*scale.y) + (size.y - 1 - p.y);
        int width, height;
        glfwGetFramebufferSize(application->window(), &width, &height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        Vector4ub out{0};
        glReadPixels(x, height - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
        glReadBuffer(GL_BACK);
        return out;
    }

    // The view's framebuffer pixel of a world position.
    Vector2i project(const Vector3& world) {
        const Vector4 clip = view().viewProjection()*Vector4{world, 1.0f};
        const Vector2i size = view()._framebuffer.viewport().size();
        return {int((clip.x/clip.w*0.5f + 0.5f)*float(size.x)), int((clip.y/clip.w*0.5f + 0.5f)*float(size.y))};
    }

    // The view's image as the window shows it in the frame just drawn, rows from the bottom.
    std::vector<Vector4ub> screenImage() {
        StageView& v = view();
        const Vector2 scale = application->framebufferScale();
        const Vector2i size = v._framebuffer.viewport().size();
        int width, height;
        glfwGetFramebufferSize(application->window(), &width, &height);
        const int x = int(float(v._viewportPosition.x)*scale.x);
        const int top = int(float(v._viewportPosition.y)*scale.y);
        std::vector<Vector4ub> pixels(std::size_t(size.x)*size.y);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(x, height - top - size.y, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    void openExample();

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<LumaraEditorApplication> application;
};

bool near(const Vector4ub& a, const Vector4ub& b) {
    for(int i = 0; i != 3; ++i) if(std::abs(int(a[i]) - int(b[i])) > 3) return false;
    return true;
}

// The application with the example project loaded and shown in the view.
void StageViewWindow::openExample() {
    make();
    ASSERT_FALSE(application->exitRequested());
    ASSERT_NE(application->_moduleHost->modules()[1], nullptr);
    const std::optional<int> job = loadProject((projectRoot.path()/"hello"/"hello.lmp").string(), appEditor());
    ASSERT_TRUE(job);
    appEditor()._jobSystem->waitForTermination(*job);
    /* Open as the wizard leaves it after a load, so that the views draw */
    appEditor()._editorData.projectOpen = true;
    for(auto& callback: appEditor()._projectLoadCallbacks) callback(appEditor());
    /* The splash screen and the wizard close */
    ASSERT_TRUE(framesUntil([] { return ImGui::GetCurrentContext()->OpenPopupStack.empty(); }));
    StageView& v = view();
    ASSERT_TRUE(framesUntil([&] { return v._viewportSize.x > 1 && v._runtimeRevision == appEditor()._editorData.sceneData->_revision; }));
}

TEST_F(StageViewWindow, ShowsTheExampleProject) {
    ASSERT_NO_FATAL_FAILURE(openExample());

    /* The cube of the example, in the middle of the view */
    Scene& scene = appEditor()._editorData.sceneData->main();
    const Data::Id cube = Data::Id{appEditor()._assetCompiler->objectInstance("cube")};
    ASSERT_NE(std::uint16_t(cube), 0);
    /* Look at the cube from the front, close enough that it is large */
    StageView& v = view();
    const Vector3 centre = scene.sceneGraph.absoluteTransformation(cube).translation();
    appEditor()._editorData.cameraPitch = 0.0f;
    appEditor()._editorData.cameraYaw = 0.0f;
    v._cameraScene.localTransformation(v._cameraObject) = DualQuaternion::translation(centre + Vector3{0.0f, 0.0f, 4.0f});

    const Color4 clear = v._renderer->clearColor();
    const Vector4ub background{Vector4{clear}*255.0f + Vector4{0.5f}};
    Vector2i middle, corner{2, 2};
    ASSERT_TRUE(framesUntil([&] {
        middle = project(centre);
        return !near(screen(middle), background);
    })) << "the cube never showed";
    EXPECT_TRUE(near(screen(corner), background));

    /* Just outside the cube's left edge (found along the middle row in the id attachment), where
       the pattern board behind it shows */
    Vector2i outside = middle;
    const std::vector<Data::Id> self{cube};
    while(outside.x > 0 && view().objectsInRange(Range2Di{outside, outside + Vector2i{1}}) == self) --outside.x;
    ASSERT_GT(middle.x - outside.x, 3);
    /* The first pixel past the edge's anti-aliasing, which the mask covers in part */
    outside.x -= 2;
    /* Outline-coloured: mostly red, some blue, hardly green, whatever lies behind; the outline's
       own edge is soft, so either of two pixels there may carry its full colour, depending on
       where the view's size puts the cube's edge */
    const auto outline = [&] {
        for(const Vector2i p: {outside, outside + Vector2i{1, 0}}) {
            const Vector4ub c = screen(p);
            if(c.r >= 150 && c.g <= 50 && c.b >= c.r/3 && c.b <= c.r) return true;
        }
        return false;
    };
    application->drawEvent();
    EXPECT_FALSE(outline());

    /* Selected: the outline around it */
    appEditor()._editorData.selectObject(cube, false);
    ASSERT_TRUE(framesUntil(outline)) << "no outline";

    /* The object ids as the image: the cube's pixel is a mesh component */
    appEditor()._editorData.deselectObject(cube);
    v._renderType = StageView::ObjectId;
    ASSERT_TRUE(framesUntil([&] { return screen(middle).r == 1; }));
}

TEST_F(StageViewWindow, KeysFocusTheSelectionAndTurnTheCamera) {
    ASSERT_NO_FATAL_FAILURE(openExample());
    const Data::Id cube = Data::Id{appEditor()._assetCompiler->objectInstance("cube")};
    ASSERT_NE(std::uint16_t(cube), 0);
    appEditor()._editorData.selectObject(cube, false);
    StageView& v = view();
    const auto key = [this](int code) {
        KeyEvent press{code, 0, false}, release{code, 0, false};
        application->keyPressEvent(press);
        application->keyReleaseEvent(release);
    };
    const std::vector<Data::Id> self{cube};
    // Whether the cube covers the centre of the view's image.
    const auto centred = [&] {
        const Vector2i centre = v._framebuffer.viewport().size()/2;
        return v.objectsInRange(Range2Di{centre, centre + Vector2i{1}}) == self;
    };

    /* F focuses whatever window has the focus */
    key(70);
    ASSERT_TRUE(framesUntil(centred)) << "the cube never came to the centre";

    /* The standard views need the view's window focused; each turns the camera in place, and F
       brings the cube back to the centre */
    ImGui::SetWindowFocus(v.title());
    ASSERT_TRUE(framesUntil([&] { return v.focused; }));
    std::vector<Vector4ub> images[2];
    const int views[]{321, 327};
    for(int i = 0; i != 2; ++i) {
        SCOPED_TRACE(views[i]);
        key(views[i]);
        key(70);
        ASSERT_TRUE(framesUntil(centred));
        application->drawEvent();
        images[i] = screenImage();
    }
    EXPECT_EQ(appEditor()._editorData.cameraPitch, -90.0f);
    EXPECT_EQ(appEditor()._editorData.cameraYaw, 0.0f);
    ASSERT_EQ(images[0].size(), images[1].size());
    std::size_t different = 0;
    for(std::size_t i = 0; i != images[0].size(); ++i) if(!near(images[0][i], images[1][i])) ++different;
    EXPECT_GT(different, images[0].size()/20);
}

TEST_F(StageViewWindow, FlyingRecentresTheCursorAndPutsItBack) {
    ASSERT_NO_FATAL_FAILURE(openExample());
    StageView& v = view();
    GLFWwindow* window = application->window();
    /* GLFW places the cursor only in a window with the input focus */
    glfwFocusWindow(window);
    ASSERT_TRUE(framesUntil([&] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE; }));
    /* The cursor over the middle of the view's image */
    const Vector2i over = v._viewportPosition + v._viewportSize/2;
    MouseMoveEvent move{over, {0, 0}, 0, 0};
    application->mouseMoveEvent(move);
    ASSERT_TRUE(framesUntil([&] { return v._hovered; }));

    MouseEvent press{MouseEvent::Right, over, 0}, release{MouseEvent::Right, over, 0};
    application->mousePressEvent(press);
    ASSERT_EQ(v._cameraMode, 1);
    const ImGuiWindow* viewWindow = ImGui::FindWindowByName(v.title());
    ASSERT_TRUE(viewWindow);
    const Vector2i centre{int(viewWindow->Pos.x) + int(viewWindow->Size.x)/2, int(viewWindow->Pos.y) + int(viewWindow->Size.y)/2};
    double x, y;
    glfwGetCursorPos(window, &x, &y);
    EXPECT_EQ(Vector2i(int(x), int(y)), centre);

    /* While flying the frame hides the cursor; the release shows it again where the flight began */
    application->drawEvent();
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    application->mouseReleaseEvent(release);
    EXPECT_EQ(v._cameraMode, 0);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    glfwGetCursorPos(window, &x, &y);
    EXPECT_EQ(Vector2i(int(x), int(y)), over);
}

TEST_F(StageViewWindow, GizmoBoxSelectionAndPhysicsShapesShow) {
    ASSERT_NO_FATAL_FAILURE(openExample());
    StageView& v = view();
    LumaraEditor& e = appEditor();
    Scene& scene = e._editorData.sceneData->main();
    const Data::Id cube = Data::Id{e._assetCompiler->objectInstance("cube")};
    ASSERT_NE(std::uint16_t(cube), 0);
    const Vector3 centre = scene.sceneGraph.absoluteTransformation(cube).translation();
    e._editorData.cameraPitch = 0.0f;
    e._editorData.cameraYaw = 0.0f;
    v._cameraScene.localTransformation(v._cameraObject) = DualQuaternion::translation(centre + Vector3{0.0f, 0.0f, 4.0f});
    e._editorData.selectObject(cube, false);

    /* Window coordinates of a world position, and the window pixel there */
    const auto windowAt = [&](const Vector3& world) {
        const Vector4 clip = v.viewProjection()*Vector4{world, 1.0f};
        return Vector2{float(v._viewportPosition.x) + (clip.x/clip.w*0.5f + 0.5f)*float(v._viewportSize.x),
            float(v._viewportPosition.y) + (0.5f - clip.y/clip.w*0.5f)*float(v._viewportSize.y)};
    };
    const auto pixelAt = [&](const Vector2& at) {
        const Vector2 scale = application->framebufferScale();
        return screen({int((at.x - float(v._viewportPosition.x))*scale.x),
            v._framebuffer.viewport().sizeY() - 1 - int((at.y - float(v._viewportPosition.y))*scale.y)});
    };
    /* The gizmo's X axis (its documented colour) runs to the right of its origin, seen from the front */
    const auto xAxisAt = [&](const Vector3& origin) {
        const Vector2 o = windowAt(origin);
        const float length = ImGuizmo::AxisScreenLength(float(v._viewportSize.y));
        for(int dy = -2; dy <= 2; ++dy) {
            const Vector4ub p = pixelAt({o.x + 0.6f*length, o.y + float(dy)});
            if(p.r >= 200 && p.g <= 60 && p.b <= 60) return true;
        }
        return false;
    };
    ASSERT_TRUE(framesUntil([&] { return xAxisAt(centre); })) << "no gizmo at the cube";

    /* A drag of the X handle moves the cube, and the gizmo follows */
    const Vector2 origin = windowAt(centre);
    const Vector2 from{origin.x + 0.85f*ImGuizmo::AxisScreenLength(float(v._viewportSize.y)), origin.y};
    const auto moveTo = [&](const Vector2& at) {
        MouseMoveEvent move{Vector2i{at}, {0, 0}, 0, 0};
        application->mouseMoveEvent(move);
        application->drawEvent();
    };
    moveTo(from);
    moveTo(from);
    MouseEvent press{MouseEvent::Left, Vector2i{from}, 0};
    application->mousePressEvent(press);
    application->drawEvent();
    for(int i = 1; i <= 8; ++i) moveTo({from.x + 5.0f*float(i), from.y});
    MouseEvent release{MouseEvent::Left, Vector2i{from.x + 40.0f, from.y}, 0};
    application->mouseReleaseEvent(release);
    /* Away from the handle, which would show in the highlight colour */
    moveTo({float(v._viewportPosition.x) + 4.0f, float(v._viewportPosition.y + v._viewportSize.y) - 4.0f});
    const Vector3 moved = scene.sceneGraph.absoluteTransformation(cube).translation();
    EXPECT_GT(moved.x, centre.x + 0.05f);
    EXPECT_TRUE(e._editorData.isSelected(cube));
    EXPECT_TRUE(framesUntil([&] { return xAxisAt(moved); })) << "the gizmo did not follow";

    /* Box selection: the rectangle's edge in (255, 0, 153) at alpha 204 over the image */
    const Vector2 edge{float(v._viewportPosition.x) + 70.0f, float(v._viewportPosition.y) + 20.0f};
    application->drawEvent();
    const Vector4ub below = pixelAt({edge.x, edge.y - 1.0f});
    v._boxSelectMode = v._boxSelecting = true;
    v._boxStart = {20, 20};
    moveTo({edge.x + 50.0f, edge.y + 80.0f});
    application->drawEvent();
    /* The edge of the rectangle from the cursor to the start lies on the row above the start's */
    const Vector3 expected = Vector3{255.0f, 0.0f, 153.0f}*(204.0f/255.0f) + Vector3{below}*(51.0f/255.0f);
    const Vector4ub shown = pixelAt({edge.x, edge.y - 1.0f});
    for(int c = 0; c != 3; ++c) EXPECT_NEAR(float(shown[c]), expected[c], 6.0f) << c;
    v._boxSelectMode = v._boxSelecting = false;

    /* A static PhysX box on the cube: its outline shows while playing with "PhysX Shapes" on */
    ChangeManager& changes = *e._changeManager;
    changes.beginGroup();
    changes.pushChange("/settings/physx/enable", rapidjson::Value{true}, false);
    rapidjson::Document body;
    body.Parse(R"({"type": "physx", "physx": {"shape": "box", "static": true, "box": {"extents": [0.6, 0.6, 0.6]}}})");
    changes.pushChange("/objects/cube/components/-", body, false);
    changes.commit();
    ASSERT_TRUE(framesUntil([&] { return scene.physxManager.simulatedBodyCount() > 0; }));
    v.setSimulatePhysics(true);
    const auto outlinePixels = [&] {
        application->drawEvent();
        std::size_t count = 0;
        for(const Vector4ub& p: screenImage()) count += near(p, Vector4ub{77, 217, 77, 255});
        return count;
    };
    EXPECT_TRUE(framesUntil([&] { return outlinePixels() > 20; })) << "no outline while playing";
    e._editorState.visualizePhysics = false;
    application->drawEvent();
    EXPECT_EQ(outlinePixels(), 0u);
    v.setSimulatePhysics(false);
}

TEST_F(StageViewWindow, NewEmptyProjectWithATextLogsNoGlError) {
    /* The npm files a new project gets from the editor root */
    fs::create_directories(root.path()/"templates");
    fs::copy(TestSupport::sourceDirectory()/"data"/"templates"/"package", root.path()/"templates"/"package",
        fs::copy_options::recursive);
    make();
    ASSERT_FALSE(application->exitRequested());
    ASSERT_NE(application->_moduleHost->modules()[1], nullptr);
    LumaraEditor& e = appEditor();
    StageView& v = view();
    const std::string path = (projectRoot.path()/"Empty"/"Empty.lmp").string();
    fs::create_directories(projectRoot.path()/"Empty");
    /* Created again, the project moves its old file into a trash of the test's own */
    TestSupport::TemporaryFolder dataHome;
    const TestSupport::ScopedEnvironment dataHomeEnvironment{"XDG_DATA_HOME", dataHome.path().string()};

    /* What the wizard's "Empty" and the hierarchy's "Add Object > Text" do; an empty project has
       no light, while the material thumbnails light their samples with one */
    const auto create = [&] { ASSERT_TRUE(newProject(e, "Empty", path, true)); };
    const auto addText = [&] {
        ChangeManager& changes = *e._changeManager;
        changes.beginGroup();
        const std::string key = addObject(e, "Text", "");
        changes.pushChange(format("/objects/{}/components/0/type", key), std::string_view{"text"}, false);
        changes.commit();
        e._assetCompiler->compileObjects(key, true);
        e._editorData.selectObject(e._assetCompiler->objectInstance(key), false);
    };
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[]{{"new project", create}, {"text added", addText}, {"project created again", create}};
    for(const auto& step: steps) {
        SCOPED_TRACE(step.step);
        ASSERT_NO_FATAL_FAILURE(step.run());
        /* Drawn until the view has the project's materials and their thumbnails */
        ASSERT_TRUE(framesUntil([&] {
            return ImGui::GetCurrentContext()->OpenPopupStack.empty() && v._viewportSize.x > 1 &&
                v._runtimeRevision == e._editorData.sceneData->_revision;
        }));
        EXPECT_TRUE(v._lastReload & std::uint32_t(StageView::ReloadStage::Materials));
        for(int i = 0; i != 5; ++i) application->drawEvent();
        EXPECT_EQ(output.errors().find("GL error"), std::string::npos) << output.errors();
    }
    EXPECT_TRUE(fs::is_regular_file(dataHome.path()/"Trash"/"files"/"Empty.lmp"));
}

}
