// What a headless run prints when it ends: the positions left open on the
// main account and on each copy account, and the journal's statistics.
#pragma once

#include "engine/bot_host.h"
#include "engine/engine.h"

namespace velmora {

void print_run_report(Engine& state, const BotHost& host);

}  // namespace velmora
