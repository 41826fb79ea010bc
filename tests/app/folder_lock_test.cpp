// One bot per program folder: the lock, the process id in its file, and the
// message a second holder gets.
#include "app/folder_lock.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace folder_lock_test {

class FolderLockTest : public ::testing::Test {
protected:
    FolderLockTest() { std::filesystem::create_directories(folder); }
    ~FolderLockTest() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-lock-" + std::to_string(::getpid()));
};

TEST_F(FolderLockTest, ASecondHolderIsToldWhoHasTheFolder)
{
    std::optional<FolderLock> first(std::in_place, folder);
    std::string holder;
    std::getline(std::ifstream(folder / FOLDER_LOCK_FILE), holder);
    EXPECT_EQ(holder, std::to_string(::getpid()));

    // flock locks belong to the open file, so a second open in this very process is refused as another would be.
    try {
        FolderLock second(folder);
        FAIL() << "a second lock on the same folder was granted";
    } catch (const FolderInUse& error) {
        EXPECT_EQ(std::string(error.what()), "Program folder " + folder.string() + " is in use by process " +
                                                 std::to_string(::getpid()) +
                                                 " (velmora.lock); stop that bot first or use another folder");
    }

    first.reset();  // the holder ends: the folder is free again
    EXPECT_NO_THROW(FolderLock again(folder));
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheLockFileIsAnError)
{
    EXPECT_THROW(FolderLock(folder / "missing"), std::system_error);
}

}  // namespace folder_lock_test
}  // namespace velmora
