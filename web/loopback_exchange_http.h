// The loopback exchange over HTTP: a request as the server reads it, answered
// by the exchange's own request logic.
#pragma once

#include "sim/loopback_exchange.h"
#include "web/http_message.h"

namespace velmora::web {

HttpResponse answer_loopback_exchange(sim::LoopbackExchange& exchange, const HttpRequest& request);

}  // namespace velmora::web
