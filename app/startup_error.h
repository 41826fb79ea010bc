// The fallback when the web application cannot be built: a line in
// startup_error.log (in the working folder) and a 503 answer to every request.
#pragma once

#include <string>

#include "web/http_message.h"

namespace velmora {

inline constexpr const char* STARTUP_ERROR_LOG = "startup_error.log";

// Appends "YYYY-MM-DD HH:MM:SS.ffffff: {what}: {error}" (local time) to the
// log, ignoring a failure to write, and answers the line.
std::string record_startup_error(const std::string& what, const std::string& error);

web::HttpResponse dummy_app_reply(const web::HttpRequest& request);

}  // namespace velmora
