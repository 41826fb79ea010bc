// The main window's refreshes and trading actions: the periodic update, the
// account line, the positions table, the chart, the closes and manual orders.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include <fmt/format.h>

#include "bot/journal/amount_text.h"
#include "bot/journal/deal_journal.h"
#include "bot/journal/recent_deals.h"
#include "console/account_figures.h"
#include "console/console_style.h"
#include "console/console_window.h"
#include "console/positions_table.h"
#include "console/price_chart.h"
#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/local_time.h"
#include "engine/log_file.h"
#include "engine/sounds.h"
#include "engine/mt5.h"
#include "trading/order_placement.h"
#include "trading/position_actions.h"
#include "trading/position_manager.h"

namespace velmora::console {
namespace {

void show_amount(QLabel* label, double amount, const std::string& currency)
{
    label->setText(QString::fromStdString(signed_amount(amount, currency)));
    label->setStyleSheet(QString("color: %1;").arg(amount >= 0 ? "yellow" : "red"));
}

std::vector<mt5::TradePosition> open_positions()
{
    auto positions = mt5::positions_get();
    return positions ? *positions : std::vector<mt5::TradePosition>{};
}

}  // namespace

void ConsoleWindow::periodic_update()
{
    try {
        check_and_log_deals(*this);
        if (!is_logged_in_) return;
        rebuild_positions();
        if (auto_manage_on_) manage_open_positions();
        refresh_chart();
        refresh_performance();
    } catch (const std::exception& error) {
        log_error(fmt::format("Periodic update failed: {}", error.what()));
    }
}

void ConsoleWindow::refresh_account()
{
    if (!is_logged_in_ || !account_label_) return;
    ++account_refreshes_;
    try {
        const auto account = mt5::account_info();
        if (!account) throw std::runtime_error("no account information");
        double open_pl = 0;
        for (const auto& p : open_positions()) open_pl += p.profit;
        account_label_->setText(QString::fromStdString(
            fmt::format("Balance: {} {} | Equity: {} | Free Margin: {}", grouped_amount(account->balance),
                        account->currency, grouped_amount(account->equity), grouped_amount(account->margin_free))));
        account_label_->setStyleSheet(QString("color: %1;").arg(open_pl >= 0 ? START_COLOUR : STOP_COLOUR));
        show_amount(overall_value_, open_pl, account->currency);
        const RealisedFigures realised = realised_figures(get_recent_deals(7), now());
        show_amount(today_value_, realised.today, account->currency);
        show_amount(yesterday_value_, realised.yesterday, account->currency);
        show_amount(month_value_, realised.month, account->currency);
    } catch (const std::exception& error) {
        log_error(fmt::format("Update account info failed: {}", error.what()));
    }
}

void ConsoleWindow::rebuild_positions()
{
    if (!is_logged_in_ || !positions_) return;
    try {
        const auto info = mt5::terminal_info();
        if (!info || !info->connected) mt5::initialize(main_login, main_server, main_password);
        const auto account = mt5::account_info();
        positions_->show_positions(open_positions(), account ? account->currency : "USD");
    } catch (const std::exception& error) {
        log_error(fmt::format("Update active orders failed: {}", error.what()));
    }
}

void ConsoleWindow::refresh_chart()
{
    if (!is_logged_in_ || !chart_) return;
    try {
        const auto positions = open_positions();
        const mt5::TradePosition* best = nullptr;
        for (const auto& p : positions)
            if (p.profit > 0 && (!best || p.profit > best->profit)) best = &p;
        std::string symbol = best ? best->symbol : chart_choice_->currentText().toStdString();
        if (symbol.empty()) return;
        if (best) {
            // Manual orders then go to the symbol on show.
            const int at = chart_choice_->findText(QString::fromStdString(symbol));
            if (at >= 0) chart_choice_->setCurrentIndex(at);
        }
        const auto rates = mt5::copy_rates_from_pos(symbol, mt5::TIMEFRAME_M15, 0, 100);
        if (!rates || rates->empty()) {
            log_info(fmt::format("No chart data for {}", symbol));
            return;
        }
        ChartFrame frame;
        frame.symbol = symbol;
        frame.bars = CandleSeries::from_rates(*rates);
        for (const auto& p : positions)
            if (p.symbol == symbol) frame.positions.push_back(p);
        if (const auto tick = mt5::symbol_info_tick(symbol))
            frame.mid = round_price(symbol, (tick->ask + tick->bid) / 2);
        frame.in_profit = best != nullptr;
        frame.title = fmt::format("{} @ {}", symbol, format_local(now(), "%Y-%m-%d %H:%M:%S"));
        chart_->draw(frame);
    } catch (const std::exception& error) {
        log_error(fmt::format("Chart refresh failed: {}", error.what()));
    }
}

void ConsoleWindow::refresh_performance()
{
    if (!trades_label_) return;
    const PerformanceMetrics m = engine().performance_metrics.get();
    trades_label_->setText(QString::fromStdString(fmt::format("Total Trades: {}", m.total_trades)));
    win_rate_label_->setText(QString::fromStdString(fmt::format("Win Rate: {:.2f}%", m.win_rate * 100)));
    avg_profit_label_->setText(QString::fromStdString(fmt::format("Avg Profit: {:.2f}", m.avg_profit)));
    std::string lines;
    for (const auto& [name, stats] : engine().strategy_performance.get())
        lines += fmt::format("{}: {} trades, {:.2f}\n", name, stats.trades, stats.total_profit);
    const QString text = QString::fromStdString(lines).trimmed();
    if (strategy_box_->toPlainText() != text) strategy_box_->setPlainText(text);
}

void ConsoleWindow::close_selected()
{
    if (!positions_) return;
    try {
        log_info("Closing selected orders");
        for (const mt5::Ticket ticket : positions_->marked()) {
            log_info(fmt::format("Attempting to close ticket {}", ticket));
            close_position_by_ticket(ticket);
        }
        positions_->clear_marks();
        rebuild_positions();
        refresh_account();
    } catch (const std::exception& error) {
        log_error(fmt::format("Close selected orders failed: {}", error.what()));
    }
}

void ConsoleWindow::close_where(bool profitable)
{
    if (!positions_) return;
    try {
        log_info(profitable ? "Closing all profitable orders" : "Closing all losing orders");
        for (const auto& p : open_positions()) {
            if (profitable ? !(p.profit > 0) : !(p.profit < 0)) continue;
            close_position_by_ticket(p.ticket);
            play_notification(profitable ? CLOSE_PROFITABLE_SOUND() : CLOSE_LOSING_SOUND());
        }
        rebuild_positions();
        refresh_account();
    } catch (const std::exception& error) {
        log_error(fmt::format("{} orders failed: {}", profitable ? "Close profitable" : "Close losing",
                              error.what()));
    }
}

void ConsoleWindow::close_profitable() { close_where(true); }
void ConsoleWindow::close_losing() { close_where(false); }

void ConsoleWindow::manual_order(Side side)
{
    const char* word = side == Side::Buy ? "BUY" : "SELL";
    const std::string symbol = chart_choice_ ? chart_choice_->currentText().toStdString() : "";
    if (symbol.empty()) {
        box(BoxKind::Warning, "Warning", "No symbol selected for chart");
        return;
    }
    double lot = 0;
    try {
        std::size_t used = 0;
        const std::string text = lot_edit_->text().trimmed().toStdString();
        lot = std::stod(text, &used);
        if (used != text.size()) throw std::invalid_argument(fmt::format("could not convert string to float: '{}'", text));
        if (!(lot > 0)) throw std::invalid_argument("Lot size must be positive");
    } catch (const std::exception& error) {
        log_message(fmt::format("{} Invalid lot size: {}", ICON_ERROR, error.what()), this);
        return;
    }
    try {
        const auto result = send_order(symbol, side, lot, std::nullopt, fmt::format("Manual {}", word));
        if (result && result->retcode == mt5::TRADE_RETCODE_DONE)
            log_message(fmt::format("{} {}: Manual {} order executed, Ticket: {}", ICON_SUCCESS, symbol, word,
                                    result->deal),
                        this);
        else
            log_message(fmt::format("{} {}: Manual {} order failed", ICON_ERROR, symbol, word), this);
    } catch (const std::exception& error) {
        log_message(fmt::format("{} Manual {} failed: {}", ICON_ERROR, word, error.what()), this);
    }
}

}  // namespace velmora::console
