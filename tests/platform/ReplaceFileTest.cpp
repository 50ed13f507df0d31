/*
 * Covers two ways to write a whole file. ReplaceFile puts new content with a given mode in place
 * of the old file and must leave nothing at the path plus ".tmp", whatever was there before.
 * SaveWholeFile writes through a link, keeps the permissions of an existing file and puts the
 * reason for a failure in a string.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/ReplaceFile.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

TEST(ReplaceFileTest, ReplacesTheWholeFileWithTheGivenMode) {
    test::TempDir dir("replace");
    const std::string path = dir.File("unit.service");
    // Longer than the new content, so a write in place without truncation would leave a tail
    // behind.
    test::WriteFile(path, "a much longer old content that must not survive\n");
    ASSERT_TRUE(ReplaceFile(path, "new\n", 0600));
    EXPECT_EQ(test::ReadFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(ReplaceFileTest, FailureLeavesNothingBehind) {
    test::TempDir dir("replace");
    std::filesystem::create_directory(dir.File("target"));  // a folder cannot be replaced by a file
    EXPECT_FALSE(ReplaceFile(dir.File("target"), "x", 0644));
    EXPECT_FALSE(std::filesystem::exists(dir.File("target.tmp")));
    // Here the parent folder does not exist, so not even a temporary file can be made beside the
    // target.
    EXPECT_FALSE(ReplaceFile(dir.File("missing/file"), "x", 0644));
}

// Whatever a crash or someone else left at the temp name (a FIFO, a link)
// neither holds the writer, which may hold the server lock, nor receives the
// content, nor keeps the file from being replaced.
TEST(ReplaceFileTest, AnythingLeftAtTheTempNameIsReplacedWithoutWaiting) {
    test::TempDir dir("replace");
    const std::string path = dir.File("sch_data.dat");
    const std::string temp = path + ".tmp";
    test::WriteFile(dir.File("elsewhere"), "kept\n");
    // A writer that opened the temp name and followed the link would put "one" into elsewhere,
    // which is why that file is read back below.
    std::filesystem::create_symlink(dir.File("elsewhere"), temp);
    EXPECT_TRUE(ReplaceFile(path, "one\n", 0644));
    EXPECT_EQ(test::ReadFile(path), "one\n");
    EXPECT_EQ(test::ReadFile(dir.File("elsewhere")), "kept\n");

    std::error_code ec;
    std::filesystem::remove(temp, ec);
    ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader comes, so the call runs on its own thread
    // and the test gives it 10 s.
    auto replaced = std::async(std::launch::async, [&] { return ReplaceFile(path, "two\n", 0644); });
    const bool returned = replaced.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The future of std::async waits for its task when destroyed, so leaving the test with the
    // writer still blocked would hang it.
    if (!returned) {
        // Let the hung open go, so the test can end.
        const int reader = ::open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        replaced.wait();
        if (reader >= 0) ::close(reader);
    }
    ASSERT_TRUE(returned) << "the replace waited for a reader of the FIFO";
    EXPECT_TRUE(replaced.get());
    EXPECT_EQ(test::ReadFile(path), "two\n");
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(SaveWholeFileTest, SavesThroughALinkAndKeepsTheFilesPermissions) {
    test::TempDir dir("save");
    const std::string target = dir.File("events.txt");
    test::WriteFile(target, "old\r\n");
    // Differs from the 0644 that a new file gets below, so losing the old permissions would show.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, dir.File("link.txt"));
    std::string error;
    ASSERT_TRUE(SaveWholeFile(dir.File("link.txt"), "new\r\n", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
    EXPECT_EQ(test::ReadFile(target), "new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(SaveWholeFile(dir.File("fresh.txt"), "x", error)) << error;
    ASSERT_EQ(::stat(dir.File("fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(SaveWholeFileTest, FailureSaysWhichFileAndWhy) {
    test::TempDir dir("save");
    std::string error;
    EXPECT_FALSE(SaveWholeFile(dir.File("missing/out.txt"), "x", error));
    EXPECT_EQ(error, "cannot write " + dir.File("missing/out.txt") + ": No such file or directory");
}

}  // namespace
}  // namespace ondalink::platform
