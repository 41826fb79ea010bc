// The account the user logged into through /connect: the only account the
// routes that trade or change positions may act on. A refused login leaves
// none, whatever account the terminal was on before or fell back to.
#pragma once

#include <optional>

#include "web/http_message.h"
#include "web/terminal_connect.h"

namespace velmora::web {

// A login that succeeded, kept for the check below and the next bot host.
void remember_login(const LoginDetails& login);

// No account is logged in any more: the bot stops, the terminal connection
// closes (a failure to close is ignored) and the kept login is dropped.
void forget_login();

// Nothing while the terminal is on the account the user logged into;
// otherwise the reply a trading route gives instead of acting:
// {error: "not_logged_in", message}.
std::optional<HttpResponse> not_logged_in_refusal();

}  // namespace velmora::web
