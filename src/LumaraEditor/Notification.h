#pragma once
// `Notification`: a message for the user that some part of the editor queued in the editor's
// notification list (the project loader's "Package Upgrade", for one). The window application
// shows them; the editor frees them with itself.

#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

struct Notification {
    std::string title;
    std::string message;
    // What the notification is an outcome of: a newer one of the same kind replaces it. Empty for
    // one that stands alone.
    std::string kind{};
};

// The kinds of outcome the editor reports.
inline constexpr std::string_view PackagingOutcome = "packaging";
inline constexpr std::string_view ProjectSaveOutcome = "projectSave";
inline constexpr std::string_view PackageUpgradeOutcome = "packageUpgrade";

// Appends `notification` to `list`, which loses the one of the same kind it held.
inline void addNotification(std::vector<Notification>& list, Notification notification) {
    if(!notification.kind.empty())
        std::erase_if(list, [&](const Notification& held) { return held.kind == notification.kind; });
    list.push_back(std::move(notification));
}

}
