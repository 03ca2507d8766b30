/*
 * Draws the benchmark window from state that belongs to the editor: the benchmark state, the
 * device list and the services that load and start a run. `bind()` has to come before drawing,
 * because the drawing methods go through the editor pointer it stores; `init()` calls it with the
 * application's editor. `drawBenchmark()` reads the shared state anew in each frame, so the window
 * follows a run without being told about it. Picking a device changes the shared list, and the
 * device table passes the active device's platform on to the benchmark state.
 */
#include "LumaraEditor/Views/PerfTestView/PerfTestView.h"

#include <string>

#include <imgui.h>

#include "Base/Debug.h"
#include "LumaraEditor/BenchmarkRunner.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Widgets/Spinner.h"
#include "LumaraEngine/ProfileSections.h"

namespace LumaraEngine {

namespace {

/* The icon font's info glyph */
constexpr const char* InfoGlyph = "\xef\x84\xa9";

}

void PerfTestView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor());
}

// Stores bare pointers, so the editor has to outlive the view's drawing. `editorData` is set here
// too, as a view that is bound without `init()` gets it from nowhere else in this class.
void PerfTestView::bind(LumaraEditor& editor) {
    _editor = &editor;
    editorData = &editor._editorData;
    loadDefaultBenchmark(editor);
}

void PerfTestView::draw() {
    beginWindow(0);
    drawBenchmark();
    ImGui::End();
}

void PerfTestView::drawBenchmark() {
    LumaraEditor& editor = *_editor;
    // The next line dereferences the benchmark state without a check, so an editor that has none
    // at this point loads its default first.
    if(!editor._benchmark) loadDefaultBenchmark(editor);
    BenchmarkState& state = *editor._benchmark;
    RemoteDevices* devices = editor._remoteDevices.get();

    if(Ui::labelFilePicker("##benchmark-path", "Benchmark path:", "Select the Benchmark configuration file",
        benchmarkPath, {"Benchmark configuration (.json)", "*.json", "All files", "*"},
        "Absolute path to the Benchmark configuration file."))
    {
        // With no device list, or an index at or past its end (in an empty list even 0 is), the
        // configuration is loaded for an unknown platform.
        const ClientPlatform platform = devices && devices->currentDevice < devices->devices.size() ?
            devices->devices[devices->currentDevice].platform : ClientPlatform::Unknown;
        if(editor._services.loadBenchmark)
            editor._services.loadBenchmark(editor, state, benchmarkPath, platform, {}, false);
        else Error{} << "Benchmark: the benchmark runner is not available";
    }

    ImGui::Spacing();
    ImGui::Separator();
    if(devices) drawDevicesList(*devices);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextDisabled("Benchmark Results:");

    if(state.progress.has()) {
        // No value means no run, a value below 1 a run under way, and from 1 on the results are
        // shown. A progress of 0.25 reads "25.00 %".
        const float progress = state.progress.value();
        if(progress < 1.0f) {
            /* No start button while a run is in progress */
            ImSpinner::Spinner("##spinner", ImGui::GetTextLineHeight()*0.5f + 4.0f, 3.0f,
                ImColor{0.9f, 0.0f, 0.53f, 1.0f}, 6.0f, 3);
            ImGui::SameLine();
            ImGui::Text("Benchmark in progress (%.2f %%)", double(progress*100.0f));
            return;
        }
        // A row fills the preset's cell and then one cell per mean, so a result needs its means in
        // the order of the sections, one for each, to stay under the headings.
        constexpr int Columns = 1 + int(SectionCount);
        if(ImGui::BeginTable("results", Columns, ImGuiTableFlags_Borders|ImGuiTableFlags_Resizable|ImGuiTableFlags_Hideable)) {
            ImGui::TableSetupColumn("Preset", ImGuiTableColumnFlags_WidthStretch);
            // Sections that are not visible still get their column, only hidden at first. Leaving
            // the column out would shift the means behind it under the wrong headings.
            for(std::size_t section = 0; section != SectionCount; ++section)
                ImGui::TableSetupColumn(SectionNames[section], ImGuiTableColumnFlags_WidthStretch|
                    (SectionVisible[section] ? 0 : ImGuiTableColumnFlags_DefaultHide));
            ImGui::TableHeadersRow();
            // Stops at the shorter list: three presets with two lists of results show rows for the
            // first two. A preset with several results repeats its name in several rows.
            for(std::size_t preset = 0; preset != state.presets.size() && preset != state.results.size(); ++preset) {
                for(const BenchmarkResult& result: state.results[preset]) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::Text("%s", state.presets[preset].name.c_str());
                    for(const float mean: result.means) {
                        ImGui::TableNextColumn();
                        ImGui::Text("%.1f", double(mean));
                    }
                }
            }
            ImGui::EndTable();
        }
    } else {
        ImGui::Spacing();
        ImGui::Indent();
        ImGui::TextUnformatted("No benchmark in progress");
        ImGui::Unindent();
        ImGui::Spacing();
    }

    if(ImGui::Button("Start benchmark", {-1.0f, 0.0f})) {
        if(editor._services.startBenchmark) editor._services.startBenchmark(editor, state, false);
        else Error{} << "Benchmark: the benchmark runner is not available";
    }
}

void PerfTestView::drawDevicesList(RemoteDevices& devices) {
    ImGui::TextDisabled("Devices:");
    if(ImGui::BeginTable("devices", 4, ImGuiTableFlags_Borders|ImGuiTableFlags_Resizable|ImGuiTableFlags_Hideable)) {
        for(const char* column: {"Id", "Name", "Type", "Description"})
            ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();

        /* A double click does not select rows */
        const bool doubleClicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        for(std::size_t i = 0; i != devices.devices.size(); ++i) {
            const RemoteDevices::DeviceData& device = devices.devices[i];
            // The platform's value is the index into the name and tooltip tables; a value beyond
            // the names falls back to entry 0, "unknown".
            const std::size_t type = std::size_t(device.platform) < std::size(DeviceTypeNames) ? std::size_t(device.platform) : 0;
            // The "Select" buttons share one label, so the row number in the ID stack tells them
            // apart.
            ImGui::PushID(int(i));
            ImGui::TableNextRow(ImGuiTableRowFlags_None, ImGui::GetFrameHeight());

            ImGui::TableNextColumn();
            if(doubleClicked) ImGui::BeginDisabled();
            // The row is highlighted by serial rather than by position, so the mark stays with its
            // device when a scan reorders the list. Overlap is allowed because the selectable
            // spans the row and would otherwise take the clicks meant for the button in the last
            // column.
            if(ImGui::Selectable(device.serial.c_str(), device.serial == highlightedDevice,
                ImGuiSelectableFlags_SpanAllColumns|ImGuiSelectableFlags_AllowItemOverlap))
                highlightedDevice = device.serial;
            if(doubleClicked) ImGui::EndDisabled();

            ImGui::TableNextColumn();
            ImGui::TextUnformatted(device.label.c_str());

            ImGui::TableNextColumn();
            const std::string_view typeName = DeviceTypeNames[type];
            ImGui::TextUnformatted(typeName.data(), typeName.data() + typeName.size());
            ImGui::SameLine();
            // Right-aligns the glyph: with the cursor at 200, 100 left in the column and a glyph
            // 14 wide, it starts at 286.
            const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(InfoGlyph).x;
            ImGui::SetCursorPos({right, ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y});
            ImGui::TextDisabled("%s", InfoGlyph);
            if(ImGui::IsItemHovered()) ImGui::SetTooltip("%s", DeviceTypeTooltips[type].data());

            ImGui::TableNextColumn();
            if(i == devices.currentDevice) {
                ImGui::BeginDisabled();
                ImGui::PushStyleColor(ImGuiCol_Button, Ui::LumaraPink);
                ImGui::Button("Active");
                ImGui::PopStyleColor();
                ImGui::EndDisabled();
                // Written whenever the active row is drawn, so a click on "Select" reaches the
                // benchmark state in the next frame.
                if(_editor->_benchmark) _editor->_benchmark->platform = device.platform;
            } else if(ImGui::Button("Select")) devices.currentDevice = unsigned(i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    // Stands after the loop because a scan may replace the list that the loop's `device`
    // references point into.
    if(ImGui::Button("Refresh devices", {-1.0f, 0.0f})) devices.updateDevices();
}

}
