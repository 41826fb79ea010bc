#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include "console/console_windows.h"
#include "console/exchange_panel.h"
#include "console/settings_dialog.h"
#include "engine/settings_document.h"
#include "exchange/spot_orders.h"
#include "tests/console/console_fixture.h"
#include "tests/exchange/loopback_peer.h"
#include "trading/position_actions.h"

namespace velmora::testing {
namespace console_dialogs_test {

using nlohmann::json;

class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialogTest()
        : doc(std::make_shared<SettingsDocument>(desktop_default_settings())),
          dialog(doc, {"EURUSD", "GBPUSD", "XAUUSD", "BTCUSD", "USDJPY"}, [this] { ++saves; },
                 [this](const QString& text) { errors.push_back(text.toStdString()); })
    {
    }
    template <typename W>
    W* find(const char* name)
    {
        return dialog.findChild<W*>(name);
    }
    QStringList override_rows()
    {
        QStringList rows;
        for (auto* row : find<QWidget>("overrideList")->findChildren<QWidget*>("overrideRow")) {
            auto* text = row->findChild<QLabel*>("overrideText");
            rows << (text ? text->text() : qobject_cast<QLabel*>(row)->text());
        }
        return rows;
    }

    std::shared_ptr<SettingsDocument> doc;
    int saves = 0;
    std::vector<std::string> errors;
    console::SettingsDialog dialog;
};

TEST_F(SettingsDialogTest, FxGenericAppliedToGroupWritesTheOtherSymbols)
{
    find<QComboBox>("presetChoice")->setCurrentText("FX Generic");
    dialog.apply_preset();
    EXPECT_EQ(find<QComboBox>("slModeChoice")->currentText(), "pips");
    EXPECT_EQ(find<QLineEdit>("slValueEdit")->text(), "50.0");
    EXPECT_EQ(find<QLineEdit>("tpValueEdit")->text(), "1.5");
    EXPECT_EQ(find<QLineEdit>("tpDiffEdit")->text(), "0.0");
    EXPECT_EQ(find<QComboBox>("tpScaleChoice")->currentText(), "linear");
    EXPECT_EQ(find<QLineEdit>("ordersEdit")->text(), "2");
    EXPECT_TRUE(doc->section("orders_per_symbol").empty());
    EXPECT_EQ(saves, 0);

    find<QCheckBox>("applyToGroupBox")->setChecked(true);
    dialog.apply_preset();
    const json d = doc->snapshot();
    for (const char* s : {"EURUSD", "GBPUSD", "USDJPY"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(d["orders_per_symbol"][s], 2);
        EXPECT_EQ(d["tp_per_symbol"][s]["mode"], "r");
        EXPECT_EQ(d["tp_per_symbol"][s]["value"], 1.5);
        EXPECT_EQ(d["sl_per_symbol"][s], (json{{"mode", "pips"}, {"value", 50.0}}));
    }
    for (const char* s : {"XAUUSD", "BTCUSD"}) EXPECT_FALSE(d["orders_per_symbol"].contains(s)) << s;
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(override_rows().size(), 3);
    EXPECT_EQ(override_rows().front(), "EURUSD: orders=2 | TP r:1.5 | SL pips:50.0");
}

TEST_F(SettingsDialogTest, OverridesAreSavedListedAndRemoved)
{
    EXPECT_EQ(override_rows(), QStringList{"No per-symbol overrides"});
    find<QComboBox>("overrideSymbolChoice")->setCurrentText("GBPUSD");
    for (const char* size : {"51", "0"}) {  // a burst is 1 to 50 orders
        find<QLineEdit>("ordersEdit")->setText(size);
        dialog.save_override();
        EXPECT_TRUE(doc->section("orders_per_symbol").empty()) << size;
    }
    find<QLineEdit>("ordersEdit")->setText("3");
    find<QComboBox>("tpModeChoice")->setCurrentText("pips");
    find<QLineEdit>("tpValueEdit")->setText("40");
    dialog.save_override();
    EXPECT_EQ(doc->section("orders_per_symbol")["GBPUSD"], 3);
    EXPECT_EQ(doc->section("tp_per_symbol")["GBPUSD"]["value"], 40.0);
    EXPECT_EQ(override_rows(), QStringList{"GBPUSD: orders=3 | TP pips:40.0 | SL percent:2.0"});

    // Choosing the symbol again refills the stop and target fields from its entries.
    find<QComboBox>("overrideSymbolChoice")->setCurrentText("EURUSD");
    EXPECT_EQ(find<QComboBox>("tpModeChoice")->currentText(), "r");
    find<QComboBox>("overrideSymbolChoice")->setCurrentText("GBPUSD");
    EXPECT_EQ(find<QComboBox>("tpModeChoice")->currentText(), "pips");
    EXPECT_EQ(find<QLineEdit>("tpValueEdit")->text(), "40.0");

    dialog.remove_override("GBPUSD");
    EXPECT_EQ(override_rows(), QStringList{"No per-symbol overrides"});
    EXPECT_FALSE(doc->section("tp_per_symbol").contains("GBPUSD"));
    EXPECT_EQ(saves, 2);
}

TEST_F(SettingsDialogTest, SaveStopsAtTheFirstFieldThatIsNotANumber)
{
    dialog.show();
    find<QComboBox>("directionChoice")->setCurrentText("sell");
    find<QLineEdit>("cooldownEdit")->setText("30");
    find<QLineEdit>("maxOpenTradesEdit")->setText("abc");
    find<QLineEdit>("graceEdit")->setText("1.5");
    QTest::mouseClick(find<QPushButton>("saveSettingsButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(errors, std::vector<std::string>{"Max open trades: 'abc' is not an integer"});
    EXPECT_EQ(doc->section("general")["direction_filter"], "sell");
    EXPECT_EQ(doc->section("limits")["cooldown_per_symbol_seconds"], 30);
    EXPECT_EQ(doc->section("limits")["max_open_trades"], 10);
    EXPECT_EQ(doc->section("entries")["first_entry_grace_percent"], 0.0);
    EXPECT_EQ(saves, 0);

    find<QLineEdit>("maxOpenTradesEdit")->setText("4");
    QTest::mouseClick(find<QPushButton>("saveSettingsButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(doc->section("limits")["max_open_trades"], 4);
    EXPECT_EQ(doc->section("entries")["first_entry_grace_percent"], 1.5);
    EXPECT_EQ(saves, 1);
}

TEST_F(SettingsDialogTest, CancelWritesNothing)
{
    dialog.show();
    const json before = doc->snapshot();
    find<QLineEdit>("cooldownEdit")->setText("5");
    QTest::mouseClick(find<QPushButton>("cancelSettingsButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(doc->snapshot(), before);
}

struct CopyCase {
    const char* why;
    QString login, server, password;
    const char* error;  // empty: accepted
};

TEST(CopyTradingWindow, AddChecksTheFieldsAndRemoveTakesTheSelected)
{
    const CopyCase cases[] = {
        {"empty password", "5001", "Srv", "", "Server and password are required"},
        {"empty server", "5001", "", "pw", "Server and password are required"},
        {"login not a number", "x1", "Srv", "pw", "invalid literal for int() with base 10: 'x1'"},
        {"valid", "5001", "Srv", "pw", ""},
    };
    std::vector<CopyAccount> accounts;
    std::vector<std::string> errors;
    bool bot_running = false;
    console::CopyTradingWindow window(
        accounts, [&](const QString&, const QString& text) { errors.push_back(text.toStdString()); },
        [&] { return !bot_running; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        errors.clear();
        const std::size_t had = accounts.size();
        window.add_dialog_ready = [&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("copyLoginEdit")->setText(c.login);
            dialog.findChild<QLineEdit*>("copyServerEdit")->setText(c.server);
            dialog.findChild<QLineEdit*>("copyPasswordEdit")->setText(c.password);
            QTest::mouseClick(dialog.findChild<QPushButton*>("copyAddButton"), Qt::LeftButton);
        };
        window.add_account();
        if (*c.error) {
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
            EXPECT_EQ(accounts.size(), had);
        } else {
            EXPECT_TRUE(errors.empty());
            ASSERT_EQ(accounts.size(), had + 1);
            EXPECT_EQ(accounts.back().login, 5001);
            EXPECT_EQ(accounts.back().password, "pw");
        }
    }
    auto* list = window.findChild<QListWidget*>("copyAccountList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "5001 - Srv");
    list->setCurrentRow(0);

    // While the bot runs, its runner reads the list: it stays as it is.
    bot_running = true;
    errors.clear();
    window.remove_selected();
    window.add_account();
    EXPECT_EQ(accounts.size(), 1u);
    EXPECT_EQ(errors, (std::vector<std::string>(2, "Stop the bot before changing the copy accounts")));
    bot_running = false;
    window.remove_selected();
    EXPECT_TRUE(accounts.empty());
    EXPECT_EQ(list->count(), 0);
}

TEST_F(ConsoleTest, HistoryListsTheClosingDealOfASellAsBuy)
{
    log_in();
    const auto sell = open("EURUSD", mt5::ORDER_TYPE_SELL);
    clock->advance(std::chrono::minutes(5));
    ASSERT_TRUE(close_position_by_ticket(sell));
    console::HistoryWindow history;
    auto* table = history.findChild<QTableWidget*>("historyTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "EURUSD");
    EXPECT_EQ(table->item(0, 2)->text(), "0.10");
    EXPECT_EQ(table->item(0, 3)->text(), "BUY");
}

TEST_F(ConsoleTest, BacktestWithTooFewBarsHasNoData)
{
    log_in();
    // The simulated history has its bars from 2000 on; an unknown symbol has none.
    console::BacktestWindow backtest({"NOSUCH"});
    backtest.run_backtest();
    EXPECT_EQ(backtest.findChild<QLabel*>("backtestResult")->text(), "No data available");
    console::BacktestWindow real({"EURUSD"});
    real.run_backtest();
    const QString result = real.findChild<QLabel*>("backtestResult")->text().trimmed();
    EXPECT_TRUE(result.startsWith("Trades: ") || result == "No trades executed") << result.toStdString();
}

class ExchangePanelTest : public ConsoleTest {
protected:
    ExchangePanelTest() { exchange_side.testnet_url = peer.url(); }

    std::shared_ptr<OffsetClock> exchange_time = std::make_shared<OffsetClock>();
    LoopbackPeer peer{clock, sim::make_exchange_market(sim::default_exchange_symbols(), 5), exchange_time};
};

TEST_F(ExchangePanelTest, BuyWithAnEmptySymbolsFieldBuysBtcusdt)
{
    std::vector<std::string> errors, statuses;
    console::ExchangePanel panel([&](const QString& text) { errors.push_back(text.toStdString()); },
                                 [&](const std::string& text) { statuses.push_back(text); });
    // Nothing happens before a connection.
    QTest::mouseClick(panel.findChild<QPushButton*>("exchangeBuyButton"), Qt::LeftButton);
    EXPECT_EQ(peer.requests_to("/api/v3/order"), 0u);

    panel.findChild<QCheckBox*>("exchangeEnabledBox")->setChecked(true);
    panel.findChild<QLineEdit*>("exchangeKeyEdit")->setText(QString(" ") + PAPER_KEY);
    panel.findChild<QLineEdit*>("exchangeSecretEdit")->setText(PAPER_SECRET);
    panel.connect_exchange();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(statuses, std::vector<std::string>{"Binance connected"});
    EXPECT_EQ(panel.findChild<QLabel*>("exchangeStatus")->text(), "Binance: Connected");
    panel.refresh_balance();
    EXPECT_EQ(panel.findChild<QLabel*>("exchangeBalance")->text(), "USDT: 100000.00");

    panel.findChild<QLineEdit*>("exchangeSymbolsEdit")->clear();
    QTest::mouseClick(panel.findChild<QPushButton*>("exchangeBuyButton"), Qt::LeftButton);
    EXPECT_EQ(peer.requests_to("/api/v3/order"), 1u);
    EXPECT_GT(exchange_side.binance_positions.get()["BTCUSDT"].qty, 0);
}

// The filters would lift a negative or zero quantity to the minimum order.
TEST_F(ExchangePanelTest, AQuantityThatCannotBeSentIsRefusedAndNothingBought)
{
    const struct {
        const char* typed;
        const char* refusal;
    } cases[] = {
        {"-1", "qty: value is negative"},
        {"0", "qty: value is zero"},
        {"0.0", "qty: value is zero"},
        {"lots", "qty: value is not a number"},
    };
    std::vector<std::string> errors;
    console::ExchangePanel panel([&](const QString& text) { errors.push_back(text.toStdString()); },
                                 [](const std::string&) {});
    panel.findChild<QCheckBox*>("exchangeEnabledBox")->setChecked(true);
    panel.findChild<QLineEdit*>("exchangeKeyEdit")->setText(PAPER_KEY);
    panel.findChild<QLineEdit*>("exchangeSecretEdit")->setText(PAPER_SECRET);
    panel.connect_exchange();
    ASSERT_TRUE(errors.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        errors.clear();
        panel.findChild<QLineEdit*>("exchangeQuantityEdit")->setText(c.typed);
        for (const char* button : {"exchangeBuyButton", "exchangeSellButton", "exchangeStartButton"})
            QTest::mouseClick(panel.findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_EQ(errors, std::vector<std::string>(3, c.refusal));
        EXPECT_FALSE(panel.loop_alive());
    }
    EXPECT_EQ(peer.requests_to("/api/v3/order"), 0u);
    EXPECT_TRUE(exchange_side.binance_positions.get().empty());
    // The orders themselves hold to the same rule, whoever sends them.
    EXPECT_FALSE(exchange::binance_buy("BTCUSDT", -1));
    EXPECT_EQ(exchange_side.logs(1), std::vector<std::string>{"❌ BUY aborted BTCUSDT: qty: value is negative"});
    EXPECT_EQ(peer.requests_to("/api/v3/order"), 0u);
}

TEST_F(ExchangePanelTest, OneLoopAtATime)
{
    console::ExchangePanel panel([](const QString&) {}, [](const std::string&) {});
    panel.findChild<QCheckBox*>("exchangeEnabledBox")->setChecked(true);
    panel.findChild<QLineEdit*>("exchangeSymbolsEdit")->setText(" btcusdt, ,ethusdt ");
    panel.start_loop();
    EXPECT_EQ(exchange_side.binance_symbols.get(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
    EXPECT_TRUE(panel.loop_alive());
    panel.start_loop();
    EXPECT_TRUE(panel.loop_alive());
    panel.stop_loop();
    EXPECT_EQ(panel.findChild<QLabel*>("exchangeStatus")->text(), "Binance: Stopped");
}

}  // namespace console_dialogs_test
}  // namespace velmora::testing
