// The desktop's per-user credential store, where the copy accounts'
// passwords are kept under their login and server instead of in bot_config.json.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora::console {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Throws std::runtime_error with the store's reason when it cannot keep it.
    virtual void store(std::int64_t login, const std::string& server, const std::string& password) = 0;
    // Nothing when the store holds no password for them or cannot be reached.
    virtual std::optional<std::string> lookup(std::int64_t login, const std::string& server) = 0;
};

// The desktop's secret service, reached through libsecret over the session bus.
std::unique_ptr<CredentialStore> desktop_credential_store();

}  // namespace velmora::console
