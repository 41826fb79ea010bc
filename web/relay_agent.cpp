#include "web/relay_agent.h"

#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/http_fetch.h"
#include "engine/text_case.h"
#include "execution/json_input.h"

namespace velmora::web {
namespace {

using json = nlohmann::ordered_json;

std::string environment(const char* name, std::string fallback = "")
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// A reply body parsed as JSON; nothing for an HTTP error status or non-JSON.
// A pulled request is an envelope around a body of the nesting limit.
std::optional<json> json_of(const std::optional<FetchReply>& reply)
{
    if (!reply || reply->status < 200 || reply->status >= 300) return std::nullopt;
    json parsed = parse_json_or_discarded(reply->body, JSON_DEPTH_LIMIT + 1);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

RelayAgentSettings relay_agent_settings_from_environment(std::uint16_t local_port)
{
    RelayAgentSettings settings;
    settings.server_url = environment("RELAY_SERVER_URL");
    while (settings.server_url.ends_with('/')) settings.server_url.pop_back();
    if (!lower_text(settings.server_url).starts_with("https://"))
        throw std::invalid_argument("RELAY_SERVER_URL must be the relay server's https:// address");
    settings.agent_id = environment("BRIDGE_AGENT_ID", "default");
    settings.token = environment("BRIDGE_AGENT_TOKEN");
    if (settings.token.empty()) throw std::invalid_argument("BRIDGE_AGENT_TOKEN must hold the agent's token");
    settings.ca_file = environment("RELAY_CA_FILE");
    settings.local_url = "http://127.0.0.1:" + std::to_string(local_port);
    return settings;
}

RelayAgent::RelayAgent(RelayAgentSettings settings) : settings_(std::move(settings)), thread_([this] { run(); }) {}

RelayAgent::~RelayAgent()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cancel_ = true;
    stop_.notify_all();
    thread_.join();
}

bool RelayAgent::pause(std::chrono::milliseconds d)
{
    std::unique_lock lock(mutex_);
    return !stop_.wait_for(lock, d, [this] { return stopping_; });
}

void RelayAgent::run()
{
    HttpFetcher relay(settings_.http_timeout, settings_.ca_file, &cancel_);
    HttpFetcher local(settings_.http_timeout, "", &cancel_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        std::chrono::milliseconds next = settings_.failure_pause;
        try {
            next = turn(relay, local);
        } catch (const std::exception&) {
            // Any failure drops the request; the hub's caller hears its time-out.
        }
        if (next.count() > 0 && !pause(next)) return;
    }
}

std::chrono::milliseconds RelayAgent::turn(HttpFetcher& relay, HttpFetcher& local)
{
    const std::string authorization = "Authorization: Bearer " + settings_.token;
    const auto pulled = json_of(relay.fetch(
        settings_.server_url + "/bot/relay/pull?agent_id=" + encode_path_text(settings_.agent_id), std::nullopt,
        {authorization}));
    if (!pulled || !pulled->is_object()) return settings_.failure_pause;
    if (pulled->value("empty", false) == true) return settings_.empty_pause;

    const std::string id = pulled->at("id").get<std::string>();
    const std::string method = pulled->at("method").get<std::string>();
    std::string path = pulled->value("path", std::string());
    const std::string query = pulled->value("query", std::string());
    if (path.empty()) path = "/";
    if (path.front() != '/') return settings_.failure_pause;  // only paths of the local server
    const std::string url = settings_.local_url + path + (query.empty() ? "" : "?" + query);

    std::optional<std::string> body;
    if (upper_text(method) != "GET") {
        const auto it = pulled->find("body");
        body = (it == pulled->end() || it->is_null()) ? std::string("{}") : it->dump();
    }
    const auto answer = json_of(local.fetch(url, body));
    if (!answer) return settings_.failure_pause;

    const json report{{"id", id}, {"result", *answer}};
    if (!json_of(relay.fetch(settings_.server_url + "/bot/relay/result", report.dump(), {authorization})))
        return settings_.failure_pause;
    return std::chrono::milliseconds(0);
}

}  // namespace velmora::web
