#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/services/FileSnapshot.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

struct LinesCase {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

// The count sent ahead of a transfer comes from CountLines, the lines from
// ForEachLine: the two must agree for every kind of line end.
TEST(FileSnapshotTest, CountLinesAgreesWithTheLinesHandedOver) {
    const std::string big(70000, 'x');  // a line across two read chunks
    const LinesCase cases[] = {
        {"empty", "", {}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf and lone cr", "a\nb\rc\r\n", {"a", "b", "c"}},
        {"last line open", "a\r\nlast", {"a", "last"}},
        {"empty lines", "\r\n\r\n\n", {"", "", ""}},
        {"cr cr lf", "\r\r\n", {"", ""}},
        {"bars stay", "x|y\r\n", {"x|y"}},
        {"long line", big + "\r\n" + big, {big, big}},
        {"cr lf across chunks", std::string(65535, 'y') + "\r\nz", {std::string(65535, 'y'), "z"}},
    };
    test::TempDir dir;
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir.File("f.txt"), c.content);
        FileSnapshot snapshot;
        ASSERT_TRUE(snapshot.Open(dir.File("f.txt")));
        std::vector<std::string> lines;
        const int64_t handed = snapshot.ForEachLine(1u << 20, [&](const std::string& line) {
            lines.push_back(line);
            return true;
        });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(handed, static_cast<int64_t>(c.lines.size()));
        EXPECT_EQ(snapshot.CountLines(), handed);
    }
}

// Lines appended after the snapshot was taken are not part of it.
TEST(FileSnapshotTest, LinesAppendedLaterLieBeyondTheSnapshot) {
    test::TempDir dir;
    test::WriteFile(dir.File("log.txt"), "one\r\ntwo\r\n");
    FileSnapshot snapshot;
    ASSERT_TRUE(snapshot.Open(dir.File("log.txt")));
    test::WriteFile(dir.File("log.txt"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(snapshot.CountLines(), 2);
}

// A link in place of the file is refused, whatever it points to, and so is
// anything that is not a regular file (a FIFO would hang the reader).
TEST(FileSnapshotTest, RefusesLinksAndWhatIsNoRegularFile) {
    test::TempDir dir;
    test::WriteFile(dir.File("secret.txt"), "not for the network\r\n");
    std::filesystem::create_symlink(dir.File("secret.txt"), dir.File("link.txt"));
    std::filesystem::create_symlink(dir.File("none.txt"), dir.File("dangling.txt"));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const char* name : {"link.txt", "dangling.txt", "fifo", "none.txt", ""}) {
        SCOPED_TRACE(name);
        FileSnapshot snapshot;
        EXPECT_FALSE(snapshot.Open(dir.File(name)));
        EXPECT_EQ(snapshot.CountLines(), -1);
    }
    FileSnapshot direct;
    EXPECT_TRUE(direct.Open(dir.File("secret.txt")));
}

}  // namespace
}  // namespace ondalink::server
