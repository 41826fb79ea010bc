// Finding, starting and logging into the terminal: /mt5/paths,
// /mt5/diagnostics, /launch-terminal and /connect.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/mt5.h"
#include "web/account_login.h"
#include "web/api_routes.h"
#include "web/available_symbols.h"
#include "web/json_reply.h"
#include "web/request_models.h"
#include "web/terminal_connect.h"
#include "web/terminal_discovery.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text)
{
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json error_pair(const mt5::LastError& error) { return ordered_json::array({error.code, error.text}); }

ordered_json attempts_json(const std::vector<ConnectAttempt>& attempts)
{
    ordered_json out = ordered_json::array();
    for (const auto& a : attempts) out.push_back(ordered_json::array({a.label, a.result, error_pair(a.error)}));
    return out;
}

// The symbol list from the newly connected terminal; a refill that fails
// keeps the list the pages already had.
void refill_symbols()
{
    auto& symbols = engine().AVAILABLE_SYMBOLS;
    const auto previous = symbols.get();
    try {
        if (fill_available_symbols()) return;
    } catch (const std::exception&) {
    }
    symbols.set(previous);
}

std::string query_user_path(const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    return reader.text("user_path", "");
}

// Logs the terminal in and answers as /connect does.
HttpResponse connect_with(WebContext& web, const ConnectRequest& connect)
{
    const auto path = resolve_terminal_path(connect.terminal_path, *web.machine);
    const LoginDetails login{connect.login, connect.server, connect.password};
    const auto attempts = connect_terminal(path, login, *web.machine, *web.starter);
    const bool ok = connected(attempts);
    if (ok) {
        refill_symbols();
        remember_login(login);
    } else {
        forget_login();
    }
    const auto account = mt5::account_info();
    log_message(fmt::format("MT5 connect attempts: {}", attempts_text(attempts)));
    return json_reply(ordered_json{{"connected", ok},
                                   {"error", error_pair(ok ? mt5::last_error() : attempts.back().error)},
                                   {"account", account ? mt5::as_field_map(*account) : ordered_json(nullptr)},
                                   {"resolved_path", optional_text(path)},
                                   {"attempts", attempts_json(attempts)},
                                   {"process_64bit", sizeof(void*) == 8}});
}

}  // namespace

// GET /mt5/paths?user_path= → {resolved, candidates}.
HttpResponse mt5_paths_route(WebContext& web, const HttpRequest& request)
{
    const std::string user_path = query_user_path(request);
    return json_reply(ordered_json{{"resolved", optional_text(resolve_terminal_path(user_path, *web.machine))},
                                   {"candidates", terminal_candidates(*web.machine)}});
}

// GET /mt5/diagnostics → {process_64bit}.
HttpResponse mt5_diagnostics_route(WebContext&, const HttpRequest&)
{
    return json_reply(ordered_json{{"process_64bit", sizeof(void*) == 8}});
}

// POST /launch-terminal?user_path= → {launched: true, path}, or {launched:
// false, error}: "path_not_found", "path_invalid" or the failure's text. Does
// not wait for the terminal to come up.
HttpResponse launch_terminal_route(WebContext& web, const HttpRequest& request)
{
    const auto path = resolve_terminal_path(query_user_path(request), *web.machine);
    const auto refused = [](const std::string& error) {
        return json_reply(ordered_json{{"launched", false}, {"error", error}});
    };
    if (!path) return refused("path_not_found");
    if (!web.machine->is_file(*path)) return refused("path_invalid");
    try {
        if (!web.starter->open_with_desktop(*path))
            return json_reply(ordered_json{{"launched", true}, {"path", *path}});
        if (const auto failure = web.starter->start_program(*path)) return refused(*failure);
        return json_reply(ordered_json{{"launched", true}, {"path", *path}});
    } catch (const std::exception& error) {
        return refused(error.what());
    }
}

// POST /connect, ConnectRequest → {connected, error, account, resolved_path,
// attempts, process_64bit}. Keeps the login for the next /start; the password
// is never part of a reply or a log line. A refused login leaves no account
// connected and the bot stopped (an attempt may have left the terminal on the
// account it used last), and `error` is the refusal of the last attempt.
HttpResponse connect_route(WebContext& web, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const ConnectRequest connect = ConnectRequest::read(reader);
    if (!reader.ok()) return reader.refusal();
    return connect_with(web, connect);
}

// GET /demo-accounts → [{login, server, default}]: the simulated terminal's
// accounts, without their passwords; empty outside simulation.
HttpResponse demo_accounts_route(WebContext& web, const HttpRequest&)
{
    ordered_json accounts = ordered_json::array();
    for (const DemoAccount& a : web.demo_accounts)
        accounts.push_back({{"login", a.login}, {"server", a.server}, {"default", a.is_default}});
    return json_reply(accounts);
}

// POST /connect-demo {login} → as /connect, logged into that demo account
// (the default one without a login) with the password the server keeps.
HttpResponse connect_demo_route(WebContext& web, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const std::int64_t login = reader.integer("login", 0);
    if (!reader.ok()) return reader.refusal();
    for (const DemoAccount& a : web.demo_accounts)
        if (login == 0 ? a.is_default : a.login == login) return connect_with(web, {a.login, a.server, a.password, ""});
    return json_reply(ordered_json{{"connected", false},
                                   {"error", {-2, login == 0 ? std::string("No demo account here")
                                                             : fmt::format("{} is not a demo account", login)}},
                                   {"account", nullptr},
                                   {"attempts", ordered_json::array()}});
}

}  // namespace velmora::web
