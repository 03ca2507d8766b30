/* The hierarchy view: the search, the tree walk over the scene graph's pre-order, the clicks and
   the selection they make, the drag sources and drop targets of the rows and the window, the
   context menu and the keys. */

#include "HierarchyView.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/Scene.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

namespace {

/* Icon-font glyphs ("fa-solid-900.ttf", UTF-8) */
constexpr const char* IconAdd = "\xef\x81\xa7";       // U+F067
constexpr const char* IconCopy = "\xef\x83\x85";      // U+F0C5
constexpr const char* IconPaste = "\xef\x83\xaa";     // U+F0EA
constexpr const char* IconDuplicate = "\xef\x89\x8d"; // U+F24D
constexpr const char* IconDelete = "\xef\x80\x8d";    // U+F00D
constexpr const char* SkinMark = "\xef\x97\x97  ";    // U+F5D7 and two spaces

/* The entries of " Add Object": label, new object's name, type of its first component */
struct NewObjectKind {
    const char* label;
    const char* name;
    // Null adds no component, so the new object stays bare; otherwise `contextMenu()` writes it as
    // the type of component 0.
    const char* type;
};
constexpr NewObjectKind NewObjectKinds[]{
    {"\xef\x97\x92 Empty", "Empty", nullptr},              // U+F5D2
    {"\xef\x83\xab Light", "Light", "light"},              // U+F0EB
    {"\xef\x86\xb2 Mesh", "Mesh", "mesh"},                 // U+F1B2
    {"\xef\x80\xb1 Text", "Text", "text"},                 // U+F031
    {"\xef\x98\x9f Collision", "Collision", "collision"},  // U+F61F
    {"\xef\x81\xae View (Camera)", "View", "view"},        // U+F06E
    {"\xef\x84\x9b Input", "Input", "input"},              // U+F11B
    {"\xef\x90\xb6 Physics Body", "PhysicsBody", "physx"}, // U+F436
};

/* GLFW key codes */
enum Key: int { KeyC = 67, KeyD = 68, KeyV = 86, KeyDelete = 261, KeyDown = 264, KeyUp = 265 };

// Marks "no object" wherever an id is held, such as `_clicked`, `_firstSelected`,
// `_openOnNextDraw` and `_toggledOnPress`. `firstSelected()` caps its result at this value, so a
// set bit beyond the 16-bit range also reads as none.
constexpr std::uint16_t NoObject = 0xffff;
/* The text colour of selected rows */
const ImVec4 SelectedColor{0.9f, 0.0f, 0.53f, 1.0f};

// Whether any bit of [begin, end) is set (the range clamped to the set's size).
bool anyBitIn(const BitSetView bits, std::size_t begin, std::size_t end) {
    end = std::min(end, bits.size());
    if(begin >= end) return false;
    const std::span<std::uint32_t> words = bits.words();
    // Word numbers of the first and last bit. For [35, 70) these are words 1 and 2: word 1 is
    // masked from bit 3 up and word 2 keeps bits 0 to 5.
    const std::size_t first = begin >> 5, last = (end - 1) >> 5;
    for(std::size_t w = first; w <= last; ++w) {
        std::uint32_t word = words[w];
        if(w == first) word &= ~0u << (begin & 31);
        // When `end` is a multiple of 32 the last word counts in full. It must skip the mask,
        // since a shift by 32 bits is undefined.
        if(w == last && (end & 31)) word &= ~0u >> (32 - (end & 31));
        if(word) return true;
    }
    return false;
}

// The view borrows ImGui's text and copies nothing, so a caller that uses it later has to make a
// string of it first, as the paste entries of the context menu do. A null from ImGui reads as
// empty text.
std::string_view clipboardText() {
    const char* text = ImGui::GetClipboardText();
    return text ? std::string_view{text} : std::string_view{};
}

// Entry `id` of a per-object string table; empty past its end.
std::string_view tableEntry(const Data::NameManager<unsigned short>& table, std::uint16_t id) {
    return id < table.names().size() ? table.nameOf(Data::Id{id}) : std::string_view{};
}

}

HierarchyView::HierarchyView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

HierarchyView::~HierarchyView() = default;

const char* HierarchyView::title() const { return "Hierarchy View"; }

void HierarchyView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    // The base class goes first, because the editor and Ui handed to `bind()` are read through its
    // accessors.
    EditorView::init(context, data, app);
    bind(editor(), ui());
}

// Stores plain pointers without taking ownership. The drawing, selection and key methods all go
// through them, so this has to run before any of those.
void HierarchyView::bind(LumaraEditor& editor, Ui& ui) {
    _editor = &editor;
    _ui = &ui;
    editorData = &editor._editorData;
}

void HierarchyView::draw() {
    beginWindow(ImGuiWindowFlags_MenuBar);
    if(ImGui::BeginMenuBar()) {
        ImGui::TextUnformatted("Hierarchy View");
        ImGui::EndMenuBar();
    }
    if(visible) drawContent();
    // ImGui wants one End for each Begin even when the window is collapsed or hidden, so this
    // stays outside the test of `visible`.
    ImGui::End();
}

// The flags are indexed by object id, not by position in the tree: id 70 is bit 6 of word 2. Ids
// past the end of the set count as not selected.
bool HierarchyView::isSelected(const std::uint16_t id) const {
    const auto words = editorData->selectedFlags.words();
    return std::size_t(id >> 5) < words.size() && (words[id >> 5] >> (id & 31)) & 1u;
}

// Gives the lowest selected id, which need not be the topmost selected row. With bit 3 of word 1
// as the lowest set bit the result is 35. The graph may no longer hold that id, so callers check
// `isValid()` before asking for its position.
std::uint16_t HierarchyView::firstSelected() const {
    const auto words = editorData->selectedFlags.words();
    for(std::size_t i = 0; i != words.size(); ++i)
        if(words[i]) return std::uint16_t(std::min<std::size_t>(i*32 + std::size_t(std::countr_zero(words[i])), NoObject));
    return NoObject;
}

// Fills `_visibleObjects`, whose bits stand for positions in the pre-order, while the names are
// looked up by id. An empty query shows everything and ends search mode; any other query leaves
// just the matches set, and the walk finds their ancestors itself.
void HierarchyView::searchObjects(const std::string_view query) {
    const Scene& scene = editorData->sceneData->main();
    const auto& graph = scene.sceneGraph;
    const StringArrayView& names = scene.nameManager.names();
    // Room for whichever is larger, ids or positions. The set grows but does not shrink here, so
    // it may be longer than the current graph; readers have to bound themselves by the graph's
    // size.
    const std::size_t bits = std::max<std::size_t>(names.size(), graph.size());
    if(_visibleObjects.size() < bits) _visibleObjects.resize(bits);

    if(query.empty()) {
        _searching = false;
        _visibleObjects.setAll(true);
        return;
    }
    _searching = true;
    _visibleObjects.setAll(false);
    /* Ids of deleted or never compiled objects have no position */
    const std::size_t ids = std::min<std::size_t>(names.size(), graph.capacity());
    for(std::size_t i = 0; i != ids; ++i) {
        const unsigned short position = graph.toIndex(Data::Id{std::uint16_t(i)});
        // A position counts only when it maps back to the same id. Without the way back, an id
        // that is not in the graph could mark some other object's row.
        if(position >= graph.size() || graph.toId(position) != Data::Id{std::uint16_t(i)}) continue;
        if(Utils::caseInsensitiveSearch(names.get(i), query) != -1) _visibleObjects.set(position);
    }
}

// Draws the search bar and the rows, then applies what the rows reported. During the walk a click
// is noted in `_clicked` and an edit that would change the graph is parked in `_afterWalk`,
// because the walk holds references into the graph and steps by positions that such an edit would
// shift.
void HierarchyView::drawContent() {
    /* 1. The search bar */
    const bool changed = Ui::searchBar("search", _search, ImGui::GetContentRegionAvail().x, {}, 0.0f, false);
    const std::uint32_t revision = editorData->sceneData->_revision;
    // The result bits belong to positions, so they go stale when the scene changes and not just
    // when the text does. The length is bounded by the buffer's size in case the text fills it.
    if(changed || revision != _sceneRevision) {
        searchObjects({_search.data(), strnlen(_search.data(), _search.size())});
        _sceneRevision = revision;
    }

    /* 3. Nothing found */
    if(!_visibleObjects.any()) {
        ImGui::TextUnformatted("No search results.");
        // Leaving here also skips the root row, its context menu and the window's drop target for
        // this frame.
        return;
    }

    const Scene& scene = editorData->sceneData->main();
    const auto& graph = scene.sceneGraph;
    _clicked = NoObject;
    _clickedRight = false;
    _firstSelected = firstSelected();
    // A selection flag can outlive its object. Dropping such an id here lets `drawObjectRow()` ask
    // for the position of `_firstSelected` without checking again.
    if(_firstSelected != NoObject && !graph.isValid(Data::Id{_firstSelected})) _firstSelected = NoObject;

    /* 4. The root row */
    ImGuiTreeNodeFlags rootFlags = ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_OpenOnArrow |
        ImGuiTreeNodeFlags_DefaultOpen;
    // The root is taken to be both id 0 and position 0, so 0 serves as either here and in the walk
    // below.
    const bool rootSelected = isSelected(0);
    if(rootSelected) rootFlags |= ImGuiTreeNodeFlags_Selected;
    if(graph.objectData(std::uint16_t(0)).descendantCount == 0) rootFlags |= ImGuiTreeNodeFlags_Leaf;
    if(rootSelected) ImGui::PushStyleColor(ImGuiCol_Text, SelectedColor);
    const bool rootOpen = ImGui::TreeNodeEx("root", rootFlags, "root");
    if(rootSelected) ImGui::PopStyleColor();
    if(ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right)) _clicked = 0;
    contextMenu();
    dropTarget({}, 0, true);

    /* 5. The object rows in pre-order; a closed node's subtree is jumped over */
    _openStack.clear();
    // Holds the positions of the open nodes from the root down to the parent of the next row. It
    // stays empty when the root is closed, and then the final loop pops nothing.
    if(rootOpen) _openStack.push_back(0);
    const std::uint16_t count = graph.size();
    if(rootOpen && count >= 2) {
        for(std::uint16_t p = 1; p < count;) {
            const auto& data = graph.objectData(p);
            bool dimmed = false;
            if(_searching && !_visibleObjects[p]) {
                /* Only the ancestors of matches are drawn, dimmed */
                if(!anyBitIn(_visibleObjects, std::size_t(p) + 1, std::size_t(p) + 1 + data.descendantCount)) {
                    // Skips the row together with its subtree: at position 4 with 3 descendants
                    // the walk goes on at 8.
                    p = std::uint16_t(p + data.descendantCount + 1);
                    continue;
                }
                dimmed = true;
            }
            // Closes levels until the top of the stack is this row's parent. With 0, 1, 2 on the
            // stack and a row whose parent is 0, two levels are closed. Reaching the bottom
            // without meeting the parent means the graph is not in pre-order, and further pops
            // would unbalance ImGui's tree stack.
            while(_openStack.back() != data.parent) {
                if(_openStack.size() == 1) {
                    Error{} << "HierarchyView::draw(): Cannot ImGui::TreePop, already at highest level.";
                    std::abort();
                }
                // An entry pushed an ImGui level only if the stack was shorter than
                // `MaxTreeLevels` before it was added, which is the same as being at most that
                // long with it. This test, `nest` and the final loop have to agree.
                if(_openStack.size() <= MaxTreeLevels) ImGui::TreePop();
                _openStack.pop_back();
            }
            /* Below the deepest ImGui level, rows go on at its indentation */
            const bool nest = _openStack.size() < MaxTreeLevels;
            if(drawObjectRow(p, dimmed, nest)) {
                // ImGui reports leaves as open, so they land on the stack too; the next row, which
                // has another parent, takes them off again.
                _openStack.push_back(p);
                ++p;
            } else {
                p = std::uint16_t(p + data.descendantCount + 1);
            }
        }
    }
    for(std::size_t level = std::min(_openStack.size(), MaxTreeLevels); level; --level) ImGui::TreePop();
    _openStack.clear();
    /* A release ends every arrow press */
    if(ImGui::IsMouseReleased(ImGuiMouseButton_Left)) _toggledOnPress = NoObject;

    /* 8. Selection */
    if(_clicked != NoObject && graph.isValid(Data::Id{_clicked}))
        select(_clicked, graph.toIndex(Data::Id{_clicked}), _clickedRight);

    /* Edits chosen in a context menu or dropped on a row */
    if(_afterWalk) {
        // The function is moved to a local and the member cleared before the call, so an edit may
        // park another one without destroying the function that is running. The explicit null
        // matters because a moved-from `std::function` has no specified content.
        const std::function<void()> edit = std::move(_afterWalk);
        _afterWalk = nullptr;
        edit();
    }

    /* 9. The window as a drop target for scene files */
    if(Ui::beginDragDropTargetWindow()) {
        if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
            const std::string path{static_cast<const char*>(payload->Data), strnlen(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize))};
            Debug{} << "Dropped asset" << path;
            // Unlike a drop on a row, this import can run at once: the walk is over, and `graph`
            // is not used after it.
            loadScene(path, *_editor, LoadMode::Drop, {}, false);
        }
        ImGui::EndDragDropTarget();
    }
}

// Draws one row and returns whether its children are to be walked. When `nest` is false an open
// row pushes no ImGui level, and the caller must not pop one for it.
bool HierarchyView::drawObjectRow(const std::uint16_t position, const bool dimmed, const bool nest) {
    const Scene& scene = editorData->sceneData->main();
    const auto& graph = scene.sceneGraph;
    const Data::Id objectId = graph.toId(position);
    const std::uint16_t id = std::uint16_t(objectId);
    const std::string_view key = tableEntry(scene.idManager, id);
    const std::string_view name = tableEntry(scene.nameManager, id);

    /* Label: the skin mark, the name and the components' icons */
    _label.clear();
    if(!tableEntry(scene.skinManager, id).empty()) _label += SkinMark;
    _label += name;
    _label += ' ';
    bool firstIcon = true;
    for(const std::uint8_t manager: graph.componentTypes(objectId)) {
        if(!firstIcon) _label += ' ';
        _label += scene.iconForManagerIndex(manager);
        firstIcon = false;
    }

    const bool selected = isSelected(id);
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_OpenOnArrow;
    if(selected) flags |= ImGuiTreeNodeFlags_Selected;
    if(graph.objectData(position).descendantCount == 0) flags |= ImGuiTreeNodeFlags_Leaf;
    if(!nest) flags |= ImGuiTreeNodeFlags_NoTreePushOnOpen;

    /* Opening: forced for this frame on the ancestors of the first selected object and while
       searching, kept open for the object of `_openOnNextDraw` */
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    // Hashed from the object's key under the current ID stack and not from the label, so a rename
    // or a new component icon keeps the node's open state. Moving the object below another parent
    // gives it a new id.
    const ImGuiID nodeId = window->GetID(key.data(), key.data() + key.size());
    ImGuiStorage* const storage = window->DC.StateStorage;
    const bool forced = _searching || (_firstSelected != NoObject &&
        graph.isAncestor(position, graph.toIndex(Data::Id{_firstSelected})));
    // Read before the node is drawn, since ImGui writes a forced opening into the same storage. It
    // is put back further down, so that nodes opened by a search or a selection return to the
    // user's own state afterwards.
    const int storedOpen = storage->GetInt(nodeId, 0);
    if(forced) ImGui::SetNextItemOpen(true);
    bool keepOpen = false;
    // One-shot request left by `dropTarget()`. Unlike a forced opening it is not undone below, so
    // the node stays open.
    if(id == _openOnNextDraw) {
        ImGui::SetNextItemOpen(true);
        _openOnNextDraw = NoObject;
        keepOpen = true;
    }

    if(dimmed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    if(selected) ImGui::PushStyleColor(ImGuiCol_Text, SelectedColor);
    const bool open = ImGui::TreeNodeBehavior(nodeId, flags, _label.data(), _label.data() + _label.size());
    if(selected) ImGui::PopStyleColor();
    if(dimmed) ImGui::PopStyleVar();

    /* Clicks */
    const bool waitingForPick = _ui->_objectPickId != 0;
    if(ImGui::IsItemToggledOpen()) {
        // A toggle made while the node is held open is kept as the user's state. It takes lasting
        // effect once nothing forces the node open any more.
        if(forced && !keepOpen) storage->SetInt(nodeId, open);
        /* The arrow toggled on the press; its release is no click */
        if(ImGui::IsMouseClicked(ImGuiMouseButton_Left)) _toggledOnPress = id;
        // Closing a node also clicks it. A plain click moves the selection onto the node itself;
        // were a first selected object left inside, it would force the node open again in the next
        // frame.
        if(!open && !waitingForPick) {
            _clicked = id;
            _clickedRight = false;
        }
    } else {
        // Undoes what the forced opening stored, as the user did not toggle anything.
        if(forced && !keepOpen) storage->SetInt(nodeId, storedOpen);
        if(ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
            const ImGuiIO& io = ImGui::GetIO();
            for(const ImGuiMouseButton button: {ImGuiMouseButton_Left, ImGuiMouseButton_Right}) {
                // Clicks count on release and only if the mouse stayed within 2 pixels of the
                // press: a 3 pixel move gives 9, which is above 4. Starting a drag from a selected
                // row therefore leaves a multiple selection intact.
                if(!ImGui::IsMouseReleased(button) || io.MouseDragMaxDistanceSqr[button] > 2.0f*2.0f) continue;
                if(button == ImGuiMouseButton_Left && _toggledOnPress == id) continue;
                // While a pick is pending, the click hands over the object's key and leaves the
                // selection alone.
                if(waitingForPick) {
                    _pickedKey = key;
                    _ui->_pickedObject = _pickedKey;
                } else {
                    _clicked = id;
                    _clickedRight = button == ImGuiMouseButton_Right;
                }
                break;
            }
        }
    }

    // The context menu, drag source and drop target all attach to the item submitted last, so no
    // other widget may come between the tree node and these calls.
    contextMenu();

    /* 6. Drag source: the selection when more than one object is selected, else this row */
    if(ImGui::BeginDragDropSource()) {
        std::size_t selectedCount = 0;
        for(const std::uint32_t word: editorData->selectedFlags.words()) selectedCount += std::size_t(std::popcount(word));
        if(selectedCount > 1) {
            const auto words = editorData->selectedFlags.words();
            // Sends the raw selection words, which ImGui copies. The receiver derives the bit
            // count from the byte size: 12 bytes are 3 words or 96 ids.
            ImGui::SetDragDropPayload("DND_OBJECTS", words.data(), words.size()*sizeof(std::uint32_t));
            ImGui::TextUnformatted("Multiple objects");
        } else {
            // The key travels without a terminating zero, so the receiver has to take its length
            // from `DataSize`.
            ImGui::SetDragDropPayload("DND_OBJECT", key.data(), key.size());
            ImGui::TextUnformatted(name.data(), name.data() + name.size());
        }
        ImGui::EndDragDropSource();
    }

    dropTarget(key, id, false);
    return open;
}

// Takes assets, one object, several objects and, except on the root, components. Just the asset
// import is put off until after the walk; the other kinds call their edit right here. `key` is
// copied for the import because it is a view into the scene's tables.
void HierarchyView::dropTarget(const std::string_view key, const std::uint16_t id, const bool root) {
    if(!ImGui::BeginDragDropTarget()) return;
    LumaraEditor& editor = *_editor;
    bool accepted = false;

    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
        const char* data = static_cast<const char*>(payload->Data);
        std::string path{data, strnlen(data, std::size_t(payload->DataSize))};
        if(root) Debug{} << "Dropped asset" << path << "into hierarchy view";
        /* The import compiles at once, which changes the graph the walk reads */
        _afterWalk = [&editor, path = std::move(path), target = std::string{key}] {
            loadScene(path, editor, LoadMode::Drop, target, false);
        };
        accepted = true;
    }
    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_OBJECT")) {
        // The dragged object's key comes first and the new parent's second.
        reparentObjectKeepTransform(editor, {static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)}, key);
        accepted = true;
    }
    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_OBJECTS")) {
        /* The words are copied: the payload's storage is ImGui's */
        std::vector<std::uint32_t> words(std::size_t(payload->DataSize)/sizeof(std::uint32_t));
        std::memcpy(words.data(), payload->Data, words.size()*sizeof(std::uint32_t));
        reparentObjectsKeepTransform(editor, BitSetView{words, words.size()*32}, key);
        accepted = true;
    }
    if(!root) if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_COMPONENT")) {
        const char* data = static_cast<const char*>(payload->Data);
        const std::string from{data, strnlen(data, std::size_t(payload->DataSize))};
        ProjectFile& project = editorData->projectFile;
        /* A path that names no component (the record went away meanwhile) moves nothing; the
           defaults, which exist for any path of that form, do not count */
        const rapidjson::Value* const dropped = from.starts_with('/') ? project[from].readValueNoDefault() : nullptr;
        if(dropped) {
            const RecordAccess components = project.sections().objects[RapidJsonUtils::pointerToken(key)]["components"];
            const rapidjson::Value* own = components.readValueNoDefault();
            /* Writing an element into a value of another kind would replace or corrupt it */
            if(own && !own->IsArray()) {
                Error{} << "Cannot add components:" << format("/objects/{}/components", RapidJsonUtils::pointerToken(key)) << "is not an array";
            } else {
                // The component is appended: with two components present it becomes index 2, and
                // without an array it becomes index 0.
                const std::size_t n = own ? own->Size() : 0;
                ChangeManager& changes = *editor._changeManager;
                changes.beginGroup();
                // The value is added before the source is removed, because `dropped` points at the
                // source. Appending also leaves earlier indices alone, so `from` still names the
                // right component when it is dropped on its own object.
                changes.pushChange(format("/objects/{}/components/{}", RapidJsonUtils::pointerToken(key), n), dropped, false);
                // With Ctrl held the source stays, which makes the drop a copy instead of a move.
                if(!ImGui::GetIO().KeyCtrl) changes.pushRemoval(from);
                changes.commit();
            }
        } else {
            Error{} << "HierarchyView: dropped component" << from << "does not exist";
        }
        accepted = true;
    }

    // Opens the target row when it is next drawn, so that what was dropped into it can be seen.
    // The root needs no such request since it starts open.
    if(accepted && !root) _openOnNextDraw = id;
    ImGui::EndDragDropTarget();
}

// Shift is tested first, then Ctrl on a selected row, then a right click on a selected row, then a
// plain click. The anchor and range end are positions, with -1 for none, so a range covers rows
// inside closed nodes as well.
void HierarchyView::select(const std::uint16_t id, const std::int32_t position, const bool rightClick) {
    EditorData& data = *editorData;
    const auto& graph = data.sceneData->main().sceneGraph;
    const ImGuiIO& io = ImGui::GetIO();
    /* Positions of an old range may lie past the end of a tree that shrank since */
    const auto setRange = [&](std::int32_t a, std::int32_t b, bool selected) {
        // An upward range arrives with its ends reversed.
        if(a > b) std::swap(a, b);
        b = std::min<std::int32_t>(b, std::int32_t(graph.size()) - 1);
        for(std::int32_t p = std::max(a, 0); p <= b; ++p)
            data.setSelected(graph.toId(std::uint16_t(p)), selected);
    };

    // Each Shift click replaces the previous range around the same anchor. After a click on 5 and
    // a Shift click on 9, a Shift click on 3 clears 5 to 9 and selects 3 to 5. Without an anchor,
    // Shift is ignored and the later cases decide.
    if(io.KeyShift && _selectionAnchor >= 0) {
        if(_selectionRangeEnd >= 0) setRange(_selectionAnchor, _selectionRangeEnd, false);
        _selectionRangeEnd = position;
        setRange(_selectionAnchor, position, true);
    } else if(isSelected(id) && io.KeyCtrl) {
        data.deselectObject(id);
        // With the anchor gone, the next Shift click cannot extend a range from a row that was
        // just deselected.
        _selectionAnchor = _selectionRangeEnd = -1;
    } else if(rightClick && isSelected(id)) {
        /* The context menu acts on the whole selection */
    } else {
        data.selectObject(id, io.KeyCtrl);
        _selectionAnchor = position;
        // No range exists yet, so the first Shift click after this has nothing to clear.
        _selectionRangeEnd = -1;
    }
}

// Compiling comes first, since the selection is kept by the ids of compiled objects and freshly
// pasted keys have none before that.
void HierarchyView::compileAndSelect(const StringArray& keys) {
    _editor->_assetCompiler->compileObjects(StringIterable{keys}, true);
    selectObjects(*_editor, keys, false, true);
}

// Belongs to the row drawn just before the call, but its entries act on the selection. Entries
// that change the scene are parked in `_afterWalk` or dispatched as a job; the copy entries only
// read and run at once.
void HierarchyView::contextMenu() {
    if(!ImGui::BeginPopupContextItem()) return;
    LumaraEditor& editor = *_editor;
    /* New objects go below the first selected object unless that is the root */
    const std::string parent = selectedObjectAndParent(editor).first;

    if(ImGui::BeginMenu(format("{} Add Object", IconAdd).c_str())) {
        for(const NewObjectKind& kind: NewObjectKinds) {
            if(!ImGui::MenuItem(kind.label)) continue;
            // Runs after this menu has been closed and the loop is over, hence the copies of
            // `kind` and `parent`; the editor is held by reference.
            _afterWalk = [&editor, kind, parent] {
                ChangeManager& changes = *editor._changeManager;
                changes.beginGroup();
                const std::string key = addObject(editor, kind.name, parent);
                if(kind.type) changes.pushChange(format("/objects/{}/components/0/type", RapidJsonUtils::pointerToken(key)), std::string_view{kind.type}, false);
                changes.commit();
                // The instance id asked for in the next line comes from the asset compiler, so the
                // object has to be compiled before it can be selected.
                editor._assetCompiler->compileObjects(key, true);
                editor._editorData.selectObject(editor._assetCompiler->objectInstance(key), false);
            };
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();

    // With nothing but the root selected, or nothing at all, there is no object to copy and both
    // entries are left out.
    if(!parent.empty()) {
        if(ImGui::MenuItem(format("{} Copy Hierarchies", IconCopy).c_str(), "Ctrl + C"))
            ImGui::SetClipboardText(copySelectedTrees(editor).c_str());
        if(ImGui::MenuItem(format("{} Copy", IconCopy).c_str(), "Ctrl + Shift + C"))
            ImGui::SetClipboardText(copySelected(editor).c_str());
    }
    if(ImGui::MenuItem(format("{} Paste As Child", IconPaste).c_str(), "Ctrl + V"))
        _afterWalk = [this, &editor, text = std::string{clipboardText()}] { compileAndSelect(pasteChild(editor, text)); };
    if(ImGui::MenuItem(format("{} Paste As Sibling", IconPaste).c_str(), "Ctrl + Shift + V"))
        _afterWalk = [this, &editor, text = std::string{clipboardText()}] { compileAndSelect(paste(editor, text)); };
    if(ImGui::MenuItem(format("{} Duplicate Hierarchies", IconDuplicate).c_str(), "Ctrl + D"))
        _afterWalk = [this, &editor] { compileAndSelect(duplicateTrees(editor)); };
    if(ImGui::MenuItem(format("{} Duplicate", IconDuplicate).c_str(), "Ctrl + Shift + D"))
        _afterWalk = [this, &editor] { compileAndSelect(duplicate(editor)); };

    const std::uint16_t first = firstSelected();
    if(first != NoObject && first != 0 && ImGui::MenuItem(format("{} Delete", IconDelete).c_str(), "Del")) {
        /* Deleting is no edit for the middle of a frame's drawing */
        editor._jobSystem->dispatch([&editor](JobSystem&, int) {
            // The selection is read when the job runs, not when the entry is clicked.
            deleteSelectedObjects(editor);
            return JobResult::Success;
        }, {}, JobFlag::MainThread);
    }
    ImGui::EndPopup();
}

// Acts only while the window has the focus. The letter shortcuts ignore key repeat and need
// exactly the listed modifiers; Delete and the arrows also respond to repeats and to any
// modifiers.
void HierarchyView::keyPressEvent(KeyEvent& event) {
    if(!focused) return;
    LumaraEditor& editor = *_editor;
    const int key = event.key();
    const int modifiers = event.modifiers();

    if(!event.isRepeated()) {
        if(modifiers == ModifierCmd) {
            if(key == KeyV) pasteChild(editor, clipboardText());
            else if(key == KeyD) duplicateTrees(editor);
            else if(key == KeyC) ImGui::SetClipboardText(copySelectedTrees(editor).c_str());
        } else if(modifiers == (ModifierCmd | ModifierShift)) {
            if(key == KeyC) ImGui::SetClipboardText(copySelected(editor).c_str());
            else if(key == KeyD) duplicate(editor);
            else if(key == KeyV) paste(editor, clipboardText());
        }
    }

    if(key == KeyDelete) {
        deleteSelectedObjects(editor);
        return;
    }
    if(key != KeyUp && key != KeyDown) return;
    const auto& graph = editorData->sceneData->main().sceneGraph;
    // Up and Down move by position in the pre-order, so they also step into closed nodes; the next
    // draw then forces the ancestors of the new selection open.
    const std::int32_t last = std::int32_t(graph.size()) - 1;
    const std::uint16_t first = firstSelected();
    std::int32_t position;
    if(first == NoObject || !graph.isValid(Data::Id{first})) {
        // Without a usable selection, Up starts at the last object and Down at the root.
        position = key == KeyUp ? last : 0;
    } else {
        editorData->deselectObject(first);
        // Clamped, so there is no wrap-around: in a graph of 10 objects, Down at position 9 stays
        // at 9 and Up at 0 stays on the root.
        position = std::clamp<std::int32_t>(std::int32_t(graph.toIndex(Data::Id{first})) + (key == KeyUp ? -1 : 1), 0, last);
    }
    editorData->selectObject(graph.toId(std::uint16_t(position)), false);
}

}
