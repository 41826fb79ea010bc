#include "web/http_server.h"

#include <algorithm>
#include <csignal>
#include <list>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "engine/text_case.h"
#include "web/relay_hub_loop.h"
#include "web/request_guard.h"
#include "web/router.h"

namespace velmora::web {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TlsStream = ssl::stream<tcp::socket>;
using SteadyClock = std::chrono::steady_clock;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

namespace {

// True when the program was started with the signal ignored.
bool ignored_signal(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The handlers SIGTERM and SIGINT had before the server's signal set took
// them, put back when the set goes: it leaves them at their default, and a
// signal sent twice (as `timeout` sends it, to the program and to its group)
// would then end a program that is already stopping.
class SignalHandlersKept {
public:
    SignalHandlersKept()
    {
        ::sigaction(SIGTERM, nullptr, &term_);
        ::sigaction(SIGINT, nullptr, &interrupt_);
    }
    ~SignalHandlersKept()
    {
        ::sigaction(SIGTERM, &term_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
    }
    SignalHandlersKept(const SignalHandlersKept&) = delete;
    SignalHandlersKept& operator=(const SignalHandlersKept&) = delete;

private:
    struct sigaction term_ {};
    struct sigaction interrupt_ {};
};

// How long a refused request's remaining bytes are read and dropped, so the
// client sees the refusal instead of a reset connection.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t DRAIN_LIMIT = 16 * 1024 * 1024;
// How long the accept loop rests when the process is out of file descriptors:
// the connections it serves go on meanwhile, and closing frees some.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
// The first read of a request, made while the connection is idle: small, as
// every idle connection holds one.
constexpr std::size_t FIRST_READ = 1024;

bool out_of_descriptors(const beast::error_code& error)
{
    return error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

// Errors that mean the peer went away or the server closed the socket: the
// connection ends without a reply.
bool connection_gone(const beast::error_code& error)
{
    return error == http::error::end_of_stream || error == asio::error::operation_aborted ||
           error == asio::error::bad_descriptor || error == asio::error::connection_reset ||
           error == asio::error::eof || error == ssl::error::stream_truncated;
}

// An absolute-form target ("http://host:port/path?query"), as proxies send
// it, is the origin-form path and query with the authority as its Host.
struct Target {
    std::string origin_form;
    std::optional<std::string> authority;
};

std::optional<Target> read_target(std::string_view target)
{
    if (target.starts_with('/')) return Target{std::string(target), std::nullopt};
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower_text(std::string(target.substr(0, scheme_end)));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto rest = target.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?");
    const auto authority = rest.substr(0, path_start);
    if (authority.empty()) return std::nullopt;
    std::string origin_form = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    if (origin_form.starts_with('?')) origin_form.insert(0, "/");
    return Target{std::move(origin_form), std::string(authority)};
}

HttpRequest to_request(const http::request<http::string_body>& message, Target target)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : message) {
        std::string name = lower_text(std::string(field.name_string()));
        if (name == "host" && target.authority) continue;  // the target's authority wins
        headers.emplace_back(std::move(name), std::string(field.value()));
    }
    if (target.authority) headers.emplace_back("host", *target.authority);
    return make_request(std::string(message.method_string()), std::move(target.origin_form), message.body(),
                        std::move(headers));
}

// Why a request's head is refused before its body is read, if it is.
struct Refusal {
    int status = 0;
    const char* error = nullptr;
};

std::optional<Refusal> refuse_head(const http::request_parser<http::string_body>::value_type& head)
{
    if (head.count(http::field::host) > 1) return Refusal{400, "bad_request"};
    // Only the chunked coding is understood; a body in any other is one the
    // server cannot delimit, let alone read.
    const auto coding = head.find(http::field::transfer_encoding);
    if (coding != head.end() && lower_text(std::string(coding->value())) != "chunked")
        return Refusal{501, "not_implemented"};
    if (!read_target(head.target())) return Refusal{400, "bad_request"};
    return std::nullopt;
}

http::response<http::string_body> to_message(HttpResponse reply, unsigned version, bool keep_alive, bool head = false)
{
    http::response<http::string_body> message{static_cast<http::status>(reply.status), version};
    message.set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) message.insert(name, value);
    message.body() = std::move(reply.body);
    message.keep_alive(keep_alive);
    message.prepare_payload();
    // A HEAD reply carries the length the GET body would have, and no body.
    if (head) message.body().clear();
    return message;
}

// The server's TLS context, or none for plain HTTP.
std::unique_ptr<ssl::context> tls_context(const ServerSettings& settings)
{
    if (settings.tls_certificate.empty() && settings.tls_private_key.empty()) return nullptr;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    const auto load = [](const std::filesystem::path& file, const char* what, auto&& use) {
        boost::system::error_code error;
        if (file.empty()) error = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
        else use(file.string(), error);
        if (error)
            throw std::runtime_error(fmt::format("{} {}: {}", what, file.empty() ? "not given" : file.string(),
                                                 file.empty() ? "a TLS server needs both files" : error.message()));
    };
    load(settings.tls_certificate, "TLS certificate", [&](const std::string& f, boost::system::error_code& e) {
        context->use_certificate_chain_file(f, e);
    });
    load(settings.tls_private_key, "TLS private key", [&](const std::string& f, boost::system::error_code& e) {
        context->use_private_key_file(f, ssl::context::pem, e);
    });
    return context;
}

tcp::socket& socket_of(tcp::socket& socket) { return socket; }
tcp::socket& socket_of(TlsStream& stream) { return stream.next_layer(); }

void close_connection(tcp::socket& socket)
{
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// How often the loop looks for connections past their deadline: often enough
// for the read time-out to hold to within a quarter of it.
std::chrono::milliseconds sweep_period(std::chrono::milliseconds read_timeout)
{
    return std::clamp(read_timeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

// One request read off a connection, or why there is none.
struct ReadOutcome {
    std::optional<HttpRequest> request;  // none: close the connection
    unsigned version = 11;
    bool keep_alive = false;
    bool head = false;       // a HEAD request: the reply goes without its body
    int refusal_status = 0;  // 413, 431, 400 or 501: answer it, then close
    const char* refusal = nullptr;
};

asio::awaitable<HttpResponse> ready_reply(HttpResponse reply) { co_return reply; }

HttpResponse error_reply(int status, const char* error)
{
    return text_response(status, "application/json", std::string(R"({"error":")") + error + "\"}");
}

}  // namespace

struct HttpServer::Impl {
    // What the loop knows of one connection: enough to close it when its
    // deadline passes or the server stops. One timer for all connections sweeps
    // the deadlines, so an idle or waiting connection costs a socket, its
    // buffer and its coroutine frames, and nothing more.
    struct Connection {
        tcp::socket* socket;
        SteadyClock::time_point deadline = SteadyClock::time_point::max();  // of the read or write under way
        bool busy = false;  // a request is being handled or answered

        void expires_after(SteadyClock::duration timeout) { deadline = SteadyClock::now() + timeout; }
        void never_expires() { deadline = SteadyClock::time_point::max(); }
    };

    // A connection's place in the list for as long as its coroutine runs,
    // however that ends; it closes the socket on the way out.
    class Registration {
    public:
        Registration(std::list<Connection>& list, tcp::socket& socket)
            : list_(list), entry_(list.insert(list.end(), Connection{&socket}))
        {
        }
        ~Registration()
        {
            close_connection(*entry_->socket);
            list_.erase(entry_);
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        Connection& operator*() const { return *entry_; }
        Connection* operator->() const { return &*entry_; }

    private:
        std::list<Connection>& list_;
        std::list<Connection>::iterator entry_;
    };

    Impl(ServerSettings s, RequestHandler h, LoopRoutes l)
        : settings(std::move(s)),
          handler(std::move(h)),
          loop_routes(std::move(l)),
          tls(tls_context(settings)),
          workers(static_cast<std::size_t>(std::max(1, settings.worker_threads))),
          acceptor(loop),
          signals(loop),
          sweep_timer(loop),
          accept_pause(loop)
    {
        if (settings.slow_request) slow_workers.emplace(static_cast<std::size_t>(std::max(1, settings.slow_worker_threads)));
        const tcp::endpoint endpoint(asio::ip::make_address(settings.bind_address), settings.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        port = acceptor.local_endpoint().port();
        // From construction on, so that a signal arriving before run() is
        // kept for it. A SIGINT the program ignores stays ignored.
        if (settings.stop_on_signals) {
            kept_handlers.emplace();
            signals.add(SIGTERM);
            if (!ignored_signal(SIGINT)) signals.add(SIGINT);
        }
    }

    asio::awaitable<void> accept_connections();
    asio::awaitable<void> serve(tcp::socket socket);
    template <class Stream>
    asio::awaitable<void> serve_requests(Stream& stream, Connection& self);
    template <class Stream>
    asio::awaitable<void> read_request(Stream& stream, beast::flat_buffer& buffer, Connection& self, ReadOutcome& outcome);
    asio::awaitable<HttpResponse> handle_on_workers(HttpRequest request);
    asio::awaitable<HttpResponse> answer(HttpRequest& request);
    asio::awaitable<HttpResponse> answer_on_loop(const HttpRequest& request);
    template <class Stream>
    asio::awaitable<bool> write_reply(Stream& stream, HttpResponse reply, const ReadOutcome& read, Connection& self);
    asio::awaitable<void> serve_tls(tcp::socket socket);
    template <class Stream>
    asio::awaitable<void> refuse(Stream& stream, int status, const char* error, Connection& self);
    void sweep_deadlines();
    void stop_on_loop();
    void join_workers();

    ServerSettings settings;
    RequestHandler handler;
    LoopRoutes loop_routes;
    std::unique_ptr<ssl::context> tls;  // none: plain HTTP
    // Only on the loop. Before it, so that a connection's coroutine the loop
    // destroys unfinished still finds the list its registration is in.
    std::list<Connection> connections;
    asio::io_context loop{1};
    asio::thread_pool workers;
    std::optional<asio::thread_pool> slow_workers;  // only with settings.slow_request
    tcp::acceptor acceptor;
    std::optional<SignalHandlersKept> kept_handlers;  // only with settings.stop_on_signals; outlives `signals`
    asio::signal_set signals;
    asio::steady_timer sweep_timer;
    asio::steady_timer accept_pause;
    std::uint16_t port = 0;
    bool stopping = false;  // only on the loop
};

asio::awaitable<void> HttpServer::Impl::accept_connections()
{
    while (!stopping) {
        auto [error, socket] = co_await acceptor.async_accept(no_throw);
        if (stopping || error == asio::error::operation_aborted) break;
        if (out_of_descriptors(error)) {
            // Accepting again at once would only fail again, as fast as it can.
            accept_pause.expires_after(ACCEPT_PAUSE);
            co_await accept_pause.async_wait(no_throw);
            continue;
        }
        if (error) continue;  // a client that left before it was accepted
        socket.set_option(tcp::no_delay(true));
        asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<HttpResponse> HttpServer::Impl::handle_on_workers(HttpRequest request)
{
    // The coroutine moves to a worker thread for the handler and back to the
    // loop for the reply, so a slow handler holds a worker, never the loop.
    const bool slow = slow_workers && settings.slow_request(request);
    auto pool = slow ? slow_workers->get_executor() : workers.get_executor();
    co_await asio::post(asio::bind_executor(pool, asio::use_awaitable));
    HttpResponse reply;
    try {
        reply = handler(request);
    } catch (const std::exception&) {
        reply = server_error_reply();
    }
    co_await asio::post(asio::bind_executor(loop.get_executor(), asio::use_awaitable));
    co_return reply;
}

// The request stays in the caller's frame until the reply is written, so a
// route answered on the loop borrows it instead of taking a copy.
asio::awaitable<HttpResponse> HttpServer::Impl::answer(HttpRequest& request)
{
    if (!loop_routes.hub || !loop_routes.hub->owns(request)) return handle_on_workers(std::move(request));
    if (loop_routes.guard)
        if (auto refused = loop_routes.guard->check(request)) return ready_reply(std::move(*refused));
    return answer_on_loop(request);
}

asio::awaitable<HttpResponse> HttpServer::Impl::answer_on_loop(const HttpRequest& request)
{
    HttpResponse reply;
    try {
        reply = co_await relay_answer(*loop_routes.hub, request);
    } catch (const std::exception&) {
        reply = server_error_reply();
    }
    if (loop_routes.guard) loop_routes.guard->decorate(request, reply);
    co_return reply;
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Stream& stream, int status, const char* error, Connection& self)
{
    auto message = to_message(error_reply(status, error), 11, false);
    tcp::socket& socket = socket_of(stream);
    self.expires_after(settings.read_timeout);
    co_await http::async_write(stream, message, no_throw);
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Read and drop what the client is still sending, for a little while.
    std::vector<char> sink(65536);
    std::size_t drained = 0;
    self.expires_after(DRAIN_TIME);
    while (drained < DRAIN_LIMIT) {
        auto [read_error, n] = co_await socket.async_read_some(asio::buffer(sink), no_throw);
        if (read_error) break;
        drained += n;
    }
}

asio::awaitable<void> HttpServer::Impl::serve(tcp::socket socket)
{
    if (tls) {
        co_await serve_tls(std::move(socket));
        co_return;
    }
    const Registration self(connections, socket);
    co_await serve_requests(socket, *self);
}

asio::awaitable<void> HttpServer::Impl::serve_tls(tcp::socket socket)
{
    TlsStream stream(std::move(socket), *tls);
    const Registration self(connections, stream.next_layer());
    self->expires_after(std::min(settings.idle_timeout, settings.read_timeout));
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::server, no_throw);
    if (!handshake_error && !stopping) {
        co_await serve_requests(stream, *self);
        // Say goodbye in TLS too, briefly; a stopping server does not wait for it.
        if (!stopping && stream.next_layer().is_open()) {
            self->expires_after(DRAIN_TIME);
            co_await stream.async_shutdown(no_throw);
        }
    }
}

// The parser lives in this coroutine's frame only, so a request that waits
// long (a parked relay pull) does not keep it.
template <class Stream>
asio::awaitable<void> HttpServer::Impl::read_request(Stream& stream, beast::flat_buffer& buffer, Connection& self,
                                                     ReadOutcome& outcome)
{
    outcome = ReadOutcome{};
    // Idle until the request's first bytes come; from then on it has the read
    // time-out to arrive whole.
    if (buffer.size() == 0) {
        self.expires_after(std::min(settings.idle_timeout, settings.read_timeout));
        auto [error, n] = co_await stream.async_read_some(buffer.prepare(FIRST_READ), no_throw);
        self.never_expires();
        if (error) co_return;
        buffer.commit(n);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.header_limit));
    parser.body_limit(settings.body_limit);
    self.expires_after(settings.read_timeout);
    auto [error, unused] = co_await http::async_read_header(stream, buffer, parser, no_throw);
    std::optional<Refusal> refused;
    if (!error && (refused = refuse_head(parser.get()))) {
        outcome.refusal_status = refused->status;
        outcome.refusal = refused->error;
        co_return;
    }
    if (!error && !parser.is_done()) std::tie(error, unused) = co_await http::async_read(stream, buffer, parser, no_throw);
    self.never_expires();
    if (error == http::error::body_limit) {
        outcome.refusal_status = 413;
        outcome.refusal = "payload_too_large";
    } else if (error == http::error::header_limit) {
        outcome.refusal_status = 431;
        outcome.refusal = "request_header_fields_too_large";
    } else if (connection_gone(error)) {
    } else if (error) {
        outcome.refusal_status = 400;
        outcome.refusal = "bad_request";
    } else {
        auto message = parser.release();
        outcome.version = message.version();
        outcome.keep_alive = message.keep_alive();
        outcome.head = message.method() == http::verb::head;
        outcome.request = to_request(message, *read_target(message.target()));
    }
}

// A connection's requests one after another. Its frame stays small (the
// reading and the writing have frames of their own, alive only while they
// run) because a waiting request keeps it.
template <class Stream>
asio::awaitable<void> HttpServer::Impl::serve_requests(Stream& stream, Connection& self)
{
    beast::flat_buffer buffer;
    ReadOutcome read;
    while (!stopping) {
        co_await read_request(stream, buffer, self, read);
        if (read.refusal) {
            co_await refuse(stream, read.refusal_status, read.refusal, self);
            co_return;
        }
        if (!read.request) co_return;
        // A request that waits long (a parked relay pull) holds no read buffer.
        if (buffer.size() == 0) buffer.shrink_to_fit();
        self.busy = true;
        HttpResponse reply = co_await answer(*read.request);
        read.request.reset();
        const bool keep_open = co_await write_reply(stream, std::move(reply), read, self);
        self.busy = false;
        if (!keep_open) co_return;
    }
}

// Writes a reply; says whether the connection stays open.
template <class Stream>
asio::awaitable<bool> HttpServer::Impl::write_reply(Stream& stream, HttpResponse reply, const ReadOutcome& read,
                                                    Connection& self)
{
    auto message = to_message(std::move(reply), read.version, read.keep_alive && !stopping, read.head);
    self.expires_after(settings.read_timeout);
    auto [write_error, written] = co_await http::async_write(stream, message, no_throw);
    self.never_expires();
    co_return !write_error && message.keep_alive();
}

// Closes the sockets of connections past their deadline; their coroutines then
// see the read or write fail and end.
void HttpServer::Impl::sweep_deadlines()
{
    sweep_timer.expires_after(sweep_period(settings.read_timeout));
    sweep_timer.async_wait([this](const beast::error_code& error) {
        if (error || stopping) return;
        const auto now = SteadyClock::now();
        for (auto& connection : connections)
            if (connection.deadline <= now) close_connection(*connection.socket);
        sweep_deadlines();
    });
}

void HttpServer::Impl::stop_on_loop()
{
    if (stopping) return;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    sweep_timer.cancel();
    accept_pause.cancel();
    for (auto& connection : connections)
        if (!connection.busy) connection.socket->cancel(ignored);
    if (loop_routes.hub) relay_release_waits(*loop_routes.hub);
}

HttpServer::HttpServer(ServerSettings settings, RequestHandler handler, LoopRoutes loop_routes)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(loop_routes)))
{
}

void HttpServer::Impl::join_workers()
{
    workers.join();
    if (slow_workers) slow_workers->join();
}

HttpServer::~HttpServer()
{
    impl_->join_workers();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::run()
{
    Impl& impl = *impl_;
    if (impl.settings.stop_on_signals) {
        impl.signals.async_wait([&impl](const beast::error_code& error, int) {
            if (!error) impl.stop_on_loop();
        });
    }
    asio::co_spawn(impl.loop, impl.accept_connections(), asio::detached);
    impl.sweep_deadlines();
    impl.loop.run();
    impl.join_workers();
}

void HttpServer::stop()
{
    asio::post(impl_->loop, [impl = impl_.get()] { impl->stop_on_loop(); });
}

}  // namespace velmora::web
