// Event lines of one symbol's scan: a category, when given, also keys the
// rate limit by the symbol.
#pragma once

#include <optional>
#include <string>

#include "engine/bot_host.h"
#include "engine/event_feed.h"

namespace velmora {

struct Emitter {
    const std::string& symbol;
    BotHost& host;
    void operator()(const std::string& line, const std::optional<std::string>& category = std::nullopt) const
    {
        log_message(line, &host, category, category ? std::optional<std::string>(symbol) : std::nullopt);
    }
};

}  // namespace velmora
