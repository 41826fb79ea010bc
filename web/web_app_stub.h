// The host the web start creates: a fixed lot, auto-manage always off, the
// web side's main account and copy accounts, and the shared web settings
// document, so settings changed through the web reach a running bot at once.
#pragma once

#include "engine/bot_host.h"

namespace velmora {

class WebAppStub final : public BotHost {
public:
    // Copies the web side's main account and copy accounts from the engine.
    explicit WebAppStub(LotValue lot);

    LotValue lot_entry() const override { return lot_; }
    std::optional<bool> auto_manage() const override { return false; }
    void update_account_info() override {}
    // Stores the text as the web status and records "Status: {text}".
    void set_status(const std::string& text) override;

private:
    LotValue lot_;
};

}  // namespace velmora
