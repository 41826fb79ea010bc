// mt5_local_bridge: the program's launcher. Serves the bot and its dashboard on
// 127.0.0.1:8000 (VELMORA_PORT overrides; 0 takes any free port), opens the
// browser at the root page (VELMORA_NO_BROWSER=1 skips that) and, when
// ENABLE_RELAY is exactly "1", runs the relay agent.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "app/serve.h"

namespace {

std::string environment_text(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main()
{
    velmora::ServeOptions options;
    options.port = 8000;
    if (const auto port = environment_text("VELMORA_PORT"); !port.empty()) {
        std::size_t used = 0;
        long value = -1;
        try {
            value = std::stol(port, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != port.size() || value < 0 || value > 65535) {
            std::cerr << "mt5_local_bridge: VELMORA_PORT must be a port number from 0 to 65535, not \"" << port
                      << "\"\n";
            return 2;
        }
        options.port = static_cast<std::uint16_t>(value);
    }
    options.open_browser = environment_text("VELMORA_NO_BROWSER") != "1";
    options.relay = environment_text("ENABLE_RELAY") == "1";
    try {
        return velmora::serve(options);
    } catch (const std::exception& e) {
        std::cerr << "mt5_local_bridge: " << e.what() << '\n';
        return 1;
    }
}
