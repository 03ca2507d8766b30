/*
 * Maps command-line names to client platforms and browsers by exact, case-sensitive comparison, so
 * "Desktop" matches nothing although it is a display name.
 */
#include "LumaraEditor/ClientPlatform.h"

namespace LumaraEngine {

std::optional<ClientPlatform> clientPlatformFromName(std::string_view name) {
    if(name == "unknown") return ClientPlatform::Unknown;
    if(name == "desktop") return ClientPlatform::Desktop;
    if(name == "android") return ClientPlatform::Android;
    if(name == "meta-quest") return ClientPlatform::MetaQuest;
    return std::nullopt;
}

Browser browserFromName(std::string_view name) {
    if(name == "default") return Browser::Default;
    if(name == "chrome") return Browser::Chrome;
    if(name == "firefox") return Browser::Firefox;
    if(name == "wolvic") return Browser::Wolvic;
    // There is no separate failure value here: the text "unknown" ends up here too.
    return Browser::Unknown;
}

}
