#include "console/slot_guard.h"

#include <fmt/format.h>

#include "engine/log_file.h"

namespace velmora::console {

void report_slot_failure(const char* reason) noexcept
{
    try {
        log_error(fmt::format("Console action failed: {}", reason));
    } catch (...) {
        // Nowhere left to tell it; the window goes on.
    }
}

}  // namespace velmora::console
