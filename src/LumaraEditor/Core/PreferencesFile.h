#pragma once
// Reading and writing "preferences.json" together with the TLS key pass phrase, which lives in a
// `SecretStore` and never in the file or a log line. The editor object loads the file once at
// start; the settings view saves after each change.

#include <string_view>

#include "LumaraEditor/Core/Preferences.h"
#include "LumaraEditor/Core/SecretStore.h"

namespace LumaraEngine {

// The name of the TLS key pass phrase in the secret store.
constexpr std::string_view KeyPassphraseSecretName = "server.ssl.keyPassphrase";

// Reads the file at `path` into `preferences` (Preferences::deserialize()). Logs "Preferences
// file not found: <path> - skipping" for a missing file, else "Loading preferences from <path>"
// and, when it cannot be read, "Could not read <path>". A pass phrase that an older file holds in
// clear text is moved to `secrets` and the file is written again without it at once; otherwise
// the pass phrase is taken from `secrets` (empty when it holds none). Returns whether the file
// was read and parsed; the preferences keep their values when it was not.
bool loadPreferences(std::string_view path, Preferences& preferences, SecretStore& secrets);

// Puts the pass phrase into `secrets`, or removes the stored one when it is empty. Call on the
// main thread before handing serialize()'s text to a job. False when the store refused (logged).
bool storePassphrase(const Preferences& preferences, SecretStore& secrets);

// Writes `text` to the file at `path` with writeFileAtomically(), so a failed write or a crash
// leaves the old file whole. False when it could not be written (logged as "Could not write").
bool writePreferencesFile(std::string_view path, std::string_view text);

// storePassphrase(), then writePreferencesFile() with serialize()'s text. False when either
// failed.
bool savePreferences(std::string_view path, const Preferences& preferences, SecretStore& secrets);

}
