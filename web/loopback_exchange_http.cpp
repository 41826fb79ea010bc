#include "web/loopback_exchange_http.h"

namespace velmora::web {

HttpResponse answer_loopback_exchange(sim::LoopbackExchange& exchange, const HttpRequest& request)
{
    sim::ExchangeRequest call{request.method, request.path, request.query, std::nullopt};
    if (const auto key = request.header("x-mbx-apikey")) call.api_key = std::string(*key);
    if (const auto type = request.header("content-type")) call.content_type = std::string(*type);
    call.body = request.body;
    const sim::ExchangeReply reply = exchange.reply(call);
    return text_response(reply.status, reply.content_type, reply.body);
}

}  // namespace velmora::web
