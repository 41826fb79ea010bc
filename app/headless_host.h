// The host of a headless run: the lot given on the command line, status kept
// for whoever asks, no window to refresh.
#pragma once

#include "engine/bot_host.h"
#include "engine/guarded.h"

namespace velmora {

class HeadlessHost final : public BotHost {
public:
    explicit HeadlessHost(LotValue lot) : lot_(std::move(lot)) {}

    LotValue lot_entry() const override { return lot_; }
    std::optional<bool> auto_manage() const override { return false; }
    void update_account_info() override {}
    void set_status(const std::string& text) override { status_.set(text); }
    std::string status() const { return status_.get(); }

private:
    LotValue lot_;
    Guarded<std::string> status_;
};

}  // namespace velmora
