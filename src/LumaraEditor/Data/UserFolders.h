#pragma once
// Where the user's files live: the home folder, the per-user data folder of the desktop
// conventions, and the editor's application folder in it (preferences, logs, recent projects,
// user templates). Nothing here creates a folder.

#include <optional>
#include <string>

namespace LumaraEngine {

// The user's home folder: $HOME when set and not empty, else the password database's entry for
// the user; empty when neither is known.
std::optional<std::string> homeDirectory();

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else the home folder's
// ".local/share"; empty when the home folder is not known.
std::optional<std::string> userDataDirectory();

// The editor's per-user application folder, with forward slashes: $LUMARA_APP_DIR when set and
// not empty, else the user data folder's "LumaraEngine", else (no home folder known)
// "LumaraEngine" in the current working folder, made absolute. The folder is not created here.
std::string appDirectory();

}
