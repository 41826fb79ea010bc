#include "bot/scan/scan_stage.h"

#include <memory>

#include "bot/journal/deal_journal.h"
#include "bot/journal/saved_state.h"
#include "bot/scan/admission.h"
#include "bot/scan/arbitrage_probe.h"
#include "bot/scan/order_burst.h"
#include "bot/scan/pipeline.h"
#include "trading/missing_stops.h"
#include "trading/position_actions.h"
#include "trading/position_manager.h"

namespace velmora {

bool scan_symbol(const SymbolTurn& turn)
{
    std::optional<ScanContext> ctx = analyse_symbol(turn.symbol, turn.host, turn.today);
    if (!ctx) return false;
    const std::optional<Admission> admission = admit_entry(*ctx, turn.host);
    if (!admission) return false;
    return run_order_burst(*ctx, *admission, turn);
}

RunnerStages scan_runner_stages()
{
    RunnerStages stages;
    stages.load_state = load_state;
    stages.journal_pass = check_and_log_deals;
    stages.scan_symbol = scan_symbol;
    stages.close_position_by_ticket = close_position_by_ticket;
    stages.arbitrage_probe = arbitrage_probe;
    stages.manage_open_positions = manage_open_positions;
    stages.attach_missing_stops = [guard = std::make_shared<MissingStopGuard>()] { guard->pass(); };
    return stages;
}

}  // namespace velmora
