#include "execution/terminal_slot.h"

#include <atomic>

namespace mt5 {
namespace {

// Constant-initialised, so it holds null before any static constructor runs.
std::atomic<TerminalSource> source{nullptr};

}  // namespace

TerminalSource set_terminal_source(TerminalSource next)
{
    return source.exchange(next);
}

TerminalSlot* current_terminal_slot()
{
    const TerminalSource s = source.load();
    return s ? s() : nullptr;
}

}  // namespace mt5
