#include <cstdlib>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>

#include "console/account_figures.h"
#include "console/console_config.h"
#include "console/settings_dialog.h"
#include "engine/config_file_text.h"
#include "engine/settings_document.h"
#include "tests/console/console_fixture.h"

namespace velmora::testing {
namespace console_config_test {

using nlohmann::json;

// A section that is not an object is left out with a line in the engine's log file.
class ConsoleConfig : public EngineTest {};

TEST_F(ConsoleConfig, StoredSettingsMergeShallowlyIntoKnownSections)
{
    json doc = desktop_default_settings();
    console::merge_advanced_settings(doc, json::parse(R"({
        "limits": {"max_open_trades": 3, "new_key": 1},
        "tp_per_symbol": {"EURUSD": {"mode": "pips"}},
        "per_symbol": {"EURUSD": {}},
        "stops": 5
    })"));
    EXPECT_EQ(doc["limits"]["max_open_trades"], 3);
    EXPECT_EQ(doc["limits"]["new_key"], 1);
    EXPECT_EQ(doc["limits"]["cooldown_per_symbol_seconds"], 60);  // kept
    EXPECT_EQ(doc["tp_per_symbol"]["EURUSD"], (json{{"mode", "pips"}}));
    EXPECT_FALSE(doc.contains("per_symbol"));
    EXPECT_EQ(doc["stops"]["percent"], 2.0);
}

TEST_F(ConsoleConfig, FileListCarriesNoPasswordAndOlderFilesStillGiveTheirs)
{
    const std::vector<CopyAccount> accounts = {{5001, "Srv", "secret"}};
    EXPECT_EQ(console::copy_accounts_entry(accounts).dump(), R"([{"login":5001,"server":"Srv"}])");
    const auto read = console::read_copy_accounts(
        json::parse(R"([{"login":5001,"server":"Srv","password":"old"},{"login":5002,"server":"S2"}])"), nullptr);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].password, "old");
    EXPECT_EQ(read[1].password, "");
    EXPECT_THROW(console::read_copy_accounts(json::parse(R"([{"login":"x","server":"S"}])"), nullptr),
                 std::invalid_argument);
}

TEST(AccountFigures, RealisedProfitByLocalDay)
{
    // 2026-03-04 13:00 in the engine's zone (UTC+3).
    const TimePoint now = from_epoch_seconds(ENGINE_T0);
    const auto deal = [](std::int64_t t, double profit, mt5::DealEntry entry = mt5::DEAL_ENTRY_OUT) {
        mt5::TradeDeal d;
        d.time = t;
        d.profit = profit;
        d.entry = entry;
        return d;
    };
    const std::int64_t hour = 3600;
    const console::RealisedFigures f = console::realised_figures(
        {
            deal(ENGINE_T0 - hour, 10),                           // today
            deal(ENGINE_T0 - 12 * hour, -4),                      // 01:00 local: still today
            deal(ENGINE_T0 - 14 * hour, 7),                       // 23:00 local yesterday
            deal(ENGINE_T0 - 5 * 24 * hour, 100),                 // 27 February: another month
            deal(ENGINE_T0 - hour, 50, mt5::DEAL_ENTRY_IN),        // openings never count
        },
        now);
    EXPECT_DOUBLE_EQ(f.today, 6);
    EXPECT_DOUBLE_EQ(f.yesterday, 7);
    EXPECT_DOUBLE_EQ(f.month, 13);
    EXPECT_EQ(console::signed_amount(1234.5, "USD"), "+1,234.50 USD");
    EXPECT_EQ(console::signed_amount(-12, "EUR"), "-12.00 EUR");
    EXPECT_EQ(console::signed_amount(0, "USD"), "+0.00 USD");
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ConsoleTest, SaveAndLoadCarryTheWidgetsAndTheSettings)
{
    log_in();
    find<QCheckBox>("symbol_GBPUSD")->setChecked(true);
    type("lotEdit", "0.05");
    find<QComboBox>("chartChoice")->setCurrentText("USDJPY");
    window->advanced_settings->update([](json& d) { d["limits"]["max_open_trades"] = 4; });
    ASSERT_TRUE(window->save_config());
    ASSERT_EQ(boxes.back().title, "Success");
    const json saved = json::parse(file_text(folder / CONFIG_FILE));
    EXPECT_EQ(saved["symbols"]["GBPUSD"], true);
    EXPECT_EQ(saved["symbols"]["EURUSD"], false);
    EXPECT_EQ(saved["lot_size"], "0.05");
    EXPECT_EQ(saved["chart_symbol"], "USDJPY");
    EXPECT_EQ(saved["advanced_settings"]["limits"]["max_open_trades"], 4);

    // A new window loads it when its main window is built.
    window.reset();
    window = std::make_unique<console::ConsoleWindow>();
    window->set_box_sink([this](console::BoxKind kind, const QString& title, const QString& text) {
        boxes.push_back({kind, title.toStdString(), text.toStdString()});
    });
    log_in();
    EXPECT_TRUE(find<QCheckBox>("symbol_GBPUSD")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("symbol_EURUSD")->isChecked());
    EXPECT_EQ(find<QLineEdit>("lotEdit")->text(), "0.05");
    EXPECT_EQ(find<QComboBox>("chartChoice")->currentText(), "USDJPY");
    EXPECT_EQ(window->advanced_settings->section("limits")["max_open_trades"], 4);
    EXPECT_EQ(std::get<std::string>(window->lot_entry()), "0.05");
}

// A file holding a value nested deeper than any document goes nowhere: its
// settings would overflow the stack of whatever printed them later.
TEST_F(ConsoleTest, AConfigFileNestedTooDeepIsNotLoaded)
{
    std::ofstream(folder / CONFIG_FILE) << R"({"lot_size": "0.07", "advanced_settings": {"limits": )" +
                                               std::string(100000, '[') + std::string(100000, ']') + "}}";
    const json before = window->advanced_settings->snapshot();
    log_in();
    EXPECT_EQ(window->advanced_settings->snapshot(), before);
    EXPECT_NE(find<QLineEdit>("lotEdit")->text(), "0.07");
    EXPECT_EQ(log_count("Load config failed: "), 1u);
    EXPECT_EQ(log_count("nested deeper than 64 levels"), 1u);
}

// A malformed entry is as if the file did not hold it; the others load, and
// the dialogs that read them open.
TEST_F(ConsoleTest, MalformedEntriesAreIgnoredAndTheSettingsDialogOpens)
{
    std::ofstream(folder / CONFIG_FILE) << R"({
        "symbols": {"GBPUSD": true, "EURUSD": "yes"},
        "lot_size": 5,
        "chart_symbol": "USDJPY",
        "copy_accounts": [{"login": "x"}],
        "advanced_settings": {"tp_per_symbol": {"EURUSD": 1.5, "GBPUSD": {"mode": "pips", "value": 40}},
                              "orders_per_symbol": {"GBPUSD": "many"}, "limits": 3}
    })";
    log_in();
    EXPECT_TRUE(find<QCheckBox>("symbol_GBPUSD")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("symbol_EURUSD")->isChecked());
    EXPECT_EQ(find<QLineEdit>("lotEdit")->text(), "0.01");
    EXPECT_EQ(find<QComboBox>("chartChoice")->currentText(), "USDJPY");
    EXPECT_TRUE(window->copy_accounts.empty());
    const json tp = window->advanced_settings->section("tp_per_symbol");
    EXPECT_FALSE(tp.contains("EURUSD"));
    EXPECT_EQ(tp["GBPUSD"]["mode"], "pips");
    EXPECT_FALSE(window->advanced_settings->section("orders_per_symbol").contains("GBPUSD"));
    EXPECT_EQ(window->advanced_settings->section("limits")["max_open_trades"], 10);
    for (const char* line : {"bot_config.json: symbols.EURUSD ignored: not true or false",
                             "bot_config.json: lot_size ignored: not a text",
                             "bot_config.json: copy_accounts ignored: a copy account needs an integer login and a server",
                             "bot_config.json: advanced_settings.tp_per_symbol.EURUSD ignored: not an object",
                             "bot_config.json: advanced_settings.orders_per_symbol.GBPUSD ignored: not a number",
                             "bot_config.json: advanced_settings.limits ignored: not an object"})
        EXPECT_EQ(log_count(std::string("| WARNING | ") + line + "\n"), 1u) << line;

    click("advancedSettingsButton");
    auto* dialog = window->findChild<console::SettingsDialog*>("advancedSettingsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // An entry that reached the document some other way is read as missing too.
    window->advanced_settings->update([](json& d) { d["sl_per_symbol"]["EURUSD"] = 2.5; });
    dialog->findChild<QComboBox*>("overrideSymbolChoice")->setCurrentText("GBPUSD");
    dialog->findChild<QComboBox*>("overrideSymbolChoice")->setCurrentText("EURUSD");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("slValueEdit")->text(), "2.0");
    dialog->remove_override("GBPUSD");
    EXPECT_EQ(log_count("Console action failed"), 0u);
}

// Without a credential store the file is still written, without passwords,
// and the user is told so: the session bus points nowhere.
TEST_F(ConsoleTest, NoCredentialStoreSavesWithoutPasswordsAndSaysSo)
{
    if (std::getenv("VELMORA_KEYRING")) GTEST_SKIP() << "a credential store is running";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    log_in();
    window->copy_accounts = {{5001, "Srv", "copy-secret"}};
    ASSERT_TRUE(window->save_config());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, console::BoxKind::Error);
    EXPECT_NE(boxes[0].text.find("saved without the copy-account passwords"), std::string::npos);
    const std::string text = file_text(folder / CONFIG_FILE);
    EXPECT_EQ(text.find("copy-secret"), std::string::npos);
    EXPECT_EQ(json::parse(text)["copy_accounts"], json::parse(R"([{"login":5001,"server":"Srv"}])"));
}

// Run by keyring_test.sh inside its own session bus with a throw-away keyring.
TEST_F(ConsoleTest, CredentialStoreKeepsThePasswordOutOfTheFile)
{
    if (!std::getenv("VELMORA_KEYRING")) GTEST_SKIP() << "runs under keyring_test.sh";
    log_in();
    window->copy_accounts = {{5001, "Srv", "copy-secret"}};
    ASSERT_TRUE(window->save_config());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Success");
    EXPECT_EQ(file_text(folder / CONFIG_FILE).find("copy-secret"), std::string::npos);

    window->copy_accounts.clear();
    window->load_config();
    ASSERT_EQ(window->copy_accounts.size(), 1u);
    EXPECT_EQ(window->copy_accounts[0].login, 5001);
    EXPECT_EQ(window->copy_accounts[0].password, "copy-secret");
}

}  // namespace console_config_test
}  // namespace velmora::testing
