#include "sim/sim_settings.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace velmora::sim {
namespace sim_settings_test {

namespace fs = std::filesystem;

class SimSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("velmora-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const std::string& text)
    {
        fs::create_directories(folder);
        std::ofstream(folder / SIM_SETTINGS_FILE) << text;
    }
    fs::path folder;
};

TEST_F(SimSettingsFile, CreatedOnFirstUseWithFourDemoAccounts)
{
    const fs::path file = folder / SIM_SETTINGS_FILE;
    const SimSettings created = load_or_create_sim_settings(file);
    ASSERT_EQ(created.accounts.size(), 4u);
    EXPECT_EQ(created.accounts[0].currency, "USD");
    EXPECT_EQ(created.accounts[1].currency, "USD");
    EXPECT_EQ(created.accounts[2].currency, "EUR");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(created.accounts[i].margin_mode, mt5::ACCOUNT_MARGIN_MODE_RETAIL_HEDGING);
    EXPECT_EQ(created.accounts[3].margin_mode, mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING);
    EXPECT_EQ(created.default_login, created.accounts[0].login);
    for (const auto& a : created.accounts) EXPECT_GE(a.password.size(), 12u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Read back, the same accounts; a second default draws other passwords.
    const SimSettings again = load_or_create_sim_settings(file);
    EXPECT_EQ(again.accounts[1].password, created.accounts[1].password);
    EXPECT_EQ(again.accounts[3].margin_mode, mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING);
    EXPECT_NE(default_sim_settings().accounts[0].password, created.accounts[0].password);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(SimSettingsFile, BadContentNamesTheFileAndTheFault)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must hold a JSON object"},
        {R"({"accounts": []})", "non-empty \"accounts\""},
        {R"({"accounts": [{"login": 1, "server": "S"}]})", "account 1 has no \"password\""},
        {R"({"accounts": [{"login": "x", "password": "p", "server": "S"}]})", "wrong type"},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S"}, {"login": 1, "password": "q", "server": "S"}]})",
         "login 1 appears twice"},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S", "currency": "DOLLAR"}]})", "three-letter"},
        {R"({"default_login": 7, "accounts": [{"login": 1, "password": "p", "server": "S"}]})", "names no account"},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S", "margin_mode": "fifo"}]})",
         "account 1 has a \"margin_mode\" other than"},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S"}], "sessions": {"NOPE": {}}})",
         "unknown symbol \"NOPE\""},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S"}], "sessions": {"EURUSD": {"someday": ""}}})",
         "not a day of the week"},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S"}], "sessions": {"EURUSD": {"monday": "9-17"}}})",
         "the sessions of EURUSD has a \"monday\" session \"9-17\""},
        {R"({"accounts": [{"login": 1, "password": "p", "server": "S"}], "sessions": {"EURUSD": {"monday": ""}}})",
         "leaves no minute of the week open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        try {
            load_or_create_sim_settings(folder / SIM_SETTINGS_FILE);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(SIM_SETTINGS_FILE), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

// The sessions are written out with the file for the user to change; a file
// of an older version without them keeps every symbol's default sessions.
TEST_F(SimSettingsFile, SessionsAreWrittenReadBackAndDefaultWhenMissing)
{
    const fs::path file = folder / SIM_SETTINGS_FILE;
    const SimSettings created = load_or_create_sim_settings(file);
    ASSERT_EQ(created.sessions.size(), default_instruments().size());
    EXPECT_EQ(created.sessions.at("EURUSD"), TradingSessions(forex_week()));
    EXPECT_TRUE(created.sessions.at("BTCUSD").around_the_clock());
    EXPECT_EQ(created.sessions.at("US30"), TradingSessions(us_index_week()));

    write(R"({"accounts": [{"login": 1, "password": "p", "server": "S"}],
              "sessions": {"BTCUSD": {"monday": "00:00-12:00,13:00-24:00", "tuesday": "08:15-17:30"}}})");
    const SimSettings changed = load_or_create_sim_settings(file);
    const auto instruments = instruments_for(changed);
    for (const InstrumentSpec& spec : instruments) {
        SCOPED_TRACE(spec.name);
        if (spec.name != "BTCUSD") {
            EXPECT_EQ(spec.sessions, default_instruments()[&spec - instruments.data()].sessions);
            continue;
        }
        const WeekSchedule& days = spec.sessions.days();
        EXPECT_EQ(days[1], (std::vector<SessionSpan>{{0, 720}, {780, 1440}}));
        EXPECT_EQ(days[2], (std::vector<SessionSpan>{{495, 1050}}));
        EXPECT_TRUE(days[0].empty() && days[6].empty());
    }
    EXPECT_EQ(parse_sim_settings(format_sim_settings(changed), "again").sessions.at("BTCUSD"),
              changed.sessions.at("BTCUSD"));

    write(R"({"accounts": [{"login": 1, "password": "p", "server": "S"}]})");
    const SimSettings older = load_or_create_sim_settings(file);
    EXPECT_TRUE(older.sessions.empty());
    EXPECT_EQ(instruments_for(older)[0].sessions, default_instruments()[0].sessions);
}

}  // namespace sim_settings_test
}  // namespace velmora::sim
