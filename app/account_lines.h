// One line per position or deal, as the program prints them: the end-of-run
// report and the listing of the stored paper accounts.
#pragma once

#include <string>

#include "execution/terminal_types.h"

namespace velmora {

// "70000001 GBPUSD SELL 1.00 at 1.35034 sl=1.35234 tp=1.34834": prices as
// stored, to the last digit.
std::string position_line(const mt5::TradePosition& p);

// Every field of the record the terminal reports; times in UTC.
std::string position_details(const mt5::TradePosition& p);
std::string deal_details(const mt5::TradeDeal& d);

}  // namespace velmora
