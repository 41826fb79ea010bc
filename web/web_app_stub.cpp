#include "web/web_app_stub.h"

#include "engine/engine.h"
#include "engine/settings_document.h"

namespace velmora {

WebAppStub::WebAppStub(LotValue lot) : lot_(std::move(lot))
{
    Engine& e = engine();
    copy_accounts = e.web_copy_accounts.get();
    main_login = e.web_main_login.get();
    main_server = e.web_main_server.get();
    main_password = e.web_main_password.get();
    advanced_settings = e.web_advanced_settings;
}

void WebAppStub::set_status(const std::string& text)
{
    engine().web_status_text.set(text);
    log_message("Status: " + text);
}

}  // namespace velmora
