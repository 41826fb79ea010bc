// Finds the deal that opened a position, so that a close counts for the
// strategy that opened it: a closing deal's own comment says how it closed
// ("[sl 1.08412]", "Closed by user"), not why it was opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora {

class OpeningDeals {
public:
    // `window` is the journal pass's fetch; it must outlive this object.
    explicit OpeningDeals(const std::vector<mt5::TradeDeal>& window) : window_(window) {}

    // The comment of the deal that opened `position_id`, looked for in the
    // window and then, once per pass, in the whole account history; nothing
    // when no opening deal is found.
    std::optional<std::string> comment_of(mt5::Ticket position_id);

private:
    const std::vector<mt5::TradeDeal>& window_;
    std::optional<std::vector<mt5::TradeDeal>> history_;
};

// The strategy a closing deal counts for: the key of its opening deal's
// comment, or of its own comment when the opening deal cannot be found.
std::string closing_strategy(const mt5::TradeDeal& closing, OpeningDeals& openings);

}  // namespace velmora
