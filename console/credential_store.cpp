#include "console/credential_store.h"

#include <stdexcept>

#include <libsecret/secret.h>

namespace velmora::console {
namespace {

const SecretSchema* copy_account_schema()
{
    static const SecretSchema schema = {
        "org.velmora.CopyAccount",
        SECRET_SCHEMA_NONE,
        {{"login", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

class SecretServiceStore final : public CredentialStore {
public:
    void store(std::int64_t login, const std::string& server, const std::string& password) override
    {
        const std::string login_text = std::to_string(login);
        const std::string label = "Velmora copy account " + login_text + " on " + server;
        GError* error = nullptr;
        const gboolean ok =
            secret_password_store_sync(copy_account_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       password.c_str(), nullptr, &error, "login", login_text.c_str(), "server",
                                       server.c_str(), nullptr);
        if (ok && !error) return;
        const std::string reason = error ? error->message : "the credential store refused the password";
        if (error) g_error_free(error);
        throw std::runtime_error(reason);
    }

    std::optional<std::string> lookup(std::int64_t login, const std::string& server) override
    {
        const std::string login_text = std::to_string(login);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(copy_account_schema(), nullptr, &error, "login",
                                                   login_text.c_str(), "server", server.c_str(), nullptr);
        if (error) g_error_free(error);
        if (!found) return std::nullopt;
        std::string password = found;
        secret_password_free(found);
        return password;
    }
};

}  // namespace

std::unique_ptr<CredentialStore> desktop_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace velmora::console
