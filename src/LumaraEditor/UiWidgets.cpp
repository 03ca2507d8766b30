// The widget kit's value widgets: styled buttons and check boxes on program state, and the widgets
// bound to project records (numbers, vectors, colours, booleans, bit sets, enumerations, texts,
// renameable names, string lists). See Ui.h.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Scope.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/UiInternal.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

using namespace UiInternal;

namespace {

constexpr const char* IconSearch = "\xef\x80\x82"; // U+F002

// ImGui's label parameters are C strings, and a view need not end in a NUL. Used inside a call,
// the temporary lives until that call has returned.
std::string copyString(std::string_view view) { return std::string{view}; }

/* Reads the leading `count` elements of an array of numbers into `out`; false when the value is
   no array, is shorter or holds something else there */
bool readFloats(const rapidjson::Value& value, int count, float* out) {
    // The size is checked before any element is read, because indexing past the end of a rapidjson
    // array is an error. A longer array passes: with `count` 3, [1, 2, 3, 4] yields 1, 2, 3.
    if(!value.IsArray() || value.Size() < unsigned(count)) return false;
    for(int i = 0; i != count; ++i) {
        if(!value[i].IsNumber()) return false;
        out[i] = float(value[i].GetDouble());
    }
    return true;
}

// Works as readFloats() does, but an element that numberAsInt() turns down fails the whole read.
// On false, `out` may already hold some leading elements, so callers must not use it then.
bool readInts(const rapidjson::Value& value, int count, int* out) {
    if(!value.IsArray() || value.Size() < unsigned(count)) return false;
    for(int i = 0; i != count; ++i) {
        const std::optional<int> element = numberAsInt(value[i]);
        if(!element) return false;
        out[i] = *element;
    }
    return true;
}

std::string tooSmall(const char* widget, std::string_view name) {
    return format("Ui::{}(): Json array for {} too small", widget, name);
}

std::string notANumber(const char* widget, std::string_view name) {
    return format("Ui::{}(): Json value for {} is not a number", widget, name);
}

/* The number typed into a drag component's text field, kept from frame to frame until the field
   is left. ImGui's text field reads its whole text as a number in every frame that text differs
   from the value it is given; given the stored value until then, it hands back the number of
   the whole text so far, never of a prefix that was stored on the way. */
struct TypedNumber {
    // The ImGui ID of the component whose text field is open; dragComponent() finds its entry by
    // it.
    ImGuiID item;
    // The last frame in which the field was seen active. It is renewed in each such frame, and an
    // entry older than the previous frame is thrown away.
    int frame;
    // The raw bytes of the number in the component's own type. Eight bytes hold ImGui's widest
    // scalars (64-bit integers and double), and the alignment lets isFinite() read them in place
    // as a double.
    alignas(8) unsigned char value[8];
};
/* Several at once only for a moment: Tab moves the keyboard to the next field in the frame after
   the one it was pressed in, the field left commits in the frame after that */
std::vector<TypedNumber> typedNumbers;

// `value` must be aligned for `type`. Integer types have no infinity or NaN, so they pass unread.
bool isFinite(ImGuiDataType type, const void* value) {
    if(type == ImGuiDataType_Float) return std::isfinite(*static_cast<const float*>(value));
    if(type == ImGuiDataType_Double) return std::isfinite(*static_cast<const double*>(value));
    return true;
}

/* One component of Ui::dragNumbers(); `typed` is set when a typed number came into `value` */
bool dragComponent(const char* label, ImGuiDataType type, void* value, float speed, const void* min,
    const void* max, const char* format, ImGuiSliderFlags flags, bool& typed)
{
    const std::size_t size = ImGui::DataTypeGetInfo(type)->Size;
    // DragScalar derives the same ID from the label and the current ID stack, so the field's state
    // can be asked for before and after that call. With the empty labels dragNumbers() passes, the
    // pushed index is what tells components apart.
    const ImGuiID id = ImGui::GetID(label);
    const int frame = ImGui::GetFrameCount();
    /* A number typed in a frame before the last one belongs to a field that went away unseen */
    std::erase_if(typedNumbers, [&](const TypedNumber& held) { return held.frame + 1 < frame; });
    // Searched only after the erasing above, which would invalidate the iterator.
    const auto held = std::find_if(typedNumbers.begin(), typedNumbers.end(), [&](const TypedNumber& held) { return held.item == id; });
    /* Its text field runs in this frame: Enter, Escape or a click elsewhere end it in there */
    const bool fieldRuns = held != typedNumbers.end() && ImGui::TempInputIsActive(id);

    // DragScalar writes into `value` even while a text is half typed. This copy puts the stored
    // number back and later decides whether the typed one differs from it.
    unsigned char before[8];
    std::memcpy(before, value, size);
    const bool changed = ImGui::DragScalar(label, type, value, speed, min, max, format, flags);
    // While the field is open the caller sees no change. With 5 stored and "12" being typed, the
    // first digit gives 1 and the second 12; each is kept in the entry and 5 is put back, so that
    // leaving the field makes one change, from 5 to 12.
    if(ImGui::TempInputIsActive(id)) {
        // Adding an entry may move the vector's storage and leave `held` dangling, so `held` must
        // not be used after this within the branch.
        TypedNumber& typing = held != typedNumbers.end() ? *held : typedNumbers.emplace_back();
        typing.item = id;
        typing.frame = frame;
        std::memcpy(typing.value, value, size);
        std::memcpy(value, before, size);
        if(!isFinite(type, typing.value)) ImGui::SetTooltip("Out of range");
        return false;
    }
    // No typed number is held, so this was a plain drag or an idle frame, and DragScalar's own
    // answer stands.
    if(held == typedNumbers.end()) return changed;
    /* Left: `value` holds what the text said when its own field ended it, otherwise (another item
       took the keyboard first) the number kept from the last frame is the text's */
    if(!fieldRuns) std::memcpy(value, held->value, size);
    typedNumbers.erase(held);
    // The bytes are compared with the stored ones, so typing the number that was already there
    // counts as no change and leads to no push.
    typed = std::memcmp(value, before, size) != 0;
    return typed;
}

}

// `values` points to `count` elements of `type` lying side by side, and `min` and `max` to one
// element of that type each. The result is true when a component changed in this frame; `typed`,
// which may be null, tells a typed number from a drag.
bool Ui::dragNumbers(const char* label, ImGuiDataType type, void* values, int count, float speed,
    const void* min, const void* max, const char* format, ImGuiSliderFlags flags, bool* typed)
{
    LUMARA_ASSERT(count >= 1 && count <= 4, "Ui::dragNumbers(): expected 1 to 4 components, got" << count);
    bool typedNumber = false;
    bool changed = false;
    // A single component takes its ID straight from `label`. Several nest their index under the
    // label, so that equal empty labels do not collide.
    if(count == 1) {
        changed = dragComponent(label, type, values, speed, min, max, format, flags, typedNumber);
    } else if(!ImGui::GetCurrentWindow()->SkipItems) {
        /* ImGui::DragScalarN's layout and IDs, each component a field of its own */
        const std::size_t size = ImGui::DataTypeGetInfo(type)->Size;
        // The group makes the components count as one item for ImGui calls that follow and ask
        // about the last item.
        ImGui::BeginGroup();
        ImGui::PushID(label);
        // This pushes one width per component, and each round of the loop pops one, so both must
        // go by the same `count`.
        ImGui::PushMultiItemsWidths(count, ImGui::CalcItemWidth());
        for(int i = 0; i != count; ++i) {
            ImGui::PushID(i);
            if(i > 0) ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            // The call stands on the right of |= so that it runs for each component even after an
            // earlier one changed; a skipped component would vanish for a frame. The offset is in
            // bytes: with four-byte floats, component 2 starts at byte 8.
            changed |= dragComponent("", type, static_cast<char*>(values) + std::size_t(i)*size, speed, min, max,
                format, flags, typedNumber);
            ImGui::PopID();
            ImGui::PopItemWidth();
        }
        ImGui::PopID();
        ImGui::EndGroup();
    }
    if(typed) *typed = typedNumber;
    return changed;
}

// Without `highlighted` the fill is fully transparent, leaving the text and, where the style draws
// frame borders, the outline. The number passed to PopStyleColor must follow the number of colours
// pushed here, or the style leaks into later widgets.
bool Ui::button(std::string_view label, bool highlighted) {
    ImGui::PushStyleColor(ImGuiCol_Button, highlighted ? LumaraPink : ImVec4{0.0f, 0.0f, 0.0f, 0.0f});
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, LumaraPink);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{1.0f, 0.3f, 0.7f, 1.0f});
    ImGui::PushStyleColor(ImGuiCol_Border, LumaraPink);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10.0f);
    const bool clicked = ImGui::Button(copyString(label).c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return clicked;
}

// Buttons showing the same icon in one window would share an ID, so `id` opens an ID level around
// the button. With an empty `id` nothing is pushed, and the pop below has to test the same
// condition.
bool Ui::iconButton(std::string_view icon, std::string_view id) {
    if(!id.empty()) ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2{5.0f, 5.0f});
    const bool clicked = ImGui::Button(copyString(icon).c_str());
    ImGui::PopStyleVar();
    if(!id.empty()) ImGui::PopID();
    return clicked;
}

// ImGui::Button rounds all corners alike, so this one is laid out and drawn by hand. In a row of
// three, the button flagged First is rounded on its left, the one flagged Last on its right and
// the middle one nowhere; a lone button carries both flags and is rounded all round.
bool Ui::buttonGrouped(std::string_view label, std::string_view id, ButtonFlags flags) {
    if(!id.empty()) ImGui::PushID(id.data(), id.data() + id.size());
    bool pressed = false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(!window->SkipItems) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const char* const begin = label.data();
        const char* const end = begin + label.size();
        // The ID covers the whole label, while the measured and drawn text ends at a "##".
        // "Play##2" is therefore as wide as "Play" but remains an item of its own.
        const ImGuiID itemId = window->GetID(begin, end);
        const ImVec2 labelSize = ImGui::CalcTextSize(begin, end, true);
        const ImVec2 position = window->DC.CursorPos;
        const ImRect box{position, position + labelSize + style.FramePadding*2.0f};
        // The space is claimed before the clipping test, so a button scrolled out of view still
        // takes up its place in the layout. ItemAdd() then returns false, and the button is
        // neither drawn nor clickable.
        ImGui::ItemSize(box.GetSize(), style.FramePadding.y);
        if(ImGui::ItemAdd(box, itemId)) {
            bool hovered, held;
            pressed = ImGui::ButtonBehavior(box, itemId, &hovered, &held);
            // The active colour needs the pointer to be over the button: dragging off with the
            // mouse still down brings the normal colour back.
            const ImU32 color = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive :
                hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
            ImGui::RenderNavHighlight(box, itemId);

            const bool first = flags.contains(ButtonFlag::First);
            const bool last = flags.contains(ButtonFlag::Last);
            const ImDrawFlags corners = first && last ? ImDrawFlags_RoundCornersAll :
                first ? ImDrawFlags_RoundCornersLeft :
                last ? ImDrawFlags_RoundCornersRight : ImDrawFlags_RoundCornersNone;
            window->DrawList->AddRectFilled(box.Min, box.Max, color, style.FrameRounding, corners);
            if(style.FrameBorderSize > 0.0f) {
                // The shadow lies one pixel down and to the right, and is drawn first so that the
                // border covers it where they overlap.
                window->DrawList->AddRect(box.Min + ImVec2{1.0f, 1.0f}, box.Max + ImVec2{1.0f, 1.0f},
                    ImGui::GetColorU32(ImGuiCol_BorderShadow), style.FrameRounding, corners, style.FrameBorderSize);
                window->DrawList->AddRect(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_Border),
                    style.FrameRounding, corners, style.FrameBorderSize);
            }
            ImGui::RenderTextClipped(box.Min + style.FramePadding, box.Max - style.FramePadding, begin, end,
                &labelSize, style.ButtonTextAlign, &box);
        }
    }
    if(!id.empty()) ImGui::PopID();
    return pressed;
}

// Must stay in step with the size computed in buttonGrouped(), so that a row can be laid out
// before it is drawn. A text 40 wide with a horizontal padding of 4 gives 48.
float Ui::buttonGroupedWidth(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x + 2.0f*ImGui::GetStyle().FramePadding.x;
}

// `width` counts the icon too: with 200 and an icon 14 wide, the field gets 186. `textOffset` is
// SameLine()'s position from the window's left edge, where 0 means directly after the icon.
// `buffer` must hold NUL-terminated text, and its size includes the terminator.
bool Ui::searchBar(const char* id, std::span<char> buffer, float width, ImVec2 offset, float textOffset, bool focus) {
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + offset);
    alignedText(IconSearch);
    ImGui::SameLine(textOffset);
    ImGui::SetNextItemWidth(width - ImGui::CalcTextSize(IconSearch).x);
    // The test for an active item keeps a `focus` that stays set over several frames from wiping
    // the text being typed. The focus request is aimed at the next widget, so it has to come
    // before the input field.
    if(focus && !ImGui::IsAnyItemActive() && !buffer.empty()) {
        buffer[0] = '\0';
        ImGui::SetKeyboardFocusHere(0);
    }
    return ImGui::InputTextWithHint((std::string{"##"} + id).c_str(), "Search", buffer.data(), buffer.size(), 0);
}

// The two states push a different number of colours, so the number is remembered: with the check
// mark, four are popped for a checked box and two for an unchecked one. It is settled before
// ImGui::Checkbox() may flip `*value`.
bool Ui::checkbox(std::string_view label, bool* value) {
    int colors = 0;
    if(*value) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4{0.125f, 0.23f, 0.35f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4{0.25f, 0.46f, 0.7f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4{0.25f, 0.46f, 0.7f, 1.0f});
        colors = 3;
    } else {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4{0.29f, 0.29f, 0.29f, 0.44f});
        colors = 1;
    }
    ImGui::PushStyleColor(ImGuiCol_CheckMark, ImVec4{1.0f, 1.0f, 1.0f, 1.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2{1.0f, 1.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    const bool changed = ImGui::Checkbox(copyString(label).c_str(), value);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(colors + 1);
    return changed;
}

// With a font size of 13, an inner spacing of 4 and a label 50 wide this gives 13 + 2 + 4 + 50 =
// 69.
float Ui::checkboxWidth(std::string_view label) {
    /* The square is the font size with checkbox()'s frame padding of one on each side */
    return ImGui::GetFontSize() + 2.0f + ImGui::GetStyle().ItemInnerSpacing.x +
        ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x;
}

// `active` is only shown; after a click the caller has to move its own state, or the old choice
// stays marked.
bool Ui::radioButton(std::string_view label, bool active) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2{1.0f, 1.0f});
    const bool clicked = ImGui::RadioButton(copyString(label).c_str(), active);
    ImGui::PopStyleVar();
    return clicked;
}

// Any value but JSON true shows as unchecked, null and numbers included, so the first click on
// such a value pushes true.
bool Ui::checkbox(std::string_view name) {
    Scope scope = Scope::key(this, name);
    bool checked = currentValue().IsTrue();
    if(!checkbox(name, &checked)) return false;
    push(rapidjson::Value{checked}, false);
    return true;
}

// The "##" hides the label but leaves the name in the ID, so unlabelled boxes in one window stay
// distinct.
bool Ui::checkboxUnlabled(std::string_view name) {
    Scope scope = Scope::key(this, name);
    bool checked = currentValue().IsTrue();
    if(!checkbox("##" + copyString(name), &checked)) return false;
    push(rapidjson::Value{checked}, false);
    return true;
}

// Shows one bit of an integer record. With 5 stored, bit 1 has the mask 2 and shows unchecked; a
// click pushes 5 ^ 2 = 7, the next click 5 again, and the other bits are kept.
bool Ui::checkboxBit(std::string_view name, int bit, std::string_view label) {
    Scope scope = Scope::key(this, name);
    const std::optional<int> value = numberAsInt(currentValue());
    if(!value) {
        formError(name, notANumber("checkboxBit", name));
        return false;
    }
    if(!_flags.contains(Flag::NoLabel)) this->label(name);
    // Boxes for several bits may carry the same label, and the bit number keeps their IDs apart.
    // The error return lies before this push, so it has nothing to pop.
    ImGui::PushID(bit);
    // The mask keeps the shift within 0 to 31, so 33 acts as bit 1. The arithmetic is unsigned so
    // that bit 31 can be used as well; a value with that bit set goes back into the record as a
    // negative int.
    const unsigned mask = 1u << (bit & 31);
    bool checked = unsigned(*value) & mask;
    const bool changed = checkbox(label.empty() ? std::to_string(bit) : copyString(label), &checked);
    if(changed) push(rapidjson::Value{int(unsigned(*value) ^ mask)}, false);
    ImGui::PopID();
    return changed;
}

// Shows the low `count` bits of one integer in rows of four, labelled with `names` or, when that
// is empty, with the bit numbers.
bool Ui::checkboxBits(std::string_view name, int count, StringIterable names) {
    LUMARA_ASSERT(names.empty() || names.size() == std::size_t(count),
        "Ui::checkboxBits(): expected names to have" << count << "elements");
    ImGui::BeginGroup();
    bool changed = false;
    {
        Scope scope = Scope::key(this, name);
        const std::optional<int> value = numberAsInt(currentValue());
        // There is no early return here, because the group opened above must be closed on this
        // path too.
        if(!value) {
            formError(name, notANumber("checkboxBits", name));
        } else {
            const bool noLabel = _flags.contains(Flag::NoLabel);
            const float contentWidth = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
            float labelOffset = 0.0f;
            if(!noLabel) {
                label(name);
                // The label gets about a third of the width and the four columns share the rest. A
                // content width of 300 puts the boxes at 99 and makes each column 50.25 wide;
                // without a label they start at 0 and are 75 wide.
                labelOffset = 0.33f*contentWidth;
            }
            const float columnWidth = (contentWidth - labelOffset)*0.25f;
            // Flips gather in this copy, and the record gets one push after the loop.
            unsigned working = unsigned(*value);
            for(int i = 0; i != count; ++i) {
                const unsigned mask = 1u << (i & 31);
                bool checked = working & mask;
                if(checkbox(names.empty() ? std::to_string(i) : copyString(names[i]), &checked)) {
                    working ^= mask;
                    changed = true;
                }
                // `k` is the column of the next box. After box 0 it is 1, so the next box
                // continues the line one column on; after box 3 it is 0 and a new row begins. With
                // a label, the dummy item opens that row so that SameLine() can indent it past the
                // label.
                const int k = (i + 1) % 4;
                if(k != 0) {
                    ImGui::SameLine(labelOffset + k*columnWidth);
                } else if(!noLabel) {
                    ImGui::Dummy(ImVec2{1.0f, 1.0f});
                    ImGui::SameLine(labelOffset);
                }
            }
            if(changed) push(rapidjson::Value{int(working)}, false);
        }
    }
    ImGui::EndGroup();
    return changed;
}

// The shared body of the integer fields. A `count` of 1 expects a plain number in the record, 2 to
// 4 an array with at least that many; anything else shows a form error in place of the field.
// `widget` serves only to name the caller in that message.
bool Ui::dragInts(const char* widget, std::string_view name, int count, int min, int max, float speed,
    float fineSpeed, bool contextMenu)
{
    Scope scope = Scope::key(this, name);
    const rapidjson::Value& value = currentValue();
    // The numbers are copied out here, so `value` is no longer needed by the time a push changes
    // the record.
    int values[4]{};
    if(count == 1) {
        const std::optional<int> number = numberAsInt(value);
        if(!number) {
            formError(name, notANumber(widget, name));
            return false;
        }
        values[0] = *number;
    } else if(!readInts(value, count, values)) {
        formError(name, tooSmall(widget, name));
        return false;
    }

    valueLabel(name);
    // The speed is chosen anew in each frame, so pressing or releasing the key takes effect in the
    // middle of a drag.
    const float dragSpeed = shortcutKeyPressed() ? fineSpeed : speed;
    /* Typed values (Ctrl+click) keep to the range as drags do */
    bool typed = false;
    const bool changed = dragNumbers("##val", ImGuiDataType_S32, values, count, dragSpeed, &min, &max, "%d",
        ImGuiSliderFlags_AlwaysClamp, &typed);
    // A multi-component value is handed on as a whole array even when a single component moved.
    // The context menu, where asked for, is offered only in frames without a change.
    if(changed) {
        if(count == 1) {
            pushDragged(rapidjson::Value{values[0]}, typed);
        } else {
            rapidjson::Value array{rapidjson::kArrayType};
            for(int i = 0; i != count; ++i) array.PushBack(values[i], _changeManager.allocator());
            pushDragged(array, typed);
        }
    } else if(contextMenu) valueContextMenu();
    return changed;
}

// The float counterpart of dragInts(), with the same rules for `count`. Stored numbers are
// narrowed from double to float for editing.
bool Ui::dragFloats(const char* widget, std::string_view name, int count, float min, float max, float speed,
    float fineSpeed, bool contextMenu)
{
    Scope scope = Scope::key(this, name);
    const rapidjson::Value& value = currentValue();
    float values[4]{};
    if(count == 1) {
        if(!value.IsNumber()) {
            formError(name, notANumber(widget, name));
            return false;
        }
        values[0] = float(value.GetDouble());
    } else if(!readFloats(value, count, values)) {
        formError(name, tooSmall(widget, name));
        return false;
    }

    valueLabel(name);
    const float dragSpeed = shortcutKeyPressed() ? fineSpeed : speed;
    /* Typed values (Ctrl+click) keep to the range as drags do; ImGui leaves a field without one
       (min = max) unclamped */
    bool typed = false;
    bool changed = dragNumbers("##val", ImGuiDataType_Float, values, count, dragSpeed, &min, &max, "%.3f",
        ImGuiSliderFlags_AlwaysClamp, &typed);
    // One component that is not finite holds back the whole array, since JSON has no way to write
    // infinity or NaN. The edited numbers are local, so the next frame starts again from the
    // record.
    if(changed && !std::all_of(values, values + count, [](float v) { return std::isfinite(v); })) {
        /* "1e39" typed into a field without a range */
        Warning{} << "Not storing" << _scopePath << Debug::nospace << ": the number is not finite";
        changed = false;
    }
    if(changed) {
        if(count == 1) {
            pushDragged(rapidjson::Value{RapidJsonUtils::shortestDouble(values[0])}, typed);
        } else {
            rapidjson::Value array{rapidjson::kArrayType};
            for(int i = 0; i != count; ++i)
                array.PushBack(RapidJsonUtils::shortestDouble(values[i]), _changeManager.allocator());
            pushDragged(array, typed);
        }
    } else if(contextMenu) valueContextMenu();
    return changed;
}

bool Ui::inputInt(std::string_view name, int min, int max, float speed, float fineSpeed) {
    return dragInts("inputInt", name, 1, min, max, speed, fineSpeed, false);
}

bool Ui::inputInt2(std::string_view name, int min, int max, float speed, float fineSpeed) {
    return dragInts("inputInt2", name, 2, min, max, speed, fineSpeed, false);
}

// Of the integer fields, this one offers the value context menu.
bool Ui::inputInt3(std::string_view name, int min, int max, float speed, float fineSpeed) {
    return dragInts("inputInt3", name, 3, min, max, speed, fineSpeed, true);
}

bool Ui::inputInt4(std::string_view name, int min, int max, float speed, float fineSpeed) {
    return dragInts("inputInt4", name, 4, min, max, speed, fineSpeed, false);
}

bool Ui::inputFloat(std::string_view name, float min, float max, float speed, float fineSpeed) {
    return dragFloats("inputFloat", name, 1, min, max, speed, fineSpeed, true);
}

bool Ui::inputFloat2(std::string_view name, float min, float max, float speed, float fineSpeed) {
    return dragFloats("inputFloat2", name, 2, min, max, speed, fineSpeed, true);
}

bool Ui::inputFloat3(std::string_view name, float min, float max, float speed, float fineSpeed) {
    return dragFloats("inputFloat3", name, 3, min, max, speed, fineSpeed, true);
}

// Unlike the float fields with fewer components, this one has no value context menu.
bool Ui::inputFloat4(std::string_view name, float min, float max, float speed, float fineSpeed) {
    return dragFloats("inputFloat4", name, 4, min, max, speed, fineSpeed, false);
}

// `count` must be 3 or 4. ColorEdit4 reads and writes four floats, which is why `values` has room
// for four in either case.
bool Ui::colorEdit(const char* widget, std::string_view name, int count) {
    Scope scope = Scope::key(this, name);
    float values[4]{};
    if(!readFloats(currentValue(), count, values)) {
        formError(name, tooSmall(widget, name));
        return false;
    }
    valueLabel(name);
    const bool changed = count == 3 ? ImGui::ColorEdit3("##val", values, ImGuiColorEditFlags_None) :
        ImGui::ColorEdit4("##val", values, ImGuiColorEditFlags_None);
    // Dragging in the picker changes the colour in many frames, and each of them pushes the
    // complete array.
    if(changed) {
        rapidjson::Value array{rapidjson::kArrayType};
        for(int i = 0; i != count; ++i)
            array.PushBack(RapidJsonUtils::shortestDouble(values[i]), _changeManager.allocator());
        push(array, true);
    } else valueContextMenu();
    return changed;
}

bool Ui::colorEdit3(std::string_view name) { return colorEdit("colorEdit3", name, 3); }

bool Ui::colorEdit4(std::string_view name) { return colorEdit("colorEdit4", name, 4); }

// Reads three stored forms but writes one. With the names "Low" and "High", a stored "High" and a
// stored 1 both preview as "High", and null previews as "Low"; picking an entry stores its name as
// a string, also where a number stood before.
bool Ui::inputEnum(std::string_view name, StringIterable names) {
    Scope scope = Scope::key(this, name);
    const rapidjson::Value& value = currentValue();
    long long index = -1;
    if(value.IsString()) {
        const std::string_view current = stringOf(value);
        // The first match wins when names repeat; a string that matches none leaves the index at
        // -1.
        for(std::size_t j = 0; j != names.size(); ++j) if(names[j] == current) {
            index = j;
            break;
        }
    } else if(value.IsNull()) {
        index = 0;
    } else if(const std::optional<int> number = numberAsInt(value)) {
        index = *number;
    }
    /* An index outside the names (a stale or foreign value) shows as not found */
    const bool found = index >= 0 && std::size_t(index) < names.size();
    const std::string preview = found ? copyString(names[index]) : "Not Found";

    valueLabel(name);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Limits the popup to seven rows, and longer lists scroll. With a font size of 13, a spacing
    // of 4 and a padding of 8 that is 7*17 - 4 + 16 = 131. The limit applies to the next window
    // opened, so it has to stand right before the combo.
    ImGui::SetNextWindowSizeConstraints(ImVec2{0.0f, 0.0f}, ImVec2{FLT_MAX,
        7.0f*(ImGui::GetFontSize() + style.ItemSpacing.y) - style.ItemSpacing.y + 2.0f*style.WindowPadding.y});
    bool chosen = false;
    if(ImGui::BeginCombo("##val", preview.c_str())) {
        for(std::size_t j = 0; j != names.size(); ++j) {
            // The row's index is its ID, so equal names remain separate rows.
            ImGui::PushID(int(j));
            if(ImGui::Selectable(copyString(names[j]).c_str(), false)) {
                // Picking the name that is already stored pushes as well, and the function returns
                // true for it.
                _changeManager.pushChange(_scopePath, names[j], false);
                chosen = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    valueContextMenu();
    return chosen;
}

// Returns whether a text was committed in this frame, which is not the same as whether a key
// changed it. The text widgets share `_editBuffer`, so loading, editing and committing must follow
// each other with no other text widget in between.
bool Ui::inputText(std::string_view name) {
    Scope scope = Scope::key(this, name);
    loadEditBuffer(stringOf(currentValue()));
    valueLabel(name);
    // The callback lets the buffer grow with the text. Its storage may move during this call, so a
    // pointer taken before it must not be used afterwards.
    const bool changed = ImGui::InputText("##val", _editBuffer.data(), _editBuffer.size(),
        ImGuiInputTextFlags_CallbackResize, textResizeArrayCallback, &_editBuffer);
    const bool committed = commitDeferredText(_scopePath, changed, false);
    valueContextMenu();
    return committed;
}

bool Ui::inputTextMultiline(std::string_view name, bool commitOnChange) {
    const bool absolute = !name.empty() && name[0] == '/';
    Scope scope = absolute ? Scope{this, name} : Scope::key(this, name);
    // A name starting with '/' is a complete record path and is taken as it stands; any other is
    // looked up in the current scope. Loading, committing and the context menu all use this one
    // path, so they cannot address different records.
    const std::string recordPath = absolute ? copyString(name) : _scopePath;
    loadEditBuffer(stringOf(currentValue(recordPath)));
    valueLabel(name);
    const bool changed = ImGui::InputTextMultiline("##val", _editBuffer.data(), _editBuffer.size(),
        ImVec2{ImGui::GetContentRegionAvail().x, 0.0f}, ImGuiInputTextFlags_CallbackResize,
        textResizeArrayCallback, &_editBuffer);
    const bool committed = commitDeferredText(recordPath, changed, commitOnChange);
    valueContextMenu(recordPath);
    return committed;
}

void Ui::text(std::string_view name) {
    Scope scope = Scope::key(this, name);
    const std::string_view value = stringOf(currentValue());
    // Passing both ends needs no NUL after the text, and a '%' in it is printed as it is.
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
}

// Draws plain text until it is double-clicked, then a text field in its place. `_renamingId` holds
// the one name being edited, so starting on a second name ends the first without storing it.
bool Ui::renameable(std::string_view name) {
    Scope scope = Scope::key(this, name);
    const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());
    const std::string current{stringOf(currentValue())};

    if(_renamingId != id) {
        const ImVec2 position = ImGui::GetCursorScreenPos();
        const ImRect box{position, position + ImGui::CalcTextSize(current.c_str())};
        // The text is still drawn in the frame of the double click; the field appears in the next
        // one.
        if(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && ImGui::ItemHoverable(box, id)) _renamingId = id;
        ImGui::TextUnformatted(current.c_str());
        return false;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2{0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    loadEditBuffer(current, 2);
    const bool enter = ImGui::InputText("##renameable", _editBuffer.data(), _editBuffer.size(),
        ImGuiInputTextFlags_CallbackResize|ImGuiInputTextFlags_AutoSelectAll|ImGuiInputTextFlags_EnterReturnsTrue,
        textResizeArrayCallback, &_editBuffer);
    // Asks about the last item, so it has to come directly after the input field.
    const bool hovered = ImGui::IsItemHovered();
    bool committed = false;
    // A left click outside the field stores the text just as Enter does, whereas Escape or a right
    // click outside drops it.
    if(enter || (!hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))) {
        // Building the view from the pointer alone ends it at the first NUL, so unused buffer
        // space behind the text is not stored.
        _changeManager.pushChange(_scopePath, std::string_view{_editBuffer.data()}, true);
        _renamingId = 0;
        // The field is not drawn in the next frame, so it must give up the keyboard now.
        ImGui::ClearActiveID();
        committed = true;
    } else if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) ||
              (!hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
    {
        _renamingId = 0;
        ImGui::ClearActiveID();
    } else {
        // An offset of -1 means the item just submitted, the field itself. This gives it the
        // keyboard when it first appears and holds it there until the rename ends.
        ImGui::SetKeyboardFocusHere(-1);
    }
    ImGui::PopStyleVar(2);
    return committed;
}

// The list is only shown and never edited; a click writes the row's index to `selected`. An index
// outside the list, such as -1, marks no row. Clicking the marked row again also returns true.
bool Ui::stringList(std::string_view name, int& selected) {
    Scope scope = Scope::key(this, name);
    const rapidjson::Value& value = currentValue();
    bool changed = false;
    // ImGui wants EndChild() whatever BeginChild() returned, so the result is not tested. A value
    // that is no array leaves the box empty.
    ImGui::BeginChild(copyString(name).c_str(),
        ImVec2{ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x, 100.0f}, false);
    ImGui::PushID(name.data(), name.data() + name.size());
    if(value.IsArray()) for(rapidjson::SizeType j = 0; j != value.Size(); ++j) {
        ImGui::PushID(int(j));
        if(ImGui::Selectable(copyString(stringOf(value[j])).c_str(), int(j) == selected)) {
            selected = int(j);
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::EndChild();
    return changed;
}

}
