/*
 * Keeps the settings in two places: the file holds the JSON text, the secret store holds the TLS
 * key pass phrase. Loading hands the file's text to Preferences::deserialize(), then searches the
 * same text for a clear-text pass phrase. Every way out of loading sets keyPassphrase, either from
 * that text or from the store. Saving goes to the store first and to the file second, and a
 * failure of one does not stop the other.
 */
#include "LumaraEditor/Core/PreferencesFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

// The clear-text pass phrase that an older file holds at server / ssl / keyPassphrase.
std::optional<std::string> clearTextPassphrase(std::string_view text) {
    const std::optional<rapidjson::Document> document = RapidJsonUtils::parseJson(text);
    if(!document) return std::nullopt;
    const rapidjson::Value* passphrase = RapidJsonUtils::valueByPointer(*document, "/server/ssl/keyPassphrase");
    // An empty string counts as no pass phrase. Taken as one, it would reach storePassphrase(),
    // which removes the stored secret on empty input.
    if(!passphrase || !passphrase->IsString() || !passphrase->GetStringLength()) return std::nullopt;
    return std::string{passphrase->GetString(), passphrase->GetStringLength()};
}

// The secret store's pass phrase, or empty.
void takeStoredPassphrase(Preferences& preferences, SecretStore& secrets) {
    // Replaces whatever the member held, also with an empty string when the lookup finds nothing
    // or fails.
    preferences.keyPassphrase = secrets.lookup(KeyPassphraseSecretName).value_or(std::string{});
}

}

bool loadPreferences(std::string_view path, Preferences& preferences, SecretStore& secrets) {
    const std::string file{path};
    std::error_code error;
    // With the error code this does not throw; a path that cannot be examined gives false and is
    // treated like a missing file.
    if(!std::filesystem::exists(file, error)) {
        Debug{} << "Preferences file not found:" << file << "- skipping";
        takeStoredPassphrase(preferences, secrets);
        return false;
    }
    Debug{} << "Loading preferences from" << file;
    std::ifstream in{file, std::ios::binary};
    std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    if(!in && !in.eof()) {
        Error{} << "Could not read" << file;
        takeStoredPassphrase(preferences, secrets);
        return false;
    }
    if(!preferences.deserialize(text)) {
        takeStoredPassphrase(preferences, secrets);
        return false;
    }

    // Has to run before the text is overwritten below; the result is a copy of its own.
    const std::optional<std::string> clearText = clearTextPassphrase(text);
    /* Wipe the text, which held the pass phrase, before it goes back to the heap */
    std::fill(text.begin(), text.end(), '\0');
    if(!clearText) {
        takeStoredPassphrase(preferences, secrets);
        return true;
    }

    /* Move the pass phrase out of the file at once: into the secret store, then write the file
       again without it */
    preferences.keyPassphrase = *clearText;
    // A store that accepts the pass phrase but lasts only for the session warns as well. The file
    // is rewritten in either case.
    if(!storePassphrase(preferences, secrets) || !secrets.persistent())
        Warning{} << "The TLS key pass phrase found in" << file << "is kept for this session only";
    // A failed rewrite still counts as loaded. The clear text then stays in the file, so the next
    // load finds it and tries the move again.
    if(!writePreferencesFile(file, preferences.serialize()))
        Warning{} << "Could not remove the TLS key pass phrase from" << file;
    return true;
}

bool storePassphrase(const Preferences& preferences, SecretStore& secrets) {
    if(preferences.keyPassphrase.empty()) return secrets.remove(KeyPassphraseSecretName);
    return secrets.store(KeyPassphraseSecretName, preferences.keyPassphrase);
}

bool writePreferencesFile(std::string_view path, std::string_view text) {
    std::string reason;
    if(!writeFileAtomically(path, text, &reason, AtomicWriteFlag::FollowLinks)) {
        Error{} << "Could not write" << path << Debug::nospace << ":" << reason;
        return false;
    }
    return true;
}

bool savePreferences(std::string_view path, const Preferences& preferences, SecretStore& secrets) {
    // Two separate statements, because joining the calls with && would skip writing the file
    // whenever the store refused.
    const bool stored = storePassphrase(preferences, secrets);
    const bool written = writePreferencesFile(path, preferences.serialize());
    return stored && written;
}

}
