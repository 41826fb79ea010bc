#include "web/account_login.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/mt5.h"
#include "web/json_reply.h"

namespace velmora::web {
namespace {

HttpResponse login_refusal(const std::string& message)
{
    return json_reply(nlohmann::ordered_json{{"error", "not_logged_in"}, {"message", message}});
}

}  // namespace

void remember_login(const LoginDetails& login)
{
    Engine& e = engine();
    e.web_main_login.set(login.login);
    e.web_main_server.set(login.server);
    e.web_main_password.set(login.password);
}

void forget_login()
{
    Engine& e = engine();
    // Cleared first: a runner reconnects a detached terminal only while it runs.
    e.running = false;
    {
        std::lock_guard lock(e.mt5_lock);
        try {
            mt5::shutdown();
        } catch (const std::exception&) {
            // A terminal that fails to shut down is left as it is; the check below still refuses.
        }
    }
    e.web_main_login.set(0);
    e.web_main_server.set("");
    e.web_main_password.set("");
}

std::optional<HttpResponse> not_logged_in_refusal()
{
    Engine& e = engine();
    const std::int64_t login = e.web_main_login.get();
    if (login == 0) return login_refusal("No account is logged in: connect first");
    std::optional<mt5::AccountInfo> account;
    {
        // Under the trading lock, so that a switch to a copy account and back is not seen halfway.
        std::lock_guard lock(e.mt5_lock);
        account = mt5::account_info();
    }
    if (!account) return login_refusal("The terminal reports no account: connect again");
    if (account->login != login)
        return login_refusal(fmt::format("The terminal is on account {}, not on {} that you logged into: connect again",
                                         account->login, login));
    return std::nullopt;
}

}  // namespace velmora::web
