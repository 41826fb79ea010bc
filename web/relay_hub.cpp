#include "web/relay_hub.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "execution/json_input.h"
#include "web/json_reply.h"
#include "web/model_reader.h"
#include "web/relay_hub_loop.h"
#include "web/url_coding.h"

namespace velmora::web {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
constexpr std::int64_t LONGEST_PULL_SECONDS = 300;
const std::string FORWARD_AGENT = "default";  // forwarded requests always go to this agent

// A version-4 UUID from the kernel's random source.
std::string uuid4()
{
    unsigned char b[16];
    for (std::size_t got = 0; got < sizeof b;) {
        const auto n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes");
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                       b[15]);
}

std::string bearer_token(const HttpRequest& request)
{
    const auto header = request.header("authorization");
    if (!header || header->size() < 7 || !std::equal(header->begin(), header->begin() + 7, "Bearer ",
                                                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return "";
    return std::string(header->substr(7));
}

// A reply that needs no wait, in the shape of one that does.
asio::awaitable<HttpResponse> ready(HttpResponse reply) { co_return reply; }

HttpResponse empty_pull() { return json_reply(nlohmann::ordered_json{{"empty", true}}); }
HttpResponse relay_error(const char* error) { return json_reply(nlohmann::ordered_json{{"error", error}}); }

// A pull waiting for a message; the deliverer fills `message` and cancels the timer.
struct ParkedPull {
    asio::steady_timer timer;
    std::optional<json> message;
};

// A forwarded request waiting for its reply.
struct PendingReply {
    asio::steady_timer timer;
    std::string agent;
    std::optional<json> result;
};

struct AgentQueue {
    std::deque<json> messages;
    std::deque<ParkedPull*> parked;
};

}  // namespace

struct RelayHub::Impl {
    RelaySettings settings;
    std::map<std::string, AgentQueue> queues;      // only on the loop
    std::map<std::string, PendingReply*> pending;  // only on the loop

    bool agent_token_ok(const std::string& agent, const HttpRequest& request) const
    {
        const auto it = settings.agent_tokens.find(agent);
        return it != settings.agent_tokens.end() && same_token(it->second, bearer_token(request));
    }

    bool client_allowed(const HttpRequest& request) const
    {
        if (settings.client_tokens.empty()) return true;
        const std::string token = bearer_token(request);
        bool allowed = false;
        for (const auto& [name, expected] : settings.client_tokens) allowed |= same_token(expected, token);
        return allowed;
    }

    // The agent's queue; only agents with a token have one.
    AgentQueue* queue_of(const std::string& agent)
    {
        if (!settings.agent_tokens.count(agent)) return nullptr;
        return &queues[agent];
    }

    void deliver(AgentQueue& queue, json message)
    {
        if (queue.parked.empty()) {
            queue.messages.push_back(std::move(message));
            return;
        }
        ParkedPull* pull = queue.parked.front();
        queue.parked.pop_front();
        pull->message = std::move(message);
        pull->timer.cancel();
    }

    // These answer at once or hand back the wait: they are not coroutines
    // themselves, so a waiting request keeps no frame of theirs.
    asio::awaitable<HttpResponse> pull(const HttpRequest& request);
    HttpResponse result(const HttpRequest& request);
    asio::awaitable<HttpResponse> forward(const HttpRequest& request, const std::string& path);

    asio::awaitable<HttpResponse> park(AgentQueue& queue, std::chrono::seconds timeout);
    asio::awaitable<HttpResponse> await_reply(AgentQueue& queue, std::string id, json message);
};

namespace {

// What a pull asks for, read apart from the waiting coroutine so that the
// reader does not stay in its frame while the pull is parked.
struct PullQuery {
    std::string agent;
    std::int64_t timeout = 25;
    std::optional<HttpResponse> refusal;
};

PullQuery read_pull_query(const HttpRequest& request)
{
    ModelReader query = ModelReader::from_query(request);
    PullQuery pull{query.text("agent_id", FORWARD_AGENT), query.integer("timeout", 25), std::nullopt};
    if (!query.ok()) pull.refusal = query.refusal();
    return pull;
}

}  // namespace

asio::awaitable<HttpResponse> RelayHub::Impl::pull(const HttpRequest& request)
{
    PullQuery asked = read_pull_query(request);
    if (asked.refusal) return ready(std::move(*asked.refusal));
    AgentQueue* queue = agent_token_ok(asked.agent, request) ? queue_of(asked.agent) : nullptr;
    if (!queue) return ready(empty_pull());
    if (!queue->messages.empty()) {
        json message = std::move(queue->messages.front());
        queue->messages.pop_front();
        return ready(json_reply(message));
    }
    return park(*queue, std::chrono::seconds(std::clamp<std::int64_t>(asked.timeout, 0, LONGEST_PULL_SECONDS)));
}

asio::awaitable<HttpResponse> RelayHub::Impl::park(AgentQueue& queue, std::chrono::seconds timeout)
{
    // (The executor is fetched on a line of its own: the compiler mishandles a
    // co_await inside an aggregate's initialiser.)
    const auto executor = co_await asio::this_coro::executor;
    ParkedPull parked{asio::steady_timer(executor), std::nullopt};
    parked.timer.expires_after(timeout);
    queue.parked.push_back(&parked);
    co_await parked.timer.async_wait(no_throw);
    std::erase(queue.parked, &parked);
    co_return parked.message ? json_reply(*parked.message) : empty_pull();
}

HttpResponse RelayHub::Impl::result(const HttpRequest& request)
{
    const auto refused = json_reply(nlohmann::ordered_json{{"ok", false}});
    // The report is an envelope around a reply of the local routes.
    if (json_too_deep_at(request.body, JSON_DEPTH_LIMIT + 1)) return ModelReader::from_body(request).refusal();
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refused;
    std::string id;
    if (const auto it = body.find("id"); it != body.end() && !it->is_null())
        id = it->is_string() ? it->get<std::string>() : it->dump();
    const auto slot = pending.find(id);
    if (slot == pending.end() || slot->second->result || !agent_token_ok(slot->second->agent, request)) return refused;
    const auto result = body.find("result");
    slot->second->result = result == body.end() ? json() : *result;
    slot->second->timer.cancel();
    return json_reply(nlohmann::ordered_json{{"ok", true}});
}

asio::awaitable<HttpResponse> RelayHub::Impl::forward(const HttpRequest& request, const std::string& path)
{
    if (!client_allowed(request)) {
        HttpResponse refused = json_reply(nlohmann::ordered_json{{"error", "unauthorized"}}, 401);
        refused.headers.emplace_back("WWW-Authenticate", "Bearer");
        return ready(std::move(refused));
    }
    AgentQueue* queue = queue_of(FORWARD_AGENT);
    if (!queue || queue->messages.size() >= settings.queue_limit) return ready(relay_error("relay_failed"));
    if (request.method == "POST" && json_too_deep_at(request.body))
        return ready(ModelReader::from_body(request).refusal());
    json body = json::object();
    if (request.method == "POST") {
        body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) body = json::object();
    }
    std::string id = uuid4();
    json message{{"id", id}, {"method", request.method}, {"path", "/" + path}, {"query", request.query},
                 {"body", std::move(body)}};
    return await_reply(*queue, std::move(id), std::move(message));
}

asio::awaitable<HttpResponse> RelayHub::Impl::await_reply(AgentQueue& queue, std::string id, json message)
{
    const auto executor = co_await asio::this_coro::executor;
    PendingReply slot{asio::steady_timer(executor), FORWARD_AGENT, std::nullopt};
    slot.timer.expires_after(settings.forward_wait);
    pending[id] = &slot;
    deliver(queue, std::move(message));
    co_await slot.timer.async_wait(no_throw);
    pending.erase(id);
    if (slot.result) co_return json_reply(*slot.result);
    // The caller hears "timeout" and may send again: a message still queued
    // must then never be performed. One already pulled may be under way.
    std::erase_if(queue.messages, [&](const json& queued) { return queued.at("id") == id; });
    co_return relay_error("timeout");
}

RelayHub::RelayHub(RelaySettings settings) : impl_(std::make_unique<Impl>())
{
    impl_->settings = std::move(settings);
}

RelayHub::~RelayHub() = default;

bool RelayHub::owns(const HttpRequest& request) const
{
    const auto path = percent_decode(request.path);
    return path && path->starts_with(impl_->settings.prefix + "/relay/");
}

// Everything but the wait itself happens here, before the first suspension,
// so that a parked pull or a waiting forward keeps only the small frame of
// its wait.
asio::awaitable<HttpResponse> relay_answer(RelayHub& hub, const HttpRequest& request)
{
    RelayHub::Impl& impl = hub.impl();
    const std::string path = percent_decode(request.path).value_or("");
    const std::string tail = path.substr(std::min(path.size(), impl.settings.prefix.size() + std::string("/relay/").size()));
    try {
        if (tail == "pull" && request.method == "GET") return impl.pull(request);
        if (tail == "result" && request.method == "POST") return ready(impl.result(request));
        if (request.method == "GET" || request.method == "POST") return impl.forward(request, tail);
    } catch (const std::exception&) {
        return ready(relay_error("relay_failed"));
    }
    HttpResponse refused = json_reply(nlohmann::ordered_json{{"error", "method_not_allowed"}}, 405);
    refused.headers.emplace_back("Allow", "GET, POST");
    return ready(std::move(refused));
}

void relay_release_waits(RelayHub& hub)
{
    RelayHub::Impl& impl = hub.impl();
    for (auto& [agent, queue] : impl.queues)
        for (ParkedPull* pull : queue.parked) pull->timer.cancel();
    for (auto& [id, slot] : impl.pending) slot->timer.cancel();
}

bool same_token(const std::string& a, const std::string& b)
{
    // Every byte of the longer text is looked at, whatever the lengths.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0 && !a.empty();
}

std::map<std::string, std::string> read_token_file(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) throw std::runtime_error(fmt::format("{}: cannot be read", file.string()));
    json tokens;
    try {
        tokens = parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
    } catch (const json::parse_error& error) {
        throw std::runtime_error(fmt::format("{}: {}", file.string(), json_failure(error)));
    }
    if (!tokens.is_object())
        throw std::runtime_error(fmt::format("{}: expected a JSON object of name → token", file.string()));
    std::map<std::string, std::string> out;
    for (const auto& [name, token] : tokens.items()) {
        if (!token.is_string() || token.get<std::string>().empty())
            throw std::runtime_error(fmt::format("{}: the token of \"{}\" must be a non-empty text", file.string(), name));
        out[name] = token.get<std::string>();
    }
    return out;
}

RelaySettings relay_settings_from_environment()
{
    RelaySettings settings;
    if (const char* file = std::getenv("RELAY_AGENT_TOKENS_FILE"); file && *file) settings.agent_tokens = read_token_file(file);
    return settings;
}

}  // namespace velmora::web
