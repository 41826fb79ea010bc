// The terminal's records as the gateway sends them: JSON objects under the
// terminal's own field names, rates as named columns and rows. A field that
// is missing or of another type keeps the record's default.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "execution/terminal_types.h"

namespace velmora {

template <class Record>
Record record_from_json(const nlohmann::json& object);

template <> mt5::TerminalInfo record_from_json(const nlohmann::json& object);
template <> mt5::AccountInfo record_from_json(const nlohmann::json& object);
template <> mt5::SymbolInfo record_from_json(const nlohmann::json& object);
template <> mt5::Tick record_from_json(const nlohmann::json& object);
template <> mt5::TradePosition record_from_json(const nlohmann::json& object);
template <> mt5::TradeDeal record_from_json(const nlohmann::json& object);
template <> mt5::OrderResult record_from_json(const nlohmann::json& object);

// {"columns": [...], "rows": [[...], ...]}: bars oldest first; nothing when
// the columns lack time, open, high, low or close or a row is not whole.
std::optional<std::vector<mt5::Rate>> rates_from_json(const nlohmann::json& table);

}  // namespace velmora
