#include "gateway/tls_line_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace velmora {
namespace {

int milliseconds_left(TlsLineLink::Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events`; false at the deadline or on an error.
bool wait_ready(int fd, short events, TlsLineLink::Deadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = milliseconds_left(deadline);
        const int ready = ::poll(&p, 1, left);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool is_ip_address(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

// The socket and the TLS state over it. TLS reads and writes go through
// memory buffers, and this side moves the bytes with poll, send and recv: so
// every wait has the deadline, and a peer gone away never raises SIGPIPE.
struct TlsLineLink::Session {
    int fd = -1;
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // bytes from the socket, for TLS to read
    BIO* out = nullptr;  // bytes TLS wrote, for the socket
    std::string buffered;  // decrypted bytes past the last line

    ~Session()
    {
        if (ssl) SSL_free(ssl);  // frees both memory buffers
        if (fd >= 0) ::close(fd);
    }

    bool peer_closed() const
    {
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    bool flush(Deadline deadline)
    {
        char chunk[16384];
        while (BIO_ctrl_pending(out) > 0) {
            const int n = BIO_read(out, chunk, sizeof chunk);
            for (int sent = 0; sent < n;) {
                const ssize_t s = ::send(fd, chunk + sent, n - sent, MSG_NOSIGNAL);
                if (s > 0) {
                    sent += static_cast<int>(s);
                } else if (s < 0 && (errno == EAGAIN || errno == EINTR)) {
                    if (!wait_ready(fd, POLLOUT, deadline)) return false;
                } else {
                    return false;
                }
            }
        }
        return true;
    }

    bool receive(Deadline deadline)
    {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) return BIO_write(in, chunk, static_cast<int>(n)) == n;
            if (n == 0) return false;
            if (errno != EAGAIN && errno != EINTR) return false;
            if (!wait_ready(fd, POLLIN, deadline)) return false;
        }
    }

    // Runs one TLS step to its end, moving bytes as it asks; its result, or
    // -1 when the deadline passed or the connection failed first.
    template <class Step>
    int drive(Step step, Deadline deadline)
    {
        for (;;) {
            const int result = step();
            if (!flush(deadline)) return -1;
            if (result > 0) return result;
            const int error = SSL_get_error(ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
            if (error == SSL_ERROR_WANT_READ && !receive(deadline)) return -1;
        }
    }
};

void TlsLineLink::ContextDeleter::operator()(void* context) const { SSL_CTX_free(static_cast<SSL_CTX*>(context)); }

TlsLineLink::TlsLineLink(std::string host, std::uint16_t port, const std::string& ca_file)
    : host_(std::move(host)), port_(port)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) throw std::runtime_error("TLS is not available");
    context_.reset(context);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) != 1) {
        ERR_clear_error();
        throw std::runtime_error(ca_file + ": no CA certificate can be read from it");
    }
}

TlsLineLink::~TlsLineLink() = default;

void TlsLineLink::close() { session_.reset(); }

bool TlsLineLink::connect(Deadline deadline)
{
    session_.reset();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found) {
        failure_ = "cannot resolve " + host_;
        return false;
    }
    auto session = std::make_unique<Session>();
    failure_ = "cannot connect to " + host_ + ":" + std::to_string(port_);
    for (addrinfo* a = found; a && session->fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        if ((::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) && wait_ready(fd, POLLOUT, deadline) &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            session->fd = fd;
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (session->fd < 0) return false;
    const int one = 1;
    setsockopt(session->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    session->ssl = SSL_new(static_cast<SSL_CTX*>(context_.get()));
    session->in = BIO_new(BIO_s_mem());
    session->out = BIO_new(BIO_s_mem());
    SSL_set_bio(session->ssl, session->in, session->out);
    if (is_ip_address(host_)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(session->ssl, host_.c_str());
        SSL_set1_host(session->ssl, host_.c_str());
    }
    if (session->drive([&] { return SSL_connect(session->ssl); }, deadline) < 0) {
        const long verified = SSL_get_verify_result(session->ssl);
        failure_ = verified != X509_V_OK ? std::string("certificate not trusted: ") + X509_verify_cert_error_string(verified)
                                         : "TLS handshake with " + host_ + " failed";
        ERR_clear_error();
        return false;
    }
    session_ = std::move(session);
    return true;
}

TlsLineLink::Outcome TlsLineLink::exchange(std::string_view line, std::string& answer, Deadline deadline,
                                           std::size_t max_answer)
{
    // A connection the gateway closed while it was idle is made again before
    // the request, not found closed after it.
    if (session_ && session_->peer_closed()) close();
    if (!session_ && !connect(deadline)) return Outcome::NotConnected;
    Session& s = *session_;
    const bool sent = s.drive([&] { return SSL_write(s.ssl, line.data(), static_cast<int>(line.size())); }, deadline) > 0;
    std::size_t end = s.buffered.find('\n');
    char chunk[16384];
    while (sent && end == std::string::npos && s.buffered.size() <= max_answer) {
        const int n = s.drive([&] { return SSL_read(s.ssl, chunk, sizeof chunk); }, deadline);
        if (n <= 0) break;
        const std::size_t before = s.buffered.size();
        s.buffered.append(chunk, n);
        const std::size_t at = s.buffered.find('\n', before);
        if (at != std::string::npos) end = at;
    }
    if (end == std::string::npos || end > max_answer) {
        ERR_clear_error();
        close();
        return Outcome::NoAnswer;
    }
    answer.assign(s.buffered, 0, end);
    s.buffered.erase(0, end + 1);
    return Outcome::Answered;
}

}  // namespace velmora
