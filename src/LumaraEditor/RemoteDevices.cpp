/*
 * Keeps the list of preview targets and drives the phones and headsets in it by running adb as a
 * child process. Operations that take a device index check it with checkIndex() first, then build
 * the same command twice: as a readable line for the log and as the arguments that runADBCommand()
 * executes. updateDevices() fills `devices` from adb's listing and has refreshDeviceModes() read
 * the modes of each headset; setDeviceModes() sends what differs from those cached modes and reads
 * them back. The first adb run sets `adbUsed`, which decides whether the destructor stops the adb
 * server.
 */
#include "LumaraEditor/RemoteDevices.h"

#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ShellEnvironment.h"
#include "LumaraEditor/Data/SystemOpen.h"

namespace LumaraEngine {

namespace {

constexpr std::string_view ViewAction = "android.intent.action.VIEW";
constexpr std::string_view QuestShellActivity = "com.oculus.vrshell/.MainActivity";
// refreshDeviceModes() looks for these two texts in the headset's power manager dump: the first
// sets the ProximitySensor bit, the second clears it, and a dump with neither leaves the bit
// alone.
constexpr std::string_view ProximityDisabled = "Virtual proximity state: DISABLED";
constexpr std::string_view ProximityClose = "Virtual proximity state: CLOSE";

// Whether `word` passes a shell unchanged: ASCII letters, digits, ".", ":", "-" and "_" only.
bool isPlainWord(std::string_view word) {
    // An empty word counts as not plain, so shellWord() quotes it; unquoted it would vanish from
    // the command line.
    if(word.empty()) return false;
    for(const char c: word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == ':' || c == '-' || c == '_';
        if(!plain) return false;
    }
    return true;
}

// `word` as it stands in a logged command line, and as the device's shell must get it: unchanged
// when plain, else single-quoted.
std::string shellWord(std::string_view word) {
    return isPlainWord(word) ? std::string{word} : shellQuote(word);
}

// Cuts blanks from both ends; text that is all blanks gives an empty view. For " 1\r\n" the first
// and the last non-blank are both at 1, so the length is 1 + 1 - 1 = 1 and the result is "1". The
// view points into `text`, which must outlive it.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view Blanks = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(Blanks);
    if(begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(Blanks) + 1 - begin);
}

// The non-empty lines of `text`, split at every carriage return and line feed.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    while(begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if(end == std::string_view::npos) end = text.size();
        // In "a\r\nb" the line feed is found right where the next line would begin, so `end ==
        // begin` and no empty line is added.
        if(end != begin) out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

// The parts of `line` between white space.
std::vector<std::string_view> words(std::string_view line) {
    constexpr std::string_view Blanks = " \t\v\f";
    std::vector<std::string_view> out;
    std::size_t begin = line.find_first_not_of(Blanks);
    while(begin != std::string_view::npos) {
        std::size_t end = line.find_first_of(Blanks, begin);
        if(end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(begin, end - begin));
        begin = line.find_first_not_of(Blanks, end);
    }
    return out;
}

// The component switch that opens a URL in `browser` on an Android phone ("-n" and the
// component); empty for the system's default handler.
std::string_view androidComponentSwitch(Browser browser) {
    switch(browser) {
        case Browser::Chrome: return "-n com.android.chrome/com.google.android.apps.chrome.Main";
        case Browser::Firefox: return "-n org.mozilla.firefox/.App";
        case Browser::Wolvic: return RemoteDevices::AndroidWolvicSwitch;
        case Browser::Default:
        case Browser::Unknown:
            break;
    }
    return {};
}

// The activity that opens a URL in `browser` on a Quest; empty for the default browser.
std::string_view questComponent(Browser browser) {
    // An empty result makes openBrowser() use its other command form, in which the page goes to
    // the VR shell as an extra.
    switch(browser) {
        case Browser::Chrome: return QuestShellActivity;
        case Browser::Firefox: return "org.mozilla.vrbrowser/org.mozilla.vrbrowser.VRBrowserActivity";
        case Browser::Wolvic: return "com.igalia.wolvic/com.igalia.wolvic.VRBrowserActivity";
        case Browser::Default:
        case Browser::Unknown:
            break;
    }
    return {};
}

}

RemoteDevices::RemoteDevices() {
    setupDefaultDevices();
}

RemoteDevices::~RemoteDevices() {
    if(!adbUsed) return;
    const std::string text = format("\"{}\" kill-server", adbPath);
    // Names the class explicitly, as an override in a derived class is already out of reach during
    // destruction.
    const Result result = RemoteDevices::runADBCommand(text, {"kill-server"});
    if(!result) logCommandError(text, result.error());
}

// `commandText` is only logged, while `arguments` is what runs, so a caller must keep the two in
// step.
RemoteDevices::Result RemoteDevices::runADBCommand(std::string_view commandText, StringIterable arguments) {
    // Set before the program starts, so that an attempt that fails or times out also makes the
    // destructor send "kill-server".
    adbUsed = true;
    Debug{} << "[adb]" << commandText;

    std::vector<std::string_view> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(adbPath);
    for(const std::string_view argument: arguments) argv.push_back(argument);

    std::string output;
    /* adb is the user's program: it gets what the login shell adds */
    const int status = runProgramCapture(argv, output, {}, commandTimeLimit, shellEnvironmentForPrograms(), true);
    if(status != 0) return Utils::resultError(Tools::CommandError{status, std::move(output)});
    return output;
}

void RemoteDevices::logCommandError(std::string_view commandText, const Tools::CommandError& error) {
    Error{} << "[RemoteDevices] Error while running ADB command:\n" << Debug::nospace << commandText;
    if(error.output().empty()) {
        if(error.exitCode() == 127) Error{} << "adb could not be started";
        else if(error.exitCode() >= 0) Error{} << "adb ended with exit code" << error.exitCode();
        else Error{} << "adb ended with status" << error.statusCode();
    }
    else Error{} << error;
}

// The order matters: index 0 is the desktop, which updateDevices() falls back to, and adb's
// devices come after both entries. Call it on an empty list, as the constructor and each rescan
// do, or the entries appear twice.
void RemoteDevices::setupDefaultDevices() {
    devices.push_back({"desktop", ClientPlatform::Desktop, "Local Device", "Local Device", {}});
    devices.push_back({"external", ClientPlatform::Unknown, "External Device", "External Device", {}});
}

bool RemoteDevices::checkIndex(unsigned index, std::string_view operation) const {
    // NoDevice is the largest unsigned value, so the result of a failed findDeviceOfType() is
    // refused here too; the message shows it as -1.
    if(index < devices.size()) return true;
    Error{} << format("[RemoteDevices] {}: no device {} (the list has {})", operation,
        index == NoDevice ? std::string{"-1"} : std::to_string(index), devices.size());
    return false;
}

unsigned RemoteDevices::updateDevices() {
    // Indices and references into `devices` taken earlier no longer hold after this, since a
    // device may come back at another position.
    devices.clear();
    setupDefaultDevices();

    const std::string text = format("\"{}\" --exit-on-write-error devices -l", adbPath);
    const Result result = runADBCommand(text, {"--exit-on-write-error", "devices", "-l"});
    unsigned size = 0;
    if(!result) {
        logCommandError(text, result.error());
    } else {
        bool listing = false;
        for(const std::string_view line: lines(*result)) {
            /* adb's daemon start-up notices come before the listing */
            if(!listing) {
                listing = line.starts_with("List of devices attached");
                continue;
            }
            const std::vector<std::string_view> parts = words(line);
            if(parts.empty()) continue;
            // A line such as "ABC123 device product:foo model:Quest_2" gives the serial "ABC123",
            // the product "foo" (8 is the length of "product:") and the MetaQuest platform,
            // because the model starts with "Quest". Without such a model the entry stays Android;
            // without a product the label ends in empty parentheses.
            DeviceData device;
            device.serial = std::string{parts[0]};
            device.platform = ClientPlatform::Android;
            for(const std::string_view part: parts) {
                if(part.starts_with("product:")) device.product = std::string{part.substr(8)};
                if(part.starts_with("model:Quest")) device.platform = ClientPlatform::MetaQuest;
            }
            device.label = format("{} ({})", ClientPlatformNames[std::size_t(device.platform)], device.product);
            devices.push_back(std::move(device));
            // The device has to be in the list first, as refreshDeviceModes() works by index. For
            // a phone that call returns without running adb; a headset costs two more runs.
            refreshDeviceModes(unsigned(devices.size() - 1));
        }
        size = unsigned(devices.size());
    }

    if(currentDevice >= devices.size()) currentDevice = 0;
    return size;
}

// Asks the headset two things and updates one bit for each. A failed or unrecognized proximity
// answer keeps the old bit, whereas a failed guardian query sets the Guardian bit.
void RemoteDevices::refreshDeviceModes(unsigned index) {
    if(!checkIndex(index, "refreshDeviceModes")) return;
    if(devices[index].platform != ClientPlatform::MetaQuest) return;
    const std::string serial = devices[index].serial;

    const Result proximity = runADBCommand(format("\"{}\" -s {} shell dumpsys vrpowermanager", adbPath, shellWord(serial)),
        {"-s", serial, "shell", "dumpsys", "vrpowermanager"});
    DeviceModes& modes = devices[index].modes;
    if(proximity) {
        if(proximity->find(ProximityDisabled) != std::string::npos) modes |= DeviceMode::ProximitySensor;
        else if(proximity->find(ProximityClose) != std::string::npos) modes &= ~DeviceModes{DeviceMode::ProximitySensor};
    }

    const Result guardian = runADBCommand(
        format("\"{}\" -s {} shell getprop debug.oculus.guardian_pause", adbPath, shellWord(serial)),
        {"-s", serial, "shell", "getprop", "debug.oculus.guardian_pause"});
    if(!guardian) {
        modes |= DeviceMode::Guardian;
    } else {
        /* The property is "0" or "1" when set and empty when not; anything else leaves it */
        const std::string_view value = trimmed(*guardian);
        if(value == "0") modes |= DeviceMode::Guardian;
        else if(value == "1") modes &= ~DeviceModes{DeviceMode::Guardian};
    }
}

unsigned RemoteDevices::findDeviceOfType(ClientPlatform platform) const {
    // The lowest index wins, so of several headsets the one adb listed first is found.
    for(std::size_t i = 0; i != devices.size(); ++i)
        if(devices[i].platform == platform) return unsigned(i);
    return NoDevice;
}

void RemoteDevices::inputKey(unsigned index, std::string_view key) {
    if(!checkIndex(index, "inputKey")) return;
    const DeviceData& device = devices[index];
    if(device.platform == ClientPlatform::Unknown || device.platform == ClientPlatform::Desktop) return;
    // The device's shell parses the words after "shell" again, so the quoted form goes into the
    // arguments as well as into the log; a key code such as 66 passes unchanged.
    const std::string keyWord = shellWord(key);
    runADBCommand(format("\"{}\" -s {} shell input keyevent {}", adbPath, shellWord(device.serial), keyWord),
        {"-s", device.serial, "shell", "input", "keyevent", keyWord});
}

void RemoteDevices::enterVR(unsigned index) {
    if(!checkIndex(index, "enterVR")) return;
    if(devices[index].platform == ClientPlatform::MetaQuest) inputKey(index, "66");
}

void RemoteDevices::exitVR(unsigned index) {
    if(!checkIndex(index, "exitVR")) return;
    if(devices[index].platform == ClientPlatform::MetaQuest) inputKey(index, "111");
}

void RemoteDevices::forwardPort(unsigned index, int devicePort, int hostPort) {
    if(!checkIndex(index, "forwardPort")) return;
    const DeviceData& device = devices[index];
    if(device.platform == ClientPlatform::Unknown || device.platform == ClientPlatform::Desktop) return;
    const std::string deviceSide = format("tcp:{}", devicePort);
    const std::string hostSide = format("tcp:{}", hostPort);
    // The device's side comes first: for `devicePort` 8080 and `hostPort` 9090 the words are
    // "tcp:8080 tcp:9090", and a connection to 8080 on the device reaches 9090 here.
    runADBCommand(format("\"{}\" -s {} reverse {} {}", adbPath, shellWord(device.serial), deviceSide, hostSide),
        {"-s", device.serial, "reverse", deviceSide, hostSide});
}

void RemoteDevices::setDeviceModes(unsigned index, DeviceModes modes) {
    if(!checkIndex(index, "setDeviceModes")) return;
    if(devices[index].platform != ClientPlatform::MetaQuest) return;
    const std::string serial = devices[index].serial;
    // The comparison uses the modes from the last read, so a command goes out only for a bit that
    // differs from that; the read at the end then stores what the device reports.
    const DeviceModes current = devices[index].modes;

    if(bool(modes & DeviceMode::ProximitySensor) != bool(current & DeviceMode::ProximitySensor)) {
        const std::string action = format("com.oculus.vrpowermanager.{}",
            modes & DeviceMode::ProximitySensor ? "automation_disable" : "prox_close");
        runADBCommand(format("\"{}\" -s {} shell am broadcast -a {}", adbPath, shellWord(serial), action),
            {"-s", serial, "shell", "am", "broadcast", "-a", action});
    }
    if(bool(modes & DeviceMode::Guardian) != bool(current & DeviceMode::Guardian)) {
        // The property pauses the guardian, so it is the inverse of the flag: a set flag writes
        // "0" and a cleared one "1", the same mapping that refreshDeviceModes() reads.
        const std::string_view value = modes & DeviceMode::Guardian ? "0" : "1";
        runADBCommand(format("\"{}\" -s {} shell setprop debug.oculus.guardian_pause {}", adbPath, shellWord(serial), value),
            {"-s", serial, "shell", "setprop", "debug.oculus.guardian_pause", value});
    }
    refreshDeviceModes(index);
}

void RemoteDevices::openBrowser(unsigned index, std::string_view url, Browser browser) {
    if(!checkIndex(index, "openBrowser")) return;
    const DeviceData& device = devices[index];
    /* The device's shell reads the words after "shell" again: the URL goes as one quoted word */
    const std::string urlWord = shellQuote(url);
    const std::string serialText = shellWord(device.serial);

    switch(device.platform) {
        case ClientPlatform::Desktop:
            // The qualifier reaches the free function; the bare name would find this member
            // function instead.
            LumaraEngine::openBrowser(url);
            return;
        case ClientPlatform::Unknown:
            return;
        case ClientPlatform::Android: {
            const std::string_view componentSwitch = androidComponentSwitch(browser);
            std::vector<std::string_view> arguments{"-s", device.serial, "shell", "am", "start", "-a", ViewAction};
            // The switch has to become separate words, "-n" and the component, because each
            // element of the vector is one argument; an empty switch adds none.
            for(const std::string_view word: words(componentSwitch)) arguments.push_back(word);
            arguments.insert(arguments.end(), {"-d", urlWord});
            runADBCommand(format("\"{}\" -s {} shell am start -a {} {} -d \"{}\"", adbPath, serialText, ViewAction,
                componentSwitch, url), arguments);
            return;
        }
        case ClientPlatform::MetaQuest: {
            const std::string_view component = questComponent(browser);
            // No component means the default browser: the VR shell gets the browser's data URI
            // with "-d" and the page as the extra "uri". With a component the page itself is the
            // "-d" data and the component is the last word.
            if(component.empty()) {
                runADBCommand(format("\"{}\" -s {} shell am start -n {} -d \"{}\" -e uri {}", adbPath, serialText,
                    QuestShellActivity, QuestBrowserDataUri, url),
                    {"-s", device.serial, "shell", "am", "start", "-n", QuestShellActivity, "-d", QuestBrowserDataUri,
                     "-e", "uri", urlWord});
            } else {
                runADBCommand(format("\"{}\" -s {} shell am start -a {} -d \"{}\" {}", adbPath, serialText, ViewAction,
                    url, component),
                    {"-s", device.serial, "shell", "am", "start", "-a", ViewAction, "-d", urlWord, component});
            }
            return;
        }
    }
}

}
