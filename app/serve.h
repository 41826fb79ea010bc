// Serving the bot's web API: the launcher and the program's serve command.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

struct ServeOptions {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 8001;
    bool open_browser = false;  // the root page, 1.5 s after the server is up
    bool relay = false;         // the relay agent
};

// Serves until SIGINT or SIGTERM, then stops the bot and joins every thread.
// The first line on standard output is "Serving on http://ADDRESS:PORT/".
// When the application cannot be built, every request is answered 503 and the
// reason is in startup_error.log. Returns the exit status.
int serve(const ServeOptions& options);

}  // namespace velmora
