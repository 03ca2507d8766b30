#pragma once
// `RemoteDevices`: the devices that can open the preview (the local desktop, always device 0,
// and Android phones and XR headsets reached over ADB). The editor creates it at start, points it
// at the adb program from the preferences, scans for devices on request and opens the preview on
// the selected one. This is the part the editor object calls; the device library implements it.

#include <string>
#include <string_view>

#include "LumaraEditor/ClientPlatform.h"

namespace LumaraEngine {

class RemoteDevices {
public:
    // Stops the ADB server when ADB was used.
    virtual ~RemoteDevices() = default;

    // Refreshes the device list from ADB; the local desktop stays device 0.
    virtual void updateDevices() = 0;
    // Makes `localPort` on this machine reachable as `devicePort` on device `device` (ADB reverse
    // forwarding); nothing for the desktop.
    virtual void forwardPort(int device, int devicePort, int localPort) = 0;
    // Opens `url` on device `device`: the system browser on the desktop, `browser` on a phone or
    // headset.
    virtual void openBrowser(int device, std::string_view url, Browser browser) = 0;
    // Sets the switches of device `device`, sending only the ones that differ from its current
    // state.
    virtual void setDeviceModes(int device, DeviceModes modes) = 0;

    // The adb program; "adb" until the editor sets it.
    std::string adbPath{"adb"};
    // The device the preview opens on (0, the local desktop, at first) and the browser it uses.
    int selectedDevice = 0;
    Browser selectedBrowser = Browser::Default;
};

}
