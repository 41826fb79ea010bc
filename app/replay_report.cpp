#include "app/replay_report.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/replay_page.h"
#include "app/start_time.h"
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

void write_equity_csv(std::ostream& out, const std::vector<EquitySample>& samples)
{
    out << "time,balance,equity\n";
    for (const auto& s : samples) out << fmt::format("{},{:.2f},{:.2f}\n", utc_text(s.time), s.balance, s.equity);
}

void write_replay_report(const std::filesystem::path& folder, const std::vector<ReplayTrade>& trades,
                         const ReplaySummary& summary, const std::vector<EquitySample>& samples)
{
    std::filesystem::create_directories(folder);
    const auto csv = [&](const std::filesystem::path& name, auto write) {
        std::ostringstream out;
        write(out);
        replace_file(folder / name, out.str());
    };
    csv("trades.csv", [&](std::ostream& out) { write_trades_csv(out, trades); });
    csv("open_positions.csv", [&](std::ostream& out) { write_open_positions_csv(out, trades); });
    csv("equity.csv", [&](std::ostream& out) { write_equity_csv(out, samples); });
    replace_file(folder / "summary.json", summary_json(summary) + "\n");
    replace_file(folder / "report.html", report_page(summary, trades, samples));
    const std::string png = equity_png(samples);
    if (png.empty()) throw std::runtime_error("equity.png: the chart could not be drawn");
    replace_file(folder / "equity.png", png);
}

}  // namespace velmora
