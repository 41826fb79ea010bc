#include "web/http_server.h"

#include <algorithm>
#include <csignal>
#include <list>
#include <optional>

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

// How long a refused request's remaining bytes are read and dropped, so the
// client sees the refusal instead of a reset connection.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t DRAIN_LIMIT = 16 * 1024 * 1024;

HttpRequest to_request(const http::request<http::string_body>& message)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : message)
        headers.emplace_back(lower_text(std::string(field.name_string())), std::string(field.value()));
    return make_request(std::string(message.method_string()), std::string(message.target()), message.body(),
                        std::move(headers));
}

http::response<http::string_body> to_message(HttpResponse reply, unsigned version, bool keep_alive)
{
    http::response<http::string_body> message{static_cast<http::status>(reply.status), version};
    message.set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) message.insert(name, value);
    message.body() = std::move(reply.body);
    message.keep_alive(keep_alive);
    message.prepare_payload();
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
    int refusal_status = 0;  // 413, 431 or 400: answer it, then close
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

    Impl(ServerSettings s, RequestHandler h, LoopRoutes l)
        : settings(std::move(s)),
          handler(std::move(h)),
          loop_routes(std::move(l)),
          tls(tls_context(settings)),
          workers(static_cast<std::size_t>(std::max(1, settings.worker_threads))),
          acceptor(loop),
          signals(loop),
          sweep_timer(loop)
    {
        const tcp::endpoint endpoint(asio::ip::make_address(settings.bind_address), settings.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        port = acceptor.local_endpoint().port();
        // From construction on, so that a signal arriving before run() is
        // kept for it. A SIGINT the program ignores stays ignored.
        if (settings.stop_on_signals) {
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

    ServerSettings settings;
    RequestHandler handler;
    LoopRoutes loop_routes;
    std::unique_ptr<ssl::context> tls;  // none: plain HTTP
    asio::io_context loop{1};
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::steady_timer sweep_timer;
    std::uint16_t port = 0;
    std::list<Connection> connections;  // only on the loop
    bool stopping = false;              // only on the loop
};

asio::awaitable<void> HttpServer::Impl::accept_connections()
{
    while (!stopping) {
        auto [error, socket] = co_await acceptor.async_accept(no_throw);
        if (stopping || error == asio::error::operation_aborted) break;
        if (error) continue;  // out of descriptors and the like: the next accept may succeed
        socket.set_option(tcp::no_delay(true));
        asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<HttpResponse> HttpServer::Impl::handle_on_workers(HttpRequest request)
{
    // The coroutine moves to a worker thread for the handler and back to the
    // loop for the reply, so a slow handler holds a worker, never the loop.
    co_await asio::post(asio::bind_executor(workers.get_executor(), asio::use_awaitable));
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
    const auto self = connections.insert(connections.end(), Connection{&socket});
    co_await serve_requests(socket, *self);
    close_connection(socket);
    connections.erase(self);
}

asio::awaitable<void> HttpServer::Impl::serve_tls(tcp::socket socket)
{
    TlsStream stream(std::move(socket), *tls);
    const auto self = connections.insert(connections.end(), Connection{&stream.next_layer()});
    self->expires_after(settings.read_timeout);
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::server, no_throw);
    if (!handshake_error && !stopping) {
        co_await serve_requests(stream, *self);
        // Say goodbye in TLS too, briefly; a stopping server does not wait for it.
        if (!stopping && stream.next_layer().is_open()) {
            self->expires_after(DRAIN_TIME);
            co_await stream.async_shutdown(no_throw);
        }
    }
    close_connection(stream.next_layer());
    connections.erase(self);
}

// The parser lives in this coroutine's frame only, so a request that waits
// long (a parked relay pull) does not keep it.
template <class Stream>
asio::awaitable<void> HttpServer::Impl::read_request(Stream& stream, beast::flat_buffer& buffer, Connection& self,
                                                     ReadOutcome& outcome)
{
    outcome = ReadOutcome{};
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.header_limit));
    parser.body_limit(settings.body_limit);
    self.expires_after(settings.read_timeout);
    auto [error, unused] = co_await http::async_read(stream, buffer, parser, no_throw);
    self.never_expires();
    if (error == http::error::body_limit) {
        outcome.refusal_status = 413;
        outcome.refusal = "payload_too_large";
    } else if (error == http::error::header_limit) {
        outcome.refusal_status = 431;
        outcome.refusal = "request_header_fields_too_large";
    } else if (error == http::error::end_of_stream || error == asio::error::operation_aborted ||
               error == asio::error::bad_descriptor || error == asio::error::connection_reset ||
               error == asio::error::eof || error == ssl::error::stream_truncated) {
    } else if (error) {
        outcome.refusal_status = 400;
        outcome.refusal = "bad_request";
    } else {
        auto message = parser.release();
        outcome.version = message.version();
        outcome.keep_alive = message.keep_alive();
        outcome.request = to_request(message);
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
    auto message = to_message(std::move(reply), read.version, read.keep_alive && !stopping);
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
    for (auto& connection : connections)
        if (!connection.busy) connection.socket->cancel(ignored);
    if (loop_routes.hub) relay_release_waits(*loop_routes.hub);
}

HttpServer::HttpServer(ServerSettings settings, RequestHandler handler, LoopRoutes loop_routes)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(loop_routes)))
{
}

HttpServer::~HttpServer()
{
    impl_->workers.join();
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
    impl.workers.join();
}

void HttpServer::stop()
{
    asio::post(impl_->loop, [impl = impl_.get()] { impl->stop_on_loop(); });
}

}  // namespace velmora::web
