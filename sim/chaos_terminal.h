// The simulated terminal in chaos mode: every call goes through to the
// simulated terminal, and a fault source may first make that call go wrong
// with a fault that fits it. Market-closed and no-tick faults hold for the one
// call and the one symbol; a disconnect lasts until the next initialize or
// login, as the terminal's own faults do.
#pragma once

#include <memory>
#include <mutex>

#include "execution/terminal.h"
#include "sim/fault_source.h"
#include "sim/sim_terminal.h"

namespace velmora::sim {

class ChaosTerminal final : public mt5::Terminal {
public:
    ChaosTerminal(std::shared_ptr<SimTerminal> terminal, std::shared_ptr<FaultSource> faults);

    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& credentials) override;
    bool login(std::int64_t login, const std::string& password, const std::string& server) override;
    void shutdown() override;
    mt5::LastError last_error() const override;

    std::optional<mt5::TerminalInfo> terminal_info() override;
    std::optional<mt5::AccountInfo> account_info() override;
    std::optional<std::vector<mt5::SymbolInfo>> symbols_get() override;
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) override;
    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override;
    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf,
                                                              int start_pos, int count) override;

    std::optional<std::vector<mt5::TradePosition>> positions_get() override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& symbol) override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(mt5::Ticket ticket) override;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override;
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(mt5::Ticket ticket) override;

    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& request) override;

private:
    template <class Call>
    auto faulty(std::span<const ChaosFault> fitting, const std::string& symbol, Call call);

    std::shared_ptr<SimTerminal> terminal_;
    std::shared_ptr<FaultSource> faults_;
    // Held from the injection to the end of the call, so that a one-shot fault
    // meets the call it was drawn for and no other thread's.
    std::mutex call_mutex_;
};

}  // namespace velmora::sim
