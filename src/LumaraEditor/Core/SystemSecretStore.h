#pragma once
// `SystemSecretStore`: secrets kept by the desktop's secret service (the freedesktop Secret
// Service over D-Bus, through libsecret), so that they survive the session without ever being
// written to the editor's files. openSecretStore() picks it when a service is running and falls
// back to memory for the session otherwise.

#include <memory>

#include "LumaraEditor/Core/SecretStore.h"

namespace LumaraEngine {

class SystemSecretStore: public SecretStore {
public:
    // The store when a session bus is there and a secret service answers on it; null otherwise.
    // Never starts a bus of its own.
    static std::unique_ptr<SystemSecretStore> connect();

    // Entries are labelled "Lumara editor: <name>" and found by the attribute "name".
    std::optional<std::string> lookup(std::string_view name) override;
    bool store(std::string_view name, std::string_view secret) override;
    bool remove(std::string_view name) override;
    bool persistent() const override { return true; }

private:
    SystemSecretStore() = default;
};

// The system's secret store when one is running, else a MemorySecretStore for the session (with a
// warning that secrets will not outlive it).
std::unique_ptr<SecretStore> openSecretStore();

}
