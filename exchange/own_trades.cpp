#include "exchange/own_trades.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "exchange/answer_numbers.h"
#include "exchange/spot_client.h"

namespace velmora::exchange {
namespace {

using json = nlohmann::json;

std::int64_t trade_time_ms(const json& trade)
{
    if (!trade.is_object()) throw std::invalid_argument("a trade that is not an object: " + trade.dump());
    const auto it = trade.find("time");
    if (it == trade.end() || it->is_null()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    throw std::invalid_argument("a trade time that is not a number: " + it->dump());
}

// The field as a number, 0 when missing; nothing when it is there but no number.
std::optional<double> amount_in(const json& trade, const char* field)
{
    const auto it = trade.find(field);
    if (it == trade.end() || it->is_null()) return 0.0;
    return decimal_of(*it);
}

}  // namespace

OwnTradeList read_own_trades(const json& answer)
{
    if (!answer.is_array()) throw std::invalid_argument("the own-trades answer is not a list: " + answer.dump());
    std::vector<std::int64_t> times;
    times.reserve(answer.size());
    for (const json& trade : answer) times.push_back(trade_time_ms(trade));
    std::vector<std::size_t> order(answer.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });

    OwnTradeList list;
    list.trades.reserve(order.size());
    for (const std::size_t i : order) {
        const json& trade = answer[i];
        const auto qty = amount_in(trade, "qty");
        const auto price = amount_in(trade, "price");
        if (!qty || !price) {
            list.complete = false;
            break;
        }
        const auto buyer = trade.find("isBuyer");
        const bool is_buyer = buyer != trade.end() && buyer->is_boolean() && buyer->get<bool>();
        list.trades.push_back({times[i], is_buyer, *qty, *price});
    }
    return list;
}

std::map<std::string, std::shared_ptr<const OwnTradeList>> OwnTradeLists::lists(
    const std::shared_ptr<SpotClient>& client, const std::vector<std::string>& symbols)
{
    std::map<std::string, std::shared_ptr<const OwnTradeList>> out;
    if (!client) return out;
    std::lock_guard fetching(fetch_mutex_);
    std::vector<std::string> missing;
    {
        std::lock_guard lock(mutex_);
        const auto now = SteadyClock::now();
        for (const std::string& symbol : symbols) {
            const auto it = entries_.find(symbol);
            if (it != entries_.end() && it->second.client.lock() == client && now - it->second.read_at < keep_)
                out[symbol] = it->second.list;
            else
                missing.push_back(symbol);
        }
    }
    for (const std::string& symbol : missing) {
        if (out.count(symbol)) continue;  // listed twice
        try {
            auto list = std::make_shared<const OwnTradeList>(read_own_trades(client->my_trades(symbol)));
            out[symbol] = list;
            std::lock_guard lock(mutex_);
            entries_[symbol] = Entry{client, SteadyClock::now(), std::move(list)};
        } catch (const std::exception&) {
            // Left out of this answer and not kept: the next caller asks again.
        }
    }
    return out;
}

void OwnTradeLists::forget(const std::string& symbol)
{
    std::lock_guard lock(mutex_);
    entries_.erase(symbol);
}

void OwnTradeLists::set_keep(SteadyClock::duration keep)
{
    std::lock_guard lock(mutex_);
    keep_ = keep;
}

}  // namespace velmora::exchange
