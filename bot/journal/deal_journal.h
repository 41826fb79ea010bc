// The deal journal: new deals of the account become event lines and sounds,
// closing deals feed the statistics and put a short re-entry lock on their
// symbol.
#pragma once

#include "engine/bot_host.h"

namespace velmora {

// The journal's window reaches this far back before `last_deal_time`.
inline constexpr int DEAL_WINDOW_OVERLAP_SECONDS = 60;

// One journal pass over the deals since `last_deal_time`; passes from
// different threads run one after the other. Each deal is reported once; the
// state is saved at the end of a pass that got through. Never throws.
void check_and_log_deals(BotHost& host);

// A run's start: the window opens at now. The account's history outlives the
// program, so the deals journalled before stay journalled (a restart reports
// and counts each closed deal once); tickets no longer in the history are
// forgotten, so that a fresh account's deals are not taken for old ones. When
// the history cannot be read, every journalled ticket is kept.
void open_journal_window();

}  // namespace velmora
