// The body of /logs. The dashboard asks for it every second or so while
// lines arrive far less often, so the JSON of the ring is written again only
// after a line has been appended.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace velmora {
class EventFeed;
}

namespace velmora::web {

class LogsReply {
public:
    // The lines held, oldest first, as a JSON array.
    std::string body(const EventFeed& feed);

private:
    std::mutex mutex_;
    std::uint64_t appended_ = std::numeric_limits<std::uint64_t>::max();  // the lines `body_` holds
    std::string body_;
};

}  // namespace velmora::web
