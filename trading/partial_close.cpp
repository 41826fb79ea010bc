#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/number_text.h"
#include "engine/mt5.h"
#include "trading/closing_deal.h"
#include "trading/position_actions.h"

namespace velmora {
namespace {

double positive_or(double value, double fallback)
{
    return value > 0 ? value : fallback;
}

// A whole number of steps, ties to the even count (nearbyint under the
// default rounding mode), cut to 1e-8 lot so that 3 × 0.1 goes out as 0.3
// rather than 0.30000000000000004.
double round_to_steps(double volume, double step)
{
    const double steps = std::nearbyint(volume / step);
    return std::round(steps * step * 1e8) / 1e8;
}

struct VolumeRules {
    double step;
    double minimum;
    double maximum;
    // Volumes come back from binary arithmetic (0.1 − 0.01 = 0.09000000000000001),
    // so comparisons between them allow a sliver of a step.
    double slack() const { return step * 1e-6; }
};

// The part of a `held`-lot position to close for a request of `wanted` lots:
// on the step grid and within the symbol's limits; a request for all of it
// becomes all but the minimum, so the position stays open. The answer can
// still be invalid (0, or the whole of a position at the minimum): see valid_part.
double partial_volume(double wanted, double held, const VolumeRules& rules)
{
    const double eps = rules.slack();
    // min/max in this order let a NaN request through to the validity check below.
    const double requested = std::max(std::min(round_to_steps(wanted, rules.step), rules.maximum), rules.minimum);
    if (requested >= held - eps && held > rules.minimum + eps) {
        const double fallback = std::max(rules.minimum, round_to_steps(held - rules.minimum, rules.step));
        return fallback < held - eps ? fallback : 0.0;
    }
    return requested;
}

// Written as what is valid, so that a NaN is not.
bool valid_part(double v, double held, const VolumeRules& rules)
{
    return v > 0 && v >= rules.minimum - rules.slack() && v < held - rules.slack();
}

}  // namespace

bool partial_close_position(mt5::Ticket ticket, double volume_to_close)
{
    try {
        std::lock_guard lock(engine().mt5_lock);
        const auto found = mt5::positions_get(ticket);
        if (!found || found->empty()) {
            log_error(fmt::format("Position {} not found for partial close", ticket));
            return false;
        }
        const mt5::TradePosition& position = found->front();
        const std::string& symbol = position.symbol;
        const auto info = mt5::symbol_info(symbol);
        if (!info) {
            log_error(fmt::format("Symbol info not found for {}", symbol));
            return false;
        }

        const VolumeRules rules{positive_or(info->volume_step, 0.01), positive_or(info->volume_min, 0.01),
                                positive_or(info->volume_max, position.volume)};
        const double v = partial_volume(volume_to_close, position.volume, rules);
        if (!valid_part(v, position.volume, rules)) {
            log_info(fmt::format("Partial close skipped for {} ticket {}: invalid volume {}", symbol, ticket,
                                 amount_text(v)));
            return false;
        }

        const auto tick = mt5::symbol_info_tick(symbol);
        if (!tick) {
            log_error(fmt::format("No tick data for {} on partial close", symbol));
            return false;
        }
        const auto result =
            mt5::order_send(closing_deal_request(position, v, tick, get_filling_type(symbol), "Partial close"));
        if (!result || result->retcode != mt5::TRADE_RETCODE_DONE) {
            log_error(fmt::format("Partial close failed for {} ticket {}: {}", symbol, ticket,
                                  result ? result->comment : "No response"));
            return false;
        }
        log_info(
            fmt::format("Partial close succeeded for {} ticket {}: closed {}", symbol, ticket, amount_text(v)));
        return true;
    } catch (const std::exception& e) {
        log_error(fmt::format("Partial close error for ticket {}: {}", ticket, e.what()));
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace velmora
