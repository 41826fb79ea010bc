// One TLS connection to a server that answers each line with one line: the
// server's certificate checked against a CA file and its name or address,
// every step bounded by a deadline, and the connection made again by the next
// exchange after it was lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class TlsLineLink {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    enum class Outcome {
        Answered,
        NotConnected,  // no connection could be made (refused, unreachable, certificate)
        NoAnswer,      // the request may have gone out, but no whole answer came back in time
    };

    // Throws std::runtime_error naming `ca_file` when it holds no certificate.
    TlsLineLink(std::string host, std::uint16_t port, const std::string& ca_file);
    ~TlsLineLink();
    TlsLineLink(const TlsLineLink&) = delete;
    TlsLineLink& operator=(const TlsLineLink&) = delete;

    // Sends `line` (which ends in a newline) and reads one line back, without
    // its newline, into `answer`; an answer longer than `max_answer` counts as
    // none. Anything but Answered leaves the link closed.
    Outcome exchange(std::string_view line, std::string& answer, Deadline deadline, std::size_t max_answer);
    void close();

    // Why the last connection attempt failed, in a few words.
    const std::string& failure() const { return failure_; }

private:
    struct Session;
    bool connect(Deadline deadline);

    std::string host_;
    std::uint16_t port_;
    struct ContextDeleter {
        void operator()(void* context) const;
    };
    std::unique_ptr<void, ContextDeleter> context_;
    std::unique_ptr<Session> session_;
    std::string failure_;
};

}  // namespace velmora
