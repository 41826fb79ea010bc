#include "app/interrupt.h"

#include <atomic>
#include <csignal>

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
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}

bool interrupt_requested()
{
    return interrupted;
}

}  // namespace velmora
