#include "web/terminal_connect.h"

#include <fmt/format.h>

#include <chrono>

#include "engine/engine.h"
#include "engine/mt5.h"

namespace velmora::web {
namespace {

using namespace std::chrono_literals;

constexpr int LAUNCH_RETRIES = 5;
constexpr int DEFAULT_RETRIES = 3;
constexpr auto STARTUP_WAIT = 8s;  // after starting the terminal program
constexpr auto RETRY_PAUSE = 2s;   // after every failed retry, the last one included

void shutdown_quietly()
{
    try {
        mt5::shutdown();
    } catch (const std::exception&) {
        // A connection that will not close is replaced by the next initialize anyway.
    }
}

class Sequence {
public:
    Sequence(const std::string& path, const LoginDetails& login) : path_(path), login_(login) {}

    bool record(const char* label, bool result)
    {
        attempts_.push_back({label, result, mt5::last_error()});
        return result;
    }

    bool with_credentials()
    {
        return record("initialize(path, creds)", mt5::initialize(path_, login_.login, login_.server, login_.password));
    }

    // initialize with the path only (none: the terminal's default), then login.
    bool path_then_login(const char* label)
    {
        return record(label, mt5::initialize(path_) && log_in());
    }

    bool default_then_login()
    {
        return record("initialize() + login(...)", mt5::initialize() && log_in());
    }

    std::vector<ConnectAttempt> take() { return std::move(attempts_); }

private:
    bool log_in() { return mt5::login(login_.login, login_.password, login_.server); }

    const std::string& path_;
    const LoginDetails& login_;
    std::vector<ConnectAttempt> attempts_;
};

bool launch_and_retry(Sequence& sequence, const std::string& path, const TerminalMachine& machine,
                      ProgramStarter& starter)
{
    if (!path.empty() && machine.is_file(path) && !starter.start_program(path)) sleep_for(STARTUP_WAIT);
    for (int i = 0; i < LAUNCH_RETRIES; ++i) {
        shutdown_quietly();
        if (sequence.path_then_login("launch_terminal_retry")) break;
        sleep_for(RETRY_PAUSE);
    }
    // One more try decides, whatever the retries gave.
    shutdown_quietly();
    return sequence.path_then_login("initialize(path) + login(...)");
}

bool default_terminal(Sequence& sequence)
{
    shutdown_quietly();
    for (int i = 0; i < DEFAULT_RETRIES; ++i) {
        if (sequence.default_then_login()) return true;
        sleep_for(RETRY_PAUSE);
    }
    return false;
}

std::string python_text(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::vector<ConnectAttempt> connect_terminal(const std::optional<std::string>& path, const LoginDetails& login,
                                             const TerminalMachine& machine, ProgramStarter& starter)
{
    const std::string program = path.value_or("");
    shutdown_quietly();
    Sequence sequence(program, login);
    if (!sequence.with_credentials() && !launch_and_retry(sequence, program, machine, starter))
        default_terminal(sequence);
    return sequence.take();
}

bool connected(const std::vector<ConnectAttempt>& attempts)
{
    return !attempts.empty() && attempts.back().result;
}

std::string attempts_text(const std::vector<ConnectAttempt>& attempts)
{
    std::string out = "[";
    for (const auto& a : attempts) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("({}, {}, ({}, {}))", python_text(a.label), a.result ? "True" : "False", a.error.code,
                           python_text(a.error.text));
    }
    return out + "]";
}

}  // namespace velmora::web
