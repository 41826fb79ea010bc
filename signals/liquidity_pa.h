// How strongly recent M1 and M5 bars move in each direction, and whether
// liquidity was swept, a gap opened or structure broke that way.
#pragma once

#include <optional>
#include <string>

#include "engine/market_data.h"
#include "execution/side.h"
#include "signals/series_view.h"

namespace velmora {

struct LiquidityPaFlags {
    bool sweep_buy = false;
    bool sweep_sell = false;
    bool bos_buy = false;
    bool bos_sell = false;
    bool fvg_buy = false;
    bool fvg_sell = false;

    bool sweep(Side side) const { return side == Side::Buy ? sweep_buy : sweep_sell; }
    bool bos(Side side) const { return side == Side::Buy ? bos_buy : bos_sell; }
    bool fvg(Side side) const { return side == Side::Buy ? fvg_buy : fvg_sell; }
};

struct LiquidityPaScore {
    double buy = 0;   // in [0, 1]
    double sell = 0;  // in [0, 1]
    double of(Side side) const { return side == Side::Buy ? buy : sell; }
    // Missing after a failure (the empty flag map).
    std::optional<LiquidityPaFlags> flags;

    // The flag map as log lines print it, "sweep_buy: no, sweep_sell: yes, ...", or "none".
    std::string flags_text() const;
};

// Never throws; an empty view stands for a missing series. Any failure gives
// scores 0 and no flags; a series whose open, high or low column differs in
// length from its closes is a failure. The pip size comes from the market's
// symbol record.
LiquidityPaScore compute_liquidity_pa_score(const std::string& symbol, const SeriesView& m1, const SeriesView& m5,
                                            const MarketData& market = terminal_market_data());

// The last step on its own: per direction clamp((pa_m1 + pa_m5) / 2 + 0.1 ×
// the number of that direction's sweep, gap and break flags set on either
// timeframe, 0, 1); each flag is the OR of the two timeframes'.
LiquidityPaScore combine_liquidity_pa(double pa_m1, double pa_m5, const LiquidityPaFlags& m1,
                                      const LiquidityPaFlags& m5);

// Strength of the last six bars' price action in [0, 1]: displacement against
// the ATR, shortness of the wicks and a volume bonus. Never throws: fewer than
// six bars, malformed columns or a result that is not a number give 0. The
// volume bonus needs a tick_volume for every bar; a shorter column (an empty
// one included) counts as none.
double evaluate_pa_strength(const SeriesView& s, double atr);

}  // namespace velmora
