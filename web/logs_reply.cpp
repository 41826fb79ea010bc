#include "web/logs_reply.h"

#include <nlohmann/json.hpp>

#include "engine/event_feed.h"

namespace velmora::web {

std::string LogsReply::body(const EventFeed& feed)
{
    std::lock_guard lock(mutex_);
    if (feed.appended() != appended_) {
        auto [lines, newest] = feed.lines_since(0);
        body_ = nlohmann::json(std::move(lines)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        appended_ = newest;
    }
    return body_;
}

}  // namespace velmora::web
