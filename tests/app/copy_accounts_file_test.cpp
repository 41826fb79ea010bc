#include "app/copy_accounts_file.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace copy_accounts_file_test {

class CopyAccountsFileTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text)
    {
        std::ofstream(file) << text;
        return file;
    }

    ~CopyAccountsFileTest() override { std::filesystem::remove(file); }

    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("velmora-copy-" + std::to_string(::getpid()) + ".json");
};

TEST_F(CopyAccountsFileTest, ReadsTheAccountsInFileOrder)
{
    const auto accounts = read_copy_accounts(write(R"([{"login": 2001, "server": "Test-EU", "password": "p1"},
                                                        {"password": "", "server": "B", "login": 7}])"));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].login, 2001);
    EXPECT_EQ(accounts[0].server, "Test-EU");
    EXPECT_EQ(accounts[0].password, "p1");
    EXPECT_EQ(accounts[1].login, 7);
    EXPECT_TRUE(read_copy_accounts(write("[]")).empty());
}

TEST_F(CopyAccountsFileTest, FaultsNameTheFileAndTheFirstBadEntry)
{
    struct Case {
        const char* text;
        const char* fault;
    };
    for (const Case c : {
             Case{"{\"login\": 1}", "must hold a list of accounts"},
             Case{"[{\"login\": 1, ", "not valid JSON"},
             Case{R"([{"login": 1, "server": "S", "password": "p"}, {"login": "2", "server": "S", "password": "p"}])",
                  "entry 2: login must be a positive whole number"},
             Case{R"([{"login": 1, "server": "", "password": "p"}])", "entry 1: server must be a non-empty text"},
             Case{R"([{"login": 1, "server": "S"}])", "entry 1: password must be a text"},
             Case{"[3]", "entry 1: not an object"},
         }) {
        SCOPED_TRACE(c.text);
        try {
            read_copy_accounts(write(c.text));
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("copy accounts file " + file.string() + ": "), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
    EXPECT_THROW(read_copy_accounts(file.string() + ".missing"), std::invalid_argument);
}

}  // namespace copy_accounts_file_test
}  // namespace velmora
