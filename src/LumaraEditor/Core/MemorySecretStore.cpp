/*
 * Keeps secrets in an in-process map; lookup hands out copies, which a later store or removal
 * leaves unchanged.
 */
#include "LumaraEditor/Core/MemorySecretStore.h"

namespace LumaraEngine {

SecretStore::~SecretStore() = default;

std::optional<std::string> MemorySecretStore::lookup(std::string_view name) {
    const auto found = _secrets.find(name);
    if(found == _secrets.end()) return std::nullopt;
    return found->second;
}

bool MemorySecretStore::store(std::string_view name, std::string_view secret) {
    _secrets.insert_or_assign(std::string{name}, std::string{secret});
    return true;
}

bool MemorySecretStore::remove(std::string_view name) {
    const auto found = _secrets.find(name);
    // Removing a name that isn't stored also returns true, since the name is absent afterwards
    // either way.
    if(found != _secrets.end()) _secrets.erase(found);
    return true;
}

}
