#pragma once
// Native file dialogs and desktop notifications: the project wizard, the project saver and the
// widget kit's file pickers ask the user for paths here; packaging and saving notify. The dialogs
// are shown by a `DialogBackend`, by default zenity started with an argument vector (never a
// shell); tests install a backend of their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/StringIterable.h"

namespace LumaraEngine {

// The icon a notification shows.
enum class NotificationIcon: std::uint8_t {
    Info = 0,
    Warning = 1,
    Error = 2,
    Question = 3,
};

// The answer to the question whether to save unsaved changes.
enum class SaveChangesAnswer: std::uint8_t {
    Save = 0,
    Discard = 1,
    Cancel = 2,
};

// What shows the dialogs. Filters are a flat list: each description followed by its pattern text
// ("Lumara Engine Project", "*.lmp", "All Files", "*"); several patterns are separated by spaces.
// Each call blocks until the user closes the dialog.
class DialogBackend {
public:
    virtual ~DialogBackend();
    // The chosen folder, or an empty string when cancelled.
    virtual std::string chooseFolder(std::string_view title, std::string_view defaultPath) = 0;
    // The chosen files (at most one unless `multiple`), or none when cancelled.
    virtual std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath,
        StringIterable filters, bool multiple) = 0;
    // The chosen path to save to, or an empty string when cancelled. Choosing an existing file
    // asks the user to confirm replacing it.
    virtual std::string chooseSaveFile(std::string_view title, std::string_view defaultPath, StringIterable filters) = 0;
    // Shows a notification without waiting for the user.
    virtual void notify(std::string_view title, std::string_view message, NotificationIcon icon) = 0;
    // Asks whether to save unsaved changes, with the buttons Save, Discard and Cancel. A closed or
    // failed dialog is Cancel, as is this default for backends that cannot ask.
    virtual SaveChangesAnswer askSaveChanges(std::string_view title, std::string_view message);
};

// The default backend: zenity's file selection and notification. A dialog that cannot be shown
// (zenity missing, no display) prints an error line and counts as cancelled. Without a desktop
// session (neither DISPLAY nor WAYLAND_DISPLAY set), or when zenity cannot notify, a notification
// becomes a log line: the title, ":" and the message, on the debug stream for Info and Question,
// the warning stream for Warning and the error stream for Error.
class ZenityDialogBackend: public DialogBackend {
public:
    std::string chooseFolder(std::string_view title, std::string_view defaultPath) override;
    std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath,
        StringIterable filters, bool multiple) override;
    std::string chooseSaveFile(std::string_view title, std::string_view defaultPath, StringIterable filters) override;
    void notify(std::string_view title, std::string_view message, NotificationIcon icon) override;
    // zenity's question with "Save" as OK, "Cancel" as cancel and the extra button "Discard"; the
    // texts are shown as they are (no markup).
    SaveChangesAnswer askSaveChanges(std::string_view title, std::string_view message) override;
};

// Makes the dialog functions below use `backend` (not owned; it must outlive its use); nullptr
// goes back to the default zenity backend. Call from the main thread.
void setDialogBackend(DialogBackend* backend);
// The backend in use.
DialogBackend& dialogBackend();

// The folder dialog, opened at `defaultPath` as it is; the chosen folder, or an empty string when
// cancelled.
std::string openFolderDialog(std::string_view title, std::string_view defaultPath);

// The open-file dialog. `defaultPath` is first shortened to its nearest existing ancestor (while
// it is not empty and does not exist, the part before its last "/"). The chosen files, or none
// when cancelled.
std::vector<std::string> openFileDialog(std::string_view title, std::string_view defaultPath,
    StringIterable filters, bool multipleSelection);

// The save-file dialog, with `defaultPath` shortened as for openFileDialog(). The chosen path, or
// an empty string when cancelled.
std::string saveFileDialog(std::string_view title, std::string_view defaultPath, StringIterable filters);

// Shows a desktop notification (or logs it, see ZenityDialogBackend), then hands it to the
// notification listener, if one is set, with `kind`: what it is an outcome of, so that a newer
// outcome of the same kind replaces it (empty: none).
void notification(std::string_view title, std::string_view message, NotificationIcon icon, std::string_view kind = {});

// What receives every notification besides the backend.
using NotificationListener = void(*)(std::string_view title, std::string_view message, NotificationIcon icon, std::string_view kind, void* userData);
// Sets the listener (the window application, which shows notifications in its status line also
// where no desktop notification service runs) with `userData` for it; nullptr removes it. Main
// thread, like notification().
void setNotificationListener(NotificationListener listener, void* userData);

}
