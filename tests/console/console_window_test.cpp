#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QtCharts/QChart>

#include "console/console_style.h"
#include "console/positions_table.h"
#include "console/price_chart.h"
#include "console/slot_guard.h"
#include "engine/event_feed.h"
#include "tests/console/console_fixture.h"

namespace velmora::testing {
namespace console_window_test {

using console::BoxKind;

TEST_F(ConsoleTest, LoginThatIsNotANumberStaysOnTheLoginPane)
{
    type("loginEdit", "abc");
    type("passwordEdit", "alpha-pass");
    click("connectButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_TRUE(boxes[0].text.starts_with("Connection failed: ")) << boxes[0].text;
    EXPECT_FALSE(window->is_logged_in());
    EXPECT_NE(find("loginPane"), nullptr);
    EXPECT_EQ(find("mainPane"), nullptr);
}

TEST_F(ConsoleTest, RefusedLoginShowsTheTerminalsErrorAndStays)
{
    type("loginEdit", "1001");
    type("serverEdit", "Test-Demo");
    type("passwordEdit", "wrong");
    click("connectButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "(-6, 'Terminal: Authorization failed')");
    EXPECT_FALSE(window->is_logged_in());
    EXPECT_FALSE(mt5::account_info()) << "the refused login leaves the terminal on no account";
    EXPECT_NE(find("loginPane"), nullptr);
}

TEST_F(ConsoleTest, LoginBuildsTheMainWindowWithTheAccountLine)
{
    log_in();
    EXPECT_EQ(find("loginPane"), nullptr);
    EXPECT_EQ(window->main_login, 1001);
    EXPECT_EQ(window->main_server, "Test-Demo");
    EXPECT_EQ(find<QLabel>("accountLabel")->text(), "Balance: 0.00 | Equity: 0.00 | Free Margin: 0.00");
    window->refresh_account();
    EXPECT_EQ(find<QLabel>("accountLabel")->text().toStdString(),
              "Balance: 10,000.00 USD | Equity: 10,000.00 | Free Margin: 10,000.00");
    EXPECT_EQ(find<QLabel>("overallValue")->text(), "+0.00 USD");
    // Every visible terminal symbol has its box, none checked; the chart takes the first.
    const auto symbols = window->available_symbols();
    ASSERT_FALSE(symbols.empty());
    for (const auto& s : symbols) {
        auto* box = find<QCheckBox>(("symbol_" + s).c_str());
        ASSERT_NE(box, nullptr) << s;
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_EQ(find<QComboBox>("chartChoice")->currentText().toStdString(), symbols.front());
}

TEST_F(ConsoleTest, RefreshKeepsTheTicksAndNeedsAConnection)
{
    log_in();
    find<QCheckBox>("symbol_GBPUSD")->setChecked(true);
    find<QComboBox>("chartChoice")->setCurrentText("USDJPY");
    click("refreshSymbolsButton");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(find<QCheckBox>("symbol_GBPUSD")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("symbol_EURUSD")->isChecked());
    EXPECT_EQ(find<QComboBox>("chartChoice")->currentText(), "USDJPY");

    mt5::shutdown();
    click("refreshSymbolsButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "MT5 not connected");
    EXPECT_TRUE(find<QCheckBox>("symbol_GBPUSD")->isChecked());
}

TEST_F(ConsoleTest, StartNeedsASymbolAndASecondStartDoesNothing)
{
    log_in();
    click("startButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No symbols selected");
    EXPECT_FALSE(engine().running);
    EXPECT_FALSE(window->runner_alive());

    find<QCheckBox>("symbol_EURUSD")->setChecked(true);
    click("startButton");
    EXPECT_TRUE(engine().running);
    EXPECT_TRUE(window->runner_alive());
    EXPECT_EQ(engine().selected_symbols.get(), std::vector<std::string>{"EURUSD"});

    find<QCheckBox>("symbol_GBPUSD")->setChecked(true);
    click("startButton");
    EXPECT_EQ(engine().selected_symbols.get(), std::vector<std::string>{"EURUSD"});
    EXPECT_EQ(boxes.size(), 1u);

    // The warm-up runs its 15 s on the manual clock, posting its progress to
    // the window, then hands over to the runner.
    auto* progress = find<QLabel>("scanProgressText");
    for (int pass = 0; pass < 10000 && progress->text() != "100%"; ++pass) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(progress->text(), "100%");

    click("stopButton");
    EXPECT_FALSE(engine().running);
    window->join_bot_thread();
    EXPECT_FALSE(window->runner_alive());
}

// The top bar goes on in a second row instead of widening the window past the
// 1200 px it opens with, after login as after Start.
TEST_F(ConsoleTest, TheWindowKeepsItsWidthAfterLoginAndStart)
{
    window->show();
    ASSERT_EQ(window->width(), 1200);
    const auto fits = [&](const char* when) {
        settle();
        EXPECT_LE(window->minimumSizeHint().width(), 1200) << when;
        EXPECT_LE(window->width(), 1200) << when;
        EXPECT_LE(find("topBar")->width(), 1200) << when;
    };
    log_in();
    window->refresh_account();
    window->periodic_update();
    fits("after login");
    find<QCheckBox>("symbol_EURUSD")->setChecked(true);
    click("startButton");
    window->set_status("Scan Complete. Starting Trades.");
    fits("after Start");
    click("stopButton");
    window->join_bot_thread();
}

TEST_F(ConsoleTest, ProfitablePositionTakesTheChartAndTheManualOrder)
{
    log_in();
    ASSERT_EQ(find<QComboBox>("chartChoice")->currentText(), "EURUSD");
    // A buy and a sell: once the price moves past the spread, one is in profit.
    open("XAUUSD", mt5::ORDER_TYPE_BUY);
    open("XAUUSD", mt5::ORDER_TYPE_SELL);
    for (int minutes = 0; minutes < 600; ++minutes) {
        const auto positions = terminal->positions_get();
        if (std::any_of(positions->begin(), positions->end(), [](const auto& p) { return p.profit > 0; })) break;
        clock->advance(std::chrono::minutes(1));
    }
    window->periodic_update();
    EXPECT_EQ(find<QComboBox>("chartChoice")->currentText(), "XAUUSD");
    auto* chart = find<console::PriceChart>("priceChart");
    EXPECT_EQ(chart->symbol(), "XAUUSD");
    EXPECT_EQ(chart->chart()->backgroundBrush().color(), QColor(console::START_COLOUR));
    EXPECT_TRUE(chart->chart()->title().startsWith("XAUUSD @ "));

    click("buyButton");
    const auto positions = terminal->positions_get("XAUUSD");
    ASSERT_EQ(positions->size(), 3u);
    EXPECT_EQ(positions->back().type, mt5::POSITION_TYPE_BUY);
    EXPECT_EQ(positions->back().comment, "Manual BUY");
}

TEST_F(ConsoleTest, ChartWithoutProfitShowsTheChosenSymbolOnTheStopColour)
{
    log_in();
    window->refresh_chart();
    auto* chart = find<console::PriceChart>("priceChart");
    EXPECT_EQ(chart->symbol(), "EURUSD");
    EXPECT_EQ(chart->chart()->backgroundBrush().color(), QColor(console::STOP_COLOUR));
    QStringList names;
    for (auto* s : chart->chart()->series()) names << s->name();
    for (const char* expected : {"Trendline", "BB Middle", "BB Upper", "BB Lower", "EMA Fast", "EMA Slow", "Price"})
        EXPECT_TRUE(names.contains(expected)) << expected;

    // The legend sits at the upper left of the plot, over its left half.
    window->show();
    settle();
    const QRectF plot = chart->chart()->plotArea();
    const QRectF legend = chart->chart()->legend()->geometry();
    EXPECT_FALSE(chart->chart()->legend()->isAttachedToChart());
    EXPECT_EQ(legend.topLeft(), plot.topLeft() + QPointF(4, 4));
    EXPECT_LE(legend.right(), plot.center().x() + 4);
}

TEST_F(ConsoleTest, AutoManageRunsThePositionManagerEachUpdate)
{
    log_in();
    const auto ticket = open("EURUSD", mt5::ORDER_TYPE_BUY);
    window->periodic_update();
    EXPECT_EQ(terminal->positions_get(ticket)->front().sl, 0.0);
    EXPECT_EQ(window->auto_manage(), false);

    find<QCheckBox>("autoManageBox")->setChecked(true);
    EXPECT_EQ(window->auto_manage(), true);
    window->periodic_update();
    EXPECT_GT(terminal->positions_get(ticket)->front().sl, 0.0);
}

// A steady climb whose last bar gaps above the one two bars back.
TEST(PriceChart, DrawsGapBandPositionLinesAndMid)
{
    console::ChartFrame frame;
    frame.symbol = "EURUSD";
    for (int i = 0; i < 30; ++i) {
        const double base = 1.10 + 0.001 * i + (i == 29 ? 0.005 : 0.0);
        frame.bars.time.push_back(ENGINE_T0 + 900 * i);
        frame.bars.open.push_back(base);
        frame.bars.high.push_back(base + 0.0008);
        frame.bars.low.push_back(base - 0.0002);
        frame.bars.close.push_back(base + 0.0006);
    }
    mt5::TradePosition sell;
    sell.type = mt5::POSITION_TYPE_SELL;
    sell.price_open = 1.12;
    sell.tp = 1.11;
    frame.positions = {sell};
    frame.mid = 1.13012;
    frame.title = "EURUSD @ 2026-03-04 13:00:00";
    console::PriceChart chart;
    for (int drawing = 0; drawing < 2; ++drawing) {
        chart.draw(frame);
        QStringList names;
        for (auto* s : chart.chart()->series()) names << s->name();
        for (const char* expected : {"Trendline", "FVG", "Entry SELL", "TP", "1.13012", "Price"})
            EXPECT_TRUE(names.contains(expected)) << expected;
        EXPECT_EQ(chart.chart()->title(), "EURUSD @ 2026-03-04 13:00:00");
    }
    const auto line = console::low_trendline(frame.bars);
    ASSERT_TRUE(line.has_value());
    EXPECT_GT(line->y1, line->y0);
}

TEST_F(ConsoleTest, BadLotRefusesTheManualOrder)
{
    log_in();
    type("lotEdit", "-1");
    click("sellButton");
    EXPECT_TRUE(terminal->positions_get()->empty());
    settle();
    EXPECT_TRUE(find<QTextEdit>("logPane")->toPlainText().contains("Invalid lot size: Lot size must be positive"));
}

// What a handler throws stays in it: the log file has it, and the window goes on.
class SlotGuardTest : public EngineTest {};

TEST_F(SlotGuardTest, AThrowingHandlerIsLoggedAndTheNextClickStillRuns)
{
    QPushButton button;
    int clicks = 0;
    console::on(&button, &QPushButton::clicked, &button, [&] {
        ++clicks;
        throw std::runtime_error("no such field");
    });
    console::on(&button, &QPushButton::clicked, &button, [&](bool) { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(log_count("| ERROR | Console action failed: no such field\n"), 2u);
}

mt5::TradePosition position(mt5::Ticket ticket, double profit, double volume = 0.1)
{
    mt5::TradePosition p;
    p.ticket = ticket;
    p.symbol = "EURUSD";
    p.profit = profit;
    p.volume = volume;
    p.price_open = 1.1;
    return p;
}

// The table writes its toggles to the engine's log file.
class PositionsTableTest : public EngineTest {};

TEST_F(PositionsTableTest, ZeroProfitIsBlueButCountedAsLosing)
{
    QLabel winning, losing;
    console::PositionsTable table(&winning, &losing);
    table.show_positions({position(1, 0.0), position(2, 5.0), position(3, -2.0)}, "USD");
    EXPECT_EQ(table.item(0, 0)->background().color(), QColor(console::PROFIT_ROW_BG));
    EXPECT_EQ(table.item(1, 0)->background().color(), QColor(console::PROFIT_ROW_BG));
    EXPECT_EQ(table.item(2, 0)->background().color(), QColor(console::LOSS_ROW_BG));
    EXPECT_EQ(winning.text(), "1");
    EXPECT_EQ(losing.text(), "2");
    EXPECT_EQ(table.item(1, 5)->text(), "+5.00 USD");
    EXPECT_EQ(table.item(2, 5)->text(), "-2.00 USD");
}

TEST_F(PositionsTableTest, OnlyTheFirstColumnTogglesAMarkAndSortingKeepsMarks)
{
    QLabel winning, losing;
    console::PositionsTable table(&winning, &losing);
    table.resize(800, 300);
    table.show();
    table.show_positions({position(1, 3.0, 0.30), position(2, -1.0, 0.10)}, "USD");
    const auto click_cell = [&](int row, int column) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(table.item(row, column)).center());
    };
    click_cell(0, 2);  // "Lot Size"
    EXPECT_TRUE(table.marked().empty());
    EXPECT_EQ(table.item(0, 0)->text(), "☐");
    click_cell(0, 0);
    EXPECT_EQ(table.marked(), std::vector<mt5::Ticket>{1});
    EXPECT_EQ(table.item(0, 0)->text(), "☑");
    EXPECT_EQ(log_count("Toggled selection for ticket 1: selected"), 1u);

    // Sorting by lot size puts 0.10 first; the mark stays with its ticket, also after a rebuild.
    table.horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(table.item(0, 2)->text(), "0.10");
    table.show_positions({position(1, 3.0, 0.30), position(2, -1.0, 0.10)}, "USD");
    EXPECT_EQ(table.item(0, 2)->text(), "0.10");
    EXPECT_EQ(table.item(1, 0)->text(), "☑");
    EXPECT_EQ(table.item(0, 0)->text(), "☐");
    // A second click reverses.
    table.horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(table.item(0, 2)->text(), "0.30");
}

TEST_F(ConsoleTest, ClosesTakeTheMarkedAndTheProfitableOrLosingPositions)
{
    log_in();
    const auto a = open("EURUSD", mt5::ORDER_TYPE_BUY);
    const auto b = open("EURUSD", mt5::ORDER_TYPE_SELL);
    open("GBPUSD", mt5::ORDER_TYPE_BUY);
    window->rebuild_positions();
    auto* table = find<console::PositionsTable>("positionsTable");
    ASSERT_EQ(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        if (table->item(row, 0)->data(Qt::UserRole + 1).toULongLong() == a) table->cellClicked(row, 0);
    click("closeSelectedButton");
    EXPECT_TRUE(terminal->positions_get(a)->empty());
    EXPECT_FALSE(terminal->positions_get(b)->empty());
    EXPECT_TRUE(table->marked().empty());
    EXPECT_EQ(table->rowCount(), 2);

    // Fresh positions open at the spread's loss: every one of them is losing.
    click("closeProfitableButton");
    EXPECT_EQ(terminal->positions_get()->size(), 2u);
    click("closeLosingButton");
    EXPECT_TRUE(terminal->positions_get()->empty());
}

// The runner calls the host from its own thread: each cycle's call refreshes
// once on the window's thread and no second timer ever appears.
TEST_F(ConsoleTest, RunnerRequestsRefreshOnceAndStartNoTimer)
{
    log_in();
    const auto active_timers = [&] {
        int n = 0;
        for (auto* t : window->findChildren<QTimer*>())
            if (t->isActive() && t->interval() == console::REFRESH_INTERVAL_MS) ++n;
        return n;
    };
    EXPECT_EQ(active_timers(), 2);
    const int before = window->account_refreshes();
    for (int cycle = 1; cycle <= 2; ++cycle) {
        std::thread runner([host = window->host_handle()] {
            host->set_status("Scanning EURUSD...");
            host->update_account_info();
        });
        runner.join();
        settle();
        EXPECT_EQ(window->account_refreshes(), before + cycle);
    }
    EXPECT_EQ(active_timers(), 2);
    // Requests that pile up before the window's thread gets to them make one refresh.
    std::thread burst([host = window->host_handle()] {
        for (int i = 0; i < 5; ++i) host->update_account_info();
    });
    burst.join();
    settle();
    EXPECT_EQ(window->account_refreshes(), before + 3);
    EXPECT_EQ(find<QLabel>("statusLabel")->text(), "Scanning EURUSD...");
    EXPECT_EQ(find<QLabel>("statusLabel")->styleSheet(), "color: yellow;");

    // Logging out stops the account refresh; the next login starts the same timers.
    click("logoutButton");
    EXPECT_EQ(active_timers(), 1);
    log_in();
    EXPECT_EQ(active_timers(), 2);
}

// Every line of the event feed reaches the pane once, whichever thread wrote
// it and whether or not it named a host, coloured by its tag.
TEST_F(ConsoleTest, TheLogPaneShowsEveryFeedLineOnceOnTheWindowThread)
{
    log_in();
    std::thread runner([host = window->host_handle()] {
        log_message("ℹ️ Starting new scan cycle");
        log_message("❌ ERROR something", host.get());
        log_message("⚠️ WARNING careful");
    });
    runner.join();
    auto* pane = find<QTextEdit>("logPane");
    EXPECT_FALSE(pane->toPlainText().contains("Starting new scan cycle"));
    settle();
    settle();
    const QString text = pane->toPlainText();
    for (const char* line : {"Starting new scan cycle", "ERROR something", "WARNING careful"})
        EXPECT_EQ(text.count(line), 1) << line;
    const QString html = pane->toHtml();
    for (const char* colour : {console::LOG_INFO, console::LOG_ERROR, console::LOG_WARNING})
        EXPECT_TRUE(html.contains(colour, Qt::CaseInsensitive)) << colour;
    // A line logged on the window's own thread reaches the pane as well.
    log_message("ℹ️ Bot started for symbols: EURUSD");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->toPlainText().contains("Bot started for symbols: EURUSD"); }));
}

TEST_F(ConsoleTest, LogoutShowsTheLoginPaneAndCloseSavesTheState)
{
    log_in();
    click("logoutButton");
    EXPECT_FALSE(window->is_logged_in());
    EXPECT_NE(find("loginPane"), nullptr);
    window->close();
    EXPECT_TRUE(std::filesystem::exists(folder / "bot_state.pkl"));
}

}  // namespace console_window_test
}  // namespace velmora::testing
