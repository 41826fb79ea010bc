// The host of a headless run: the lot given on the command line, status kept
// for whoever asks, no window to refresh.
#pragma once

#include <set>

#include "engine/bot_host.h"
#include "engine/guarded.h"

namespace velmora {

class HeadlessHost final : public BotHost {
public:
    HeadlessHost(LotValue lot, bool auto_manage) : lot_(std::move(lot)), auto_manage_(auto_manage) {}

    LotValue lot_entry() const override { return lot_; }
    std::optional<bool> auto_manage() const override { return auto_manage_; }
    void update_account_info() override {}
    void set_status(const std::string& text) override { status_.set(text); }
    std::string status() const { return status_.get(); }
    void entry_filled(mt5::Ticket deal, bool direction_changed) override
    {
        if (direction_changed) turned_entries_.with([deal](auto& deals) { deals.insert(deal); });
    }
    // The opening deals of the entries whose side admission turned.
    std::set<mt5::Ticket> turned_entries() const { return turned_entries_.get(); }

private:
    LotValue lot_;
    bool auto_manage_;
    Guarded<std::string> status_;
    Guarded<std::set<mt5::Ticket>> turned_entries_;
};

}  // namespace velmora
