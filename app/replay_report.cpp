#include "app/replay_report.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "execution/file_replace.h"
#include "web/close_chart.h"

namespace velmora {
namespace {

constexpr web::Rgba EQUITY_COLOUR{0x2e / 255.0, 0xcc / 255.0, 0x71 / 255.0, 1};
constexpr web::Rgba BALANCE_COLOUR{0xf1 / 255.0, 0xc4 / 255.0, 0x0f / 255.0, 1};

std::string equity_png(const std::vector<EquitySample>& samples)
{
    std::vector<std::int64_t> times;
    std::vector<double> equity, balance;
    for (const auto& s : samples) {
        times.push_back(s.time);
        equity.push_back(s.equity);
        balance.push_back(s.balance);
    }
    return web::draw_line_chart("Equity and balance", times,
                                {web::ChartLine{equity, EQUITY_COLOUR, "Equity"},
                                 web::ChartLine{balance, BALANCE_COLOUR, "Balance"}});
}

}  // namespace

void write_replay_report(const std::filesystem::path& folder, const std::vector<ReplayTrade>& trades,
                         const ReplaySummary& summary, const std::vector<EquitySample>& samples)
{
    std::filesystem::create_directories(folder);
    std::ostringstream csv;
    write_trades_csv(csv, trades);
    replace_file(folder / "trades.csv", csv.str());
    replace_file(folder / "summary.json", summary_json(summary) + "\n");
    const std::string png = equity_png(samples);
    if (png.empty()) throw std::runtime_error("equity.png: the chart could not be drawn");
    replace_file(folder / "equity.png", png);
}

}  // namespace velmora
