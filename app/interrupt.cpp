#include "app/interrupt.h"

#include <atomic>
#include <csignal>

#include "web/http_server.h"

namespace velmora {
namespace {

// Only a lock-free atomic may be touched from a signal handler.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int)
{
    interrupted = true;
}

}  // namespace

void stop_on_interrupt()
{
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // as std::signal has it: a slow call in progress goes on
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction inherited {};
    ::sigaction(SIGINT, nullptr, &inherited);
    if (inherited.sa_handler != SIG_IGN) ::sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested()
{
    return interrupted;
}

void serve_until_interrupted(web::HttpServer& server)
{
    if (interrupt_requested()) server.stop();
    server.run();
}

}  // namespace velmora
