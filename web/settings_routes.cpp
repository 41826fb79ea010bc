// The advanced-settings document: GET/POST /advanced and GET/POST/DELETE
// /advanced/per_symbol. Changes reach a running bot at once, since its host
// shares the document.
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/settings_document.h"
#include "web/api_routes.h"
#include "web/json_reply.h"
#include "web/request_models.h"

namespace velmora::web {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The current host's document when there is one, else the web document (in
// web mode they are the same object).
std::shared_ptr<SettingsDocument> current_document()
{
    Engine& e = engine();
    const auto host = e.app.get();
    return host && host->advanced_settings ? host->advanced_settings : e.web_advanced_settings;
}

// Changes `per_symbol` (made an object first when missing) under the document's lock.
HttpResponse change_per_symbol(const std::function<void(json& per_symbol)>& change)
{
    try {
        current_document()->update([&](json& doc) {
            if (!doc.is_object()) doc = json::object();
            json& per_symbol = doc["per_symbol"];
            if (!per_symbol.is_object()) per_symbol = json::object();
            change(per_symbol);
        });
        return json_reply(ordered_json{{"ok", true}});
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"ok", false}, {"error", error.what()}});
    }
}

}  // namespace

// GET /advanced → the whole document.
HttpResponse advanced_get_route(WebContext&, const HttpRequest&)
{
    return json_reply(current_document()->snapshot());
}

// POST /advanced, a JSON object → {ok: true}; each key replaces the
// document's key of that name whole.
HttpResponse advanced_post_route(WebContext&, const HttpRequest& request)
{
    json body;
    HttpResponse refusal;
    if (!parse_object_body(request, body, refusal)) return refusal;
    current_document()->update([&](json& doc) {
        if (!doc.is_object()) doc = json::object();
        for (auto& [key, value] : body.items()) doc[key] = std::move(value);
    });
    return json_reply(ordered_json{{"ok", true}});
}

// GET /advanced/per_symbol → the per_symbol map; {} when missing or unreadable.
HttpResponse per_symbol_get_route(WebContext&, const HttpRequest&)
{
    try {
        const json per_symbol = current_document()->section("per_symbol");
        return json_reply(per_symbol.is_object() ? per_symbol : json::object());
    } catch (const std::exception&) {
        return json_reply(json::object());
    }
}

// POST /advanced/per_symbol?symbol=…&orders_burst=…  → {ok}; the symbol's
// preset record is replaced whole, missing fields taking their defaults.
HttpResponse per_symbol_post_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const PerSymbolQuery q = PerSymbolQuery::read(reader);
    if (!reader.ok()) return reader.refusal();

    return change_per_symbol([&](json& per_symbol) {
        per_symbol[q.symbol] = {{"orders_burst", q.orders_burst},
                                {"sl_mode", q.sl_mode},
                                {"sl_value", q.sl_value},
                                {"tp_mode", q.tp_mode},
                                {"tp_value", q.tp_value},
                                {"tp_diff_pct", q.tp_diff_pct},
                                {"tp_price_scale", q.tp_price_scale}};
    });
}

// DELETE /advanced/per_symbol?symbol=… → {ok: true}, also when the symbol had no record.
HttpResponse per_symbol_delete_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const std::string symbol = reader.text("symbol");
    if (!reader.ok()) return reader.refusal();

    return change_per_symbol([&](json& per_symbol) { per_symbol.erase(symbol); });
}

}  // namespace velmora::web
