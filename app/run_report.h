// What a headless run prints when it ends: the positions left open on the
// main account and on each copy account, the journal's statistics beside the
// terminal's own count of closing deals, and in chaos mode the faults injected.
#pragma once

#include "engine/bot_host.h"
#include "engine/engine.h"
#include "sim/fault_source.h"

namespace velmora {

// `faults`: null when the run had none.
void print_run_report(Engine& state, const BotHost& host, const sim::FaultSource* faults);

}  // namespace velmora
