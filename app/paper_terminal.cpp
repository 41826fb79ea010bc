#include "app/paper_terminal.h"

#include "app/paper_accounts.h"

namespace velmora {

PaperTerminal open_paper_terminal(const std::filesystem::path& folder, std::uint64_t seed, double speed,
                                  TimePoint asked_start, std::ostream& out)
{
    PaperTerminal paper;
    paper.settings = sim::load_or_create_sim_settings(folder / sim::SIM_SETTINGS_FILE);
    const PaperAccounts accounts = open_paper_accounts(folder, seed, asked_start, out);
    auto market = std::make_shared<sim::Market>(sim::instruments_for(paper.settings), accounts.seed);
    paper.start = accounts.start;
    paper.clock = std::make_shared<ScaledClock>(accounts.start, speed);
    paper.terminal = std::make_shared<sim::SimTerminal>(paper.clock, market, paper.settings, accounts.store);
    return paper;
}

}  // namespace velmora
