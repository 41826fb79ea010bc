#include "app/startup_error.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace velmora {

std::string record_startup_error(const std::string& what, const std::string& error)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = fmt::format("{}.{:06}: {}: {}", stamp, micros, what, error);
    std::ofstream(STARTUP_ERROR_LOG, std::ios::app) << line << '\n';
    return line;
}

web::HttpResponse dummy_app_reply(const web::HttpRequest&)
{
    return web::text_response(503, "text/plain",
                              fmt::format("The web application failed to load; the reason is in {}.\n", STARTUP_ERROR_LOG));
}

}  // namespace velmora
