/*
 * Builds the two starting settings documents and turns a stored one into the typed limits the
 * engine uses. Reading is tolerant: a lookup steps from document to section to key, a typed reader
 * checks what it found, and a missing or mistyped value gives the caller's default instead of an
 * exception. Nothing here keeps state or takes a lock; the functions work on the document they are
 * handed.
 */
#include "engine/settings_document.h"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using nlohmann::json;

// The value at section.key when it has the wanted type, else `fallback`.
const json* find(const json& doc, const char* section, const char* key)
{
    // A document or section that is not an object counts as a missing key; the value's own type is
    // left to the callers.
    if (!doc.is_object()) return nullptr;
    const auto s = doc.find(section);
    if (s == doc.end() || !s->is_object()) return nullptr;
    const auto k = s->find(key);
    // Points into `doc`, so it holds only while the document lives unchanged; the readers below
    // copy the value out before returning.
    return k == s->end() ? nullptr : &*k;
}

double number_at(const json& doc, const char* section, const char* key, double fallback)
{
    const json* v = find(doc, section, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

long integer_at(const json& doc, const char* section, const char* key, long fallback)
{
    const json* v = find(doc, section, key);
    if (!v || !v->is_number()) return fallback;
    // A fraction is cut toward zero: a stored 5.7 reads as 5, while the text "5" was already
    // turned away above.
    return v->is_number_integer() ? v->get<long>() : static_cast<long>(v->get<double>());
}

std::string text_at(const json& doc, const char* section, const char* key, const std::string& fallback)
{
    const json* v = find(doc, section, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

}  // namespace

// Keys left out here that read_limits asks for, such as limits.min_symbol_price, come from the
// defaults in AdvancedLimits, so both starting documents read as the same limits.
json web_default_settings()
{
    return {
        {"general", {{"direction_filter", "both"}}},
        {"entries", {{"num_orders_max", 1}, {"first_entry_grace_percent", 0.0}, {"trailing_percent", 0.0}}},
        {"stops", {{"percent", 2.0}}},
        {"limits", {{"cooldown_per_symbol_seconds", 60}, {"max_open_trades", 10}, {"close_if_tp_pre_entry", true}}},
        {"per_symbol", json::object()},
    };
}

json desktop_default_settings()
{
    return {
        {"general",
         {{"direction_filter", "both"},
          {"symbols_whitelist", json::array()},
          {"max_leverage_equiv_per_symbol", json::object()},
          {"source", "personal"}}},
        {"entries",
         {{"num_orders_max", nullptr},
          {"first_entry_grace_percent", 0.0},
          {"trailing_percent", 0.0},
          {"strategy", "original"},
          {"custom_ratios", json::array()},
          {"price_diff_percent", 0.0},
          {"price_scale", "linear"},
          {"source", "personal"}}},
        {"stops",
         {{"percent", 2.0},
          {"basis", "average_entry"},
          {"timeout_seconds", 0},
          {"trailing_on_tp", true},
          {"type", "market"},
          {"source", "personal"}}},
        {"limits",
         {{"cooldown_per_symbol_seconds", 60},
          {"max_open_trades", 10},
          {"close_if_tp_pre_entry", true},
          {"min_symbol_price", 0.0},
          {"min_symbol_volume", 0},
          {"max_allocated_equity_percent", 50},
          {"source", "personal"}}},
        {"orders_per_symbol", json::object()},
        {"tp_per_symbol", json::object()},
        {"sl_per_symbol", json::object()},
    };
}

AdvancedLimits read_limits(const json& doc)
{
    AdvancedLimits l;
    // Each field goes in as its own fallback, so the initialisers in AdvancedLimits are what a
    // reader gets for a missing key: no max_open_trades gives 10.
    l.direction_filter = text_at(doc, "general", "direction_filter", l.direction_filter);
    l.first_entry_grace_percent = number_at(doc, "entries", "first_entry_grace_percent", l.first_entry_grace_percent);
    l.trailing_percent = number_at(doc, "entries", "trailing_percent", l.trailing_percent);
    l.stop_percent = number_at(doc, "stops", "percent", l.stop_percent);
    l.cooldown_per_symbol_seconds =
        integer_at(doc, "limits", "cooldown_per_symbol_seconds", l.cooldown_per_symbol_seconds);
    l.max_open_trades = integer_at(doc, "limits", "max_open_trades", l.max_open_trades);
    l.min_symbol_price = number_at(doc, "limits", "min_symbol_price", l.min_symbol_price);
    l.min_symbol_volume = integer_at(doc, "limits", "min_symbol_volume", l.min_symbol_volume);
    // The desktop defaults store this as the integer 50; number_at takes integers too and yields
    // 50.0.
    l.max_allocated_equity_percent =
        number_at(doc, "limits", "max_allocated_equity_percent", l.max_allocated_equity_percent);
    return l;
}

}  // namespace velmora
