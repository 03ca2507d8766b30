/*
 * Checks how Preferences turns into JSON text and back: the exact layout, the keys that are left
 * out, and how missing, older, mistyped, broken or out-of-range input changes the members. The
 * helpers build one object with known values and compare two objects member by member, so a test
 * can state its result as a whole object. Several tests call deserialize() repeatedly on the same
 * object, where the outcome depends on what the earlier call left behind.
 */
#include <limits>
#include <string>

#include "LumaraEditor/Core/Preferences.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Preferences made with a known home folder.
Preferences preferencesAtHome(const char* home) {
    // Has to be alive while the constructor runs, as the default projectDefault is built from
    // HOME. The returned object is constructed before this variable goes out of scope.
    const TestSupport::ScopedEnvironment variable{"HOME", home};
    return Preferences{};
}

// Every member set away from its default.
Preferences changedPreferences() {
    Preferences p;
    // keyPassphrase is left unset here: serialize() does not write it, so a round trip could not
    // bring it back.
    p.startServer = true; p.startAdb = true; p.autoReloadBrowser = false; p.watchJavaScript = false;
    p.forceFullPageReloads = false; p.onSave = true; p.onWindowSwitch = true;
    p.onXRHeadsetActivated = true; p.onTemplateChange = false; p.projectSaveFailure = false;
    p.packageSuccess = false; p.packageFailure = false; p.javaScriptError = false;
    // The quotes need escaping in JSON and the last two bytes are one UTF-8 character, so the
    // round trip covers both.
    p.projectDefault = "/p/\"quoted\" \xc3\xa4"; p.esbuildPath = "/e/esbuild"; p.adbPath = "/a/adb";
    p.useSystemNode = true; p.enabled = true; p.certFile = "c.pem"; p.keyFile = "k.pem";
    // Neither 0.3 nor a third is exact in binary, so these show whether the written digits are
    // enough to read the same float back.
    p.dhParamsFile = "dh.pem"; p.mouseLookSensitivity = 0.3f; p.mousePanSensitivity = 1.0f/3.0f;
    p.autoNpmInstall = false; p.allowRemoteDevices = true;
    return p;
}

// Floats are compared exactly on purpose, since a round trip must return the same value. A new
// member has to be added both here and in changedPreferences(), or the tests that use them will
// not notice when it gets lost.
void expectSameMembers(const Preferences& a, const Preferences& b) {
    EXPECT_EQ(a.startServer, b.startServer); EXPECT_EQ(a.startAdb, b.startAdb);
    EXPECT_EQ(a.autoReloadBrowser, b.autoReloadBrowser); EXPECT_EQ(a.watchJavaScript, b.watchJavaScript);
    EXPECT_EQ(a.forceFullPageReloads, b.forceFullPageReloads); EXPECT_EQ(a.onSave, b.onSave);
    EXPECT_EQ(a.onWindowSwitch, b.onWindowSwitch); EXPECT_EQ(a.onXRHeadsetActivated, b.onXRHeadsetActivated);
    EXPECT_EQ(a.onTemplateChange, b.onTemplateChange); EXPECT_EQ(a.projectSaveFailure, b.projectSaveFailure);
    EXPECT_EQ(a.packageSuccess, b.packageSuccess); EXPECT_EQ(a.packageFailure, b.packageFailure);
    EXPECT_EQ(a.javaScriptError, b.javaScriptError); EXPECT_EQ(a.projectDefault, b.projectDefault);
    EXPECT_EQ(a.esbuildPath, b.esbuildPath); EXPECT_EQ(a.adbPath, b.adbPath);
    EXPECT_EQ(a.useSystemNode, b.useSystemNode); EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.certFile, b.certFile); EXPECT_EQ(a.keyFile, b.keyFile);
    EXPECT_EQ(a.keyPassphrase, b.keyPassphrase); EXPECT_EQ(a.dhParamsFile, b.dhParamsFile);
    EXPECT_EQ(a.mouseLookSensitivity, b.mouseLookSensitivity);
    EXPECT_EQ(a.mousePanSensitivity, b.mousePanSensitivity);
    EXPECT_EQ(a.autoNpmInstall, b.autoNpmInstall);
    EXPECT_EQ(a.allowRemoteDevices, b.allowRemoteDevices);
}

}

TEST(Preferences, DefaultsSerializeToTheFileLayout) {
    const Preferences preferences = preferencesAtHome("/home/tester");
    // Compares the whole text, which fixes the order of groups and keys and the indentation.
    // 0.019999999552965164 is the float 0.02f widened to double, as 0.02 itself has no exact
    // float. allowRemoteDevices is off and therefore absent.
    EXPECT_EQ(preferences.serialize(),
R"({
    "notifications": {
        "projectSaveFailure": true,
        "packageSuccess": true,
        "packageFailure": true,
        "javaScriptError": true
    },
    "paths": {
        "projectDefault": "/home/tester/LumaraEngine",
        "useSystemNode": false,
        "esbuildPath": "",
        "adbPath": ""
    },
    "server": {
        "ssl": {
            "enabled": false,
            "certFile": "",
            "keyFile": "",
            "dhParamsFile": ""
        }
    },
    "startup": {
        "startServer": false,
        "startAdb": false,
        "autoReloadBrowser": true,
        "forceFullPageReloads": true,
        "watchJavaScript": true
    },
    "package": {
        "onSave": false,
        "onWindowSwitch": false,
        "onXRHeadsetActivated": false,
        "onTemplateChange": true
    },
    "editor": {
        "mouseLookSensitivity": 1.0,
        "mousePanSensitivity": 0.019999999552965164,
        "autoNpmInstall": true
    }
})");
}

TEST(Preferences, AllowRemoteDevicesIsWrittenOnlyWhenOn) {
    Preferences preferences;
    EXPECT_EQ(preferences.serialize().find("allowRemoteDevices"), std::string::npos);
    preferences.allowRemoteDevices = true;
    const std::string text = preferences.serialize();
    // The snippet includes indentation and commas, to show that the key comes after the "ssl"
    // group and inside "server".
    EXPECT_NE(text.find(R"(        "dhParamsFile": ""
        },
        "allowRemoteDevices": true
    },)"), std::string::npos) << text;

    /* A "server" group without the key turns it off; a file without the group leaves it */
    ASSERT_TRUE(preferences.deserialize(R"({"server": {"ssl": {}}})"));
    EXPECT_FALSE(preferences.allowRemoteDevices);
    ASSERT_TRUE(preferences.deserialize(R"({"server": {"allowRemoteDevices": true}})"));
    EXPECT_TRUE(preferences.allowRemoteDevices);
    // Starts from the true set by the call before, so the order of these steps matters.
    ASSERT_TRUE(preferences.deserialize("{}"));
    EXPECT_TRUE(preferences.allowRemoteDevices);
}

TEST(Preferences, SerializeNeverWritesThePassphrase) {
    Preferences preferences;
    preferences.keyPassphrase = "s3cret-phrase";
    const std::string text = preferences.serialize();
    EXPECT_EQ(text.find("s3cret-phrase"), std::string::npos);
    // The key name must be absent as well, not just its value.
    EXPECT_EQ(text.find("keyPassphrase"), std::string::npos);
}

TEST(Preferences, SerializeDeserializeRoundTrip) {
    const Preferences original = changedPreferences();
    // The second pass puts the three bytes of a UTF-8 byte order mark before the text; they have
    // to be skipped for the parse to succeed.
    for(const std::string& prefix: {std::string{}, std::string{"\xEF\xBB\xBF"}}) {
        Preferences read;
        ASSERT_TRUE(read.deserialize(prefix + original.serialize()));
        expectSameMembers(read, original);
    }
}

// Missing keys fall into two kinds. Plain ones are overwritten with false or an empty string,
// which is not always the default: autoReloadBrowser defaults to true but ends up false. Guarded
// ones keep the value the member had before the call.
TEST(Preferences, EmptyObjectResetsPlainKeysAndKeepsGuardedOnes) {
    Preferences preferences = changedPreferences();
    ASSERT_TRUE(preferences.deserialize("{}"));
    Preferences expected = changedPreferences();
    // Of the members assigned from here on, only startServer and projectDefault differ from
    // changedPreferences(); the others are false there already.
    expected.projectSaveFailure = expected.packageSuccess = expected.packageFailure = expected.javaScriptError = false;
    expected.startServer = expected.autoReloadBrowser = expected.watchJavaScript = false;
    expected.projectDefault = "";
    expectSameMembers(preferences, expected);
    /* A top level that is no object reads like {} */
    Preferences fromArray = changedPreferences();
    ASSERT_TRUE(fromArray.deserialize("[1, 2]"));
    expectSameMembers(fromArray, expected);
}

TEST(Preferences, OlderKeys) {
    struct Case {
        const char* text;
        bool useSystemNode, onWindowSwitch, onXRHeadsetActivated;
    };
    // A non-empty nodePath or npmEntryPath turns useSystemNode on, unless the newer useSystemNode
    // key is present and decides by itself. autoPackage turns on both package triggers only when
    // there is no "package" group: even an empty group overrides it, and a group naming just
    // onWindowSwitch leaves the other trigger off.
    const Case cases[]{
        {R"({"paths": {"nodePath": "/usr/bin/node"}})", true, false, false},
        {R"({"paths": {"nodePath": "", "npmEntryPath": ""}})", false, false, false},
        {R"({"paths": {"npmEntryPath": "/x/npm-cli.js"}})", true, false, false},
        /* A non-string older key counts as missing: the member keeps its value (false here) */
        {R"({"paths": {"nodePath": 5}})", false, false, false},
        {R"({"paths": {"useSystemNode": false, "nodePath": "/usr/bin/node"}})", false, false, false},
        {R"({"startup": {"autoPackage": true}})", false, true, true},
        {R"({"startup": {"autoPackage": true}, "package": {}})", false, false, false},
        {R"({"startup": {"autoPackage": true}, "package": {"onWindowSwitch": true}})", false, true, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.text);
        // A new object for each case, so a flag a case does not touch shows its default of false.
        Preferences preferences;
        ASSERT_TRUE(preferences.deserialize(c.text));
        EXPECT_EQ(preferences.useSystemNode, c.useSystemNode);
        EXPECT_EQ(preferences.onWindowSwitch, c.onWindowSwitch);
        EXPECT_EQ(preferences.onXRHeadsetActivated, c.onXRHeadsetActivated);
    }
}

TEST(Preferences, OnlyTheLiteralTrueIsTrueAndWrongTypesCountAsMissing) {
    Preferences preferences;
    ASSERT_TRUE(preferences.deserialize(R"({
        "notifications": {"projectSaveFailure": 1, "packageSuccess": "true", "packageFailure": true},
        "paths": {"projectDefault": 7, "adbPath": false, "esbuildPath": "/e"},
        "startup": {"startAdb": "yes", "forceFullPageReloads": null},
        "editor": {"mouseLookSensitivity": 2, "mousePanSensitivity": "fast", "autoNpmInstall": 0},
        "server": {"ssl": "on"}
    })"));
    // The number 1 and the string "true" are not converted. Both members default to true, so false
    // shows that they were overwritten.
    EXPECT_FALSE(preferences.projectSaveFailure);
    EXPECT_FALSE(preferences.packageSuccess);
    EXPECT_TRUE(preferences.packageFailure);
    // A plain key of the wrong type acts like a missing one, so the default path is replaced by an
    // empty string.
    EXPECT_EQ(preferences.projectDefault, "");
    EXPECT_EQ(preferences.adbPath, "");
    EXPECT_EQ(preferences.esbuildPath, "/e");
    /* Guarded booleans change when present, whatever their value */
    EXPECT_FALSE(preferences.startAdb);
    // null counts as present, so the default of true is lost.
    EXPECT_FALSE(preferences.forceFullPageReloads);
    // An integer is accepted as a number; the string given for the other sensitivity is not, and
    // leaves its default in place.
    EXPECT_EQ(preferences.mouseLookSensitivity, 2.0f);
    EXPECT_EQ(preferences.mousePanSensitivity, 0.02f);
    EXPECT_FALSE(preferences.autoNpmInstall);
}

// Reading the key although serialize() never writes it is what lets loadPreferences() move the
// phrase from an old file into the secret store.
TEST(Preferences, OldFilePassphraseIsStillRead) {
    Preferences preferences;
    ASSERT_TRUE(preferences.deserialize(R"({"server": {"ssl": {"enabled": true, "keyPassphrase": "old"}}})"));
    EXPECT_TRUE(preferences.enabled);
    EXPECT_EQ(preferences.keyPassphrase, "old");
}

TEST(Preferences, TruncatedTextLogsAndChangesNothing) {
    const Preferences original = changedPreferences();
    const std::string text = original.serialize();
    Preferences preferences;
    const Preferences defaults;
    TestSupport::CapturedOutput output;
    // The first 120 characters end right after the colon of "packageFailure", behind two complete
    // false values. Those members default to true, so a partly applied parse would show in the
    // comparison.
    EXPECT_FALSE(preferences.deserialize(text.substr(0, 120)));
    expectSameMembers(preferences, defaults);
    /* RapidJSON's code 4 (a missing name), 10 (a missing value) or 12 (an unfinished object);
       what matters is the form and that nothing else is printed */
    EXPECT_THAT(output.errors(), ::testing::MatchesRegex("Could not parse preferences.json: [0-9]+ at [0-9]+\n"));
    // A second capture, so that the message of the first parse is not part of the text compared
    // below.
    TestSupport::CapturedOutput exact;
    EXPECT_FALSE(preferences.deserialize("{\"a\": tru"));
    // Code 3 is RapidJSON's invalid value. The text is 9 characters long, so offset 9 is its end,
    // where the last letter of true was expected.
    EXPECT_EQ(exact.errors(), "Could not parse preferences.json: 3 at 9\n");
    expectSameMembers(preferences, defaults);
}

TEST(Preferences, NonFiniteSensitivitiesAreRefusedAndNeverWritten) {
    const float nonFinite[]{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()};
    for(const float value: nonFinite) {
        SCOPED_TRACE(value);
        Preferences preferences;
        // A refused value returns false and leaves the member as it was, here at its default.
        EXPECT_FALSE(preferences.setMouseLookSensitivity(value));
        EXPECT_FALSE(preferences.setMousePanSensitivity(value));
        EXPECT_EQ(preferences.mouseLookSensitivity, 1.0f);
        EXPECT_EQ(preferences.mousePanSensitivity, 0.02f);

        /* Set directly, the members are written as their defaults: the text stays valid JSON
           and the other preferences survive the next start */
        Preferences changed;
        // Gives the text a value that differs from its default, to be found again after reading.
        changed.startServer = true;
        changed.mouseLookSensitivity = value;
        changed.mousePanSensitivity = value;
        const std::string text = changed.serialize();
        EXPECT_THAT(text, ::testing::HasSubstr("\"mouseLookSensitivity\": 1.0,\n"));
        EXPECT_THAT(text, ::testing::HasSubstr("\"mousePanSensitivity\": 0.019999999552965164,\n"));
        Preferences read;
        // Moved off the default first, so the 0.02 expected below can only come from the text.
        read.mousePanSensitivity = 5.0f;
        ASSERT_TRUE(read.deserialize(text));
        EXPECT_TRUE(read.startServer);
        EXPECT_EQ(read.mousePanSensitivity, 0.02f);
    }
    Preferences preferences;
    EXPECT_TRUE(preferences.setMousePanSensitivity(0.5f));
    EXPECT_EQ(preferences.mousePanSensitivity, 0.5f);
}

TEST(Preferences, SensitivityTooLargeForAFloatCountsAsMissing) {
    Preferences preferences;
    // Not the default of 1.0, so the check below tells a kept value from a reset one.
    preferences.mouseLookSensitivity = 3.0f;
    // The largest float is about 3.4028e38, so 1e39 and -3.5e38 both lie outside the range. They
    // are ignored instead of becoming infinite, and the parse still succeeds.
    ASSERT_TRUE(preferences.deserialize(R"({"editor": {"mouseLookSensitivity": 1e39, "mousePanSensitivity": -3.5e38}})"));
    EXPECT_EQ(preferences.mouseLookSensitivity, 3.0f);
    EXPECT_EQ(preferences.mousePanSensitivity, 0.02f);
    /* Large numbers inside the range still read */
    ASSERT_TRUE(preferences.deserialize(R"({"editor": {"mouseLookSensitivity": 3.4e38}})"));
    EXPECT_EQ(preferences.mouseLookSensitivity, 3.4e38f);
}
