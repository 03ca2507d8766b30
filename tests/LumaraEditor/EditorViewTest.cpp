/*
 * Checks how a view hands its state across a reload. unload(false) packs the ImGui context, the
 * editor data and the application into bytes, and load() unpacks them and passes them to the
 * view's init(). CountingView records these calls, while PlainView leaves the base init() in place
 * so that its null checks can be reached.
 */
#include "LumaraEditor/EditorView.h"

#include <array>
#include <cstring>

#include "ImGuiHarness.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

// A view that counts its `deinit` calls and records the pointers its `init` override gets
// (without binding to an editor).
class CountingView: public EditorView {
public:
    using EditorView::EditorView;
    const char* title() const override { return "Counting"; }
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) override {
        // The base init() is not called, so the test sees the arguments load() passed and nothing
        // is bound.
        ++initCalls;
        initContext = context;
        initData = data;
        initApplication = app;
    }
    void deinit() override { ++deinitCalls; }
    void draw() override {}

    int initCalls = 0, deinitCalls = 0;
    ImGuiContext* initContext = nullptr;
    EditorData* initData = nullptr;
    LumaraEditorApplication* initApplication = nullptr;
};

// The base `init` itself.
class PlainView: public EditorView {
public:
    using EditorView::EditorView;
    const char* title() const override { return "Plain"; }
    void draw() override {}
};

// A host with no module names, for the constructor's reference. It is static, so it outlives the
// views that refer to it.
HotReload& noHost() {
    static HotReload host{std::span<const std::string_view>{}, "/nonexistent"};
    return host;
}

// Made-up addresses, distinct and non-null, that the tests only pass on and compare. There is no
// object behind them, so they must not be dereferenced.
EditorData* const SomeData = reinterpret_cast<EditorData*>(0x1000);
LumaraEditorApplication* const SomeApplication = reinterpret_cast<LumaraEditorApplication*>(0x2000);

TEST(EditorView, IsAViewModule) {
    CountingView view{noHost(), "CountingView"};
    EXPECT_EQ(view.moduleType(), 1);
    EXPECT_EQ(view.plugin(), "CountingView");
    EXPECT_EQ(view.editorData, nullptr);
    EXPECT_EQ(view.application, nullptr);
    EXPECT_FALSE(view.focused);
    EXPECT_FALSE(view.visible);
}

TEST(EditorView, UnloadKeepsTheThreePointersAndDeinitsOnce) {
    ImGuiHarness imgui;
    CountingView view{noHost(), "CountingView"};
    view.editorData = SomeData;
    view.application = SomeApplication;

    const std::vector<char> state = view.unload(false);
    EXPECT_EQ(view.deinitCalls, 1);
    // Three pointers of 8 bytes each, in the order context, data, application.
    ASSERT_EQ(state.size(), 24u);
    std::array<void*, 3> pointers;
    // Copied out because a char buffer can't simply be read as an array of pointers.
    std::memcpy(pointers.data(), state.data(), 24);
    EXPECT_EQ(pointers[0], imgui.context());
    EXPECT_EQ(pointers[1], SomeData);
    EXPECT_EQ(pointers[2], SomeApplication);

    /* The final unload neither deinits nor keeps anything */
    EXPECT_TRUE(view.unload(true).empty());
    EXPECT_EQ(view.deinitCalls, 1);
}

TEST(EditorView, LoadRunsTheViewsInitWithTheState) {
    ImGuiHarness imgui;
    CountingView old{noHost(), "CountingView"};
    old.editorData = SomeData;
    old.application = SomeApplication;
    // Not const, since load() takes a span of mutable chars.
    std::vector<char> state = old.unload(false);

    CountingView view{noHost(), "CountingView"};
    view.load(std::span<char>{state});
    EXPECT_EQ(view.initCalls, 1);
    EXPECT_EQ(view.initContext, imgui.context());
    EXPECT_EQ(view.initData, SomeData);
    EXPECT_EQ(view.initApplication, SomeApplication);

    /* An empty state and the argument-less load do nothing */
    view.load(std::span<char>{});
    view.load();
    EXPECT_EQ(view.initCalls, 1);
}

TEST(EditorView, LoadRefusesAStateOfAnotherSize) {
    // 23 and 25 lie just either side of the valid 24 bytes, 16 is two pointers and 48 is two whole
    // states. An empty state is a separate case, covered by the test above.
    for(std::size_t size: {std::size_t(1), std::size_t(16), std::size_t(23), std::size_t(25), std::size_t(48)}) {
        SCOPED_TRACE(size);
        std::vector<char> state(size, '\x7f');
        CountingView view{noHost(), "CountingView"};
        CapturedOutput output;
        view.load(std::span<char>{state});
        // The size has to be checked before init() runs, or the filler bytes would arrive there as
        // pointers.
        EXPECT_EQ(view.initCalls, 0);
        EXPECT_EQ(output.errors(), "EditorView::load(): expected a view state of 24 bytes, got " +
            std::to_string(size) + ", not loading CountingView\n");
    }
}

TEST(EditorViewDeathTest, InitAbortsOnANullArgument) {
    ImGuiHarness imgui;
    PlainView view{noHost(), "PlainView"};
    // Each call has exactly one null argument, so the message shows which check fired.
    LUMARA_EXPECT_ABORT(view.init(nullptr, SomeData, SomeApplication), "EditorView::init(): ImGuiContext was nullptr");
    LUMARA_EXPECT_ABORT(view.init(imgui.context(), nullptr, SomeApplication), "EditorView::init(): EditorData was nullptr");
    LUMARA_EXPECT_ABORT(view.init(imgui.context(), SomeData, nullptr), "EditorView::init(): LumaraEditor was nullptr");
}

}
