/*
 * Checks a device list and the adb command lines it runs, against a fake adb program instead of a
 * real one. A test typically sets the fake's replies, calls a RemoteDevices method, then compares
 * the recorded calls, the device list and the captured debug or error text. Indices 0 and 1 are
 * the fixed desktop and external entries, so the first adb device sits at index 2 throughout.
 * Replies, recorded calls and list entries persist within a test, which is why the table loops
 * reset them before a case.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeAdb.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/RemoteDevices.h"
#include "TestSupport.h"

namespace LumaraEngine {

namespace {

using TestSupport::FakeAdb;
using Words = std::vector<std::string>;

constexpr const char* QuestLine = "ABC123 device usb:1-1 product:questprod model:Quest_3 transport_id:3";

// Member order matters: members are destroyed in reverse, so `devices` goes first, while the fake
// adb and the output capture still exist. Its destructor may run adb once more to stop the server,
// as the last test shows.
struct RemoteDevicesTest: testing::Test {
    RemoteDevicesTest() {
        // Must happen before any command, because the default path is plain "adb" and would start
        // whatever the machine has installed.
        devices.adbPath = adb.program;
    }

    // A device list of the fixed entries and one adb device of `platform` with serial ABC123.
    void addDevice(ClientPlatform platform, DeviceModes modes = {}) {
        // Lands at index 2 only while the list holds just the two fixed entries; a second call
        // without a scan in between would land at 3.
        devices.devices.push_back({"ABC123", platform, "prod", "label", modes});
    }

    FakeAdb adb;
    TestSupport::CapturedOutput output;
    RemoteDevices devices;
};

TEST_F(RemoteDevicesTest, ConstructionListsTheFixedEntriesAndRunsNothing) {
    // An ASSERT rather than an EXPECT, since the lines below index into the list and must not run
    // on a shorter one.
    ASSERT_EQ(devices.devices.size(), 2u);
    EXPECT_EQ(devices.devices[0].serial, "desktop");
    EXPECT_EQ(devices.devices[0].platform, ClientPlatform::Desktop);
    EXPECT_EQ(devices.devices[0].label, "Local Device");
    EXPECT_EQ(devices.devices[1].serial, "external");
    EXPECT_EQ(devices.devices[1].platform, ClientPlatform::Unknown);
    EXPECT_EQ(devices.devices[1].label, "External Device");
    EXPECT_FALSE(devices.adbUsed);
    // Looks at a fresh object because the fixture has already replaced the path in its own.
    EXPECT_EQ(RemoteDevices{}.adbPath, "adb");
    EXPECT_TRUE(adb.calls().empty());
}

TEST_F(RemoteDevicesTest, UpdateDevicesReadsAQuestAndItsModes) {
    adb.respond("devices", std::string{"List of devices attached\n"} + QuestLine + "\n\n");
    // A successful scan returns the size of the whole list, fixed entries included: 2 + 1 = 3.
    EXPECT_EQ(devices.updateDevices(), 3u);
    ASSERT_EQ(devices.devices.size(), 3u);
    // This reference points into the vector, so it holds only until the list changes; a further
    // scan must not come before the checks that use it.
    const RemoteDevices::DeviceData& quest = devices.devices[2];
    EXPECT_EQ(quest.serial, "ABC123");
    EXPECT_EQ(quest.platform, ClientPlatform::MetaQuest);
    EXPECT_EQ(quest.product, "questprod");
    EXPECT_EQ(quest.label, "MetaQuest (questprod)");
    // One listing is followed by two reads on the Quest it found, proximity state first and
    // guardian second.
    EXPECT_EQ(adb.joinedCalls(), (Words{
        "--exit-on-write-error devices -l",
        "-s ABC123 shell dumpsys vrpowermanager",
        "-s ABC123 shell getprop debug.oculus.guardian_pause"}));
    /* The debug line shows the command line */
    EXPECT_NE(output.debug().find("[adb] \"" + adb.program + "\" --exit-on-write-error devices -l\n"), std::string::npos);
    // The result is an index into the list, not a count, so 0 is a valid hit (the desktop) and a
    // miss needs the separate NoDevice value.
    EXPECT_EQ(devices.findDeviceOfType(ClientPlatform::MetaQuest), 2u);
    EXPECT_EQ(devices.findDeviceOfType(ClientPlatform::Desktop), 0u);
    EXPECT_EQ(devices.findDeviceOfType(ClientPlatform::Android), RemoteDevices::NoDevice);
}

// The cases share one RemoteDevices, so they also show that a scan replaces the devices of the
// previous one instead of adding to them.
TEST_F(RemoteDevicesTest, UpdateDevicesParsesListings) {
    const struct {
        const char* name;
        std::string listing;
        // Labels expected after the two fixed entries, in listing order. A label is the platform
        // name with the product in parentheses, so a device listed without a product, such as an
        // unauthorized one, still appears and gets empty parentheses.
        Words labels;
    } cases[]{
        {"daemon notices before the header",
            "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
            "List of devices attached\nXYZ device product:phone model:Pixel_7\n",
            {"Android (phone)"}},
        {"carriage returns",
            "List of devices attached\r\nXYZ device product:phone model:Pixel_7\r\n" + std::string{QuestLine} + "\r\n\r\n",
            {"Android (phone)", "MetaQuest (questprod)"}},
        {"no product", "List of devices attached\nXYZ unauthorized usb:1-2 transport_id:4\n", {"Android ()"}},
        {"last product wins", "List of devices attached\nXYZ device product:a product:b\n", {"Android (b)"}},
        {"blank lines and tabs", "List of devices attached\n   \t\nXYZ\tdevice\tproduct:p\n", {"Android (p)"}},
        {"no header", "XYZ device product:phone\n", {}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        adb.respond("devices", c.listing);
        // A listing without its header line still counts as a successful scan: it returns 2 + 0 =
        // 2, whereas a failed adb run returns 0.
        EXPECT_EQ(devices.updateDevices(), 2 + c.labels.size());
        Words labels;
        for(std::size_t i = 2; i < devices.devices.size(); ++i) labels.push_back(devices.devices[i].label);
        EXPECT_EQ(labels, c.labels);
    }
}

// A failed scan differs from an empty one: it returns 0 although the two fixed entries remain in
// the list.
TEST_F(RemoteDevicesTest, UpdateDevicesFailureKeepsTheFixedEntries) {
    const struct {
        const char* name;
        int status;
        bool slow;
    } cases[]{
        {"adb fails", 1, false},
        {"adb runs out of time", 0, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The text is a valid listing with a Quest in it, so the size check below proves that
        // output of a failed run is dropped and not parsed.
        adb.respond("devices", std::string{"List of devices attached\n"} + QuestLine + "\n", c.status);
        // The delay and the short limit stay in force after this turn, so the slow case has to be
        // the last in the table.
        if(c.slow) {
            adb.delay("devices", 10);
            devices.commandTimeLimit = std::chrono::milliseconds{200};
        }
        // The failed scan of the previous turn cut the list back to two entries, so the added
        // device is at index 2 again and the selection below is valid before the scan.
        addDevice(ClientPlatform::Android);
        devices.currentDevice = 2;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(devices.updateDevices(), 0u);
        // Shows that the scan gives up at its 200 ms limit instead of waiting for the delayed
        // reply; five seconds leaves ample room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{5});
        EXPECT_EQ(devices.devices.size(), 2u);
        // The selected entry vanished with the scan, so the selection falls back to the desktop at
        // index 0.
        EXPECT_EQ(devices.currentDevice, 0u);
        EXPECT_NE(output.errors().find("[RemoteDevices] Error while running ADB command:\n\"" + adb.program +
            "\" --exit-on-write-error devices -l\n"), std::string::npos);
    }
}

TEST_F(RemoteDevicesTest, MissingAdbFailsTheScan) {
    devices.adbPath = (adb.deviceFolder()/"no-adb").string();
    EXPECT_EQ(devices.updateDevices(), 0u);
    // The flag records that a command was attempted, not that adb could be started.
    EXPECT_TRUE(devices.adbUsed);
    EXPECT_NE(output.errors().find("[RemoteDevices] Error while running ADB command:"), std::string::npos);
}

TEST_F(RemoteDevicesTest, CurrentDeviceStaysWhileOnTheList) {
    adb.respond("devices", "List of devices attached\nA device product:a\nB device product:b\n");
    // Index 3 is B once the scan has run: desktop 0, external 1, A 2, B 3. It is set while the
    // list has only two entries, so what counts is whether the index fits the new list. After the
    // empty listing 3 is past the end of two entries and becomes 0.
    devices.currentDevice = 3;
    devices.updateDevices();
    EXPECT_EQ(devices.currentDevice, 3u);
    adb.respond("devices", "List of devices attached\n");
    devices.updateDevices();
    EXPECT_EQ(devices.currentDevice, 0u);
}

// Both readings are inverted. A virtual proximity state of DISABLED means the real sensor is in
// use, so ProximitySensor is set, while CLOSE clears it. The guardian property is a pause flag, so
// 0 sets Guardian and 1 clears it.
TEST_F(RemoteDevicesTest, RefreshDeviceModesReadsProximityAndGuardian) {
    constexpr DeviceModes None{};
    constexpr DeviceModes Both{DeviceMode::ProximitySensor, DeviceMode::Guardian};
    const struct {
        const char* name;
        std::string proximity;
        int proximityStatus;
        std::string guardian;
        int guardianStatus;
        // `before` matters because an unrecognized reply leaves a mode as it was. The guardian
        // value is compared whole after trimming the line end: "1\r\n" counts as 1, but "10\n"
        // matches neither value. A failed guardian read is different again: its text is ignored
        // and Guardian is set, even when it was clear before.
        DeviceModes before, after;
    } cases[]{
        {"sensor normal, guardian on", "x\nVirtual proximity state: DISABLED\n", 0, "0\n", 0, None, Both},
        {"sensor overridden, guardian paused", "Virtual proximity state: CLOSE\n", 0, "1\r\n", 0, Both, None},
        {"nothing known keeps the modes", "other\n", 0, "\n", 0, Both, Both},
        {"nothing known keeps no modes", "", 0, "", 0, None, None},
        {"a guardian value of 10 is neither", "", 0, "10\n", 0, None, None},
        {"a guardian value of 10 is neither, guardian on", "", 0, "10\n", 0, DeviceMode::Guardian, DeviceMode::Guardian},
        {"failed reads: sensor kept, guardian assumed on", "", 1, "1\n", 1, None, DeviceMode::Guardian},
    };
    addDevice(ClientPlatform::MetaQuest);
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        adb.respond("proximity", c.proximity, c.proximityStatus);
        adb.respond("guardian", c.guardian, c.guardianStatus);
        // A refresh writes its result into the entry, so without this the next case would start
        // from the outcome of the last one.
        devices.devices[2].modes = c.before;
        devices.refreshDeviceModes(2);
        EXPECT_EQ(devices.devices[2].modes, c.after);
    }
}

TEST_F(RemoteDevicesTest, DeviceCommandsByPlatform) {
    const struct {
        const char* name;
        ClientPlatform platform;
        DeviceModes modes;
        // The lambdas capture nothing, so they convert to plain function pointers; the device
        // index is therefore written out in each one.
        void (*call)(RemoteDevices&);
        // Expected adb calls in order; an empty list means adb must not run at all. For
        // setDeviceModes on a Quest, a write is sent only for a mode that differs from the entry's
        // current modes, and both modes are then read back. Going from none to both gives two
        // writes and two reads, while asking for what is already set gives just the two reads.
        Words expected;
    } cases[]{
        {"enterVR on a Quest", ClientPlatform::MetaQuest, {}, [](RemoteDevices& d) { d.enterVR(2); },
            {"-s ABC123 shell input keyevent 66"}},
        {"exitVR on a Quest", ClientPlatform::MetaQuest, {}, [](RemoteDevices& d) { d.exitVR(2); },
            {"-s ABC123 shell input keyevent 111"}},
        {"enterVR on a phone", ClientPlatform::Android, {}, [](RemoteDevices& d) { d.enterVR(2); }, {}},
        {"inputKey on a phone", ClientPlatform::Android, {}, [](RemoteDevices& d) { d.inputKey(2, "66"); },
            {"-s ABC123 shell input keyevent 66"}},
        {"inputKey on the desktop", ClientPlatform::Android, {}, [](RemoteDevices& d) { d.inputKey(0, "66"); }, {}},
        {"forwardPort on a phone", ClientPlatform::Android, {}, [](RemoteDevices& d) { d.forwardPort(2, 8080, 8081); },
            {"-s ABC123 reverse tcp:8080 tcp:8081"}},
        {"forwardPort on the external entry", ClientPlatform::Android, {},
            [](RemoteDevices& d) { d.forwardPort(1, 8080, 8080); }, {}},
        {"setDeviceModes to what the Quest has: only the reads",
            ClientPlatform::MetaQuest, {DeviceMode::ProximitySensor, DeviceMode::Guardian},
            [](RemoteDevices& d) { d.setDeviceModes(2, DeviceMode::ProximitySensor | DeviceMode::Guardian); },
            {"-s ABC123 shell dumpsys vrpowermanager", "-s ABC123 shell getprop debug.oculus.guardian_pause"}},
        {"setDeviceModes both on", ClientPlatform::MetaQuest, {},
            [](RemoteDevices& d) { d.setDeviceModes(2, DeviceMode::ProximitySensor | DeviceMode::Guardian); },
            {"-s ABC123 shell am broadcast -a com.oculus.vrpowermanager.automation_disable",
             "-s ABC123 shell setprop debug.oculus.guardian_pause 0",
             "-s ABC123 shell dumpsys vrpowermanager", "-s ABC123 shell getprop debug.oculus.guardian_pause"}},
        {"setDeviceModes both off", ClientPlatform::MetaQuest, {DeviceMode::ProximitySensor, DeviceMode::Guardian},
            [](RemoteDevices& d) { d.setDeviceModes(2, {}); },
            {"-s ABC123 shell am broadcast -a com.oculus.vrpowermanager.prox_close",
             "-s ABC123 shell setprop debug.oculus.guardian_pause 1",
             "-s ABC123 shell dumpsys vrpowermanager", "-s ABC123 shell getprop debug.oculus.guardian_pause"}},
        {"setDeviceModes on a phone", ClientPlatform::Android, {}, [](RemoteDevices& d) { d.setDeviceModes(2, {}); }, {}},
    };
    // The platform given here is a placeholder, overwritten for each case below.
    addDevice(ClientPlatform::Unknown);
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        devices.devices[2].platform = c.platform;
        // Set for each case because setDeviceModes compares against these modes and its read-back
        // can change them.
        devices.devices[2].modes = c.modes;
        adb.clearCalls();
        c.call(devices);
        EXPECT_EQ(adb.joinedCalls(), c.expected);
    }
}

TEST_F(RemoteDevicesTest, OpenBrowserByPlatformAndBrowser) {
    const std::string url = "http://localhost:8080/index.html";
    // adb shell passes its arguments on to a shell on the device, so the URL needs quotes that
    // survive the trip and are removed there.
    const std::string quoted = "'" + url + "'";
    const struct {
        const char* name;
        ClientPlatform platform;
        Browser browser;
        // Compared word by word, since joining with spaces would hide where one argument ends and
        // the next begins. On a phone the browser component comes as `-n` ahead of the URL, on a
        // Quest it follows the URL, and the Quest's default browser gets a fixed data URI with the
        // real URL as the extra named `uri`.
        Words arguments;
    } cases[]{
        {"phone, default", ClientPlatform::Android, Browser::Default,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted}},
        {"phone, unknown browser as default", ClientPlatform::Android, Browser::Unknown,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted}},
        {"phone, Chrome", ClientPlatform::Android, Browser::Chrome,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW",
             "-n", "com.android.chrome/com.google.android.apps.chrome.Main", "-d", quoted}},
        {"phone, Firefox", ClientPlatform::Android, Browser::Firefox,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW",
             "-n", "org.mozilla.firefox/.App", "-d", quoted}},
        {"phone, Wolvic goes to the default handler", ClientPlatform::Android, Browser::Wolvic,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted}},
        {"Quest, default", ClientPlatform::MetaQuest, Browser::Default,
            {"-s", "ABC123", "shell", "am", "start", "-n", "com.oculus.vrshell/.MainActivity",
             "-d", std::string{RemoteDevices::QuestBrowserDataUri}, "-e", "uri", quoted}},
        {"Quest, Chrome", ClientPlatform::MetaQuest, Browser::Chrome,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted,
             "com.oculus.vrshell/.MainActivity"}},
        {"Quest, Firefox", ClientPlatform::MetaQuest, Browser::Firefox,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted,
             "org.mozilla.vrbrowser/org.mozilla.vrbrowser.VRBrowserActivity"}},
        {"Quest, Wolvic", ClientPlatform::MetaQuest, Browser::Wolvic,
            {"-s", "ABC123", "shell", "am", "start", "-a", "android.intent.action.VIEW", "-d", quoted,
             "com.igalia.wolvic/com.igalia.wolvic.VRBrowserActivity"}},
    };
    addDevice(ClientPlatform::Unknown);
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        devices.devices[2].platform = c.platform;
        adb.clearCalls();
        devices.openBrowser(2, url, c.browser);
        // Comparing with a one-element list also proves that opening a browser takes exactly one
        // adb call.
        EXPECT_EQ(adb.calls(), std::vector<Words>{c.arguments});
    }
    /* The debug lines keep the command lines' own text */
    const std::string debug = output.debug();
    // The two spaces before `-d` are expected: that is where the `-n` option stands when a phone
    // browser is named, as in the Firefox line below. The log has the URL in double quotes,
    // although the argument actually passed has single ones.
    EXPECT_NE(debug.find("[adb] \"" + adb.program + "\" -s ABC123 shell am start -a android.intent.action.VIEW  -d \"" + url + "\"\n"),
        std::string::npos);
    EXPECT_NE(debug.find("[adb] \"" + adb.program + "\" -s ABC123 shell am start -a android.intent.action.VIEW "
        "-n org.mozilla.firefox/.App -d \"" + url + "\"\n"), std::string::npos);
    EXPECT_NE(debug.find("[adb] \"" + adb.program + "\" -s ABC123 shell am start -n com.oculus.vrshell/.MainActivity -d \"" +
        std::string{RemoteDevices::QuestBrowserDataUri} + "\" -e uri " + url + "\n"), std::string::npos);
}

TEST_F(RemoteDevicesTest, UrlReachesTheDeviceAsOneWord) {
    // Holds characters a shell would act on: `&`, `;`, both kinds of quotes and both forms of
    // command substitution. The single quotes matter most, as merely wrapping the URL in single
    // quotes would end at the first of them.
    const std::string url = "http://localhost:8080/index.html?a=1&b=2;c='d'\"e\"$(touch pwned)`touch pwned2`";
    addDevice(ClientPlatform::MetaQuest);
    // These two browsers take different routes on a Quest: Default sends the URL as an extra,
    // Firefox as the `-d` data.
    for(const Browser browser: {Browser::Default, Browser::Firefox}) {
        SCOPED_TRACE(int(browser));
        adb.clearCalls();
        devices.openBrowser(2, url, browser);
        // These are the words as the device side sees them, after its shell has removed the
        // quoting, so the URL is compared in its plain form.
        const std::vector<Words> onDevice = adb.deviceCalls();
        ASSERT_EQ(onDevice.size(), 1u);
        const Words& words = onDevice[0];
        EXPECT_NE(std::find(words.begin(), words.end(), url), words.end());
        // The default command is am, start, -n, component, -d, data URI, -e, uri, URL: nine words.
        // The Firefox one is am, start, -a, action, -d, URL, component: seven. A URL split apart
        // would change these counts.
        EXPECT_EQ(words.size(), browser == Browser::Default ? 9u : 7u);
    }
    devices.devices[2].platform = ClientPlatform::Android;
    adb.clearCalls();
    devices.openBrowser(2, url, Browser::Chrome);
    ASSERT_EQ(adb.deviceCalls().size(), 1u);
    // On a phone the URL is the last word, after the component.
    EXPECT_EQ(adb.deviceCalls()[0].back(), url);

    // Had the device's shell carried out either substitution, `touch` would have left one of these
    // files behind.
    EXPECT_FALSE(std::filesystem::exists(adb.deviceFolder()/"pwned"));
    EXPECT_FALSE(std::filesystem::exists(adb.deviceFolder()/"pwned2"));
}

TEST_F(RemoteDevicesTest, OpenBrowserOnTheFixedEntries) {
    TestSupport::TemporaryFolder bin;
    const std::filesystem::path opened = bin.path()/"opened";
    // This script replaces the system opener and writes its arguments to a file, one per line. The
    // file path is quoted because the temporary folder's name may hold characters special to the
    // shell.
    const std::filesystem::path opener = bin.write("xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shellQuote(opened.string()) + "\n");
    // A freshly written file is normally not executable, and the PATH search would then pass it
    // over.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The folder goes in front so that this xdg-open is found before an installed one, and the
    // rest of PATH stays available. getenv returns null when the variable is unset, which must not
    // reach a string.
    TestSupport::ScopedEnvironment pathEnvironment{"PATH", bin.path().string() + ":" + (path ? path : "")};

    /* The desktop opens the system browser whatever browser is selected */
    devices.openBrowser(0, "http://localhost:8080/index.html?a&b", Browser::Firefox);
    // A single line proves the URL arrived as one argument, with its `&` intact. Reading the file
    // right after the call relies on openBrowser returning only once the opener has finished.
    EXPECT_EQ(TestSupport::readFile(opened), "http://localhost:8080/index.html?a&b\n");
    /* The external entry runs nothing */
    devices.openBrowser(1, "http://localhost:8080/index.html", Browser::Default);
    EXPECT_TRUE(adb.calls().empty());
    EXPECT_FALSE(devices.adbUsed);
}

TEST_F(RemoteDevicesTest, IndexOutsideTheListRunsNothing) {
    // 2 is the first index past the two fixed entries, and NoDevice is what findDeviceOfType
    // returns on a miss, so a caller may pass that result on unchecked.
    for(const unsigned index: {2u, RemoteDevices::NoDevice}) {
        SCOPED_TRACE(index);
        devices.openBrowser(index, "http://localhost:8080/index.html", Browser::Default);
        devices.forwardPort(index, 8080, 8080);
        devices.setDeviceModes(index, {});
        devices.enterVR(index);
        devices.exitVR(index);
        devices.inputKey(index, "66");
        devices.refreshDeviceModes(index);
    }
    EXPECT_TRUE(adb.calls().empty());
    EXPECT_FALSE(devices.adbUsed);
    // NoDevice is an unsigned value but appears as -1 in the message. The two checks cover one
    // index each.
    EXPECT_NE(output.errors().find("[RemoteDevices] openBrowser: no device -1 (the list has 2)\n"), std::string::npos);
    EXPECT_NE(output.errors().find("[RemoteDevices] forwardPort: no device 2 (the list has 2)\n"), std::string::npos);
}

TEST_F(RemoteDevicesTest, SerialsThatAreNotPlainAreQuotedInTheLog) {
    devices.devices.push_back({"emu$1 x", ClientPlatform::Android, "p", "l", {}});
    devices.inputKey(2, "66");
    // adb gets the serial unquoted as one word, because no shell sits between the program and its
    // arguments here; the quotes belong to the log line, which can then be pasted into a shell.
    EXPECT_EQ(adb.calls(), (std::vector<Words>{{"-s", "emu$1 x", "shell", "input", "keyevent", "66"}}));
    EXPECT_NE(output.debug().find("[adb] \"" + adb.program + "\" -s 'emu$1 x' shell input keyevent 66\n"), std::string::npos);
}

// Does not use the fixture, whose RemoteDevices outlives the test body. The inner blocks end each
// object's life early, so the destructor's calls can be checked while the fake adb and the capture
// are still alive.
TEST(RemoteDevicesDestruction, StopsTheServerOnlyAfterUse) {
    FakeAdb adb;
    TestSupport::CapturedOutput output;
    {
        RemoteDevices devices;
        devices.adbPath = adb.program;
    }
    EXPECT_TRUE(adb.calls().empty());
    {
        RemoteDevices devices;
        devices.adbPath = adb.program;
        devices.updateDevices();
    }
    // The first block added no calls, so this list comes from the second alone: the scan, then the
    // stop issued by the destructor.
    EXPECT_EQ(adb.joinedCalls(), (Words{"--exit-on-write-error devices -l", "kill-server"}));

    /* A failing stop is reported */
    adb.respond("kill-server", "cannot connect to daemon\n", 1);
    {
        RemoteDevices devices;
        devices.adbPath = adb.program;
        devices.forwardPort(0, 1, 1);
        devices.devices.push_back({"S", ClientPlatform::Android, "", "", {}});
        // This key press is a real adb call on the added phone, which is what makes the destructor
        // stop the server at the end of the block.
        devices.inputKey(2, "3");
    }
    // A destructor has no result to return, so the failure shows up only as this message: the
    // command line followed by what adb printed.
    EXPECT_NE(output.errors().find("[RemoteDevices] Error while running ADB command:\n\"" + adb.program +
        "\" kill-server\ncannot connect to daemon\n"), std::string::npos);
}

}

}
