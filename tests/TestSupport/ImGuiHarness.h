#pragma once
// A headless Dear ImGui for tests of widgets and views: its own context with a built font atlas
// (no GL, no window), frames drawn into one full-display window "Test" and fed with mouse
// buttons, the wheel, keys, modifiers and typed text, a clipboard held in memory through the IO
// callbacks, and items looked up by their ID through imgui_internal. Tests assert what the widgets
// did (history, clipboard, log lines, records), never what was rendered.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace LumaraEngine::TestSupport {

class ImGuiHarness {
public:
    // Modifier keys held while the next frames run.
    enum Modifier: int {
        Ctrl = 1 << 0,
        Shift = 1 << 1,
        Alt = 1 << 2,
        Super = 1 << 3, // the desktop's key; the views' Cmd is Ctrl
    };

    // A context of its own, made current, with the default font built, a display of `displaySize`
    // and no settings or log files. The context that was current before is current again after
    // destruction.
    explicit ImGuiHarness(ImVec2 displaySize = {1024.0f, 768.0f});
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext* context() const { return _context; }

    // What each frame draws inside the window "Test" (placed at the origin, display-sized,
    // without decorations).
    void setDraw(std::function<void()> draw) { _draw = std::move(draw); }
    // Runs `count` frames with the current input; the input stays as it is afterwards, typed text
    // is consumed by the first frame.
    void frame(int count = 1);

    // Input for the next frames. A press never counts as the second click of a double click.
    void mouseMove(ImVec2 position);
    void mouseDown(ImGuiMouseButton button = ImGuiMouseButton_Left);
    void mouseUp(ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Holds exactly the modifiers of `modifiers` (bits of Modifier).
    void setModifiers(int modifiers);
    void keyDown(ImGuiKey key);
    void keyUp(ImGuiKey key);
    // Queues `text` as typed characters for the next frame.
    void type(std::string_view text);
    // Turns the mouse wheel by `steps` (positive away from the user) in the next frame.
    void wheel(float steps);

    // Moves to `position`, then a frame each with the button pressed and released (three frames).
    void click(ImVec2 position, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Two clicks at `position` within the double-click time.
    void doubleClick(ImVec2 position);
    // Presses the left button at `from`, moves past the drag threshold and on to `to` and releases
    // it there, over enough frames for ImGui to start the drag and deliver its drop (nine frames).
    void dragAndDrop(ImVec2 from, ImVec2 to);
    // The key pressed for one frame and released for the next (two frames).
    void pressKey(ImGuiKey key);
    // Draws from the next frame on with the font file at `path` of `size` pixels in place of
    // ImGui's built-in one, as the editor draws (its glyphs in `ranges`, all when null); with
    // `merge` its glyphs join the font loaded before (the editor's icons). False when the file
    // cannot be read.
    bool loadFont(const std::string& path, float size, const ImWchar* ranges = nullptr, bool merge = false);

    // The ID ImGui gives the item labelled by the last of `path` inside the IDs pushed before it
    // (the earlier components), starting in the window `seed` (the window "Test" by default).
    static ImGuiID id(std::initializer_list<std::string_view> path, ImGuiID seed = 0);
    // The ID that ImGui::PushID(int) pushes for `index` on top of `seed`.
    static ImGuiID indexId(int index, ImGuiID seed);
    // The ID of a window of that name (also the seed of its first ID).
    static ImGuiID windowId(std::string_view name);
    // The name of the popup window of the popup ID `popupId` (as OpenPopup() and BeginPopup()
    // compute it from their label).
    static std::string popupWindowName(ImGuiID popupId);
    // The name of the child window `label` begun directly in the window `parentName`.
    static std::string childWindowName(std::string_view parentName, std::string_view label);
    // The screen rectangle of the item `id` as the next frame draws it (one frame is run to find
    // it); nothing when no active window draws such an item.
    std::optional<ImRect> itemRect(ImGuiID id);
    // The centre of that rectangle; fails the calling test (and gives the origin) when missing.
    ImVec2 itemCenter(ImGuiID id);

    // The text the last frame submitted (labels, previews, tooltips, popups), a line per row of
    // items, as ImGui's own text log records it: combo previews in "{ }", buttons in "[ ]". The
    // log stops where the first popup or tooltip of the frame ends.
    const std::string& text() const { return _text; }

    // The clipboard that ImGui::SetClipboardText() and GetClipboardText() reach.
    std::string clipboard;

private:
    void applyInput();

    ImGuiContext* _context = nullptr;
    ImGuiContext* _previous = nullptr;
    std::function<void()> _draw;
    ImVec2 _mouse{-1.0f, -1.0f};
    bool _mouseDown[5]{};
    bool _singlePress[5]{};
    int _modifiers = 0;
    bool _keys[ImGuiKey_COUNT]{};
    std::string _typed;
    float _wheel = 0.0f;
    std::string _text;
};

}
