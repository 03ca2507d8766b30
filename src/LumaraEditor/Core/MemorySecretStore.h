#pragma once
// `MemorySecretStore`: secrets kept in this process only, for the session, when the system has
// no secret service running. Also what tests use in place of the system's store.

#include <map>
#include <string>

#include "LumaraEditor/Core/SecretStore.h"

namespace LumaraEngine {

class MemorySecretStore: public SecretStore {
public:
    std::optional<std::string> lookup(std::string_view name) override;
    bool store(std::string_view name, std::string_view secret) override;
    bool remove(std::string_view name) override;
    // Always false: the secrets end with the process.
    bool persistent() const override { return false; }

private:
    std::map<std::string, std::string, std::less<>> _secrets;
};

}
