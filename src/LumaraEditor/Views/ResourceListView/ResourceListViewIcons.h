#pragma once
// The icon-font glyphs ("fa-solid-900.ttf", UTF-8) and colours that the resource list draws.

#include <imgui.h>

namespace LumaraEngine::ResourceListViewIcons {

inline constexpr const char* Duplicate = "\xef\x89\x8d";   // U+F24D
inline constexpr const char* Unlink = "\xef\x84\xa7";      // U+F127
inline constexpr const char* Delete = "\xef\x80\x8d";      // U+F00D
inline constexpr const char* WarningSign = "\xef\x81\xb1"; // U+F071

// The "No shader selected." warning.
inline const ImVec4 WarningColor{1.0f, 0.8f, 0.0f, 1.0f};

}
