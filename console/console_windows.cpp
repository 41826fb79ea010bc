#include "console/console_windows.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "bot/journal/recent_deals.h"
#include "console/slot_guard.h"
#include "engine/candles.h"
#include "engine/local_time.h"
#include "signals/backtester.h"
#include "signals/strategy_table.h"

namespace velmora::console {

CopyAccountInput read_copy_account(const QString& login, const QString& server, const QString& password)
{
    bool ok = false;
    const qlonglong number = login.trimmed().toLongLong(&ok);
    if (!ok) return {std::nullopt, fmt::format("invalid literal for int() with base 10: '{}'", login.toStdString())};
    if (server.isEmpty() || password.isEmpty()) return {std::nullopt, "Server and password are required"};
    return {CopyAccount{number, server.toStdString(), password.toStdString()}, ""};
}

CopyTradingWindow::CopyTradingWindow(std::vector<CopyAccount>& accounts, ErrorSink errors,
                                     std::function<bool()> editable, QWidget* parent)
    : QDialog(parent), accounts_(accounts), errors_(std::move(errors)), editable_(std::move(editable))
{
    setObjectName("copyTradingWindow");
    setWindowTitle("Copy Trading Accounts");
    resize(400, 300);
    auto* col = new QVBoxLayout(this);
    list_ = new QListWidget;
    list_->setObjectName("copyAccountList");
    col->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton("Add Account");
    add->setObjectName("addAccountButton");
    on(add, &QPushButton::clicked, this, [this] { add_account(); });
    auto* remove = new QPushButton("Remove Selected");
    remove->setObjectName("removeAccountButton");
    on(remove, &QPushButton::clicked, this, [this] { remove_selected(); });
    row->addWidget(add);
    row->addWidget(remove);
    col->addLayout(row);
    rebuild();
}

void CopyTradingWindow::rebuild()
{
    list_->clear();
    for (const auto& a : accounts_) list_->addItem(QString::fromStdString(fmt::format("{} - {}", a.login, a.server)));
}

bool CopyTradingWindow::may_edit()
{
    if (editable_()) return true;
    errors_("Error", "Stop the bot before changing the copy accounts");
    return false;
}

void CopyTradingWindow::add_account()
{
    if (!may_edit()) return;
    QDialog dialog(this);
    dialog.setObjectName("addCopyAccountDialog");
    dialog.setWindowTitle("Add Copy Account");
    dialog.resize(300, 200);
    auto* form = new QFormLayout(&dialog);
    auto* login = new QLineEdit;
    login->setObjectName("copyLoginEdit");
    auto* server = new QLineEdit;
    server->setObjectName("copyServerEdit");
    auto* password = new QLineEdit;
    password->setObjectName("copyPasswordEdit");
    password->setEchoMode(QLineEdit::Password);
    form->addRow("Login:", login);
    form->addRow("Server:", server);
    form->addRow("Password:", password);
    auto* add = new QPushButton("Add");
    add->setObjectName("copyAddButton");
    form->addRow(add);
    on(add, &QPushButton::clicked, &dialog, [&] {
        const CopyAccountInput input = read_copy_account(login->text(), server->text(), password->text());
        if (!input.account) {
            errors_("Error", QString::fromStdString(input.error));
            return;
        }
        accounts_.push_back(*input.account);
        rebuild();
        dialog.accept();
    });
    if (add_dialog_ready) {
        add_dialog_ready(dialog);
        return;
    }
    dialog.exec();
}

void CopyTradingWindow::remove_selected()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(accounts_.size()) || !may_edit()) return;
    accounts_.erase(accounts_.begin() + row);
    rebuild();
}

BacktestWindow::BacktestWindow(std::vector<std::string> symbols, QWidget* parent) : QDialog(parent)
{
    setObjectName("backtestWindow");
    setWindowTitle("Backtest Strategy");
    resize(400, 300);
    auto* form = new QFormLayout(this);
    symbol_ = new QComboBox;
    symbol_->setObjectName("backtestSymbolChoice");
    for (const auto& s : symbols) symbol_->addItem(QString::fromStdString(s));
    strategy_ = new QComboBox;
    strategy_->setObjectName("backtestStrategyChoice");
    for (const auto& entry : *pullback_strategies().snapshot()) strategy_->addItem(QString::fromStdString(entry.name));
    lot_ = new QLineEdit("0.1");
    risk_pips_ = new QLineEdit("2");
    ratio_ = new QLineEdit("3.0");
    form->addRow("Select Symbol:", symbol_);
    form->addRow("Select Strategy:", strategy_);
    form->addRow("Lot Size:", lot_);
    form->addRow("Risk Pips:", risk_pips_);
    form->addRow("R:R Ratio:", ratio_);
    auto* run = new QPushButton("Run Backtest");
    run->setObjectName("runBacktestButton");
    on(run, &QPushButton::clicked, this, [this] { run_backtest(); });
    form->addRow(run);
    result_ = new QLabel;
    result_->setObjectName("backtestResult");
    form->addRow(result_);
}

void BacktestWindow::run_backtest()
{
    try {
        const auto number = [](const QLineEdit* field) {
            bool ok = false;
            const double v = field->text().trimmed().toDouble(&ok);
            if (!ok) throw std::invalid_argument(fmt::format("could not convert string to float: '{}'",
                                                             field->text().toStdString()));
            return v;
        };
        const std::string symbol = symbol_->currentText().toStdString();
        const std::string strategy = strategy_->currentText().toStdString();
        BacktestOptions options;
        options.lot_size = number(lot_);
        options.risk_pips = number(risk_pips_);
        options.rr_ratio = number(ratio_);
        const SeriesPtr bars = get_candles(symbol, mt5::TIMEFRAME_M15, 1000);
        if (!bars || bars->close.empty()) {
            result_->setText("No data available");
            return;
        }
        const auto table = pullback_strategies().snapshot();
        const auto entry = std::find_if(table->begin(), table->end(), [&](const auto& e) { return e.name == strategy; });
        if (entry == table->end()) throw std::invalid_argument(fmt::format("unknown strategy '{}'", strategy));
        result_->setText(QString::fromStdString(backtest_summary(backtest_strategy(*bars, entry->detect, options))));
    } catch (const std::exception& error) {
        result_->setText(QString::fromStdString(fmt::format("Error: {}", error.what())));
    }
}

HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName("historyWindow");
    setWindowTitle("Order History");
    resize(700, 400);
    auto* col = new QVBoxLayout(this);
    auto* table = new QTableWidget(0, 7);
    table->setObjectName("historyTable");
    table->setHorizontalHeaderLabels({"DealID", "Symbol", "Volume", "Type", "Price", "Profit", "Time"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int c = 0; c < 7; ++c) table->setColumnWidth(c, 100);
    std::vector<mt5::TradeDeal> closing;
    for (const auto& d : get_recent_deals(7))
        if (d.entry == mt5::DEAL_ENTRY_OUT || d.entry == mt5::DEAL_ENTRY_OUT_BY) closing.push_back(d);
    std::stable_sort(closing.begin(), closing.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
    table->setRowCount(static_cast<int>(closing.size()));
    for (int row = 0; row < static_cast<int>(closing.size()); ++row) {
        const auto& d = closing[static_cast<std::size_t>(row)];
        const std::string cells[] = {
            std::to_string(d.ticket),
            d.symbol,
            fmt::format("{:.2f}", d.volume),
            d.type == mt5::DEAL_TYPE_BUY ? "BUY" : "SELL",
            fmt::format("{:.5f}", d.price),
            fmt::format("{:+.2f}", d.profit),
            format_local(from_epoch_seconds(d.time), "%d-%m-%Y %H:%M:%S"),
        };
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, c, item);
        }
    }
    col->addWidget(table);
}

}  // namespace velmora::console
