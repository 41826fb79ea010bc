#include "console/exchange_panel.h"

#include <limits>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "console/slot_guard.h"
#include "engine/engine.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "exchange/connection.h"
#include "exchange/exchange_state.h"
#include "exchange/order_quantity.h"
#include "exchange/spot_orders.h"
#include "signals/auto_params.h"
#include "signals/detectors.h"
#include "signals/dynamic_sr.h"

namespace velmora::console {
namespace {

constexpr double DEFAULT_QUANTITY = 0.001;

std::vector<std::string> symbol_list(const QString& text)
{
    std::vector<std::string> names;
    for (const QString& part : text.split(',')) {
        const std::string name = upper_text(part.trimmed().toStdString());
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

QPushButton* panel_button(const QString& text, const char* name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

// The break-and-retest signal of one bar table with its own automatic levels.
std::optional<Side> retest_direction(const std::string& symbol, const CandleSeries& bars, mt5::Timeframe tf)
{
    const AutoSrParams p = get_auto_sr_params(symbol, tf, SeriesView(bars));
    const SupportResistance levels = detect_dynamic_sr(bars, p.pivot_window, p.lookback, p.cluster_tol, p.min_touches);
    DetectorInputs in;
    in.supports = std::span<const double>(levels.supports);
    in.resistances = std::span<const double>(levels.resistances);
    const auto signal = detect_break_and_retest(bars, symbol, in);
    return signal ? signal->direction : std::nullopt;
}

}  // namespace

ExchangePanel::ExchangePanel(ErrorSink errors, StatusSink main_status, QWidget* parent)
    : QGroupBox("Binance", parent), errors_(std::move(errors)), main_status_(std::move(main_status))
{
    setObjectName("exchangePanel");
    auto* col = new QVBoxLayout(this);
    enabled_ = new QCheckBox("Enable Binance");
    enabled_->setObjectName("exchangeEnabledBox");
    col->addWidget(enabled_);
    key_ = new QLineEdit;
    key_->setObjectName("exchangeKeyEdit");
    key_->setPlaceholderText("API key");
    secret_ = new QLineEdit;
    secret_->setObjectName("exchangeSecretEdit");
    secret_->setPlaceholderText("API secret");
    secret_->setEchoMode(QLineEdit::Password);
    testnet_ = new QCheckBox("Testnet");
    testnet_->setObjectName("exchangeTestnetBox");
    testnet_->setChecked(true);
    std::string joined;
    for (const auto& s : exchange::exchange_state().binance_symbols.get()) joined += (joined.empty() ? "" : ",") + s;
    symbols_ = new QLineEdit(QString::fromStdString(joined));
    symbols_->setObjectName("exchangeSymbolsEdit");
    quantity_ = new QLineEdit("0.001");
    quantity_->setObjectName("exchangeQuantityEdit");
    on(quantity_, &QLineEdit::textChanged, this, [this](const QString& t) { keep_quantity(t); });
    col->addWidget(new QLabel("API Key:"));
    col->addWidget(key_);
    col->addWidget(new QLabel("API Secret:"));
    col->addWidget(secret_);
    col->addWidget(testnet_);
    col->addWidget(new QLabel("Symbols:"));
    col->addWidget(symbols_);
    col->addWidget(new QLabel("Quantity:"));
    col->addWidget(quantity_);
    status_ = new QLabel("Binance: Disconnected");
    status_->setObjectName("exchangeStatus");
    balance_ = new QLabel("USDT: 0.00");
    balance_->setObjectName("exchangeBalance");
    col->addWidget(status_);
    col->addWidget(balance_);
    auto* connect_button = panel_button("Connect Binance", "exchangeConnectButton");
    on(connect_button, &QPushButton::clicked, this, [this] { connect_exchange(); });
    auto* start = panel_button("Start Binance", "exchangeStartButton");
    on(start, &QPushButton::clicked, this, [this] { start_loop(); });
    auto* stop = panel_button("Stop Binance", "exchangeStopButton");
    on(stop, &QPushButton::clicked, this, [this] { stop_loop(); });
    auto* buy = panel_button("Binance BUY", "exchangeBuyButton");
    on(buy, &QPushButton::clicked, this, [this] { manual_order(true); });
    auto* sell = panel_button("Binance SELL", "exchangeSellButton");
    on(sell, &QPushButton::clicked, this, [this] { manual_order(false); });
    for (auto* b : {connect_button, start, stop, buy, sell}) col->addWidget(b);

    balance_timer_ = new QTimer(this);
    balance_timer_->setInterval(2000);
    on(balance_timer_, &QTimer::timeout, this, [this] { refresh_balance(); });
}

ExchangePanel::~ExchangePanel()
{
    binance_running_ = false;
    if (loop_.joinable()) loop_.join();
}

// The field's quantity ("0.001" when empty), or nothing after telling the
// user why it cannot be sent.
std::optional<double> ExchangePanel::field_quantity()
{
    try {
        return exchange::typed_quantity(quantity_->text().trimmed().toStdString(), DEFAULT_QUANTITY);
    } catch (const std::invalid_argument& refusal) {
        errors_(QString::fromStdString(refusal.what()));
        return std::nullopt;
    }
}

// The loop reads the quantity from here, never from the field. One that
// cannot be sent is kept as not a number, which every order refuses.
void ExchangePanel::keep_quantity(const QString& text)
{
    try {
        quantity_value_ = exchange::typed_quantity(text.trimmed().toStdString(), DEFAULT_QUANTITY);
    } catch (const std::invalid_argument&) {
        quantity_value_ = std::numeric_limits<double>::quiet_NaN();
    }
}

void ExchangePanel::connect_exchange()
{
    if (!enabled_->isChecked()) return;
    try {
        if (!exchange::connect_binance(key_->text().trimmed().toStdString(), secret_->text().trimmed().toStdString(),
                                       testnet_->isChecked())) {
            errors_("Binance connect failed");
            return;
        }
        main_status_("Binance connected");
        status_->setText("Binance: Connected");
        QTimer::singleShot(500, this, guarded([this] {
            refresh_balance();
            if (!balance_timer_->isActive()) balance_timer_->start();
        }));
    } catch (const std::exception& error) {
        errors_(QString::fromStdString(error.what()));
    }
}

void ExchangePanel::refresh_balance()
{
    try {
        const auto client = exchange::exchange_state().binance_client.get();
        if (!client) return;
        const nlohmann::json account = client->account();
        for (const auto& b : account.at("balances"))
            if (b.at("asset") == "USDT")
                balance_->setText(QString::fromStdString(
                    fmt::format("USDT: {:.2f}", std::stod(b.at("free").get<std::string>()))));
    } catch (const std::exception&) {
        // The next refresh tries again.
    }
}

void ExchangePanel::start_loop()
{
    if (!enabled_->isChecked() || !field_quantity()) return;
    const auto names = symbol_list(symbols_->text());
    if (!names.empty()) exchange::exchange_state().binance_symbols.set(names);
    binance_auto_trade_ = true;
    main_status_("Binance running");
    {
        // One loop at a time: a live one sees the flag set again and goes on.
        std::lock_guard lock(loop_mutex_);
        binance_running_ = true;
        if (!loop_finished_) return;
    }
    if (loop_.joinable()) loop_.join();
    loop_finished_ = false;
    loop_ = std::thread([this] {
        for (;;) {
            const bool failed = !run_loop();
            std::lock_guard lock(loop_mutex_);
            if (failed || !binance_running_) {
                loop_finished_ = true;
                return;
            }
        }
    });
}

void ExchangePanel::stop_loop()
{
    binance_running_ = false;
    main_status_("Binance stopped");
    status_->setText("Binance: Stopped");
}

void ExchangePanel::manual_order(bool buy)
{
    if (!exchange::exchange_state().binance_client.get()) return;
    const auto names = symbol_list(symbols_->text());
    const std::string symbol = names.empty() ? "BTCUSDT" : names.front();
    const auto q = field_quantity();
    if (!q) return;
    try {
        if (buy) exchange::binance_buy(symbol, *q);
        else exchange::binance_sell(symbol, *q);
    } catch (const std::exception&) {
        // Manual exchange orders report through the exchange's own event list.
    }
}

// On the loop's thread: both the one- and five-minute break-and-retest
// signals must agree before it trades; any failure ends the loop.
bool ExchangePanel::run_loop()
{
    try {
        while (binance_running_) {
            for (const auto& symbol : exchange::exchange_state().binance_symbols.get()) {
                if (!binance_running_) return true;
                const auto m1 = exchange::binance_get_klines_df(symbol, "1m", 100);
                const auto m5 = exchange::binance_get_klines_df(symbol, "5m", 60);
                const auto m15 = exchange::binance_get_klines_df(symbol, "15m", 100);
                if (!m1 || !m5 || !m15) continue;
                const auto d1 = retest_direction(symbol, *m1, mt5::TIMEFRAME_M1);
                const auto d5 = retest_direction(symbol, *m5, mt5::TIMEFRAME_M5);
                if (!d1 || !d5 || *d1 != *d5 || !binance_auto_trade_) continue;
                const double q = quantity_value_.load();
                if (*d1 == Side::Buy) exchange::binance_buy(symbol, q);
                else exchange::binance_sell(symbol, q);
            }
            sleep_seconds(SCAN_INTERVAL);
        }
        return true;
    } catch (...) {
        // The loop ends silently on any failure; Start runs a new one.
        return false;
    }
}

}  // namespace velmora::console
