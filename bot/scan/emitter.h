// Event lines of one symbol's scan: a category, when given, also keys the
// rate limit by the symbol.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/bot_host.h"
#include "engine/event_feed.h"

namespace velmora {

// A line as a stage emitted it, to be emitted again when the stage is reused.
struct EmittedLine {
    std::string text;
    std::optional<std::string> category;
};

struct Emitter {
    const std::string& symbol;
    BotHost& host;
    std::vector<EmittedLine>* record = nullptr;  // also keeps every line here when given
    void operator()(const std::string& line, const std::optional<std::string>& category = std::nullopt) const
    {
        if (record) record->push_back({line, category});
        log_message(line, &host, category, category ? std::optional<std::string>(symbol) : std::nullopt);
    }
};

}  // namespace velmora
