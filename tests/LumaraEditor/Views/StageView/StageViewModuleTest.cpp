/*
 * Checks the stage view as a loadable module and in its state right after initialization. The
 * first test opens the shared library itself, resolves the entry points by name, creates an
 * instance through one of them and closes the library again. The second takes the view that the
 * fixture's load() provides and looks at its members before the test asks for any reload.
 */
#include <dlfcn.h>

#include <memory>
#include <string_view>

#include "StageViewFixture.h"

using namespace LumaraEngine;

namespace {

struct StageViewModule: StageViewFixture {};

TEST_F(StageViewModule, LibraryExportsTheFiveEntryPoints) {
    void* library = dlopen(LUMARA_STAGEVIEW_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for(const char* symbol: {"pluginVersion", "pluginInterface", "pluginInstancer", "pluginInitializer", "pluginFinalizer"}) {
        SCOPED_TRACE(symbol);
        EXPECT_NE(dlsym(library, symbol), nullptr);
    }
    const auto version = reinterpret_cast<ModuleEntryPoints::Version>(dlsym(library, "pluginVersion"));
    const auto interface = reinterpret_cast<ModuleEntryPoints::Interface>(dlsym(library, "pluginInterface"));
    const auto instancer = reinterpret_cast<ModuleEntryPoints::Instancer>(dlsym(library, "pluginInstancer"));
    // The loop above records a missing symbol and goes on, so the test has to stop here: calling a
    // null function pointer would crash.
    ASSERT_TRUE(version && interface && instancer);
    EXPECT_EQ(version(), 7);
    EXPECT_TRUE(std::string_view{interface()}.ends_with("AbstractModule/1.1"));

    {
        // The inner scope destroys the module before dlclose(), as its destructor is code that the
        // closed library may no longer have mapped.
        std::unique_ptr<AbstractModule> module{instancer(&host, "StageView")};
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->plugin(), "StageView");
        EXPECT_EQ(module->moduleType(), 1);
        EXPECT_STREQ(static_cast<EditorView&>(*module).title(), "Stage View");
    }
    dlclose(library);
}

TEST_F(StageViewModule, InitBuildsTheRendererWithTwoCustomMaterials) {
    load();
    EXPECT_STREQ(view->title(), "Stage View");
    ASSERT_NE(view->_renderer, nullptr);
    EXPECT_EQ(view->_gizmoMaterial, 0xFFFF);
    EXPECT_EQ(view->_thumbnailMaterial, 0xFFFE);
    EXPECT_EQ(view->_runtimeRevision, ~std::uint32_t{});
    // The distance of the camera position below from the origin: sqrt(3² + 3² + 3²) = sqrt(27) ≈
    // 5.196152.
    EXPECT_FLOAT_EQ(view->_orbitDistance, 5.196152f);
    const Vector3 camera = view->_cameraScene.localTransformation(view->_cameraObject).translation();
    EXPECT_EQ(camera, (Vector3{-3.0f, 3.0f, 3.0f}));
    EXPECT_EQ(view->_thumbnailFramebuffer.viewport(), (Range2Di{{0, 0}, {128, 128}}));
    /* The gizmo of each light type */
    EXPECT_EQ(&view->lightMesh(Data::LightType::Point), &view->_pointLightMesh);
    EXPECT_EQ(&view->lightMesh(Data::LightType::Spot), &view->_arrowMesh);
    EXPECT_EQ(&view->lightMesh(Data::LightType::Sun), &view->_arrowMesh);
}

}
