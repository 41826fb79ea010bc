// The main window's widgets, top to bottom: the top bar, the performance row,
// the sidebar and the right side with the chart, the positions and the log.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "console/console_style.h"
#include "console/console_window.h"
#include "console/flow_layout.h"
#include "console/positions_table.h"
#include "console/price_chart.h"
#include "console/slot_guard.h"
#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/mt5.h"

namespace velmora::console {
namespace {

QPushButton* button(const QString& text, const char* name, const char* colour = BUTTON_BG)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setStyleSheet(QString("background: %1;").arg(colour));
    return b;
}

QLabel* named_label(const QString& text, const char* name)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

}  // namespace

void ConsoleWindow::build_main_pane()
{
    delete login_pane_;
    login_edit_ = server_edit_ = password_edit_ = nullptr;
    is_logged_in_ = true;

    auto* pane = new QWidget;
    pane->setObjectName("mainPane");
    auto* rows = new QVBoxLayout(pane);
    rows->addWidget(build_top_bar());
    rows->addWidget(build_performance_row());
    auto* body = new QHBoxLayout;
    body->addWidget(build_sidebar());
    body->addWidget(build_right_side(), 1);
    rows->addLayout(body, 1);
    main_pane_ = pane;
    setCentralWidget(pane);
    fill_symbol_boxes({});
    refresh_performance();

    // One timer each, made with the window; a new main window only starts them again.
    if (!periodic_timer_->isActive()) periodic_timer_->start();
    if (!account_timer_->isActive()) account_timer_->start();
    load_config();
}

// The top bar's items go on in a second row rather than widen the window; a
// caption stays with its value.
QWidget* ConsoleWindow::build_top_bar()
{
    auto* bar = new QWidget;
    bar->setObjectName("topBar");
    auto* flow = new FlowLayout(bar);
    const auto group = [flow](std::initializer_list<QWidget*> parts) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        for (QWidget* part : parts) row->addWidget(part);
        flow->addWidget(holder);
    };
    auto* logout_button = button("Logout", "logoutButton", STOP_COLOUR);
    on(logout_button, &QPushButton::clicked, this, [this] { logout(); });
    auto* copy_button = button("Copy Trading", "copyTradingButton");
    on(copy_button, &QPushButton::clicked, this, [this] { open_copy_trading(); });
    group({logout_button, copy_button});

    const auto account = mt5::account_info();
    const QString blank_currency = " " + QString::fromStdString(account ? account->currency : "USD");
    today_value_ = named_label("0" + blank_currency, "todayValue");
    yesterday_value_ = named_label("0" + blank_currency, "yesterdayValue");
    month_value_ = named_label("0" + blank_currency, "monthValue");
    overall_value_ = named_label("0" + blank_currency, "overallValue");
    for (auto [caption, value] : {std::pair{"Today so far:", today_value_}, {"Yesterday:", yesterday_value_},
                                  {"This Month:", month_value_}, {"Overall P/L:", overall_value_}})
        group({new QLabel(caption), value});
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName("scanProgress");
    progress_bar_->setFixedWidth(200);
    progress_bar_->setRange(0, 100);
    progress_bar_->setTextVisible(false);
    progress_text_ = named_label("0%", "scanProgressText");
    group({new QLabel("Initial Scan:"), progress_bar_, progress_text_});
    status_label_ = named_label("", "statusLabel");
    show_status(status_text());
    group({new QLabel("Status:"), status_label_});
    account_label_ = named_label("Balance: 0.00 | Equity: 0.00 | Free Margin: 0.00", "accountLabel");
    flow->addWidget(account_label_);
    return bar;
}

QWidget* ConsoleWindow::build_performance_row()
{
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    trades_label_ = named_label("", "totalTradesLabel");
    win_rate_label_ = named_label("", "winRateLabel");
    avg_profit_label_ = named_label("", "avgProfitLabel");
    row->addWidget(trades_label_);
    row->addWidget(win_rate_label_);
    row->addWidget(avg_profit_label_);
    row->addWidget(new QLabel("Strategy Performance:"));
    strategy_box_ = new QTextEdit;
    strategy_box_->setObjectName("strategyBox");
    strategy_box_->setReadOnly(true);
    strategy_box_->setFixedHeight(strategy_box_->fontMetrics().lineSpacing() * 3 + 10);
    row->addWidget(strategy_box_, 1);
    return panel;
}

QWidget* ConsoleWindow::build_sidebar()
{
    auto* scroll = new QScrollArea;
    scroll->setFixedWidth(220);
    scroll->setWidgetResizable(true);
    auto* side = new QWidget;
    side->setStyleSheet(surface_style(SIDEBAR_BG));
    auto* col = new QVBoxLayout(side);

    auto* heading = new QHBoxLayout;
    heading->addWidget(new QLabel("Select Symbols:"));
    auto* refresh = button("Refresh", "refreshSymbolsButton");
    on(refresh, &QPushButton::clicked, this, [this] { refresh_symbols(); });
    heading->addWidget(refresh);
    col->addLayout(heading);
    auto* symbols_scroll = new QScrollArea;
    symbols_scroll->setWidgetResizable(true);
    symbols_scroll->setMinimumHeight(160);
    auto* symbols_holder = new QWidget;
    symbol_list_ = new QVBoxLayout(symbols_holder);
    symbols_scroll->setWidget(symbols_holder);
    col->addWidget(symbols_scroll);

    auto* settings = new QGroupBox("TesmaroFxBot Settings");
    auto* form = new QVBoxLayout(settings);
    form->addWidget(new QLabel("Lot Size:"));
    lot_edit_ = new QLineEdit(QString::fromStdString(lot_text_.get()));
    lot_edit_->setObjectName("lotEdit");
    on(lot_edit_, &QLineEdit::textChanged, this, [this](const QString& t) { lot_text_.set(t.toStdString()); });
    form->addWidget(lot_edit_);
    form->addWidget(new QLabel("Drawdown Limit:"));
    drawdown_choice_ = new QComboBox;
    drawdown_choice_->setObjectName("drawdownChoice");
    drawdown_choice_->addItems({"10%", "20%", "30%", "40%", "50%"});
    form->addWidget(drawdown_choice_);
    form->addWidget(new QLabel("Trades per Order:"));
    trades_choice_ = new QComboBox;
    trades_choice_->setObjectName("tradesChoice");
    trades_choice_->addItems({"1", "2", "3", "4", "5", "10"});
    form->addWidget(trades_choice_);
    col->addWidget(settings);

    col->addWidget(new QLabel("Chart Symbol:"));
    chart_choice_ = new QComboBox;
    chart_choice_->setObjectName("chartChoice");
    on(chart_choice_, &QComboBox::activated, this, [this](int) { refresh_chart(); });
    col->addWidget(chart_choice_);

    auto* start = button("Start Bot", "startButton", START_COLOUR);
    on(start, &QPushButton::clicked, this, [this] { start_bot(); });
    auto* stop = button("Stop Bot", "stopButton", STOP_COLOUR);
    on(stop, &QPushButton::clicked, this, [this] { stop_bot(); });
    col->addWidget(start);
    col->addWidget(stop);
    auto_manage_box_ = new QCheckBox("Auto Manage Positions");
    auto_manage_box_->setObjectName("autoManageBox");
    auto_manage_box_->setChecked(auto_manage_on_);
    on(auto_manage_box_, &QCheckBox::toggled, this, [this](bool on) { auto_manage_on_ = on; });
    col->addWidget(auto_manage_box_);
    auto* backtest = button("Backtest", "backtestButton");
    on(backtest, &QPushButton::clicked, this, [this] { open_backtest(); });
    auto* save = button("Save Config", "saveConfigButton");
    on(save, &QPushButton::clicked, this, [this] { save_config(); });
    auto* advanced = button("Advanced Settings", "advancedSettingsButton");
    on(advanced, &QPushButton::clicked, this, [this] { open_advanced_settings(); });
    col->addWidget(backtest);
    col->addWidget(save);
    col->addWidget(advanced);
    if (QWidget* exchange = build_exchange_panel()) col->addWidget(exchange);
    col->addStretch(1);
    scroll->setWidget(side);
    return scroll;
}

QWidget* ConsoleWindow::build_right_side()
{
    auto* split = new QSplitter(Qt::Vertical);

    auto* chart_pane = new QWidget;
    auto* chart_col = new QVBoxLayout(chart_pane);
    auto* trade_row = new QHBoxLayout;
    auto* buy = button("BUY", "buyButton", START_COLOUR);
    on(buy, &QPushButton::clicked, this, [this] { manual_order(Side::Buy); });
    auto* sell = button("SELL", "sellButton", STOP_COLOUR);
    on(sell, &QPushButton::clicked, this, [this] { manual_order(Side::Sell); });
    trade_row->addWidget(buy);
    trade_row->addWidget(sell);
    trade_row->addStretch(1);
    chart_col->addLayout(trade_row);
    chart_ = new PriceChart;
    chart_->setMinimumHeight(260);
    chart_col->addWidget(chart_, 1);
    split->addWidget(chart_pane);

    auto* table_pane = new QWidget;
    auto* table_col = new QVBoxLayout(table_pane);
    auto* header = new QHBoxLayout;
    auto* close_selected_button = button("Close Selected", "closeSelectedButton");
    on(close_selected_button, &QPushButton::clicked, this, [this] { close_selected(); });
    auto* close_profitable_button = button("Close Profitable", "closeProfitableButton", START_COLOUR);
    on(close_profitable_button, &QPushButton::clicked, this, [this] { close_profitable(); });
    auto* winning = named_label("0", "winningCounter");
    winning->setStyleSheet("color: #3498db; font-weight: bold;");
    auto* close_losing_button = button("Close Losing", "closeLosingButton", STOP_COLOUR);
    on(close_losing_button, &QPushButton::clicked, this, [this] { close_losing(); });
    auto* losing = named_label("0", "losingCounter");
    losing->setStyleSheet("color: #e74c3c; font-weight: bold;");
    auto* history = button("History", "historyButton");
    on(history, &QPushButton::clicked, this, [this] { open_history(); });
    header->addWidget(close_selected_button);
    header->addWidget(close_profitable_button);
    header->addWidget(winning);
    header->addWidget(close_losing_button);
    header->addWidget(losing);
    header->addStretch(1);
    header->addWidget(history);
    table_col->addLayout(header);
    positions_ = new PositionsTable(winning, losing);
    table_col->addWidget(positions_, 1);
    split->addWidget(table_pane);

    auto* log_box = new QWidget;
    auto* log_col = new QVBoxLayout(log_box);
    log_col->addWidget(new QLabel("Log Output:"));
    log_pane_ = new QTextEdit;
    log_pane_->setObjectName("logPane");
    log_pane_->setReadOnly(true);
    // A long run keeps the newest lines; the feed itself keeps far fewer.
    log_pane_->document()->setMaximumBlockCount(LOG_PANE_LINES);
    log_col->addWidget(log_pane_, 1);
    split->addWidget(log_box);
    return split;
}

// Rebuilds the check boxes from the terminal's visible symbols, checking those
// named in `checked`, and gives the chart choice the same list.
void ConsoleWindow::fill_symbol_boxes(const std::vector<std::string>& checked)
{
    symbols_ = get_available_symbols();
    engine().AVAILABLE_SYMBOLS.set(symbols_);
    for (QCheckBox* b : symbol_boxes_) delete b;
    symbol_boxes_.clear();
    for (const auto& name : symbols_) {
        auto* b = new QCheckBox(QString::fromStdString(name));
        b->setObjectName(QString::fromStdString("symbol_" + name));
        b->setChecked(std::find(checked.begin(), checked.end(), name) != checked.end());
        symbol_list_->addWidget(b);
        symbol_boxes_.push_back(b);
    }
    const QString chosen = chart_choice_->currentText();
    chart_choice_->clear();
    for (const auto& name : symbols_) chart_choice_->addItem(QString::fromStdString(name));
    const int again = chart_choice_->findText(chosen);
    chart_choice_->setCurrentIndex(again >= 0 ? again : (symbols_.empty() ? -1 : 0));
}

void ConsoleWindow::refresh_symbols()
{
    const auto info = mt5::terminal_info();
    if (!info || !info->connected) {
        box(BoxKind::Error, "Error", "MT5 not connected");
        return;
    }
    std::vector<std::string> checked;
    for (std::size_t i = 0; i < symbol_boxes_.size(); ++i)
        if (symbol_boxes_[i]->isChecked()) checked.push_back(symbols_[i]);
    fill_symbol_boxes(checked);
}

}  // namespace velmora::console
