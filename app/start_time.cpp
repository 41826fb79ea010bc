#include "app/start_time.h"

#include <ctime>
#include <stdexcept>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace velmora {

std::int64_t parse_start_time(const std::string& text)
{
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (!end || *end != '\0') throw std::invalid_argument("--start must look like \"2024-01-02 10:00:00\" (UTC)");
    return timegm(&tm);
}

std::string utc_text(std::int64_t seconds)
{
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::gmtime(static_cast<std::time_t>(seconds)));
}

}  // namespace velmora
