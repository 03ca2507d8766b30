#pragma once
// `TimingView`: the "Profile" window. It plots, for one client of the preview server, the frame
// timings the client reports: one line per profiling section, in milliseconds per frame, the
// newest frames followed unless the user moved the frame offset away from them. It owns the plot
// context of its module. The module library TimingView.so holds it; its tests draw it headless
// after `bind()`.

#include <array>
#include <cstdint>
#include <string_view>

#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/ProfileSections.h"

namespace ImPlot { struct Context; }

namespace LumaraEngine {

class TimingView: public EditorView {
public:
    // The frames shown at least, and how close (in frames) to the newest frames the offset must
    // be for the plot to follow new frames.
    static constexpr int MinimumVisibleFrames = 120;
    static constexpr int FollowDistance = 60;

    // Where a client's frames lie in its ring: `count` frames from ring index `offset` on.
    struct RingSpan {
        int offset;
        int count;
    };

    // Creates the module's plot context and makes it current; sets `ShowByDefault`.
    TimingView(HotReload& host, std::string_view plugin);
    // Destroys the plot context.
    ~TimingView() override;

    // "Profile".
    const char* title() const override { return "Profile"; }
    // The base initialisation, then binds the application's editor.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window (in the layout's bottom strip), then drawProfile().
    void draw() override;

    // Binds the view to an editor without an application, so that drawProfile() can run inside
    // any ImGui window (headless frames).
    void bind(LumaraEditor& editor);
    // The window's content: the client combo, the plot (or an empty placeholder without a client)
    // and the frame offset slider.
    void drawProfile();

    // The frames of `data`: from `start` to `end`, wrapping at the ring's capacity, oldest first;
    // none for a ring without frames or with indices outside it.
    static RingSpan ringSpan(const WebServer::ClientFrameData& data);
    // The frames the plot spans for `availableWidth` pixels and `count` frames:
    // max(120, min(width ÷ 2, count)).
    static int visibleFrames(float availableWidth, int count);

    // Whether each section's line is shown when it first appears (the user toggles lines in the
    // legend afterwards).
    std::array<bool, SectionCount> ShowByDefault{};
    // The client shown and the first frame of the plot.
    unsigned selectedClient = 0;
    int frameOffset = 0;
    // The slider's maximum in the last frame.
    int frameOffsetMaximum = 0;

private:
    LumaraEditor* _editor = nullptr;
    ImPlot::Context* _plotContext = nullptr;
};

}
