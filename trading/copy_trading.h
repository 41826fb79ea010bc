// Copy trading: orders of the main account repeated on the host's copy
// accounts, and closes mirrored, by switching the one terminal's logged-in
// account. Both routines run inside the caller's hold of mt5_lock and always
// end logged back into the main account. Failures go to the log file and skip
// only the account concerned; neither throws.
#pragma once

#include <string>

#include "engine/bot_host.h"
#include "execution/side.h"
#include "execution/terminal_types.h"

namespace velmora {

// After a successful first send of `main_request` with result `main_result`:
// sends a copy on every copy account and records the copies' position tickets
// under the main position's ticket in the host's copy_tickets_mapping.
void copy_order_to_accounts(BotHost& host, const mt5::TradeRequest& main_request, Side direction,
                            const mt5::OrderResult& main_result);

// After the main position `main_ticket` was closed with `filling`: closes its
// copies. Does nothing when the ticket has no copies.
void mirror_close_on_copies(BotHost& host, mt5::Ticket main_ticket, mt5::OrderFilling filling);

// initialize on the host's main account; a host that holds no main login
// reconnects to the account the terminal used last rather than logging out.
bool initialize_main_account(const BotHost& host);

// shutdown, then initialize_main_account; the result is ignored.
void reconnect_main_account(const BotHost& host);

}  // namespace velmora
