#pragma once
// The icon-font glyphs ("fa-solid-900.ttf", UTF-8) and colours that the property inspector's
// window, component editors and material panel draw.

#include <imgui.h>

namespace LumaraEngine::InspectorIcons {

inline constexpr const char* Copy = "\xef\x83\x85";         // U+F0C5
inline constexpr const char* Paste = "\xef\x83\xaa";        // U+F0EA
inline constexpr const char* Reset = "\xef\x83\xa2";        // U+F0E2
inline constexpr const char* Unlink = "\xef\x84\xa7";       // U+F127
inline constexpr const char* Search = "\xef\x80\x82";       // U+F002
inline constexpr const char* Native = "\xef\x87\x80";       // U+F1C0
inline constexpr const char* JavaScript = "\xef\x87\x89";   // U+F1C9
inline constexpr const char* Info = "\xef\x84\xa9";         // U+F129
inline constexpr const char* Code = "\xef\x84\xa1";         // U+F121
inline constexpr const char* WarningSign = "\xef\x81\xb1";      // U+F071
inline constexpr const char* Menu = "\xef\x85\x82";         // U+F142
inline constexpr const char* Plus = "\xef\x81\xa7";         // U+F067

// Warning texts and the header of a component whose script is missing.
inline const ImVec4 WarningColor{1.0f, 0.8f, 0.0f, 1.0f};
// The first match of the add-component search.
inline const ImVec4 FirstMatchColor{0.9f, 0.0f, 0.53f, 1.0f};

}
