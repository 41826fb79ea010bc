// Starting the terminal program on this machine: the file itself, run in its
// own folder, with no shell between that could read its path as a command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "web/program_starter.h"

namespace velmora::testing {
namespace program_starter_test {

namespace fs = std::filesystem;

// The started program runs on its own; its answer is a file it writes.
bool wait_for_text(const fs::path& file)
{
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (fs::file_size(file, error) > 0 && !error) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProgramStarter, StartsTheFileItselfInItsOwnFolder)
{
    const fs::path root = fs::temp_directory_path() / ("velmora-starter-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // A folder name a shell would split into two commands.
    const fs::path folder = root / "mt5; touch shell-ran";
    fs::create_directories(folder);
    const fs::path program = folder / "terminal64.exe";
    std::ofstream(program) << "#!/bin/sh\npwd > \"$0.ran\"\n";
    fs::permissions(program, fs::perms::owner_all);

    const auto starter = web::local_program_starter();
    EXPECT_EQ(starter->start_program(program.string()), std::nullopt);
    const fs::path ran = program.string() + ".ran";
    ASSERT_TRUE(wait_for_text(ran));
    std::stringstream where;
    where << std::ifstream(ran).rdbuf();
    EXPECT_EQ(where.str(), folder.string() + "\n");
    EXPECT_FALSE(fs::exists("shell-ran"));
    EXPECT_FALSE(fs::exists(root / "shell-ran"));

    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(starter->start_program(program.string()), "Permission denied");
    EXPECT_NE(starter->start_program((folder / "missing.exe").string()), std::nullopt);
    fs::remove_all(root);
}

}  // namespace program_starter_test
}  // namespace velmora::testing
