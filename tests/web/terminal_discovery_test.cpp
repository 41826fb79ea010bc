// Finding the terminal program on a folder tree and an environment of the
// test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/web/fake_machine.h"
#include "web/terminal_discovery.h"

namespace velmora::testing {
namespace terminal_discovery_test {

namespace fs = std::filesystem;
using web::RegistryKey;

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() { fs::remove_all(root); }
    ~DiscoveryTest() override { fs::remove_all(root); }

    // A path inside the tree, written the way this machine writes paths.
    std::string at(const std::string& relative) const { return (root / relative).string(); }

    const fs::path root = fs::temp_directory_path() /
                          ("velmora-discovery-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FakeMachine machine{root};
};

struct DiscoveryCase {
    const char* why;
    std::vector<std::string> files;                // made in the tree; "@x" is <root>/x
    std::map<std::string, std::string> env;        // "@x" is <root>/x
    std::map<RegistryKey, std::string> registry;   // "@x" is <root>/x
    std::string user_path;                         // "@x" is <root>/x
    std::optional<std::string> want;               // "@x" is <root>/x
};

const DiscoveryCase kCases[] = {
    {"a quoted folder with a trailing blank is unquoted, trimmed and searched",
     {"@Term/terminal64.exe"}, {}, {}, "\"@Term\" ", "@Term/terminal64.exe"},
    {"the top folder's terminal.exe comes before a terminal64.exe further down",
     {"@Term/terminal.exe", "@Term/sub/terminal64.exe"}, {}, {}, "@Term", "@Term/terminal.exe"},
    {"the walk goes down the first sub-folder before it looks at the next",
     {"@Term/a/deep/terminal.exe", "@Term/b/terminal64.exe"}, {}, {}, "@Term", "@Term/a/deep/terminal.exe"},
    {"a folder holding both takes terminal64.exe",
     {"@Term/x/terminal.exe", "@Term/x/terminal64.exe"}, {}, {}, "@Term", "@Term/x/terminal64.exe"},
    {"a user file of any letter case naming the terminal is taken as it is",
     {"@Term/Terminal64.EXE"}, {}, {}, "@Term/Terminal64.EXE", "@Term/Terminal64.EXE"},
    {"a user file that is not a terminal program is passed over for the environment",
     {"@notes.txt", "@env/terminal.exe"}, {{"MT5_TERMINAL_PATH", "@env/terminal.exe"}}, {}, "@notes.txt",
     "@env/terminal.exe"},
    {"a missing MT5_TERMINAL_PATH gives way to an existing TERMINAL64_PATH",
     {"@t64/terminal64.exe"}, {{"MT5_TERMINAL_PATH", "@gone/terminal64.exe"}, {"TERMINAL64_PATH", "@t64/terminal64.exe"}},
     {}, "", "@t64/terminal64.exe"},
    {"an environment value is trimmed of blanks and quotes",
     {"@env/any-name.exe"}, {{"MT5_TERMINAL_PATH", " \"@env/any-name.exe\" "}}, {}, "", "@env/any-name.exe"},
    {"a terminal64.exe under APPDATA beats the fixed folder's terminal.exe",
     {"C:\\Program Files\\MetaTrader 5\\terminal.exe", "@appdata/MetaQuotes/Terminal/ABC123/terminal64.exe"},
     {{"APPDATA", "@appdata"}}, {}, "", "@appdata/MetaQuotes/Terminal/ABC123/terminal64.exe"},
    {"without any terminal64.exe the first existing candidate is taken",
     {"C:\\Program Files (x86)\\MetaTrader 5\\terminal.exe", "@appdata/MetaQuotes/Terminal/ABC123/terminal.exe"},
     {{"APPDATA", "@appdata"}}, {}, "", "C:\\Program Files (x86)\\MetaTrader 5\\terminal.exe"},
    {"only program sub-folders whose names say trader or MT5 are searched",
     {"@pf/Broker MT5/terminal.exe", "@pf/Games/terminal64.exe"}, {{"ProgramFiles", "@pf"}}, {}, "",
     "@pf/Broker MT5/terminal.exe"},
    {"ProgramW6432 is the 64-bit program folder before ProgramFiles",
     {"@w64/MetaTrader 5/terminal64.exe", "@pf/MetaTrader 5/terminal64.exe"},
     {{"ProgramW6432", "@w64"}, {"ProgramFiles", "@pf"}}, {}, "", "@w64/MetaTrader 5/terminal64.exe"},
    {"a registry install folder is searched for terminal64.exe",
     {"@installed/terminal64.exe"}, {}, {{RegistryKey::CurrentUser, "@installed"}}, "", "@installed/terminal64.exe"},
    {"the main registry keys do not offer terminal.exe to discovery",
     {"@installed/terminal.exe"}, {}, {{RegistryKey::LocalMachine, "@installed"}}, "", std::nullopt},
    {"the WOW6432Node key offers terminal.exe as well",
     {"@installed/terminal.exe"}, {}, {{RegistryKey::LocalMachineWow64, "@installed"}}, "", "@installed/terminal.exe"},
    {"nothing anywhere gives no path", {}, {}, {}, "", std::nullopt},
};

TEST_F(DiscoveryTest, PicksTheTerminalInTheOrderOfThePlaces)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(root);
        fs::create_directories(root);
        const auto expand = [&](const std::string& text) {
            std::string out = text;
            for (auto at_sign = out.find('@'); at_sign != std::string::npos; at_sign = out.find('@'))
                out.replace(at_sign, 1, root.string() + "/");
            return out;
        };
        for (const auto& file : c.files) machine.make_file(expand(file));
        machine.env.clear();
        for (const auto& [name, value] : c.env) machine.env[name] = expand(value);
        machine.registry.clear();
        for (const auto& [key, value] : c.registry) machine.registry[key] = expand(value);
        const auto want = c.want ? std::optional(expand(*c.want)) : std::nullopt;
        EXPECT_EQ(web::resolve_terminal_path(expand(c.user_path), machine), want);
    }
}

TEST_F(DiscoveryTest, CandidatesListEveryExistingFileOnceInPlaceOrder)
{
    const std::string fixed = machine.make_file("C:\\Program Files\\MetaTrader 5\\terminal.exe");
    const std::string appdata = machine.make_file(at("appdata/MetaQuotes/Terminal/ABC123/terminal64.exe"));
    const std::string registered = machine.make_file(at("installed/terminal.exe"));
    const std::string from_env = machine.make_file(at("env/my terminal.exe"));
    machine.env = {{"APPDATA", at("appdata")},
                   {"LOCALAPPDATA", at("appdata")},  // the same files again: listed once
                   {"MT5_TERMINAL_PATH", from_env},
                   {"TERMINAL64_PATH", " " + from_env}};  // as it is, untrimmed: no such file
    machine.registry = {{RegistryKey::LocalMachine, at("installed")}};
    machine.make_file(at("user/terminal64.exe"));

    EXPECT_EQ(web::terminal_candidates(machine), (std::vector<std::string>{from_env, fixed, appdata, registered}));
    EXPECT_EQ(web::resolve_terminal_path("", machine), from_env);
}

TEST_F(DiscoveryTest, AnUnreadableOrLoopingTreeOnlyLeavesOutItsCandidates)
{
    machine.make_file(at("Term/terminal64.exe"));
    fs::create_directories(root / "loop");
    fs::create_directory_symlink(root / "loop", root / "loop" / "again");
    machine.env = {{"ProgramFiles", at("no-such-folder")}, {"APPDATA", at("no-such-folder")}};

    EXPECT_EQ(web::resolve_terminal_path(at("loop"), machine), std::nullopt);
    EXPECT_EQ(web::resolve_terminal_path(at("Term"), machine), at("Term/terminal64.exe"));
    EXPECT_TRUE(web::terminal_candidates(machine).empty());
}

}  // namespace terminal_discovery_test
}  // namespace velmora::testing
