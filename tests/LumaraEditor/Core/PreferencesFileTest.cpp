/*
 * Runs the loading, saving and writing of the preferences file against an in-memory secret store,
 * with the TLS key pass phrase as the thread through most cases. A test sets up a path in a
 * temporary folder, passes it with the store to loadPreferences() or savePreferences(), then
 * compares the preferences, the file text, the store and the captured log. Where messages are
 * compared, the capture is created before the call that logs them.
 */
#include <map>
#include <string>
#include <vector>

#include "LumaraEditor/Core/PreferencesFile.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

constexpr const char* Passphrase = "hunter2-phrase";

// A secret store that keeps its entries in memory and records which calls it got.
class RecordingStore: public SecretStore {
public:
    // By default the store reports that it is persistent; the tests of session-only behaviour pass
    // false.
    explicit RecordingStore(bool persistent = true): _persistent{persistent} {}

    std::optional<std::string> lookup(std::string_view name) override {
        calls.push_back("lookup " + std::string{name});
        const auto found = secrets.find(std::string{name});
        if(found == secrets.end()) return std::nullopt;
        return found->second;
    }
    bool store(std::string_view name, std::string_view secret) override {
        // Recorded before the refusal is checked, so a refused call still shows up in calls.
        calls.push_back("store " + std::string{name});
        if(refuse) return false;
        secrets[std::string{name}] = std::string{secret};
        return true;
    }
    bool remove(std::string_view name) override {
        calls.push_back("remove " + std::string{name});
        secrets.erase(std::string{name});
        // Succeeds for an unknown name too, since erase() on a missing key does nothing.
        return true;
    }
    bool persistent() const override { return _persistent; }

    std::map<std::string, std::string> secrets;
    std::vector<std::string> calls;
    // While set, store() returns false and leaves secrets as they were.
    bool refuse = false;

private:
    bool _persistent;
};

// Holds the pass phrase in clear text under server.ssl. It must stay equal to Passphrase, or the
// searches for that constant would pass without proving anything.
const std::string OldFile = R"({
    "server": {"ssl": {"enabled": true, "certFile": "c.pem", "keyFile": "k.pem", "keyPassphrase": "hunter2-phrase"}},
    "startup": {"startServer": true}
})";

// Searches the three captured streams separately, so a leaked phrase fails the test at whichever
// level it was logged.
void expectNoPassphraseIn(const TestSupport::CapturedOutput& output) {
    EXPECT_EQ(output.debug().find(Passphrase), std::string::npos);
    EXPECT_EQ(output.warnings().find(Passphrase), std::string::npos);
    EXPECT_EQ(output.errors().find(Passphrase), std::string::npos);
}

}

TEST(PreferencesFile, ClearTextPassphraseIsMovedOutOfTheFileOnLoad) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("preferences.json", OldFile).string();
    RecordingStore store;
    Preferences preferences;
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(loadPreferences(path, preferences, store));

    EXPECT_EQ(preferences.keyPassphrase, Passphrase);
    EXPECT_TRUE(preferences.enabled);
    EXPECT_TRUE(preferences.startServer);
    // If the entry were missing, operator[] would insert an empty string and the comparison would
    // fail.
    EXPECT_EQ(store.secrets[std::string{KeyPassphraseSecretName}], Passphrase);
    const std::string rewritten = TestSupport::readFile(path);
    EXPECT_EQ(rewritten.find(Passphrase), std::string::npos);
    EXPECT_EQ(rewritten.find("keyPassphrase"), std::string::npos);
    EXPECT_NE(rewritten.find("\"certFile\": \"c.pem\""), std::string::npos);
    // An exact match, so an additional debug message during the load fails here too.
    EXPECT_EQ(output.debug(), "Loading preferences from " + path + "\n");
    EXPECT_EQ(output.warnings(), "");
    expectNoPassphraseIn(output);

    /* The next start finds it in the store */
    Preferences again;
    ASSERT_TRUE(loadPreferences(path, again, store));
    EXPECT_EQ(again.keyPassphrase, Passphrase);
    // Shows that the rewritten file still parses and kept its other values.
    EXPECT_TRUE(again.enabled);
}

TEST(PreferencesFile, SessionOnlyStoreStillKeepsThePassphraseOutOfTheFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("preferences.json", OldFile).string();
    // The one flag drives both cases: false gives a store that accepts secrets but has
    // persistent() false, true gives one that claims to be persistent but whose store() fails.
    // Both must end in the same warning.
    for(bool refuse: {false, true}) {
        SCOPED_TRACE(refuse);
        // The load in the first pass rewrites the file without the phrase, so the old text is put
        // back for each pass.
        folder.write("preferences.json", OldFile);
        /* A store that forgets at the end of the session, then one that refuses */
        RecordingStore store{refuse};
        store.refuse = refuse;
        Preferences preferences;
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(loadPreferences(path, preferences, store));
        EXPECT_EQ(preferences.keyPassphrase, Passphrase);
        EXPECT_EQ(TestSupport::readFile(path).find(Passphrase), std::string::npos);
        EXPECT_EQ(output.warnings(), "The TLS key pass phrase found in " + path + " is kept for this session only\n");
        expectNoPassphraseIn(output);
    }
}

TEST(PreferencesFile, PassphraseComesFromTheStoreWhenTheFileHasNone) {
    TestSupport::TemporaryFolder folder;
    RecordingStore store;
    store.secrets[std::string{KeyPassphraseSecretName}] = "stored";

    const std::string path = folder.write("preferences.json", R"({"server": {"ssl": {"enabled": true}}})").string();
    Preferences preferences;
    ASSERT_TRUE(loadPreferences(path, preferences, store));
    EXPECT_EQ(preferences.keyPassphrase, "stored");
    // Comparing the whole list shows that this load only looks the secret up and neither stores
    // nor removes it. The name is spelled out, so changing the constant's value fails here.
    EXPECT_EQ(store.calls, std::vector<std::string>{"lookup server.ssl.keyPassphrase"});

    const std::string missing = (folder.path()/"missing.json").string();
    Preferences fromMissing;
    TestSupport::CapturedOutput output;
    // A false result does not mean untouched preferences: with no file, the phrase is still
    // fetched from the store.
    EXPECT_FALSE(loadPreferences(missing, fromMissing, store));
    EXPECT_EQ(output.debug(), "Preferences file not found: " + missing + " - skipping\n");
    EXPECT_EQ(fromMissing.keyPassphrase, "stored");
}

TEST(PreferencesFile, TruncatedFileChangesNothing) {
    TestSupport::TemporaryFolder folder;
    // The first 60 characters end inside the string "c.pem", just before its closing quote.
    // "enabled": true is already complete by then, so a parser that applied values as it went
    // would fail the check on enabled.
    const std::string text = OldFile.substr(0, 60);
    const std::string path = folder.write("preferences.json", text).string();
    RecordingStore store;
    Preferences preferences;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(loadPreferences(path, preferences, store));
    EXPECT_THAT(output.errors(), ::testing::MatchesRegex("Could not parse preferences.json: [0-9]+ at [0-9]+\n"));
    EXPECT_FALSE(preferences.enabled);
    EXPECT_TRUE(preferences.autoReloadBrowser);
    EXPECT_EQ(TestSupport::readFile(path), text);
    EXPECT_TRUE(store.secrets.empty());
}

TEST(PreferencesFile, SaveStoresOrRemovesThePassphrase) {
    TestSupport::TemporaryFolder folder;
    const std::string path = (folder.path()/"preferences.json").string();
    RecordingStore store;
    Preferences preferences;
    preferences.keyPassphrase = Passphrase;
    preferences.certFile = "c.pem";
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(savePreferences(path, preferences, store));
    EXPECT_EQ(store.secrets[std::string{KeyPassphraseSecretName}], Passphrase);
    // The file holds exactly what serialize() returns, and that text leaves the phrase out.
    EXPECT_EQ(TestSupport::readFile(path), preferences.serialize());
    EXPECT_EQ(TestSupport::readFile(path).find(Passphrase), std::string::npos);

    // An empty phrase makes the save remove the stored secret instead of storing an empty one.
    preferences.keyPassphrase.clear();
    ASSERT_TRUE(savePreferences(path, preferences, store));
    EXPECT_TRUE(store.secrets.empty());
    EXPECT_EQ(store.calls.back(), "remove server.ssl.keyPassphrase");
    expectNoPassphraseIn(output);
}

// The parent folder does not exist, so the write has to fail; the temporary file would stand
// beside the target with .tmp added.
TEST(PreferencesFile, FailedWriteIsReportedAndLeavesNoTemporaryFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = (folder.path()/"missing-folder"/"preferences.json").string();
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(writePreferencesFile(path, "{}"));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Could not write"));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}
