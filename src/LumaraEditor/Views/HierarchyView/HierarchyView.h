#pragma once
// `HierarchyView`: the "Hierarchy View" window, the objects of the main scene as a tree. The user
// searches them by name, selects them (plain, Ctrl and Shift ranges), reparents them and imports
// scene files under them by drag and drop, moves or copies components between them, adds objects
// of the common kinds and copies, pastes, duplicates and deletes objects from the context menu and
// the keyboard. It keeps no project data: it reads the compiled scene graph and the editor's
// selection, and every edit goes through the scene editing operations or the change manager. The
// module library HierarchyView.so holds it; its tests and benchmarks draw it headless after
// `bind()`. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorView.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class HierarchyView: public EditorView {
public:
    // Tree levels that ImGui nests at most; rows deeper in the scene are drawn at this level's
    // indentation (the walk itself has no depth limit).
    static constexpr std::size_t MaxTreeLevels = 32;

    HierarchyView(HotReload& host, std::string_view plugin);
    ~HierarchyView() override;

    // "Hierarchy View".
    const char* title() const override;
    // The base initialisation, then `bind()` with the application's editor and widget kit.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window (in the layout's left column) with its menu bar, then drawContent().
    void draw() override;
    // Cmd+C/V/D and Cmd+Shift+C/V/D (Cmd is Ctrl; not repeated), Delete, Up and Down; only while focused.
    void keyPressEvent(KeyEvent& event) override;

    // Binds the view to an editor and a widget kit without an application, so that drawContent()
    // can run inside any ImGui window (headless frames).
    void bind(LumaraEditor& editor, Ui& ui);
    // Everything below the menu bar: the search bar, the tree with its clicks, drags, drops and
    // context menus, the selection that the clicks make and the window's drop target.
    void drawContent();

    // Marks in `_visibleObjects` the tree positions of the objects whose name contains `query`
    // (ignoring case); an empty query marks every position and ends searching.
    void searchObjects(std::string_view query);
    // The context menu of the row drawn last: add objects, copy, paste, duplicate, delete.
    void contextMenu();

    /* State kept between frames */

    // Tree positions of the last plain or Ctrl click and of the last Shift click; -1 for none.
    std::int32_t _selectionAnchor = -1;
    std::int32_t _selectionRangeEnd = -1;
    // The search query, NUL-terminated.
    std::array<char, 256> _search{};
    // One bit per tree position: set when the object there matches the search.
    BitSet _visibleObjects{256};
    // The scene data's revision at the last search; all bits set before the first.
    std::uint32_t _sceneRevision = 0xffffffffu;
    // A non-empty query is in force.
    bool _searching = false;
    // The object whose node opens on the next draw that reaches it; 0xffff for none.
    std::uint16_t _openOnNextDraw = 0xffff;

private:
    // One object row of the walk at tree position `position`: label, forced opening, clicks,
    // context menu, drag source and drop target. Returns whether its node is open.
    bool drawObjectRow(std::uint16_t position, bool dimmed, bool nest);
    // The drop target on the row drawn last, for the object `key` ("" for the root) of id `id`.
    void dropTarget(std::string_view key, std::uint16_t id, bool root);
    // Applies a click on the object `id` at tree position `position` to the selection.
    void select(std::uint16_t id, std::int32_t position, bool rightClick);
    // The first (lowest) selected object id, or 0xffff when nothing is selected.
    std::uint16_t firstSelected() const;
    bool isSelected(std::uint16_t id) const;
    // Compiles the new objects of a paste or duplicate and makes them the selection.
    void compileAndSelect(const StringArray& keys);

    LumaraEditor* _editor = nullptr;
    Ui* _ui = nullptr;

    /* Per frame */

    // Tree positions whose nodes are open, the root at the bottom.
    std::vector<std::uint16_t> _openStack;
    // The clicked object of this frame and whether it was the right button; 0xffff for none.
    std::uint16_t _clicked = 0xffff;
    bool _clickedRight = false;
    // The object whose node the left button toggled on its press: its release is no click.
    std::uint16_t _toggledOnPress = 0xffff;
    // The lowest selected object id (0xffff: none), for the forced opening of its ancestors.
    std::uint16_t _firstSelected = 0xffff;
    // Structural edits chosen while the tree is drawn, done once the walk is over (they may
    // change the scene graph the walk reads).
    std::function<void()> _afterWalk;
    // The row label being built.
    std::string _label;
    // The key handed to a waiting object picker; it reads it in a later frame.
    std::string _pickedKey;
};

}
