// A bot host with nothing to show: a fixed lot, no window, no status.
#pragma once

#include "engine/bot_host.h"

namespace velmora::testing {

class QuietHost final : public BotHost {
public:
    LotValue lot_entry() const override { return 0.01; }
    void update_account_info() override {}
    void set_status(const std::string&) override {}
};

}  // namespace velmora::testing
