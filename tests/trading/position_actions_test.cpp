/*
 * Tests closing, partly closing and modifying a position, through the trade requests sent, the
 * state of the position afterwards and the lines in the log file. The routines reach the simulated
 * terminal through a RecordingTerminal attached to mt5, while the fixture's helpers talk to the
 * simulated terminal directly, so that preparing and checking a position leaves no trace in the
 * records. Both share one set of accounts, positions and prices. Time is the fixture's clock,
 * which the tests move by hand and which the close also advances while it waits for its deal.
 */
#include "trading/position_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../engine/engine_fixture.h"
#include "../engine/forwarding_terminal.h"
#include "../engine/quiet_host.h"
#include "engine/instrument_utils.h"
#include "engine/notification_sounds.h"
#include "engine/sounds.h"
#include "engine/tunables.h"

namespace velmora {
namespace position_actions_test {

using namespace std::chrono_literals;

// The close sounds are queued for real; SDL's silent driver plays them unheard.
[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

// Records what the routines ask of the terminal; can hide deals from the
// lookup by deal ticket (as a terminal that has not booked the deal yet) and
// leave trade requests unanswered.
class RecordingTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    // Notes the login before passing the call on, so an attempt that fails is recorded as well.
    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& c) override
    {
        initializations.push_back(c ? std::optional(c->login) : std::nullopt);
        return inner_->initialize(path, c);
    }
    // Only this lookup by deal ticket is counted and can be hidden. The other overloads stay as
    // they are, which leaves the search over a time span able to find the same deals.
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(mt5::Ticket t) override
    {
        ++deal_lookups;
        // An empty list means an answer without deals, which is different from the nullopt of a
        // failed call.
        if (hide_deals) return std::vector<mt5::TradeDeal>{};
        return inner_->history_deals_get(t);
    }
    using ForwardingTerminal::history_deals_get;
    // The request is stored before the decision to answer, so unanswered requests appear in `sent`
    // too, though they never reach the terminal behind.
    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override
    {
        sent.push_back(r);
        if (!answer_sends) return std::nullopt;
        return inner_->order_send(r);
    }

    std::vector<std::optional<std::int64_t>> initializations;  // login, or none for a plain initialize
    int deal_lookups = 0;
    bool hide_deals = false;
    bool answer_sends = true;
    std::vector<mt5::TradeRequest> sent;
};

class PositionActionsTest : public testing::EngineTest {
protected:
    // The recorder is built by its member initializer before this body runs, so it already wraps
    // the base fixture's terminal when it is attached.
    PositionActionsTest()
    {
        write_notification_sounds(folder);
        mt5::attach_terminal(recorder);
    }

    // Opens at the market on whatever account the terminal is logged into,
    // past the recorder, so that only the routines' own requests are recorded.
    mt5::Ticket open(const std::string& symbol, mt5::OrderType type, double volume)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = volume;
        r.type = type;
        r.magic = MAGIC_NUMBER;
        const auto result = terminal->order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
        // The expectation above does not end the function, so a missing result has to be caught
        // before it is dereferenced; ticket 0 then stands for the failure.
        if (!result) return 0;
        // The result names the deal, while the routines under test want the position, so the
        // ticket is looked up through the deal's position_id.
        return terminal->history_deals_get(result->deal)->front().position_id;
    }

    // Gives nothing both for a failed listing and for a ticket that is no longer open, which is
    // how the tests see that a position was closed.
    std::optional<mt5::TradePosition> position(mt5::Ticket ticket)
    {
        const auto list = terminal->positions_get(ticket);
        if (!list || list->empty()) return std::nullopt;
        return list->front();
    }

    // The exit deal the close booked for `ticket`, read from the terminal's history.
    mt5::TradeDeal exit_deal(mt5::Ticket ticket)
    {
        // Asks the terminal itself and not the recorder, so the deal is found even while
        // hide_deals is set.
        const auto deals = terminal->history_deals_get(0, epoch_seconds(clock->now()));
        for (const auto& d : deals.value_or(std::vector<mt5::TradeDeal>{}))
            if (d.position_id == ticket && d.entry == mt5::DEAL_ENTRY_OUT) return d;
        ADD_FAILURE() << "no exit deal for " << ticket;
        return {};
    }

    // Searches the whole log file, so a line from an earlier step of the same test matches as
    // well. A test that repeats a message has to compare only the text added since.
    bool logged(const std::string& text) const { return log_file_text().find(text) != std::string::npos; }
    bool sound_requested(const std::filesystem::path& sound) const
    {
        return logged("| INFO | Queued sound: " + sound.string() + "\n");
    }

    // Installs a host that knows the login of the main account. Tests that do not call this run
    // the routines without a host, which changes how they reconnect.
    std::shared_ptr<testing::QuietHost> attach_host()
    {
        auto host = std::make_shared<testing::QuietHost>();
        host->main_login = 1001;
        host->main_server = "Test-Demo";
        host->main_password = "alpha-pass";
        state->app.set(host);
        return host;
    }

    std::shared_ptr<RecordingTerminal> recorder = std::make_shared<RecordingTerminal>(terminal);
};

// ---- partial close ------------------------------------------------------

struct PartialCase {
    const char* why;
    const char* symbol;
    double held;
    double wanted;
    std::optional<double> sent;  // none: skipped, nothing sent
    double left;
};

const PartialCase kPartialCases[] = {
    {"half of the position", "EURUSD", 0.10, 0.05, 0.05, 0.05},
    {"all of it leaves the minimum open", "EURUSD", 0.10, 0.10, 0.09, 0.01},
    {"more than held leaves the minimum open", "EURUSD", 0.10, 0.50, 0.09, 0.01},
    {"a half step goes to the even count", "EURUSD", 0.10, 0.025, 0.02, 0.08},
    {"a 0.1 step sends 0.3, not 3 x 0.1", "US30", 0.5, 0.3, 0.3, 0.2},
    {"a position at the minimum cannot be split", "EURUSD", 0.01, 0.01, std::nullopt, 0.01},
};

TEST_F(PositionActionsTest, PartialCloseSendsAClippedVolumeOnTheStepGrid)
{
    for (const PartialCase& c : kPartialCases) {
        SCOPED_TRACE(c.why);
        const mt5::Ticket ticket = open(c.symbol, mt5::ORDER_TYPE_BUY, c.held);
        // Drops the requests of the earlier cases, so that the size and front() below speak of
        // this case alone.
        recorder->sent.clear();

        EXPECT_EQ(partial_close_position(ticket, c.wanted), c.sent.has_value());
        if (c.sent) {
            ASSERT_EQ(recorder->sent.size(), 1u);
            const mt5::TradeRequest& r = recorder->sent.front();
            EXPECT_EQ(r.volume, *c.sent);  // exactly: no binary residue goes out
            EXPECT_EQ(r.type, mt5::ORDER_TYPE_SELL);
            EXPECT_EQ(r.position, ticket);
            EXPECT_EQ(r.comment, "Partial close");
            EXPECT_TRUE(logged(fmt::format("| INFO | Partial close succeeded for {} ticket {}: closed {}\n", c.symbol,
                                           ticket, *c.sent)));
        } else {
            EXPECT_TRUE(recorder->sent.empty());
            EXPECT_TRUE(logged(fmt::format("| INFO | Partial close skipped for {} ticket {}: invalid volume {}\n",
                                           c.symbol, ticket, c.held)));
        }
        ASSERT_TRUE(position(ticket));
        // The remainder comes from a subtraction of doubles, so it is compared with a tolerance,
        // unlike the volume sent.
        EXPECT_NEAR(position(ticket)->volume, c.left, 1e-9);
    }
}

// ---- failures of all three routines -------------------------------------

enum class Routine { Close, PartialClose, Modify };
// Hides no name from the simulator: its own faults are written sim::Fault, and these are the
// conditions the failure test sets up itself.
enum class Fault { UnknownTicket, NoTick, MarketClosed, NoAnswer };

struct FailureCase {
    const char* why;
    Routine routine;
    Fault fault;
    // Takes the ticket because it is known only once the position has been opened; a lambda
    // without captures converts to this plain function pointer.
    std::string (*message)(mt5::Ticket);
};

const FailureCase kFailureCases[] = {
    {"close: position gone", Routine::Close, Fault::UnknownTicket,
     [](mt5::Ticket t) { return fmt::format("| ERROR | Position {} not found\n", t); }},
    {"close: no quote", Routine::Close, Fault::NoTick,
     [](mt5::Ticket) { return std::string("| ERROR | No tick data for EURUSD\n"); }},
    {"close: refused", Routine::Close, Fault::MarketClosed,
     [](mt5::Ticket t) { return fmt::format("| ERROR | Failed to close position {}: Market closed\n", t); }},
    {"close: no answer", Routine::Close, Fault::NoAnswer,
     [](mt5::Ticket t) { return fmt::format("| ERROR | Failed to close position {}: No response\n", t); }},
    {"partial: position gone", Routine::PartialClose, Fault::UnknownTicket,
     [](mt5::Ticket t) { return fmt::format("| ERROR | Position {} not found for partial close\n", t); }},
    {"partial: no quote", Routine::PartialClose, Fault::NoTick,
     [](mt5::Ticket) { return std::string("| ERROR | No tick data for EURUSD on partial close\n"); }},
    {"partial: refused", Routine::PartialClose, Fault::MarketClosed,
     [](mt5::Ticket t) {
         return fmt::format("| ERROR | Partial close failed for EURUSD ticket {}: Market closed\n", t);
     }},
    {"modify: no quote", Routine::Modify, Fault::NoTick,
     [](mt5::Ticket) { return std::string("| ERROR | No tick data for EURUSD when modifying SL/TP\n"); }},
    {"modify: refused", Routine::Modify, Fault::MarketClosed,
     [](mt5::Ticket t) {
         return fmt::format("| WARNING | SL/TP modify failed for EURUSD ticket {}: Market closed\n", t);
     }},
    {"modify: no answer", Routine::Modify, Fault::NoAnswer,
     [](mt5::Ticket t) {
         return fmt::format("| WARNING | SL/TP modify failed for EURUSD ticket {}: No response\n", t);
     }},
};

// Gives the three routines one shape, so that a single table can drive them. The partial close
// asks for 0.05, half of the 0.10 the tests open, so that the volume is not a reason to skip.
bool run(Routine routine, mt5::Ticket ticket)
{
    switch (routine) {
        case Routine::Close:
            return close_position_by_ticket(ticket);
        case Routine::PartialClose:
            return partial_close_position(ticket, 0.05);
        case Routine::Modify:
            return modify_position_sl_tp(ticket, "EURUSD", mt5::POSITION_TYPE_BUY, 1.0, std::nullopt);
    }
    return false;
}

TEST_F(PositionActionsTest, FailuresAnswerFalseWithTheirLogLineAndLeaveThePositionAlone)
{
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.why);
        // The previous row may have left the symbol without a quote or its market closed, and
        // open() needs both. The new fault is therefore set only after the position exists.
        terminal->set_no_tick("EURUSD", false);
        terminal->set_market_closed("EURUSD", false);
        const mt5::Ticket open_ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
        // The invented ticket goes to the routine, while the checks at the end still look at the
        // real position, which must not be touched instead.
        const mt5::Ticket ticket = c.fault == Fault::UnknownTicket ? 424242 : open_ticket;
        terminal->set_no_tick("EURUSD", c.fault == Fault::NoTick);
        terminal->set_market_closed("EURUSD", c.fault == Fault::MarketClosed);
        // Lives on the recorder, which open() bypasses, so a leftover "no answer" cannot disturb
        // the opening in the next row.
        recorder->answer_sends = c.fault != Fault::NoAnswer;

        EXPECT_FALSE(run(c.routine, ticket));
        EXPECT_TRUE(logged(c.message(ticket))) << log_file_text();
        ASSERT_TRUE(position(open_ticket));
        EXPECT_DOUBLE_EQ(position(open_ticket)->volume, 0.10);
        // The position was opened without a stop, so a modification that got through would show
        // here as a value other than zero.
        EXPECT_EQ(position(open_ticket)->sl, 0.0);
    }
}

TEST_F(PositionActionsTest, CalledWithTheTerminalLockHeldEachAnswersFalseWithoutThrowing)
{
    const mt5::Ticket ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    // Taken by the test and kept over all three calls, so each routine finds the terminal lock
    // already in use and has to turn the call down.
    std::lock_guard held(state->mt5_lock);
    for (Routine routine : {Routine::Close, Routine::PartialClose, Routine::Modify}) {
        // Starts as true so that a call that throws before assigning also fails the check below.
        bool answer = true;
        EXPECT_NO_THROW(answer = run(routine, ticket));
        EXPECT_FALSE(answer);
    }
    EXPECT_TRUE(recorder->sent.empty());
}

// ---- modify -------------------------------------------------------------

TEST_F(PositionActionsTest, ModifyNeedsAStopOrATarget)
{
    const mt5::Ticket ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    EXPECT_FALSE(modify_position_sl_tp(ticket, "EURUSD", mt5::POSITION_TYPE_BUY, std::nullopt, std::nullopt));
    EXPECT_TRUE(recorder->sent.empty());

    // Rounded to the symbol's price precision first, so that the stop read back can be compared
    // with the value passed in.
    const double stop = round_price("EURUSD", position(ticket)->price_current - 0.0050);
    EXPECT_TRUE(modify_position_sl_tp(ticket, "EURUSD", mt5::POSITION_TYPE_BUY, stop, std::nullopt));
    EXPECT_DOUBLE_EQ(position(ticket)->sl, stop);

    // Moving one of the two keeps the other where it was: the terminal reads a
    // key left out of the request as "remove".
    const double target = round_price("EURUSD", position(ticket)->price_current + 0.0080);
    EXPECT_TRUE(modify_position_sl_tp(ticket, "EURUSD", mt5::POSITION_TYPE_BUY, std::nullopt, target));
    EXPECT_DOUBLE_EQ(position(ticket)->sl, stop);
    EXPECT_DOUBLE_EQ(position(ticket)->tp, target);
    // The first stop was 0.0050 below the price at that time; this one is 0.0010 higher. The
    // target has to survive the change just as the stop survived the change of the target.
    const double closer = round_price("EURUSD", stop + 0.0010);
    EXPECT_TRUE(modify_position_sl_tp(ticket, "EURUSD", mt5::POSITION_TYPE_BUY, closer, std::nullopt));
    EXPECT_DOUBLE_EQ(position(ticket)->sl, closer);
    EXPECT_DOUBLE_EQ(position(ticket)->tp, target);
}

// ---- close --------------------------------------------------------------

TEST_F(PositionActionsTest, CloseAsksForTheSoundOfItsExitDealsProfit)
{
    const mt5::Ticket buy = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    const mt5::Ticket sell = open("EURUSD", mt5::ORDER_TYPE_SELL, 0.10);
    // Until the price has moved more than the spread, one way or the other.
    for (int hour = 0; hour < 48 && position(buy)->profit <= 0 && position(sell)->profit <= 0; ++hour)
        clock->advance(1h);
    // The search ends after 48 hours even if neither side gained, and then both closes would be
    // losses and the profitable sound would go unchecked.
    ASSERT_TRUE(position(buy)->profit > 0 || position(sell)->profit > 0);

    for (const mt5::Ticket ticket : {buy, sell}) {
        clock->advance(1s);  // past the spacing between two sounds
        // Both closes write to the same log, so only the text added after this point tells which
        // sound belongs to the current one.
        const std::size_t log_before = log_file_text().size();
        EXPECT_TRUE(close_position_by_ticket(ticket));
        EXPECT_FALSE(position(ticket));
        // A result of exactly zero counts as profitable.
        const bool profitable = exit_deal(ticket).profit >= 0;
        SCOPED_TRACE(profitable ? "profitable" : "losing");
        const std::string added = log_file_text().substr(log_before);
        const auto queued = [&](const std::filesystem::path& sound) {
            return added.find("| INFO | Queued sound: " + sound.string() + "\n") != std::string::npos;
        };
        EXPECT_TRUE(queued(profitable ? CLOSE_PROFITABLE_SOUND() : CLOSE_LOSING_SOUND()));
        // Asking for both sounds would satisfy the check above, so the other one must be absent.
        EXPECT_FALSE(queued(profitable ? CLOSE_LOSING_SOUND() : CLOSE_PROFITABLE_SOUND()));
    }
    // The loop closes the sell second, so the last request recorded is the opposite deal, a buy of
    // the full 0.10.
    const mt5::TradeRequest& last = recorder->sent.back();
    EXPECT_EQ(last.type, mt5::ORDER_TYPE_BUY);  // closing the sell
    EXPECT_EQ(last.volume, 0.10);
    EXPECT_EQ(last.comment, "Closed by user");
    EXPECT_TRUE(logged(fmt::format("| INFO | Attempting to close position {}\n", sell)));
}

TEST_F(PositionActionsTest, CloseSoundFallsBackToTheLastDaysDealsAfterTwoSeconds)
{
    const mt5::Ticket ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);  // closed at once: the spread is lost
    recorder->hide_deals = true;
    const TimePoint start = clock->now();

    EXPECT_TRUE(close_position_by_ticket(ticket));
    // Twenty-one lookups have twenty pauses between them, and pauses of 0.1 seconds add up to the
    // two seconds measured on the test clock below.
    EXPECT_EQ(recorder->deal_lookups, 21);
    EXPECT_EQ(clock->now() - start, 2s);
    // Makes sure that the deal really lost money before the losing sound is taken as the right
    // one.
    ASSERT_LT(exit_deal(ticket).profit, 0);
    EXPECT_TRUE(sound_requested(CLOSE_LOSING_SOUND()));
}

TEST_F(PositionActionsTest, CloseWithAHostEndsOnItsMainAccountAndForgetsTheCopies)
{
    auto host = attach_host();
    host->copy_accounts = {{2001, "Test-EU", "euro-pass"}};
    // open() trades on whichever account is logged in, so the copy has to be opened here, before
    // the switch back to the main account.
    ASSERT_TRUE(mt5::initialize(2001, "Test-EU", "euro-pass"));
    const mt5::Ticket copy = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    ASSERT_TRUE(mt5::initialize(1001, "Test-Demo", "alpha-pass"));
    const mt5::Ticket main = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    // Builds by hand the link that a copied order would have left: the main ticket with the login
    // and ticket of its copy.
    host->copy_tickets_mapping[main] = {{2001, copy}};
    // An unrelated entry, there to show that the close removes its own link and not the whole
    // mapping.
    host->copy_tickets_mapping[777] = {};

    EXPECT_TRUE(close_position_by_ticket(main));
    EXPECT_EQ(mt5::account_info()->login, 1001);
    EXPECT_FALSE(host->copy_tickets_mapping.contains(main));
    EXPECT_TRUE(host->copy_tickets_mapping.contains(777));

    // The copy belongs to the other account, so its absence proves something only when looked up
    // while logged in there. The check of the main login has to come before this switch.
    ASSERT_TRUE(mt5::initialize(2001, "Test-EU", "euro-pass"));
    EXPECT_FALSE(position(copy)) << "the copy is closed too";
}

TEST_F(PositionActionsTest, CloseWithAHostFirstRestoresADroppedConnection)
{
    attach_host();
    const mt5::Ticket ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    // Comes after the opening, which needs a working connection itself, so that the close is the
    // first to meet the lost one.
    terminal->inject(sim::Fault::Disconnect);

    EXPECT_TRUE(close_position_by_ticket(ticket));
    EXPECT_FALSE(position(ticket));
}

struct NoHostCase {
    const char* why;
    std::int64_t last_login;
    // The login expected in the recorded initialize call; none means a call without credentials.
    std::optional<std::int64_t> reconnect_with;
};

// A last login of 0 means that no connection was recorded. The server and password are filled in
// for both rows, so the login alone decides which kind of call is made.
const NoHostCase kNoHostCases[] = {
    {"the last connection's account", 1001, 1001},
    {"no connection recorded: the terminal's own account", 0, std::nullopt},
};

TEST_F(PositionActionsTest, CloseWithoutAHostReconnectsOnTheLastConnection)
{
    for (const NoHostCase& c : kNoHostCases) {
        SCOPED_TRACE(c.why);
        state->web_main_login.set(c.last_login);
        state->web_main_server.set("Test-Demo");
        state->web_main_password.set("alpha-pass");
        const mt5::Ticket ticket = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
        // Leaves only the calls made by the close, so the count of one below shows a single
        // reconnect.
        recorder->initializations.clear();

        EXPECT_TRUE(close_position_by_ticket(ticket));
        ASSERT_EQ(recorder->initializations.size(), 1u);
        EXPECT_EQ(recorder->initializations.front(), c.reconnect_with);
        ASSERT_TRUE(mt5::account_info());
        // Both rows end on the same account, so this check cannot tell them apart; the recorded
        // login above does that.
        EXPECT_EQ(mt5::account_info()->login, 1001);
    }
}

}  // namespace position_actions_test
}  // namespace velmora
