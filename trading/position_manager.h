// The open-position manager: a pass over every open position of the account,
// the bot's own and those opened by hand alike, that closes a trade running
// against strong opposite pressure, attaches a missing stop, moves the stop to
// break-even, takes partial profits at multiples of the initial risk and
// trails the stop one ATR behind price.
#pragma once

namespace velmora {

// One pass; never throws. Its memory of each position (volume first seen,
// levels taken, break-even placed, last stop) lives on the engine.
//
// Passes never overlap. A call made while another pass is running returns at
// once without making a pass of its own: callers are periodic (the scan loop,
// the desktop timer), and a caller that waited would only repeat the pass just
// made over the same prices.
void manage_open_positions();

}  // namespace velmora
