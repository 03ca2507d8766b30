/*
 * Keeps a path into the project data and the ImGui ID stack in step, and turns edits made at that
 * path into undoable changes. A `Scope` pushes path components when built and pops them when
 * destroyed; a widget drawn in between reads its record through currentValue() and writes through
 * push(), pushDragged() or commitDeferredText(). Reset and paste check the record first and then
 * go through pushOwnStep(). The value menu, the deferred text commit and popup placement act on
 * ImGui's last item, so they must directly follow the widget they belong to.
 */
#include "LumaraEditor/Ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <imgui_internal.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Scope.h"
#include "LumaraEditor/UiInternal.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

constexpr const char* IconReset = "\xef\x86\xb8"; // U+F1B8
constexpr const char* IconCopy = "\xef\x83\x85";  // U+F0C5
constexpr const char* IconPaste = "\xef\x83\xaa"; // U+F0EA

/* The kinds a pasted value must share with its target: true and false are one kind, integers
   and floating-point numbers another */
int jsonKind(const rapidjson::Value& value) {
    // RapidJSON gives false and true separate types but all numbers a single one, so only the
    // booleans need folding together.
    switch(value.GetType()) {
        case rapidjson::kFalseType:
        case rapidjson::kTrueType: return rapidjson::kTrueType;
        default: return value.GetType();
    }
}

/* Whether every number in `value` is finite as the float the scene reads it as */
bool numbersFinite(const rapidjson::Value& value) {
    // The cast to float matters: 1e39 is a finite double but becomes infinity as a float, and is
    // rejected.
    if(value.IsNumber()) return std::isfinite(float(value.GetDouble()));
    if(value.IsArray()) {
        for(const rapidjson::Value& element: value.GetArray()) if(!numbersFinite(element)) return false;
    } else if(value.IsObject()) {
        for(const auto& member: value.GetObject()) if(!numbersFinite(member.value)) return false;
    }
    return true;
}

}

namespace UiInternal {

/* A reset, a paste or a typed number is an undo step of its own: a drag of the same field that
   follows must not fold into it, which it would as a merge into the last change of the same path.
   A change in a group of its own ends that run; inside a caller's group, merging is what the group
   wants. */
void pushOwnStep(ChangeManager& changes, const std::function<void()>& push) {
    // A group is already open, so the change joins it and is undone together with the rest of that
    // group.
    if(changes._group >= 0) {
        push();
        return;
    }
    changes.beginGroup();
    push();
    changes.commit();
}

// The parts are views into `path` and must not outlive its text. "/objects/12/name" gives
// "objects", "12" and "name"; "a//b" gives "a", "" and "b"; "" and "/" give no parts.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    if(!path.empty() && path.front() == '/') path.remove_prefix(1);
    if(path.empty()) return parts;
    /* Empty components are kept: an empty key is a component of its own */
    for(;;) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if(slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The explicit length keeps NUL characters inside the string. The view points into `value`, and
// anything but a string reads as empty.
std::string_view stringOf(const rapidjson::Value& value) {
    return value.IsString() ? std::string_view{value.GetString(), value.GetStringLength()} : std::string_view{};
}

std::optional<int> numberAsInt(const rapidjson::Value& value) {
    if(value.IsInt()) return value.GetInt();
    if(!value.IsNumber()) return std::nullopt;
    /* Other representations (5.0 written by a plug-in, 64-bit values) truncate toward zero and
       saturate */
    const double number = value.GetDouble();
    // NaN is the one number unequal to itself. It has to leave here, because clamping would let it
    // through and converting it to int is undefined.
    if(number != number) return 0;
    // Clamping comes before the cast because a double outside the int range has no defined
    // conversion. 3e9 becomes 2147483647, and -2.7 becomes -2.
    return int(std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}

using namespace UiInternal;

ValueAccessRange Ui::SearchResult::range() const {
    if(all) return section.range();
    // Without a value there are no members to index, so two equal iterators form an empty range.
    if(!section.exists() || !section.value()) {
        const ValueRangeIterator none{section, 0};
        return {none, none};
    }
    return section.range(std::span<const unsigned>{indices});
}

// With `all` set the positions in `indices` are not consulted, so the count comes from the section
// itself.
std::size_t Ui::SearchResult::size() const {
    if(all) return section.size();
    return indices.size();
}

Ui::Ui(ProjectFile& projectFile, ChangeManager& changeManager, ThumbnailManager& thumbnailManager, LumaraEditor& editor):
    _projectFile{projectFile}, _changeManager{changeManager}, _thumbnailManager{thumbnailManager}, _editor{editor},
    _editBuffer(64, '\0')
{
    // Room for usual path lengths, so that pushing and popping scopes in every frame seldom
    // allocates.
    _scopePath.reserve(64);
}

Ui::~Ui() = default;

void Ui::pushScope(std::string_view path, ImGuiID* id) {
    const std::vector<std::string_view> parts = splitPath(path);
    LUMARA_ASSERT(!parts.empty(), "Ui::pushScope(): no path component in" << path);
    for(std::size_t i = 0; i + 1 < parts.size(); ++i)
        ImGui::PushID(parts[i].data(), parts[i].data() + parts[i].size());
    const std::string_view last = parts.back();
    // The ID is taken before the push because GetID() hashes with the top of the ID stack as seed.
    // After the push the same text would give a different ID.
    if(id) *id = ImGui::GetID(last.data(), last.data() + last.size());
    ImGui::PushID(last.data(), last.data() + last.size());
    /* One "/" per component, so that popScope() takes off exactly what an ID pop does */
    for(const std::string_view part: parts) {
        _scopePath += '/';
        _scopePath += part;
    }
}

// Escaping turns a "/" in the key into "~1", so "a/b" is appended as "/a~1b" and popScope()
// removes it whole. An empty key appends a lone "/", which still counts as one component.
void Ui::pushKeyScope(std::string_view key, ImGuiID* id) {
    const std::string token = RapidJsonUtils::pointerToken(key);
    if(id) *id = ImGui::GetID(token.data(), token.data() + token.size());
    ImGui::PushID(token.data(), token.data() + token.size());
    _scopePath += '/';
    _scopePath += token;
}

void Ui::pushScope(std::size_t index, ImGuiID* id) {
    pushScope(std::to_string(index), id);
}

void Ui::popScope() {
    LUMARA_ASSERT(!_scopePath.empty(), "Ui::popScope(): push/pop mismatch");
    // Cutting at the last "/" takes off one component, as "/a/b" becomes "/a" and "/a" becomes "".
    // This relies on separators being the only slashes in the path.
    _scopePath.resize(_scopePath.rfind('/'));
    ImGui::PopID();
}

void Ui::pushFlags(Flags flags) {
    // The whole previous set is saved, not just the added flags, so popping an inner push leaves a
    // flag set that an outer push had already added.
    _flagStack.push_back(_flags);
    _flags |= flags;
}

void Ui::popFlags() {
    LUMARA_ASSERT(!_flagStack.empty(), "Ui::popFlags(): push/pop mismatch");
    _flags = _flagStack.back();
    _flagStack.pop_back();
}

void Ui::alignedText(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* const begin = text.data();
    // The rendered text ends at "##"; what follows serves only as an ID and takes no width.
    const char* const end = ImGui::FindRenderedTextEnd(begin, begin + text.size());
    const ImVec2 textSize = ImGui::CalcTextSize(begin, end, false);
    // Read before ItemSize(), which moves the cursor on to the next item.
    const ImVec2 position = window->DC.CursorPos;
    const ImRect box{position, position + ImVec2{textSize.x, textSize.y + 2.0f*style.FramePadding.y}};
    ImGui::ItemSize(box.GetSize(), style.FramePadding.y);
    if(!ImGui::ItemAdd(box, 0)) return;
    if(textSize.x > 0.0f)
        ImGui::RenderTextClipped(box.Min, box.Max, begin, end, &textSize, ImVec2{0.0f, 0.5f}, &box);
}

void Ui::label(std::string_view text) {
    // Measured before the text is drawn, while the cursor is still at the start of the line.
    const float column = 0.33f*ImGui::GetContentRegionAvail().x;
    alignedText(text);
    /* A value drawn over the end of its label would cut it; a window that fits itself to its
       content (a plug-in's in its first frames) grows to the line instead */
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const bool fitting = window->AutoFitFramesX > 0 || (window->Flags & ImGuiWindowFlags_AlwaysAutoResize);
    // With 300 pixels available the column starts at 99. With a spacing of 8, a label of 80 needs
    // 88 and shares its line, while one of 95 needs 103 and the value goes below.
    if(fitting || ImGui::CalcTextSize(text.data(), text.data() + text.size(), true).x + ImGui::GetStyle().ItemSpacing.x <= column)
        ImGui::SameLine(column);
    else ImGui::SetCursorPosX(column);
}

void Ui::valueLabel(std::string_view name) {
    if(!_flags.contains(Flag::NoLabel)) label(name);
    // The remaining width is read after the label has moved the cursor, so the widget fills just
    // what is left of the line.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
}

RecordAccess Ui::record() const {
    return _projectFile[_scopePath];
}

const rapidjson::Value& Ui::currentValue() const { return currentValue(_scopePath); }

const rapidjson::Value& Ui::currentValue(const std::string& recordPath) const {
    // One shared null outlives every call, so a reference can be returned even when the record is
    // not found.
    static const rapidjson::Value null;
    const RecordAccess access = _projectFile[recordPath];
    return access.exists() ? *access.readValue() : null;
}

void Ui::push(const rapidjson::Value& value, bool merge) {
    _changeManager.pushChange(_scopePath, value, merge);
}

// The frames of a drag merge into one undo step, while a typed number is pushed unmerged in a step
// of its own.
void Ui::pushDragged(const rapidjson::Value& value, bool typed) {
    if(typed) pushOwnStep(_changeManager, [&] { push(value, false); });
    else push(value, true);
}

void Ui::formError(std::string_view name, const std::string& message) {
    Error{} << message;
    valueLabel(name);
    // The message goes through "%s" so that a percent sign in it is not taken as a format.
    ImGui::TextDisabled("%s", message.c_str());
}

// The buffer only grows, and bytes after the terminator may be left from an earlier text. `extra`
// must be at least 1 for the terminator to fit: a text of 64 bytes needs 65. `text` must not point
// into the buffer, since growing can move it.
void Ui::loadEditBuffer(std::string_view text, std::size_t extra) {
    if(_editBuffer.size() < text.size() + extra) _editBuffer.resize(text.size() + extra, '\0');
    std::copy(text.begin(), text.end(), _editBuffer.begin());
    _editBuffer[text.size()] = '\0';
}

bool Ui::commitDeferredText(const std::string& recordPath, bool changed, bool commitOnChange) {
    bool pushed = false;
    if(changed) {
        // The edit buffer is shared between fields and may be reloaded before this one is left, so
        // the text is kept apart with its field's ID. The copy includes the terminator, which the
        // pushes rely on to find the end.
        _pendingText.assign(_editBuffer.begin(), _editBuffer.end());
        _pendingItemId = ImGui::GetItemID();
        if(commitOnChange) {
            _changeManager.pushChange(recordPath, std::string_view{_editBuffer.data()}, true);
            pushed = true;
        }
    }
    // The ID check keeps another field's deactivation from committing this text to the wrong
    // record. Clearing it afterwards makes the commit happen once, and a field left without an
    // edit pushes nothing.
    if(!_pendingText.empty() && _pendingItemId == ImGui::GetItemID() && ImGui::IsItemDeactivated()) {
        _changeManager.pushChange(recordPath, std::string_view{_pendingText.data()}, true);
        _pendingText.clear();
        _pendingItemId = 0;
        pushed = true;
    }
    return pushed;
}

bool Ui::shortcutKeyPressed() {
    return ImGui::GetIO().KeyCtrl;
}

void Ui::placePopupAtItem(ImVec2 size) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 itemMin = ImGui::GetItemRectMin(), itemMax = ImGui::GetItemRectMax();
    // Limiting the width first keeps the upper bound of the clamp below from falling under 0.
    const float width = std::min(size.x, display.x);
    const float x = std::clamp(itemMin.x, 0.0f, display.x - width);
    const float below = std::max(display.y - itemMax.y, 0.0f), above = std::max(itemMin.y, 0.0f);
    // On a display 600 high, an item from 500 to 520 leaves 80 below and 500 above, so a popup of
    // 200 opens above at 300. If neither side has the full height, the larger one is used and the
    // popup is shortened.
    if(below >= size.y || below >= above) {
        ImGui::SetNextWindowPos({x, std::min(itemMax.y, display.y)});
        ImGui::SetNextWindowSize({width, std::min(size.y, below)});
    } else {
        const float height = std::min(size.y, above);
        ImGui::SetNextWindowPos({x, itemMin.y - height});
        ImGui::SetNextWindowSize({width, height});
    }
}

void Ui::valueContextMenu() {
    valueContextMenu(_scopePath);
}

void Ui::valueContextMenu(const std::string& recordPath) {
    if(ImGui::BeginPopupContextItem(_scopePath.c_str(), ImGuiPopupFlags_MouseButtonRight)) {
        // ImGui only displays the shortcut texts of menu items; the keys themselves are handled
        // after the popup.
        if(ImGui::MenuItem((std::string{IconReset} + " Reset").c_str(), "Ctrl + Backspace", false, true))
            resetValue(recordPath);
        if(ImGui::MenuItem((std::string{IconCopy} + " Copy").c_str(), "Ctrl + C", false, true))
            copyValue(recordPath);
        if(ImGui::MenuItem((std::string{IconPaste} + " Paste").c_str(), "Ctrl + V", false, true))
            pasteValue(recordPath);
        ImGui::EndPopup();
    }

    // An active item is left out so that Ctrl+C or Ctrl+V in a text field being edited works on
    // its text, not on the whole record.
    if(!ImGui::IsItemActive() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
       shortcutKeyPressed() && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
    {
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), true))
            resetValue(recordPath);
        // Copy and paste ignore key repeat; a held V would otherwise add an undo step for each
        // repeat.
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) {
            copyValue(recordPath);
            ImGui::SetTooltip("Copied!");
        }
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V), false))
            pasteValue(recordPath);
    }
}

void Ui::resetValue() { resetValue(_scopePath); }
void Ui::copyValue() { copyValue(_scopePath); }
void Ui::pasteValue() { pasteValue(_scopePath); }

void Ui::resetValue(const std::string& recordPath) {
    const RecordAccess access = _projectFile[recordPath];
    if(!access.value()) return;
    /* Only a member's own value is reset: sections, whole records and array elements hold no
       original or default to fall back to (or would move their siblings) */
    const std::size_t slash = recordPath.rfind('/');
    // For "/objects/12/name" the parent is "/objects/12". An element such as "/objects/12/list/0"
    // has an array as parent and is refused below.
    const RecordAccess parent = _projectFile[std::string_view{recordPath}.substr(0, slash == std::string::npos ? 0 : slash)];
    if(access.type() != RecordType::Value || parent.type() == RecordType::Resources ||
       !parent.value() || !parent.value()->IsObject())
    {
        Error{} << "Ui::resetValue(): refusing to remove" << recordPath;
        return;
    }
    /* A change like every other edit: undoable, heard by the change handlers, and the project
       counts as unsaved */
    pushOwnStep(_changeManager, [&] { _changeManager.pushRemoval(recordPath); });
}

void Ui::copyValue(const std::string& recordPath) {
    const rapidjson::Value& value = currentValue(recordPath);
    std::ostringstream out;
    {
        // The block ends `debug` before `out` is read, so anything it writes on destruction is
        // included.
        Debug debug{&out, Debug::NoNewlineAtTheEnd};
        debug << value;
    }
    ImGui::SetClipboardText(out.str().c_str());
}

void Ui::pasteValue(const std::string& recordPath) {
    const char* const text = ImGui::GetClipboardText();
    // ImGui may return null for the clipboard, which is parsed as an empty text.
    const std::optional<rapidjson::Document> pasted = RapidJsonUtils::parseJson(text ? text : "");
    if(!pasted) {
        Warning{} << "Cannot parse pasted value.";
        return;
    }
    const rapidjson::Value& current = currentValue(recordPath);
    // This check comes first because Size() below may only be called on arrays: once the kinds
    // match, an array target means a pasted array. A record that reads as null accepts only null.
    if(jsonKind(current) != jsonKind(*pasted)) {
        Warning{} << "Pasted value did not match type of the target property.";
        return;
    }
    if(current.IsArray() && current.Size() != pasted->Size()) {
        Warning{} << "Pasted value array size did not match, expected" << current.Size() << "but got" << pasted->Size();
        return;
    }
    if(!numbersFinite(*pasted)) {
        Warning{} << "Pasted value holds a number that is not finite or out of range.";
        return;
    }
    pushOwnStep(_changeManager, [&] { _changeManager.pushChange(recordPath, *pasted, false); });
}

int Ui::textResizeArrayCallback(ImGuiInputTextCallbackData* data) {
    if(data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    auto& buffer = *static_cast<std::vector<char>*>(data->UserData);
    if(buffer.size() < std::size_t(data->BufSize)) {
        buffer.resize(data->BufSize, '\0');
        // Resizing can move the storage, and ImGui goes on writing through `Buf`, so it must get
        // the new address.
        data->Buf = buffer.data();
    }
    return 0;
}

int Ui::textResizeStringCallback(ImGuiInputTextCallbackData* data) {
    if(data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    auto& string = *static_cast<std::string*>(data->UserData);
    if(string.size() < std::size_t(data->BufSize - 1)) {
        /* The text so far, then zeros up to the new size (the string's own terminator is the
           buffer's last byte) */
        string.resize(std::min(string.size(), std::size_t(data->BufTextLen)));
        // `BufSize` counts the terminator, so a request for 65 bytes gives a string of 64. From
        // then on size() is the room in the buffer, not the length of the text.
        string.resize(data->BufSize - 1, '\0');
        data->Buf = string.data();
    }
    return 0;
}

// `count` uses the same split as pushScope(), so the destructor pops as many components as were
// pushed: two for "/objects/12".
Scope::Scope(Ui* ui, std::string_view path): ui{ui}, count{unsigned(UiInternal::splitPath(path).size())} {
    ui->pushScope(path, &id);
}

// Takes over `count` components that are already pushed; it pushes nothing itself but pops them on
// destruction.
Scope::Scope(Ui* ui, ImGuiID id, unsigned count): ui{ui}, id{id}, count{count} {}

Scope Scope::key(Ui* ui, std::string_view key) {
    ImGuiID id;
    ui->pushKeyScope(key, &id);
    // The result is built directly in the caller's variable, so the destructor runs once and the
    // key is popped once.
    return Scope{ui, id, 1};
}

Scope::~Scope() {
    // The tooltip comes before the pops, while the path still names this scope.
    if(ImGui::IsItemHovered() && ImGui::GetIO().KeyCtrl) ImGui::SetTooltip("%s", ui->_scopePath.c_str());
    for(unsigned i = 0; i != count; ++i) ui->popScope();
}

}
