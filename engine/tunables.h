// Constants that more than one part of the engine reads, fixed for the life
// of the process.
#pragma once

#include <array>
#include <string_view>

namespace velmora {

inline constexpr double SCAN_INTERVAL = 0.5;  // seconds of pause after each scan cycle
inline constexpr double MIN_CONFIDENCE = 0.65;
inline constexpr int EMA_200_PERIOD = 200;
inline constexpr int H1_EMA_FAST = 10;
inline constexpr int H1_EMA_SLOW = 20;
inline constexpr int SCALP_EMA_FAST = 5;
inline constexpr int SCALP_EMA_SLOW = 15;
inline constexpr double MAX_SPREAD_PIPS = 5.0;  // the M1 sniper's spread allowance, doubled for metals and crypto
inline constexpr int MACD_FAST = 6;
inline constexpr int MACD_SLOW = 13;
inline constexpr int MACD_SIGNAL = 5;
inline constexpr double RISK_PIPS_DEFAULT = 2;
inline constexpr std::array<std::string_view, 12> HIGH_VOL_SYMBOLS = {
    "XAUUSD", "BTCUSD", "BTCJPY", "US100", "US30", "DJI30", "SPX500", "US500", "GER40", "DE40", "UK100", "JP225"};
inline constexpr double HIGH_VOL_FIXED_RISK_USD = 200.0;
inline constexpr long MAGIC_NUMBER = 234000;
inline constexpr int DEVIATION = 5;
inline constexpr bool DIRECTIONAL_SAFETY_MODE = true;
inline constexpr bool STRICT_EXECUTION_MODE = false;
inline constexpr bool ENFORCE_MIN_EXPECTED_PROFIT = false;
inline constexpr double NEAR_SR_CONFLUENCE_THRESHOLD = 0.65;
inline constexpr double TP_ATR_FLOOR_MULT = 1.0;
inline constexpr double MIN_TP_PIPS_BASE = 2.0;
inline constexpr double INITIAL_SL_ATR_MULT = 1.5;
inline constexpr double INITIAL_SL_PIPS_MIN = 10;
inline constexpr int REENTRY_COOLDOWN_MIN = 1;

struct LiqPaConfig {
    bool enabled;
    std::string_view mode;
    double threshold_base;
    double score_boost;
};
inline constexpr LiqPaConfig LIQ_PA_CONFIG{true, "aggressive", 0.5, 0.2};

}  // namespace velmora
