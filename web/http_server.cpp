#include "web/http_server.h"

#include <algorithm>
#include <array>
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
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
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
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

namespace {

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

void close_connection(beast::tcp_stream& stream)
{
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
}

// One request read off a connection, or why there is none.
struct ReadOutcome {
    std::optional<HttpRequest> request;  // none: close the connection
    unsigned version = 11;
    bool keep_alive = false;
    int refusal_status = 0;  // 413, 431 or 400: answer it, then close
    const char* refusal = nullptr;
};

HttpResponse error_reply(int status, const char* error)
{
    return text_response(status, "application/json", std::string(R"({"error":")") + error + "\"}");
}

}  // namespace

struct HttpServer::Impl {
    // What the loop knows of one connection, to close it when the server stops.
    struct Connection {
        beast::tcp_stream* stream;
        bool busy = false;  // a request is being handled or answered
    };

    Impl(ServerSettings s, RequestHandler h, LoopRoutes l)
        : settings(std::move(s)),
          handler(std::move(h)),
          loop_routes(std::move(l)),
          tls(tls_context(settings)),
          workers(static_cast<std::size_t>(std::max(1, settings.worker_threads))),
          acceptor(loop),
          signals(loop)
    {
        const tcp::endpoint endpoint(asio::ip::make_address(settings.bind_address), settings.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        port = acceptor.local_endpoint().port();
    }

    asio::awaitable<void> accept_connections();
    asio::awaitable<void> serve(tcp::socket socket);
    template <class Stream>
    asio::awaitable<void> serve_requests(Stream& stream, Connection& self);
    template <class Stream>
    asio::awaitable<ReadOutcome> read_request(Stream& stream, beast::flat_buffer& buffer);
    asio::awaitable<HttpResponse> handle_on_workers(HttpRequest request);
    asio::awaitable<HttpResponse> answer(HttpRequest request);
    template <class Stream>
    asio::awaitable<void> refuse(Stream& stream, int status, const char* error);
    void stop_on_loop();

    ServerSettings settings;
    RequestHandler handler;
    LoopRoutes loop_routes;
    std::unique_ptr<ssl::context> tls;  // none: plain HTTP
    asio::io_context loop{1};
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::signal_set signals;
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

asio::awaitable<HttpResponse> HttpServer::Impl::answer(HttpRequest request)
{
    if (!loop_routes.hub || !loop_routes.hub->owns(request)) co_return co_await handle_on_workers(std::move(request));
    if (loop_routes.guard)
        if (auto refused = loop_routes.guard->check(request)) co_return *refused;
    HttpResponse reply = co_await relay_answer(*loop_routes.hub, request);
    if (loop_routes.guard) loop_routes.guard->decorate(request, reply);
    co_return reply;
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Stream& stream, int status, const char* error)
{
    auto message = to_message(error_reply(status, error), 11, false);
    beast::tcp_stream& tcp_layer = beast::get_lowest_layer(stream);
    tcp_layer.expires_after(settings.read_timeout);
    co_await http::async_write(stream, message, no_throw);
    beast::error_code ignored;
    tcp_layer.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Read and drop what the client is still sending, for a little while.
    std::array<char, 65536> sink;
    std::size_t drained = 0;
    tcp_layer.expires_after(DRAIN_TIME);
    while (drained < DRAIN_LIMIT) {
        auto [read_error, n] = co_await tcp_layer.async_read_some(asio::buffer(sink), no_throw);
        if (read_error) break;
        drained += n;
    }
}

asio::awaitable<void> HttpServer::Impl::serve(tcp::socket socket)
{
    if (!tls) {
        beast::tcp_stream stream(std::move(socket));
        const auto self = connections.insert(connections.end(), Connection{&stream});
        co_await serve_requests(stream, *self);
        close_connection(stream);
        connections.erase(self);
        co_return;
    }
    TlsStream stream(std::move(socket), *tls);
    beast::tcp_stream& tcp_layer = beast::get_lowest_layer(stream);
    const auto self = connections.insert(connections.end(), Connection{&tcp_layer});
    tcp_layer.expires_after(settings.read_timeout);
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::server, no_throw);
    if (!handshake_error && !stopping) {
        co_await serve_requests(stream, *self);
        // Say goodbye in TLS too, briefly; a stopping server does not wait for it.
        if (!stopping && tcp_layer.socket().is_open()) {
            tcp_layer.expires_after(DRAIN_TIME);
            co_await stream.async_shutdown(no_throw);
        }
    }
    close_connection(tcp_layer);
    connections.erase(self);
}

// The parser lives in this coroutine's frame only, so a request that waits
// long (a parked relay pull) does not keep it.
template <class Stream>
asio::awaitable<ReadOutcome> HttpServer::Impl::read_request(Stream& stream, beast::flat_buffer& buffer)
{
    ReadOutcome outcome;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.header_limit));
    parser.body_limit(settings.body_limit);
    beast::get_lowest_layer(stream).expires_after(settings.read_timeout);
    auto [error, unused] = co_await http::async_read(stream, buffer, parser, no_throw);
    if (error == http::error::body_limit) {
        outcome.refusal_status = 413;
        outcome.refusal = "payload_too_large";
    } else if (error == http::error::header_limit) {
        outcome.refusal_status = 431;
        outcome.refusal = "request_header_fields_too_large";
    } else if (error == http::error::end_of_stream || error == beast::error::timeout ||
               error == asio::error::operation_aborted || error == asio::error::connection_reset ||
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
    co_return outcome;
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::serve_requests(Stream& stream, Connection& self)
{
    beast::flat_buffer buffer;
    while (!stopping) {
        ReadOutcome read = co_await read_request(stream, buffer);
        if (read.refusal) {
            co_await refuse(stream, read.refusal_status, read.refusal);
            co_return;
        }
        if (!read.request) co_return;
        self.busy = true;
        HttpResponse reply = co_await answer(std::move(*read.request));
        auto answer = to_message(std::move(reply), read.version, read.keep_alive && !stopping);
        beast::get_lowest_layer(stream).expires_after(settings.read_timeout);
        auto [write_error, written] = co_await http::async_write(stream, answer, no_throw);
        self.busy = false;
        if (write_error || !answer.keep_alive()) co_return;
    }
}

void HttpServer::Impl::stop_on_loop()
{
    if (stopping) return;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    for (auto& connection : connections)
        if (!connection.busy) connection.stream->cancel();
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
        impl.signals.add(SIGINT);
        impl.signals.add(SIGTERM);
        impl.signals.async_wait([&impl](const beast::error_code& error, int) {
            if (!error) impl.stop_on_loop();
        });
    }
    asio::co_spawn(impl.loop, impl.accept_connections(), asio::detached);
    impl.loop.run();
    impl.workers.join();
}

void HttpServer::stop()
{
    asio::post(impl_->loop, [impl = impl_.get()] { impl->stop_on_loop(); });
}

}  // namespace velmora::web
