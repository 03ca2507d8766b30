#pragma once
// `RemoteDevices`: the devices that can open the preview of the project: the local desktop and an
// "external" entry, always devices 0 and 1, then the Android phones and Meta Quest headsets that
// adb lists. It drives those over adb: proximity-sensor override and guardian boundary of a
// headset, key events that enter and leave VR, reverse port forwarding of the preview server's
// ports and opening the preview URL in a chosen browser. The editor owns one (created with it,
// destroyed at exit); project loading rescans, the benchmark runner and the performance-test
// view use it.
//
// adb is started with an argument vector, never through a shell, and each run has a time limit.
// Words that adb hands on to the device's shell hold no outside text except the preview URL,
// which goes as one single-quoted word. The "[adb]" debug line shows each run as a command line.
//
// Threads: used by one thread at a time; every command blocks until adb returns or times out.
// Operations are virtual so that tests can stand in for a device.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEditor/ClientPlatform.h"
#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

class RemoteDevices {
public:
    // One device of the list.
    struct DeviceData {
        // The adb serial, or "desktop" / "external" for the fixed entries.
        std::string serial;
        ClientPlatform platform = ClientPlatform::Unknown;
        std::string product;
        // Shown in device lists: "<platform name> (<product>)" for adb devices.
        std::string label;
        // Empty unless read from a Quest (refreshDeviceModes()).
        DeviceModes modes;
    };

    // What an adb run gives: its output on success, else the status and output.
    using Result = Utils::Result<std::string, Tools::CommandError>;

    // The index findDeviceOfType() returns when no device has the platform.
    static constexpr unsigned NoDevice = ~0u;
    // How long one adb run may take unless changed.
    static constexpr std::chrono::milliseconds DefaultCommandTimeLimit{30000};

    // The component switch that opens a URL in Wolvic on an Android phone: none is known there,
    // so the URL goes to the system's default handler, as with `Browser::Default`.
    static constexpr std::string_view AndroidWolvicSwitch{};
    // The data URI that names a Quest's system browser app, handed to its VR shell when the
    // preview opens in the headset's default browser.
    static constexpr std::string_view QuestBrowserDataUri = "apk://com.oculus.browser";

    // "adb" as the adb program and the two fixed entries; runs nothing.
    RemoteDevices();
    // Stops the adb server ("kill-server") when this object ran adb; leaves alone a server it
    // never used. A failure is logged.
    virtual ~RemoteDevices();

    RemoteDevices(const RemoteDevices&) = delete;
    RemoteDevices& operator=(const RemoteDevices&) = delete;

    // Runs adb with `arguments` (after the program), logging "[adb]" and `commandText`; sets
    // `adbUsed`. Fails with the status and output when adb cannot start, exits non-zero or runs
    // out of `commandTimeLimit`.
    virtual Result runADBCommand(std::string_view commandText, StringIterable arguments);

    // Appends the fixed entries "desktop" (Local Device) and "external" (External Device).
    void setupDefaultDevices();

    // Rebuilds `devices` from "adb devices -l" (reading each Quest's modes) and returns its size,
    // or 0 with two error lines when adb failed (only the fixed entries remain then).
    // `currentDevice` falls back to 0 when it is past the new list.
    virtual unsigned updateDevices();

    // Reads a Quest's proximity-override and guardian state into its `modes`; nothing for other
    // platforms.
    virtual void refreshDeviceModes(unsigned index);

    // The first index whose platform is `platform`, or NoDevice.
    unsigned findDeviceOfType(ClientPlatform platform) const;

    // Sends the key event `key` (an Android key code) to a phone or headset; nothing for the
    // fixed entries.
    virtual void inputKey(unsigned index, std::string_view key);
    // Enter (66) and Escape (111) on a Quest, which the benchmark's page maps to starting and
    // ending the XR session; nothing on other devices.
    virtual void enterVR(unsigned index);
    virtual void exitVR(unsigned index);

    // Makes `hostPort` on this machine reachable as `devicePort` on the device (adb reverse
    // forwarding); nothing for the fixed entries.
    virtual void forwardPort(unsigned index, int devicePort, int hostPort);

    // On a Quest, switches the proximity override and the guardian where `modes` differs from
    // the device's, then reads the modes back; nothing on other devices.
    virtual void setDeviceModes(unsigned index, DeviceModes modes);

    // Opens `url` on the device: the computer's default browser for the desktop, nothing for the
    // external entry, `browser` started over adb on a phone or headset (`Browser::Unknown` counts
    // as the default browser).
    virtual void openBrowser(unsigned index, std::string_view url, Browser browser);

    // The adb program; "adb" until the editor sets it.
    std::string adbPath{"adb"};
    // Set by the first adb run.
    bool adbUsed = false;
    std::vector<DeviceData> devices;
    // The device the preview opens on and the browser it uses there.
    unsigned currentDevice = 0;
    Browser currentBrowser = Browser::Default;
    // The time limit of each adb run.
    std::chrono::milliseconds commandTimeLimit = DefaultCommandTimeLimit;

private:
    // Whether `index` names a device; logs an error naming `operation` when it does not.
    bool checkIndex(unsigned index, std::string_view operation) const;
    // Logs a failed run of `commandText` with its error.
    static void logCommandError(std::string_view commandText, const Tools::CommandError& error);
};

}
