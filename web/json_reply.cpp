#include "web/json_reply.h"

namespace velmora::web {

HttpResponse json_reply(const nlohmann::ordered_json& value, int status)
{
    return text_response(status, "application/json",
                         value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

HttpResponse json_reply(const nlohmann::json& value, int status)
{
    return text_response(status, "application/json",
                         value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace velmora::web
