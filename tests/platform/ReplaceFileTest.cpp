#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/ReplaceFile.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

TEST(ReplaceFileTest, ReplacesTheWholeFileWithTheGivenMode) {
    test::TempDir dir("replace");
    const std::string path = dir.File("unit.service");
    test::WriteFile(path, "a much longer old content that must not survive\n");
    ASSERT_TRUE(ReplaceFile(path, "new\n", 0600));
    EXPECT_EQ(test::ReadFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(ReplaceFileTest, FailureLeavesNothingBehind) {
    test::TempDir dir("replace");
    std::filesystem::create_directory(dir.File("target"));  // a folder cannot be replaced by a file
    EXPECT_FALSE(ReplaceFile(dir.File("target"), "x", 0644));
    EXPECT_FALSE(std::filesystem::exists(dir.File("target.tmp")));
    EXPECT_FALSE(ReplaceFile(dir.File("missing/file"), "x", 0644));
}

TEST(SaveWholeFileTest, SavesThroughALinkAndKeepsTheFilesPermissions) {
    test::TempDir dir("save");
    const std::string target = dir.File("events.txt");
    test::WriteFile(target, "old\r\n");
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
