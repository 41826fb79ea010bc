#include "engine/log_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace velmora {
namespace log_file_test {

using std::chrono::milliseconds;
using testing::ENGINE_T0;

// Sets the machine's zone for one test: two hours ahead of UTC, so machine time
// differs from both UTC and the engine's zone (three hours ahead).
class MachineZone {
public:
    explicit MachineZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~MachineZone()
    {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "last line not ended";
    return out;
}

// "YYYY-MM-DD HH:MM:SS" at the start of `line`.
bool starts_with_date_time(const std::string& line)
{
    const std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    return true;
}

class LogFileTest : public testing::EngineTest {
protected:
    MachineZone zone{"TST-02"};
};

TEST_F(LogFileTest, LinesCarryMachineTimeMillisecondsAndLevelFromInfoUp)
{
    clock->set(from_epoch_seconds(ENGINE_T0) + milliseconds(7));
    log_info("Queued sound: a.wav");
    clock->advance(milliseconds(1116));
    log_warning("careful");
    log_debug("not written");
    clock->advance(std::chrono::hours(12));
    log_error("Sound file not found: b.wav");

    EXPECT_EQ(split_lines(log_file_text()), (std::vector<std::string>{
                                                "2026-03-04 12:00:00,007 | INFO | Queued sound: a.wav",
                                                "2026-03-04 12:00:01,123 | WARNING | careful",
                                                "2026-03-05 00:00:01,123 | ERROR | Sound file not found: b.wav",
                                            }));
}

TEST_F(LogFileTest, ANewEngineAppendsToTheFile)
{
    log_info("first run");
    state->log.flush();  // as the first run's end would
    {
        Engine again(clock, folder);
        ScopedEngine current(again);
        log_info("second run");
    }
    const auto lines = split_lines(log_file_text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("| INFO | first run"));
    EXPECT_TRUE(lines[1].ends_with("| INFO | second run"));
}

TEST_F(LogFileTest, LinesWaitInMemoryUntilAnErrorLineOrTheNextSecond)
{
    const auto on_disk = [this] {
        std::ifstream in(folder / LOG_FILE_NAME);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    log_info("gathered");
    EXPECT_EQ(on_disk(), "");
    log_error("written at once");
    EXPECT_EQ(split_lines(on_disk()), (std::vector<std::string>{
                                          "2026-03-04 12:00:00,000 | INFO | gathered",
                                          "2026-03-04 12:00:00,000 | ERROR | written at once",
                                      }));

    log_warning("written within a second");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (on_disk().find("written within a second") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(split_lines(on_disk()).size(), 3u);
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveWithinALine)
{
    constexpr int writers = 4;
    constexpr int per_writer = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < per_writer; ++i) log_info(fmt::format("writer {} line {}", w, i));
        });
    for (auto& t : threads) t.join();

    std::vector<std::string> want;
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < per_writer; ++i)
            want.push_back(fmt::format("2026-03-04 12:00:00,000 | INFO | writer {} line {}", w, i));
    auto lines = split_lines(log_file_text());
    std::sort(want.begin(), want.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, want);
}

// Runs the test body in an empty folder of its own as the current directory.
class StartupErrorTest : public ::testing::Test {
protected:
    StartupErrorTest()
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() / ("velmora-startup-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~StartupErrorTest() override
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

TEST_F(StartupErrorTest, AppendsTimeReasonAndError)
{
    write_startup_error("Failed to load web framework", "no module");
    write_startup_error("Failed to create web app", "port in use");

    std::ifstream in(folder_ / STARTUP_ERROR_FILE);
    std::stringstream text;
    text << in.rdbuf();
    const auto lines = split_lines(text.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(starts_with_date_time(lines[0])) << lines[0];
    EXPECT_EQ(lines[0].substr(19), ": Failed to load web framework: no module");
    EXPECT_TRUE(starts_with_date_time(lines[1])) << lines[1];
    EXPECT_EQ(lines[1].substr(19), ": Failed to create web app: port in use");
}

TEST_F(StartupErrorTest, WriteFailureIsIgnored)
{
    std::filesystem::create_directory(folder_ / STARTUP_ERROR_FILE);  // the file cannot be opened
    EXPECT_NO_THROW(write_startup_error("Failed to create web app", "boom"));
}

}  // namespace log_file_test
}  // namespace velmora
