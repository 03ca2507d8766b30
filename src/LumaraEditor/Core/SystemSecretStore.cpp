/*
 * Keeps secrets through libsecret's synchronous calls, each of which blocks the calling thread
 * until the service replies. Lookup, store and remove share one schema and find an entry by its
 * "name" attribute. An instance comes only from connect(), which first looks for a session bus and
 * then tries a lookup; openSecretStore() falls back to memory when that yields null.
 */
#include "LumaraEditor/Core/SystemSecretStore.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <libsecret/secret.h>

#include "Base/Debug.h"
#include "LumaraEditor/Core/MemorySecretStore.h"

namespace LumaraEngine {

namespace {

// The schema's name and the attribute are part of how entries are found, so changing either would
// leave secrets stored earlier out of reach. The attribute must match the "name" argument in the
// calls below.
const SecretSchema& schema() {
    static const SecretSchema schema{
        "org.lumara.Editor.Secret", SECRET_SCHEMA_NONE,
        {
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return schema;
}

// Whether a session bus can be reached without starting one: its address is in the environment,
// or the per-user runtime folder holds its socket.
bool hasSessionBus() {
    // Checked before any libsecret call, since connecting without a known address can launch a
    // bus. An empty variable counts as unset. With XDG_RUNTIME_DIR at /run/user/1000, the socket
    // looked for is /run/user/1000/bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if(address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if(!runtime || !*runtime) return false;
    struct stat status;
    return stat((std::string{runtime} + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The error's message, then frees it. Messages of the secret service never hold the secret.
std::string takeMessage(GError* error) {
    std::string message = error->message ? error->message : "unknown error";
    g_error_free(error);
    return message;
}

}

std::unique_ptr<SystemSecretStore> SystemSecretStore::connect() {
    if(!hasSessionBus()) return nullptr;
    /* A lookup tells whether a service answers; a missing entry is no error */
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&schema(), nullptr, &error, "name", "", nullptr);
    if(found) secret_password_free(found);
    // Only the error decides; an entry found and no entry at all both mean that the service
    // replied.
    if(error) {
        Debug{} << "No system secret service:" << takeMessage(error);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SystemSecretStore>{new SystemSecretStore};
}

std::optional<std::string> SystemSecretStore::lookup(std::string_view name) {
    // libsecret takes null-terminated strings, which a string_view does not promise, hence the
    // copy.
    const std::string key{name};
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if(error) {
        Error{} << "Could not read secret" << key << "from the system secret store:" << takeMessage(error);
        return std::nullopt;
    }
    if(!found) return std::nullopt;
    // Copied first, because libsecret's buffer has to be released with its own function.
    std::string secret{found};
    secret_password_free(found);
    return secret;
}

bool SystemSecretStore::store(std::string_view name, std::string_view secret) {
    const std::string key{name};
    const std::string label = "Lumara editor: " + key;
    const std::string value{secret};
    GError* error = nullptr;
    // The label is only for display in keyring tools. An entry with the same attributes is
    // replaced.
    const bool stored = secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        value.c_str(), nullptr, &error, "name", key.c_str(), nullptr);
    if(error) {
        Error{} << "Could not store secret" << key << "in the system secret store:" << takeMessage(error);
        return false;
    }
    return stored;
}

bool SystemSecretStore::remove(std::string_view name) {
    const std::string key{name};
    GError* error = nullptr;
    // The returned flag is ignored: it is false when nothing was there to remove, which still
    // counts as success here.
    secret_password_clear_sync(&schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if(error) {
        Error{} << "Could not remove secret" << key << "from the system secret store:" << takeMessage(error);
        return false;
    }
    return true;
}

std::unique_ptr<SecretStore> openSecretStore() {
    if(std::unique_ptr<SystemSecretStore> system = SystemSecretStore::connect()) return system;
    Warning{} << "No system secret store is running: secrets such as the TLS key pass phrase are kept for this session only";
    return std::make_unique<MemorySecretStore>();
}

}
