/*
 * Puts file choices, questions and notifications to the user by running zenity as a child process
 * and reading its exit status and output. The free functions pass each request to the backend that
 * dialogBackend() picks, and the open-file and save-file dialogs first shorten their start path to
 * something that exists. The zenity backend builds an argument vector and turns the captured
 * output into paths or an answer. Failure and cancel look the same to the caller, apart from a
 * logged error. Notifications fall back to the log, then also go to the listener.
 */
#include "LumaraEditor/Data/SystemDialogs.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "Base/Debug.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/PathListing.h"

namespace LumaraEngine {

namespace {

// Null means that no backend was installed, and dialogBackend() then uses the zenity one.
std::atomic<DialogBackend*> currentBackend{nullptr};
// The listener and its data are plain variables read as a pair, so setting them and notifying must
// happen on the same thread.
NotificationListener currentListener = nullptr;
void* currentListenerData = nullptr;

// Built on first use, so it does not depend on the order in which static objects are initialised.
ZenityDialogBackend& defaultBackend() {
    static ZenityDialogBackend backend;
    return backend;
}

// With only "/a" existing, "/a/b/c.lmp" becomes "/a/b" and then "/a". A missing name without a
// slash, or directly below the root such as "/x", ends as an empty path, and the dialog then gets
// no start location. The result is a view into the argument, so it must be used while that text
// lives.
std::string_view nearestExistingPath(std::string_view path) {
    while(!path.empty() && !Path::exists(path)) {
        const std::size_t slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
    return path;
}

/* zenity opens inside a folder only when its name ends with "/" */
std::string filenameArgument(std::string_view path) {
    std::string argument = "--filename=";
    argument += path;
    // A file name, or a folder name that already ends with a slash, is passed on unchanged.
    if(!path.empty() && path.back() != '/' && Path::isDirectory(path)) argument += '/';
    return argument;
}

void appendFilters(std::vector<std::string>& arguments, StringIterable filters) {
    // Takes description and pattern in pairs: "All Files", "*" becomes "--file-filter=All Files |
    // *". Testing i + 1 ignores a last description without a pattern and does not underflow on an
    // empty list.
    for(std::size_t i = 0; i + 1 < filters.size(); i += 2) {
        std::string filter = "--file-filter=";
        filter += filters[i];
        filter += " | ";
        filter += filters[i + 1];
        arguments.push_back(std::move(filter));
    }
}

/* Runs zenity; the selection (one path per line) on success, nothing when cancelled or failed. */
std::vector<std::string> runFileSelection(const std::vector<std::string>& arguments) {
    std::string output;
    const int status = runProgramCapture(arguments, output);
    std::vector<std::string> paths;
    if(status != 0) {
        /* Exit code 1 is the user's cancel */
        if(status != 1 << 8)
            Error{} << "Unable to show the file dialog: zenity failed with status" << status;
        return paths;
    }
    std::size_t start = 0;
    // For "/a\n/b\n" the ends are 2 and 5, giving "/a" and "/b", and start reaches 6, the size,
    // which stops the loop. A last line without a newline ends at the output's size, and blank
    // lines add nothing.
    while(start < output.size()) {
        std::size_t end = output.find('\n', start);
        if(end == std::string::npos) end = output.size();
        if(end > start) paths.emplace_back(output, start, end - start);
        start = end + 1;
    }
    return paths;
}

std::string firstOrEmpty(std::vector<std::string>&& paths) {
    return paths.empty() ? std::string{} : std::move(paths.front());
}

void logNotification(std::string_view title, std::string_view message, NotificationIcon icon) {
    switch(icon) {
        case NotificationIcon::Warning:
            Warning{} << title << Debug::nospace << ":" << message;
            return;
        case NotificationIcon::Error:
            Error{} << title << Debug::nospace << ":" << message;
            return;
        case NotificationIcon::Info:
        case NotificationIcon::Question:
            // Info and Question leave the switch for the debug stream below, as would a value
            // outside the enumeration.
            break;
    }
    Debug{} << title << Debug::nospace << ":" << message;
}

bool hasDesktopSession() {
    // A variable that is set but empty counts as missing.
    for(const char* name: {"DISPLAY", "WAYLAND_DISPLAY"})
        if(const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}

DialogBackend::~DialogBackend() = default;

SaveChangesAnswer DialogBackend::askSaveChanges(std::string_view, std::string_view) {
    return SaveChangesAnswer::Cancel;
}

SaveChangesAnswer ZenityDialogBackend::askSaveChanges(std::string_view title, std::string_view message) {
    std::string output;
    // Title and message are joined to their option names, so a text that begins with dashes is not
    // taken for an option of its own.
    const int status = runProgramCapture({"zenity", "--question", "--no-markup", "--title=" + std::string{title},
        "--text=" + std::string{message}, "--ok-label=Save", "--cancel-label=Cancel", "--extra-button=Discard"}, output);
    if(status == 0) return SaveChangesAnswer::Save;
    /* The extra button exits like cancel and prints its label */
    if(status == 1 << 8) {
        // Compares only the beginning because the printed label is followed by a newline. Any
        // other output with this status means cancel.
        if(output.starts_with("Discard")) return SaveChangesAnswer::Discard;
        return SaveChangesAnswer::Cancel;
    }
    Error{} << "Unable to show the question: zenity failed with status" << status;
    // Cancel neither saves nor discards, so a dialog that failed decides nothing about the unsaved
    // changes.
    return SaveChangesAnswer::Cancel;
}

std::string ZenityDialogBackend::chooseFolder(std::string_view title, std::string_view defaultPath) {
    std::vector<std::string> arguments{"zenity", "--file-selection", "--directory", "--title=" + std::string{title}};
    if(!defaultPath.empty()) arguments.push_back(filenameArgument(defaultPath));
    return firstOrEmpty(runFileSelection(arguments));
}

std::vector<std::string> ZenityDialogBackend::chooseFiles(std::string_view title, std::string_view defaultPath, StringIterable filters, bool multiple) {
    std::vector<std::string> arguments{"zenity", "--file-selection", "--title=" + std::string{title}};
    if(multiple) {
        arguments.push_back("--multiple");
        // zenity separates several paths with "|" by default; the newline matches how
        // runFileSelection() splits the output.
        arguments.push_back("--separator=\n");
    }
    if(!defaultPath.empty()) arguments.push_back(filenameArgument(defaultPath));
    appendFilters(arguments, filters);
    std::vector<std::string> paths = runFileSelection(arguments);
    // Keeps the limit of one file even if the output was split into several lines.
    if(!multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

std::string ZenityDialogBackend::chooseSaveFile(std::string_view title, std::string_view defaultPath, StringIterable filters) {
    std::vector<std::string> arguments{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=" + std::string{title}};
    if(!defaultPath.empty()) arguments.push_back(filenameArgument(defaultPath));
    appendFilters(arguments, filters);
    return firstOrEmpty(runFileSelection(arguments));
}

void ZenityDialogBackend::notify(std::string_view title, std::string_view message, NotificationIcon icon) {
    if(hasDesktopSession()) {
        // The order must follow the values of NotificationIcon, since the icon is used as the
        // index. A value of 4 or more takes index 0, "info".
        constexpr const char* IconNames[]{"info", "warning", "error", "question"};
        const std::size_t iconIndex = std::size_t(icon) < 4 ? std::size_t(icon) : 0;
        std::string text{title};
        text += '\n';
        text += message;
        std::string output;
        /* zenity returns once the notification is handed over; the limit guards against a
           session without a notification service */
        const int status = runProgramCapture({"zenity", "--notification",
            "--window-icon=" + std::string{IconNames[iconIndex]}, "--text=" + text}, output, {},
            std::chrono::seconds{5});
        // Any other status continues to the log, so the message still appears somewhere.
        if(status == 0) return;
    }
    logNotification(title, message, icon);
}

void setDialogBackend(DialogBackend* backend) {
    // Only the pointer is exchanged; the previous backend is not destroyed.
    currentBackend.store(backend);
}

DialogBackend& dialogBackend() {
    // Loads the pointer once, so a change between the test and the use cannot make it null.
    DialogBackend* backend = currentBackend.load();
    return backend ? *backend : defaultBackend();
}

std::string openFolderDialog(std::string_view title, std::string_view defaultPath) {
    return dialogBackend().chooseFolder(title, defaultPath);
}

std::vector<std::string> openFileDialog(std::string_view title, std::string_view defaultPath, StringIterable filters, bool multipleSelection) {
    return dialogBackend().chooseFiles(title, nearestExistingPath(defaultPath), filters, multipleSelection);
}

std::string saveFileDialog(std::string_view title, std::string_view defaultPath, StringIterable filters) {
    return dialogBackend().chooseSaveFile(title, nearestExistingPath(defaultPath), filters);
}

void notification(std::string_view title, std::string_view message, NotificationIcon icon, std::string_view kind) {
    dialogBackend().notify(title, message, icon);
    // Called whether the backend showed the notification or logged it. Only the listener receives
    // the kind.
    if(currentListener) currentListener(title, message, icon, kind, currentListenerData);
}

void setNotificationListener(NotificationListener listener, void* userData) {
    currentListener = listener;
    // Removing the listener also drops its data, so no stale pointer is kept.
    currentListenerData = listener ? userData : nullptr;
}

}
