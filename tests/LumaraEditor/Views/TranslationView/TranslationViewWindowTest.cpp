/* The TranslationView module library in the window application, on the test program's own X
   server: its window on the screen, the unsaved mark its first frame gives the title, and a reload
   of the module after which only the new instance hears the project's edits. */

#include <chrono>
#include <filesystem>

#include "LumaraEditor/Views/ModuleWindowFixture.h"
#include "LumaraEditor/Views/TranslationView/TranslationView.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t TranslationViewSlot = 12;

struct TranslationViewWindowTest: ModuleWindowFixture {
    TranslationView* view() const { return static_cast<TranslationView*>(module(TranslationViewSlot)); }

    // Pixels of the window that differ from the clear colour by more than the tolerance.
    int drawnPixels(const WindowPixels& pixels) const {
        float clear[4]{};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        const std::array<int, 3> background{int(clear[0]*255.0f + 0.5f), int(clear[1]*255.0f + 0.5f), int(clear[2]*255.0f + 0.5f)};
        int drawn = 0;
        for(int y = pixels.y; y != pixels.y + pixels.height; ++y)
            for(int x = pixels.x; x != pixels.x + pixels.width; ++x)
                if(!pixels.is(x, y, background, 0)) ++drawn;
        return drawn;
    }
};

}

TEST_F(TranslationViewWindowTest, DrawnAgainAfterAReloadAndOnlyTheNewInstanceHearsEdits) {
    start("TranslationView", LUMARA_TRANSLATIONVIEW_MODULE);
    ASSERT_NE(view(), nullptr) << output.errors();
    LumaraEditor& editor = *application->_editor;
    ASSERT_FALSE(application->windowTitle().ends_with("*"));
    place(TranslationViewSlot, "Localization", {600.0f, 400.0f});

    /* The first frame gave the project its English, not as an edit: the title has no unsaved mark */
    WindowPixels pixels = windowPixels("Localization");
    ASSERT_FALSE(pixels.rgba.empty());
    EXPECT_GT(drawnPixels(pixels), pixels.width*pixels.height/2);
    EXPECT_EQ(editor._editorData.projectFile["languages/en/name"].asString(), "English");
    EXPECT_FALSE(application->windowTitle().ends_with("*")) << application->windowTitle();

    /* The library changes on disk: the host replaces the instance */
    const TranslationView* old = view();
    const fs::path library = modules.path()/"TranslationView.so";
    fs::copy_file(LUMARA_TRANSLATIONVIEW_MODULE, library, fs::copy_options::overwrite_existing);
    fs::last_write_time(library, fs::file_time_type::clock::now() + std::chrono::seconds{5});
    application->drawEvent();
    ASSERT_NE(view(), nullptr) << output.errors();
    const std::string debug = output.debug();
    std::size_t inits = 0;
    for(std::size_t at = debug.find("Initializing View: TranslationView\n"); at != std::string::npos;
        at = debug.find("Initializing View: TranslationView\n", at + 1)) ++inits;
    EXPECT_EQ(inits, 2u);
    pixels = windowPixels("Localization");
    ASSERT_FALSE(pixels.rgba.empty());
    EXPECT_GT(drawnPixels(pixels), pixels.width*pixels.height/2);

    /* An object that becomes a text reaches the new instance; a handler of the old one would run
       on a deleted object in an unloaded library */
    rapidjson::Value object{rapidjson::kObjectType};
    rapidjson::Value components{rapidjson::kArrayType};
    components.PushBack(rapidjson::Value{rapidjson::kObjectType}, editor._changeManager->allocator());
    object.AddMember("components", components, editor._changeManager->allocator());
    editor._changeManager->pushChange("/objects/9", object, false);
    editor._changeManager->pushChange("/objects/9/components/0/type", "text", false);
    EXPECT_EQ(view()->termsByPath.count("/objects/9/components/0/text/text"), 1u) << (view() == old);
    /* As do a project load and a save, with no callback of the old instance left */
    for(auto& callback: editor._projectLoadCallbacks) callback(editor);
    for(auto& callback: editor._projectSaveCallbacks) callback(editor);
    application->drawEvent();
}
