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

TEST_F(SimSettingsFile, CreatedOnFirstUseWithThreeDemoAccounts)
{
    const fs::path file = folder / SIM_SETTINGS_FILE;
    const SimSettings created = load_or_create_sim_settings(file);
    ASSERT_EQ(created.accounts.size(), 3u);
    EXPECT_EQ(created.accounts[0].currency, "USD");
    EXPECT_EQ(created.accounts[1].currency, "USD");
    EXPECT_EQ(created.accounts[2].currency, "EUR");
    EXPECT_EQ(created.default_login, created.accounts[0].login);
    for (const auto& a : created.accounts) EXPECT_GE(a.password.size(), 12u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Read back, the same accounts; a second default draws other passwords.
    const SimSettings again = load_or_create_sim_settings(file);
    EXPECT_EQ(again.accounts[1].password, created.accounts[1].password);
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

}  // namespace sim_settings_test
}  // namespace velmora::sim
