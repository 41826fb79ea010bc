// A console window over a fresh engine and simulated terminal (manual clock),
// with the message boxes it would show recorded instead.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "console/console_window.h"
#include "exchange/exchange_state.h"
#include "engine/mt5.h"
#include "tests/engine/engine_fixture.h"

namespace velmora::testing {

struct ShownBox {
    console::BoxKind kind;
    std::string title;
    std::string text;
};

class ConsoleTest : public EngineTest {
protected:
    ConsoleTest()
    {
        window = std::make_unique<console::ConsoleWindow>();
        window->set_box_sink([this](console::BoxKind kind, const QString& title, const QString& text) {
            boxes.push_back({kind, title.toStdString(), text.toStdString()});
        });
    }
    ~ConsoleTest() override
    {
        engine().running = false;
        window.reset();
        state->tasks.wait_until_idle();
    }

    template <typename W = QWidget>
    W* find(const char* name) const
    {
        return window->findChild<W*>(name);
    }
    void type(const char* field, const QString& text) { find<QLineEdit>(field)->setText(text); }
    void click(const char* name)
    {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void log_in()
    {
        type("loginEdit", "1001");
        type("serverEdit", "Test-Demo");
        type("passwordEdit", "alpha-pass");
        click("connectButton");
        ASSERT_TRUE(window->is_logged_in());
    }
    // Lets the window's thread run what was posted to it.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // Opens at the market on the logged-in account, straight on the terminal.
    mt5::Ticket open(const std::string& symbol, mt5::OrderType type, double volume = 0.1)
    {
        const auto tick = terminal->symbol_info_tick(symbol);
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = volume;
        r.type = type;
        r.price = type == mt5::ORDER_TYPE_BUY ? tick->ask : tick->bid;
        r.deviation = 50;
        r.type_filling = mt5::ORDER_FILLING_FOK;
        const auto result = terminal->order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
        if (!result) return 0;
        return terminal->history_deals_get(result->deal)->front().position_id;
    }

    exchange::ExchangeState& exchange_side = exchange::exchange_state();
    std::unique_ptr<console::ConsoleWindow> window;
    std::vector<ShownBox> boxes;
};

}  // namespace velmora::testing
