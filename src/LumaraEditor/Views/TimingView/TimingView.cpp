/*
 * Draws the profiling window from a client's ring of frame samples. Each frame, drawProfile()
 * settles which client is selected, takes a copy of its ring, lets ringSpan() find the valid part
 * and visibleFrames() the width of the plot, then draws one line per section and the offset
 * slider. The selected client and frame offset persist between frames, so input made in one frame
 * shapes the next. An editor must be bound, by init() or bind(), before anything is drawn.
 */
#include "LumaraEditor/Views/TimingView/TimingView.h"

#include <algorithm>
#include <optional>
#include <string>

#include <imgui.h>

#include "Base/Format.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Widgets/Plot.h"

namespace LumaraEngine {

TimingView::TimingView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {
    _plotContext = ImPlot::CreateContext();
    ImPlot::SetCurrentContext(_plotContext);
    // Sections not listed keep the array's initial false and start out hidden.
    for(const ProfileSection section: {ProfileSection::Frame, ProfileSection::Skinning, ProfileSection::Render,
            ProfileSection::JavaScript, ProfileSection::Physics, ProfileSection::FrameGpu})
        ShowByDefault[std::size_t(section)] = true;
}

TimingView::~TimingView() {
    ImPlot::DestroyContext(_plotContext);
}

// The base class goes first because editor() is asked for only once it has been initialised.
void TimingView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor());
}

// Both pointers refer to the editor itself, which therefore has to outlive the view's drawing.
void TimingView::bind(LumaraEditor& editor) {
    _editor = &editor;
    editorData = &editor._editorData;
}

void TimingView::draw() {
    beginWindow(0);
    drawProfile();
    ImGui::End();
}

// With capacity 10, start 8 and end 3 the count is 3 + 10 - 8 = 5, read from index 8 across the
// wrap. Equal indices mean empty, so at most capacity - 1 frames are reported.
TimingView::RingSpan TimingView::ringSpan(const WebServer::ClientFrameData& data) {
    const std::uint64_t capacity = data.frames.size();
    if(!capacity || data.start >= capacity || data.end >= capacity) return {0, 0};
    const std::uint64_t count = data.end >= data.start ? data.end - data.start : data.end + capacity - data.start;
    return {int(data.start), int(count)};
}

// One frame per two pixels: 800 pixels give 400 frames, or 250 if only 250 exist; with 50 the
// minimum of 120 applies.
int TimingView::visibleFrames(float availableWidth, int count) {
    return std::max(MinimumVisibleFrames, std::min(int(availableWidth)/2, count));
}

void TimingView::drawProfile() {
    WebServer* server = _editor->_webServer.get();
    const int clients = server ? server->clientCount() : 0;
    // With no clients this holds for any value and resets the selection to 0.
    if(selectedClient >= unsigned(clients)) selectedClient = 0;

    /* The ring is a copy taken under the server's lock; a client that left since the count was
       read gives none, and the first client is shown instead */
    std::optional<WebServer::ClientFrameData> data;
    if(clients > 0) {
        data = server->clientFrameData(int(selectedClient));
        if(!data && selectedClient != 0) {
            selectedClient = 0;
            data = server->clientFrameData(0);
        }
    }

    // The data was already fetched above, so a choice made in this combo shows from the next frame
    // on.
    const std::string preview = clients > 0 ? format("Client {}", selectedClient) : std::string{"- no client connected -"};
    if(ImGui::BeginCombo("Client", preview.c_str(), ImGuiComboFlags_PopupAlignLeft|ImGuiComboFlags_HeightRegular)) {
        for(int i = 0; i < clients; ++i) {
            ImGui::PushID(i);
            if(ImGui::Selectable(format("Client {}", i).c_str(), unsigned(i) == selectedClient))
                selectedClient = unsigned(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    /* A connected client streams its frames: the plot moves on by itself */
    if(data && application) application->redraw();
    if(data) {
        const RingSpan span = ringSpan(*data);
        // With 1000 frames and 400 visible, an offset of 540 stays, as 540 + 400 + 60 is not above
        // 1000, while 541 jumps to 600. The same test pulls the offset back when a shorter ring
        // arrives.
        const int visible = visibleFrames(ImGui::GetContentRegionAvail().x, span.count);
        /* Near the newest frames the plot follows them; an older offset stays put */
        if(frameOffset + visible + FollowDistance > span.count) frameOffset = std::max(span.count - visible, 0);

        if(ImPlot::BeginPlot("Profile Data", {-1.0f, -32.0f})) {
            ImPlot::SetupAxes("Frame", "Duration (ms)");
            ImPlot::SetupAxesLimits(double(frameOffset), double(frameOffset + visible), 0.0, 20.0, ImGuiCond_Once);
            ImPlot::SetupLegend(ImPlot::Location::NorthEast);
            ImPlot::PushStyleVar(ImPlot::StyleVar::FillAlpha, 0.25f);
            const int capacity = int(data->frames.size());
            for(std::size_t section = 0; section != SectionCount; ++section) {
                // Applied once only, so that later toggles in the legend are kept.
                if(!ShowByDefault[section]) ImPlot::HideNextItem(true, ImGuiCond_Once);
                // The line reads one float column out of the samples: it starts at this section's
                // value in the first sample, steps by a whole sample and wraps at the capacity. An
                // empty ring passes null with a count of 0.
                ImPlot::PlotLine(SectionNames[section], capacity ? data->frames.front().data() + section : nullptr,
                    span.count, 1.0, 0.0, span.offset, int(sizeof(WebServer::FrameSample)), capacity);
            }
            ImPlot::PopStyleVar();
            ImPlot::EndPlot();
        }
        frameOffsetMaximum = std::max(span.count - visible, 0);
    } else {
        const ImVec2 available = ImGui::GetContentRegionAvail();
        // Leaves one text line free below for the slider.
        ImGui::BeginChild("##plot-placeholder", {available.x, available.y - ImGui::GetTextLineHeightWithSpacing()}, true);
        ImGui::EndChild();
        frameOffsetMaximum = 0;
    }

    ImGui::SetNextItemWidth(-1.0f);
    // With a maximum of 0 the slider has no range to move in.
    ImGui::SliderInt("##no-label", &frameOffset, 0, frameOffsetMaximum, "%d");
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("frame offset");
    ImGui::PopStyleVar();
}

}
