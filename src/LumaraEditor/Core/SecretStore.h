#pragma once
// `SecretStore`: where the editor keeps secrets that must never be written to a file or a log in
// clear text (the preview server's TLS key pass phrase). The system's secret service when one is
// running (SystemSecretStore), else memory for the session (MemorySecretStore); tests hand in
// their own.

#include <optional>
#include <string>
#include <string_view>

namespace LumaraEngine {

class SecretStore {
public:
    virtual ~SecretStore();

    // The secret stored under `name`; nothing when none is stored or the store cannot be read
    // (logged without the secret).
    virtual std::optional<std::string> lookup(std::string_view name) = 0;
    // Stores `secret` under `name`, replacing what was there. False when the store refused
    // (logged without the secret).
    virtual bool store(std::string_view name, std::string_view secret) = 0;
    // Removes what is stored under `name`; true when nothing is stored there afterwards.
    virtual bool remove(std::string_view name) = 0;
    // Whether stored secrets outlive the process.
    virtual bool persistent() const = 0;
};

}
