#pragma once
// Handing URLs, files and folders to the desktop's default applications (`xdg-open`), for the
// preview's "open in browser", the inspector's "Edit Source" and the project browser.
// The path or URL is passed as one argument to the opener, never through a shell; the opener gets
// the login shell's additions to the environment (the first open waits for the shell).

#include <string_view>

namespace LumaraEngine {

// Opens `url` in the default browser. Waits until the opener returns, at most a few seconds (an
// opener that keeps running, as some do while the application is open, is left to run); its
// status is not examined.
void openBrowser(std::string_view url);

// Shows `path` with the default application for it; a folder opens in the file browser. Waits
// as openBrowser() does.
void openWithSystemFilebrowser(std::string_view path);

// Opens `path` with the default application for its kind, started in `directory` (so `path` may
// be relative to it); an empty directory means the editor's current one. When the directory
// cannot be entered nothing is opened. Waits as openBrowser() does.
void openWithSystemDefault(std::string_view path, std::string_view directory);

}
