// The request models of the API routes. Each read collects every failing
// field in the reader, which then answers the 422 refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/model_reader.h"

namespace velmora::web {

struct StartRequest {
    std::vector<std::string> symbols;
    double lot = 0.01;
    std::int64_t drawdown_limit = 10;
    std::int64_t trades_per_order = 1;
    std::int64_t initial_scan_seconds = 0;
    // Our extension, the lot mode "risk": written into the settings
    // document's `stops` when given (null or absent: the document keeps its own).
    std::optional<double> risk_percent;
    std::optional<double> stop_atr;
    std::optional<std::string> stop_atr_timeframe;
    static StartRequest read(ModelReader& reader);
};

struct ConnectRequest {
    std::int64_t login = 0;
    std::string server;
    std::string password;
    std::string terminal_path;
    static ConnectRequest read(ModelReader& reader);
};

struct OrderRequest {
    std::string symbol;
    std::string side;  // "buy" or "sell" in any letter case; other words are refused
    double lot = 0;
    double tp = 0.0;
    double sl = 0.0;  // our extension: the user's own stop; 0 lets the protective stop set one
    std::string comment = "WebAPI";
    static OrderRequest read(ModelReader& reader);
};

// A position's new stop and target; 0 removes one.
struct ModifyRequest {
    std::int64_t ticket = 0;
    double sl = 0.0;
    double tp = 0.0;
    static ModifyRequest read(ModelReader& reader);
};

struct CloseSelectedRequest {
    std::vector<std::int64_t> tickets;
    static CloseSelectedRequest read(ModelReader& reader);
};

// The query of POST /advanced/per_symbol: the symbol and its preset record.
struct PerSymbolQuery {
    std::string symbol;
    std::int64_t orders_burst = 1;
    std::string sl_mode = "atr";
    double sl_value = 2.0;
    std::string tp_mode = "percent";
    double tp_value = 1.0;
    double tp_diff_pct = 1.0;
    std::string tp_price_scale = "linear";
    static PerSymbolQuery read(ModelReader& reader);
};

}  // namespace velmora::web
