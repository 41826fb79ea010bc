// JSON replies. Keys keep the order they were written in, since some callers
// rely on it, and text that is not valid UTF-8 is replaced, never thrown on.
#pragma once

#include <nlohmann/json.hpp>

#include "web/http_message.h"

namespace velmora::web {

HttpResponse json_reply(const nlohmann::ordered_json& value, int status = 200);
HttpResponse json_reply(const nlohmann::json& value, int status = 200);

}  // namespace velmora::web
