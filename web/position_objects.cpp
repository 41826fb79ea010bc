#include "web/position_objects.h"

#include "engine/mt5.h"

namespace velmora::web {

nlohmann::ordered_json position_object(const mt5::TradePosition& p)
{
    return {{"ticket", p.ticket}, {"symbol", p.symbol},         {"type", static_cast<int>(p.type)},
            {"volume", p.volume}, {"price_open", p.price_open}, {"sl", p.sl},
            {"tp", p.tp},         {"profit", p.profit},         {"time", p.time}};
}

nlohmann::ordered_json open_position_objects()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (const auto positions = mt5::positions_get())
        for (const auto& p : *positions) list.push_back(position_object(p));
    return list;
}

}  // namespace velmora::web
