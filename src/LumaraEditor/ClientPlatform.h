#pragma once
// The enumerations shared by the preview devices, the command line and the benchmark: which kind
// of client runs the app, which browser opens it, and the device switches the editor controls on
// a headset.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Base/EnumSet.h"
#include "LumaraEditor/StringToEnum.h"

namespace LumaraEngine {

// The kind of client device; values are stored in benchmark state and sent to devices.
enum class ClientPlatform: std::uint8_t {
    Unknown = 0,
    Desktop = 1,
    Android = 2,
    MetaQuest = 3,
};

// The display names of the client platforms, by value (device labels, benchmark logs).
inline constexpr EnumNames<4> ClientPlatformNames{"Unknown", "Desktop", "Android", "MetaQuest"};

// The browser that opens the app on a device; `Unknown` (-1) for a name no browser has.
enum class Browser: std::int8_t {
    Unknown = -1,
    Default = 0,
    Chrome = 1,
    Firefox = 2,
    Wolvic = 3,
};

// Switches of an XR headset that the editor sets before a run.
enum class DeviceMode: std::uint8_t {
    ProximitySensor = 1 << 0,
    Guardian = 1 << 1,
};
using DeviceModes = EnumSet<DeviceMode>;
LUMARA_ENUM_FLAGS(DeviceMode)

// The platform of a command-line name: "unknown", "desktop", "android" or "meta-quest"; nothing
// for any other text.
std::optional<ClientPlatform> clientPlatformFromName(std::string_view name);

// The browser of a command-line name: "default", "chrome", "firefox" or "wolvic"; `Unknown` for
// any other text.
Browser browserFromName(std::string_view name);

}
