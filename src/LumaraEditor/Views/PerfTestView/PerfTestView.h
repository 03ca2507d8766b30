#pragma once
// `PerfTestView`: the "Benchmark" window. It loads a benchmark configuration into the editor's
// benchmark state, lists the preview devices and picks the one to run on, starts the editor's
// benchmark run and shows its progress and, once done, its results per preset and pose. The run
// itself belongs to the editor's benchmark jobs; the view only reflects their state. The module
// library PerfTestView.so holds it; its tests draw it headless after `bind()`.

#include <string>
#include <string_view>

#include "LumaraEditor/EditorView.h"

namespace LumaraEngine {

class RemoteDevices;

class PerfTestView: public EditorView {
public:
    // The type names of the client platforms (by value) and their tooltips in the device list.
    static constexpr std::string_view DeviceTypeNames[]{"unknown", "desktop", "android", "meta-quest"};
    static constexpr std::string_view DeviceTypeTooltips[]{
        "External device, the editor will wait for a localhost connection",
        "Local device, with browser controlled by the editor",
        "Android device, remoted controlled over adb",
        "MetaQuest, remoted controlled over adb"};

    PerfTestView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

    // "Benchmark".
    const char* title() const override { return "Benchmark"; }
    // The base initialisation, then bind() with the application's editor.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window with drawBenchmark().
    void draw() override;

    // Binds the view to an editor without an application and loads the editor's default
    // benchmark, so that drawBenchmark() can run inside any ImGui window (headless frames).
    void bind(LumaraEditor& editor);
    // The window's content: the configuration path, the device list, the progress or the results
    // and the start button (none while a run is in progress).
    void drawBenchmark();
    // The device table: a row per device with its id, name and type, the active device marked and
    // a "Select" button for the others; "Refresh devices" scans again.
    void drawDevicesList(RemoteDevices& devices);

    // The configuration file edited in the path field.
    std::string benchmarkPath;
    // The id of the highlighted device row.
    std::string highlightedDevice;

private:
    LumaraEditor* _editor = nullptr;
};

}
