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

}  // namespace
}  // namespace ondalink::platform
