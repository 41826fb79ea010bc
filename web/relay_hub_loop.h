// The hub's answers, produced on the event loop. Only the server's own
// sources include this header: it brings in the network library.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "web/relay_hub.h"

namespace velmora::web {

// Answers one request the hub owns; waits (pull, forward) without a thread.
// The request must outlive the wait (the caller awaits it at once).
boost::asio::awaitable<HttpResponse> relay_answer(RelayHub& hub, const HttpRequest& request);
// Ends every wait at once (a stopping server): pulls answer empty, forwards timeout.
void relay_release_waits(RelayHub& hub);

}  // namespace velmora::web
