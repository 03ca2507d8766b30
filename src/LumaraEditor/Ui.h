#pragma once
// `Ui`: the editor's immediate-mode widget kit, a thin layer over ImGui whose value widgets are
// bound to records of the project file instead of program variables. A view names a record by
// the scope path (built with `Scope`), draws a widget for it; the widget reads the record's
// effective value every frame and pushes each edit as a change to the change manager, which
// applies it at once and makes it undoable. One per editor window, made by the application shell
// after the editor object and the `ThumbnailManager`; view modules and the JavaScript editor API
// reach it through their view base. Main thread only.
//
// The scope path is at once the ImGui ID stack of the widgets and the address of the edited
// record ("/objects/12/name"); scopes, flags and IDs must be balanced within each frame. Value
// widgets draw a label column (0.33 of the line) unless `Flag::NoLabel` is pushed, their own
// ImGui label being "##val". Committing change groups belongs to the views and the editor core.
//
// Widgets live in Ui.cpp (core: scopes, label, text commit, value menu), UiWidgets.cpp (value
// widgets) and UiPickers.cpp (resource, file and folder pickers, drag and drop).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "Base/EnumSet.h"
#include "Base/StringIterable.h"
#include "LumaraEditor/Data/ValueAccess.h"

#include <rapidjson/document.h>

struct ImGuiInputTextCallbackData;

namespace LumaraEngine {

class AbstractResourceManager;
class ChangeManager;
class LumaraEditor;
class ProjectFile;
class ProjectSection;
class ThumbnailManager;

class Ui {
public:
    // Flags applied to the widgets drawn while they are pushed.
    enum class Flag: std::uint32_t {
        NoLabel = 1, // value widgets without their label column, at the full width
    };
    using Flags = EnumSet<Flag>;

    // Corners of a button in a segmented group (`buttonGrouped`); both set: a group of one.
    enum class ButtonFlag: std::uint32_t {
        First = 1, // starts the group (left corners rounded)
        Last = 2,  // ends the group (right corners rounded)
    };
    using ButtonFlags = EnumSet<ButtonFlag>;

    // Decides whether a record is listed by a resource picker.
    using ResourceFilter = bool(*)(const ValueAccess& record);

    // The records of a section that a picker search found: either every record in section order
    // or the listed positions, which the result owns. Copies stay valid on their own.
    struct SearchResult {
        // The searched section; does not exist when nothing was searched or it has no value.
        ValueAccess section;
        // Member positions of the matching records, in section order, unless `all`.
        std::vector<unsigned> indices;
        bool all = false;

        // The matching records; valid while this result lives and is not changed.
        ValueAccessRange range() const;
        std::size_t size() const;
    };

    // Accent colour of buttons and selections.
    static inline const ImVec4 LumaraPink{0.9f, 0.0f, 0.53f, 1.0f};

    // Binds to the project records and change manager (which must outlive it), the window's
    // thumbnails and the editor (project folder, asset compiler, job system).
    Ui(ProjectFile& projectFile, ChangeManager& changeManager, ThumbnailManager& thumbnailManager, LumaraEditor& editor);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    /* Scope path and flags */

    // Pushes the components of `path`, a JSON pointer whose names are escaped (one leading "/"
    // ignored, split at every other "/"; not empty), as ImGui IDs and appends them to the scope
    // path. `id`, when not null, receives the ID of the last component within the IDs pushed
    // before it.
    void pushScope(std::string_view path, ImGuiID* id = nullptr);
    // Pushes `key` (a record key, member or parameter name, any text the project gives, empty
    // included) as one component, escaped as a JSON pointer token; as pushScope() otherwise.
    void pushKeyScope(std::string_view key, ImGuiID* id = nullptr);
    // Pushes the decimal text of `index`.
    void pushScope(std::size_t index, ImGuiID* id = nullptr);
    // Removes the last component and pops its ImGui ID. On an empty path the program aborts with
    // "Ui::popScope(): push/pop mismatch".
    void popScope();
    // The current scope path: "" or "/a/b/c".
    std::string_view scopePath() const { return _scopePath; }

    // Saves the current flags and adds `flags` to them.
    void pushFlags(Flags flags);
    // Restores the flags saved by the matching pushFlags(); aborts without one.
    void popFlags();
    Flags flags() const { return _flags; }

    /* Label column */

    // `text` (up to "##") as a non-interactive item of frame height, vertically centred.
    static void alignedText(std::string_view text);
    // alignedText() followed by SameLine at 0.33 of the line's width; a label wider than that
    // column keeps its line to itself and the value starts below it, in the column (not in a
    // window that fits its size to its content, which grows to the line instead).
    static void label(std::string_view text);

    /* The value at the scope path */

    // The reset, copy and paste menu (right click) of the widget drawn last, with the Cmd
    // shortcuts Backspace, C and V while it is hovered and not active.
    void valueContextMenu();
    // Removes the own value of the record as an undoable change, so that the record reads its
    // original or default again; an undo step of its own, which a later drag does not merge
    // into. Nothing without an own value; whole records, sections and array elements are not
    // removed (logged).
    void resetValue();
    // Puts the record's effective value as JSON text on the clipboard.
    void copyValue();
    // Parses the clipboard as JSON and pushes it to the record, as an undo step of its own, when
    // its kind (and an array's length) matches and every number in it is finite as a float;
    // otherwise warns and changes nothing.
    void pasteValue();
    // Whether the shortcut modifier (Cmd, which is Ctrl on this platform: ImGui's KeyCtrl) is held.
    static bool shortcutKeyPressed();
    // Places the next popup (call before BeginPopup) at the last item's lower left corner with
    // `size`, or above the item when the room below is shorter than `size` and than the room
    // above; moved and cut so that it stays inside the display.
    static void placePopupAtItem(ImVec2 size);

    // Text-input callbacks for growable buffers (user data: a std::vector<char>, a std::string);
    // on a resize request they grow the buffer and hand ImGui its new address. Return 0.
    static int textResizeArrayCallback(ImGuiInputTextCallbackData* data);
    static int textResizeStringCallback(ImGuiInputTextCallbackData* data);

    /* Widgets on program state */

    // A rounded button, filled pink when `highlighted`. Returns clicked.
    static bool button(std::string_view label, bool highlighted = false);
    // An icon-font glyph as a button, inside the ID `id` when that is not empty. Returns clicked.
    static bool iconButton(std::string_view icon, std::string_view id = {});
    // A button of a segmented group, rounded at the group's ends. Returns clicked.
    static bool buttonGrouped(std::string_view label, std::string_view id, ButtonFlags flags);
    // The width `buttonGrouped(label, ...)` takes: the label and the frame padding on each side.
    static float buttonGroupedWidth(std::string_view label);
    // A search field with a magnifier glyph, `width` wide, moved by `offset`, the field starting
    // at `textOffset`; with `focus` it takes the keyboard (emptied) while no item is active.
    // Returns whether the text changed.
    static bool searchBar(const char* id, std::span<char> buffer, float width, ImVec2 offset, float textOffset, bool focus);
    // A styled check box on a program variable. Returns whether it changed.
    static bool checkbox(std::string_view label, bool* value);
    // The width `checkbox(label, ...)` takes: its square, the inner spacing and the label.
    static float checkboxWidth(std::string_view label);
    // A radio button with slim padding. Returns clicked.
    static bool radioButton(std::string_view label, bool active);
    // A drag field of `count` (1 to 4) numbers of `type` in a row, as ImGui::DragScalarN draws it
    // (the same item IDs; `label` is only an ID, "##..."), whose typed numbers take effect as a
    // whole: while a component is a text field (Ctrl+click, double-click, Tab), `values` keep
    // what they hold, the field shows the text and a tooltip says "Out of range" while its number
    // is not finite; the number of the whole text comes into `values` once, when the field is
    // left by Enter, Tab or a click elsewhere (Escape drops it). A drag changes `values` in every
    // frame as ImGui's does. Returns whether `values` changed; `typed` tells a typed number from
    // a drag.
    static bool dragNumbers(const char* label, ImGuiDataType type, void* values, int count, float speed,
        const void* min, const void* max, const char* format, ImGuiSliderFlags flags, bool* typed = nullptr);

    /* Widgets bound to the record at the scope path plus `name`, one member name pushed as
       pushKeyScope() does ("/" and "~" in it stay part of the name). Each returns whether it
       pushed a change this frame (text fields: whether they committed). A record found nowhere
       (no value, original or default) reads as null. */

    // Check boxes writing true or false (not merged); `checkbox` shows `name` as its label.
    bool checkbox(std::string_view name);
    bool checkboxUnlabled(std::string_view name);
    // Bit `bit` of an integer record, labelled `label` (or the bit's number).
    bool checkboxBit(std::string_view name, int bit, std::string_view label = {});
    // Bits 0 to `count` - 1 of an integer record, four per row; `names` is empty or has `count`
    // entries (otherwise the program aborts).
    bool checkboxBits(std::string_view name, int count, StringIterable names = {});
    // Integer drags, clamped to [`min`, `max`] while dragging and when typed (Ctrl+click). Cmd
    // drags at `fineSpeed`. Numbers of any representation are read. A typed number is written
    // once, as an undo step of its own (see dragNumbers()).
    bool inputInt(std::string_view name, int min, int max, float speed = 1.0f, float fineSpeed = 0.1f);
    bool inputInt2(std::string_view name, int min, int max, float speed = 1.0f, float fineSpeed = 0.1f);
    bool inputInt3(std::string_view name, int min, int max, float speed = 1.0f, float fineSpeed = 0.1f);
    bool inputInt4(std::string_view name, int min, int max, float speed = 1.0f, float fineSpeed = 0.1f);
    // Float drags writing doubles, merged while dragging; typed values are clamped to [`min`,
    // `max`] as drags are (no range when both are 0), and a value that is not finite is not
    // written (warned). A typed number (see dragNumbers()) is written once, as an undo step of
    // its own.
    bool inputFloat(std::string_view name, float min = 0.0f, float max = 0.0f, float speed = 0.1f, float fineSpeed = 0.01f);
    bool inputFloat2(std::string_view name, float min = 0.0f, float max = 0.0f, float speed = 0.1f, float fineSpeed = 0.01f);
    bool inputFloat3(std::string_view name, float min = 0.0f, float max = 0.0f, float speed = 0.1f, float fineSpeed = 0.01f);
    bool inputFloat4(std::string_view name, float min = 0.0f, float max = 0.0f, float speed = 0.1f, float fineSpeed = 0.01f);
    // Colour editors on arrays of 3 and 4 numbers.
    bool colorEdit3(std::string_view name);
    bool colorEdit4(std::string_view name);
    // A combo of `names` on a record holding a name (or an index); stores the chosen name.
    bool inputEnum(std::string_view name, StringIterable names);
    // Text fields committing once when they lose focus or Enter is pressed. A multi-line field
    // whose `name` starts with "/" edits that absolute record path; with `commitOnChange` it
    // also pushes every change.
    bool inputText(std::string_view name);
    bool inputTextMultiline(std::string_view name, bool commitOnChange = false);
    // The record's string as text.
    void text(std::string_view name);
    // The record's string as text that becomes a field on double click: Enter or a click
    // elsewhere commits, Escape or a right click elsewhere drops the edit.
    bool renameable(std::string_view name);
    // A selectable list of the strings of an array record (never written); returns whether
    // `selected` was set.
    bool stringList(std::string_view name, int& selected);

    /* Resource pickers and drag and drop */

    // The drag-and-drop payload type of a section ("meshes" → "DND_MESH"); another section
    // aborts with "Ui::acceptDragDropResources(): resource type <section> unsupported.".
    static std::string_view resourceToDragDropType(std::string_view section);
    // Makes the item drawn last a drag source of `payload` (a resource key), previewed as `label`.
    static void resourceDragDropSource(std::string_view section, std::string_view payload, std::string_view label);
    // Whether a payload of the section's type was dropped on the item drawn last; `payload` then
    // views its bytes.
    static bool acceptDragDropResources(std::string_view section, std::string_view& payload);
    // Makes the current window (8 pixels inside its edges) a drop target; call
    // ImGui::EndDragDropTarget() when it returns true. False when this frame's payload was
    // delivered already.
    static bool beginDragDropTargetWindow();

    // The resource picker: a combo opening a searchable list of the section's records (with
    // thumbnails), accepting drops, and for "objects" a button picking from the 3D viewport. The
    // record stores the chosen key, or with `byName` the chosen record's name; "- none -" stores
    // null. Returns whether a list entry was chosen.
    bool selectResource(std::string_view name, std::string_view section, bool byName = false, ResourceFilter filter = nullptr);
    bool selectResource(std::string_view name, const AbstractResourceManager& manager, bool byName = false, ResourceFilter filter = nullptr);
    bool selectResourceName(std::string_view name, std::string_view section, ResourceFilter filter = nullptr);
    bool selectResourceName(std::string_view name, const AbstractResourceManager& manager, ResourceFilter filter = nullptr);
    // The object picker on the objects' resource manager, without filter.
    bool selectObjectResource(std::string_view name, const AbstractResourceManager& objects, bool byName = false);
    // The records of `section` whose member `key` contains `query` (up to its NUL) ignoring
    // case, in section order; every record for an empty query; none when the section has no value.
    static SearchResult performResourceSearch(const ProjectSection& section, std::string_view key, std::span<const char> query);

    // A folder field on the record `name` with a "..." button opening the folder dialog; a
    // folder inside the project folder is stored relative to it. Returns whether typed text was
    // committed.
    bool selectFolder(std::string_view title, std::string_view name);
    // A file field on the record `name` with a "..." button opening the file dialog (`filters` as
    // the dialogs take them). Typed text commits like inputText(). Returns whether the text was
    // committed or a file chosen.
    bool fileSelect(std::string_view name, std::string_view title, StringIterable filters = {});
    // The same kinds of field on program strings. Returns whether the text changed or a path was
    // chosen.
    static bool labelFilePicker(std::string_view id, std::string_view label, std::string_view title, std::string& path,
        StringIterable filters = {}, std::string_view tooltip = {});
    static bool labelFolderPicker(std::string_view id, std::string_view label, std::string_view title,
        std::string& text, std::string& path);

    /* State shared with the 3D viewport */

    // The scope ID of the object picker waiting for a pick in the 3D viewport; 0 for none.
    ImGuiID _objectPickId = 0;
    // The key of the object the viewport picked for `_objectPickId` (data() null: none). Its
    // storage must stay valid until the picker consumed it in a later frame.
    std::string_view _pickedObject;

private:
    friend class Scope;

    // The record at the scope path.
    RecordAccess record() const;
    // The effective value of the record at the scope path (or at `recordPath`); a JSON null when
    // the record is found nowhere, which a path made of project names may be.
    const rapidjson::Value& currentValue() const;
    const rapidjson::Value& currentValue(const std::string& recordPath) const;
    // The label column of a value widget, then the next item's width set to the rest of the line.
    void valueLabel(std::string_view name);
    // Pushes `value` at the scope path.
    void push(const rapidjson::Value& value, bool merge);
    // Pushes a drag's `value` at the scope path, merged while dragging; a typed number as an
    // undo step of its own.
    void pushDragged(const rapidjson::Value& value, bool typed);
    // Copies `text` into the edit buffer (grown to its length plus `extra`), NUL-terminated.
    void loadEditBuffer(std::string_view text, std::size_t extra = 1);
    // The deferred text commit after a text field on the edit buffer was drawn (`changed`: it
    // reported a change): the text waits in `_pendingText` until its field is deactivated, then
    // goes to `recordPath` once (with `commitOnChange` also on every change). Returns whether it
    // pushed.
    bool commitDeferredText(const std::string& recordPath, bool changed, bool commitOnChange);
    // The value menu and its actions on the record at `recordPath`.
    void valueContextMenu(const std::string& recordPath);
    void resetValue(const std::string& recordPath);
    void copyValue(const std::string& recordPath);
    void pasteValue(const std::string& recordPath);
    // The float and int drag families.
    bool dragFloats(const char* widget, std::string_view name, int count, float min, float max, float speed,
        float fineSpeed, bool contextMenu);
    bool dragInts(const char* widget, std::string_view name, int count, int min, int max, float speed,
        float fineSpeed, bool contextMenu);
    bool colorEdit(const char* widget, std::string_view name, int count);
    // Draws the label and `message` in place of a widget whose record lacks the expected form,
    // after printing `message` to the error output.
    void formError(std::string_view name, const std::string& message);

    ProjectFile& _projectFile;
    ChangeManager& _changeManager;
    ThumbnailManager& _thumbnailManager;
    LumaraEditor& _editor;
    std::string _scopePath;
    // Text of the text field being drawn (grown by the resize callback).
    std::vector<char> _editBuffer;
    // Last edited text not yet committed, and the field it came from (0: none).
    std::vector<char> _pendingText;
    ImGuiID _pendingItemId = 0;
    // The resource picker's search text and what it found.
    char _searchBuffer[64]{};
    SearchResult _searchResult;
    // The renameable field in rename mode (0: none).
    ImGuiID _renamingId = 0;
    std::vector<Flags> _flagStack;
    Flags _flags;
};

}
