#pragma once
// The icon-font glyphs ("fa-solid-900.ttf", UTF-8) of the project browser's entries, menus and
// buttons.

namespace LumaraEngine::ProjectBrowserIcons {

inline constexpr const char* Folder = "\xef\x81\xbb";       // U+F07B
inline constexpr const char* FolderOpen = "\xef\x81\xbc";   // U+F07C
inline constexpr const char* File = "\xef\x85\x9b";         // U+F15B
inline constexpr const char* Scene = "\xef\x86\xb3";        // U+F1B3
inline constexpr const char* Audio = "\xef\x80\xa8";        // U+F028
inline constexpr const char* Code = "\xef\x84\xa1";         // U+F121
inline constexpr const char* Image = "\xef\x80\xbe";        // U+F03E
inline constexpr const char* Font = "\xef\x80\xb1";         // U+F031
inline constexpr const char* Settings = "\xef\x82\x85";     // U+F085
inline constexpr const char* Refresh = "\xef\x80\xa1";      // U+F021
inline constexpr const char* NewFolder = "\xef\x99\x9e";    // U+F65E
inline constexpr const char* Pen = "\xef\x8c\x84";          // U+F304
inline constexpr const char* Trash = "\xef\x87\xb8";        // U+F1F8
inline constexpr const char* Cancel = "\xef\x81\x97";       // U+F057
inline constexpr const char* Check = "\xef\x80\x8c";        // U+F00C
inline constexpr const char* Star = "\xef\x80\x85";         // U+F005
inline constexpr const char* Plug = "\xef\x87\xa6";         // U+F1E6
inline constexpr const char* SearchFolder = "\xef\x9a\x89"; // U+F689
inline constexpr const char* Box = "\xef\x92\x9e";          // U+F49E
inline constexpr const char* Cursor = "\xef\x89\x86";       // U+F246

}
