/* The "Benchmark" view in headless frames: the configuration it loads, the device it makes
   active, and what it shows before, during and after a run. */

#include <memory>

#include "FakeAdb.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Views/PerfTestView/PerfTestView.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// Binds the view to the fixture's editor and draws its benchmark panel in each frame. Binding
// comes first because the panel is drawn from the benchmark state that it loads.
struct PerfTestViewTest: ViewFixture<PerfTestView> {
    PerfTestViewTest(): ViewFixture{"PerfTestView"} {
        view->bind(*editor);
        draw([this] { view->drawBenchmark(); });
        /* The tables find their column widths in the first frame */
        imgui.frame();
    }
    BenchmarkState& state() { return *editor->_benchmark; }
    bool shows(std::string_view text) const { return imgui.text().find(text) != std::string::npos; }
    // The ID of the item `label` in the device table's row `row`.
    static ImGuiID deviceItem(int row, std::string_view label) {
        // The seeds follow the nesting of the table: its own ID, the row's index, then the label.
        // The same label in two rows therefore gives two different items.
        return Harness::id({label}, Harness::indexId(row, id({"devices"})));
    }

};

}

TEST_F(PerfTestViewTest, BindingLoadsTheDefaultBenchmark) {
    ASSERT_TRUE(editor->_benchmark);
    ASSERT_EQ(state().presets.size(), 1u);
    EXPECT_EQ(state().presets[0].name, "Default");
    EXPECT_FALSE(state().progress.has());
}

TEST_F(PerfTestViewTest, ChosenConfigurationIsLoadedForTheActiveDevice) {
    // The list starts with two devices, in rows 0 and 1, so an added one gets index 2.
    remoteDevices->devices.push_back({"R3CN", ClientPlatform::Android, "SM-G991B", "Android (SM-G991B)", {}});
    remoteDevices->currentDevice = 2;
    dialogs.files = {"/benchmarks/scene.json"};
    imgui.click(imgui.itemCenter(id({"##benchmark-path", "..."})));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "files 'Select the Benchmark configuration file' '' false "
        "'Benchmark configuration (.json)' '*.json' 'All files' '*'");
    EXPECT_EQ(view->benchmarkPath, "/benchmarks/scene.json");
    EXPECT_TRUE(called("loadBenchmark /benchmarks/scene.json 2 0 '' false")) << calls.back();
}

TEST_F(PerfTestViewTest, WhatARunShows) {
    // The start button is there whenever no run is going on, before the first one as well as after
    // the last. A progress of 0 already counts as running; only NAN means that none was started.
    struct Case { const char* name; float progress; const char* shown; bool startButton; } cases[]{
        {"none started", NAN, "No benchmark in progress", true},
        {"half way", 0.5f, "Benchmark in progress (50.00 %)", false},
        {"just begun", 0.0f, "Benchmark in progress (0.00 %)", false},
        {"finished", 1.0f, "Default", true},
    };
    // The results are filled in before the first case, so the loop also shows that they stay
    // hidden until the progress reaches 1. The text "16.2" fits 16.25 printed in full and with one
    // decimal, where the exact tie rounds to the even digit.
    state().results[0][0].means.fill(16.25f);
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        state().progress.set(c.progress);
        imgui.frame();
        EXPECT_TRUE(shows(c.shown)) << imgui.text();
        EXPECT_EQ(shows("Start benchmark"), c.startButton) << imgui.text();
        EXPECT_EQ(shows("16.2"), c.progress == 1.0f) << imgui.text();
    }
}

TEST_F(PerfTestViewTest, StartButtonStartsTheEditorsBenchmark) {
    imgui.click(imgui.itemCenter(id({"Start benchmark"})));
    EXPECT_TRUE(called("startBenchmark false"));
}

TEST_F(PerfTestViewTest, SelectMakesADeviceActiveAndSetsTheBenchmarkPlatform) {
    remoteDevices->devices.push_back({"1WMHH", ClientPlatform::MetaQuest, "Quest 3", "MetaQuest (Quest 3)", {}});
    imgui.frame();
    EXPECT_EQ(state().platform, ClientPlatform::Desktop);
    // The label is part of the item's ID, so looking up "Active" or "Select" in a row tells which
    // of the two buttons that row has.
    EXPECT_TRUE(imgui.itemRect(deviceItem(0, "Active")));
    EXPECT_FALSE(imgui.itemRect(deviceItem(0, "Select")));

    imgui.click(imgui.itemCenter(deviceItem(2, "Select")));
    // One more frame lets the rows be drawn with the device the click chose.
    imgui.frame();
    EXPECT_EQ(remoteDevices->currentDevice, 2u);
    EXPECT_EQ(state().platform, ClientPlatform::MetaQuest);
    EXPECT_TRUE(imgui.itemRect(deviceItem(0, "Select")));
    EXPECT_TRUE(shows("meta-quest")) << imgui.text();
}

TEST_F(PerfTestViewTest, ClickedRowIsHighlighted) {
    /* At the row's left end, inside its id cell */
    const std::optional<ImRect> row = imgui.itemRect(deviceItem(1, "external"));
    ASSERT_TRUE(row);
    imgui.click({row->Min.x + 4.0f, row->GetCenter().y});
    EXPECT_EQ(view->highlightedDevice, "external");
}

TEST_F(PerfTestViewTest, RefreshListsTheDevicesAdbFinds) {
    /* The real device list, on the stand-in adb */
    TestSupport::FakeAdb adb;
    // Assigning the new list destroys the one the editor owned, so from here on the test goes
    // through `editor->_remoteDevices`.
    editor->_remoteDevices = std::make_unique<RemoteDevices>();
    editor->_remoteDevices->adbPath = adb.program;
    // A heading, one device and an empty line: just the device may become a row, which comes
    // third, at index 2, after the two that are listed without adb.
    adb.respond("devices", "List of devices attached\nXYZ device product:phone model:Pixel_7\n\n");
    imgui.click(imgui.itemCenter(id({"Refresh devices"})));
    EXPECT_EQ(adb.joinedCalls(), std::vector<std::string>{"--exit-on-write-error devices -l"});
    imgui.frame();
    EXPECT_TRUE(shows("XYZ")) << imgui.text();
    EXPECT_TRUE(shows("android")) << imgui.text();

    // Choosing the found phone also moves the benchmark's platform from desktop to Android.
    imgui.click(imgui.itemCenter(deviceItem(2, "Select")));
    imgui.frame();
    EXPECT_EQ(editor->_remoteDevices->currentDevice, 2u);
    EXPECT_EQ(state().platform, ClientPlatform::Android);
}
