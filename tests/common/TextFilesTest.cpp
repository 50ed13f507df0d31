// The file helpers of GlobalUtils against real files in a temp folder.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/GlobalUtils.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Collects the lines for comparison. The callback receives a line it may move from, and returning
// true asks for the next one. The result must be 0, since an error is reported as a number rather
// than by throwing.
StringList ReadLines(const std::string& file, std::size_t cap = kMaxTextLineBytes) {
    StringList lines;
    EXPECT_EQ(ReadTextLines(file, cap,
                            [&](std::string&& line) {
                                lines.push_back(std::move(line));
                                return true;
                            }),
              0);
    return lines;
}

// ---- ReadTextLines ------------------------------------------------------

struct LinesCase {
    // Becomes part of the test's name through the generator below, so it may hold only letters,
    // digits and underscores and must be unique in the list.
    const char* name;
    std::string content;
    StringList lines;
};

class ReadTextLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(ReadTextLinesTest, AcceptsEveryLineEnd) {
    TempDir dir;
    WriteFile(dir.File("f.txt"), GetParam().content);
    EXPECT_EQ(ReadLines(dir.File("f.txt")), GetParam().lines);
}

// A line end closes a line and does not open another, so "a\r\n" is one line, while "\n\n" after x
// adds one empty line. In "a\r\r\nb" the first CR ends "a" and the CR LF pair ends an empty line.
// The prefix makes the suite's name Cases/ReadTextLinesTest, which is why the plain TESTs below
// can use the same name without mixing fixtures in one suite.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTextLinesTest,
                         testing::Values(LinesCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                                         LinesCase{"Lf", "a\nb\n", {"a", "b"}},
                                         LinesCase{"LoneCr", "a\rb\r", {"a", "b"}},
                                         LinesCase{"Mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                         LinesCase{"EmptyLinesKept", "\r\n\r\nx\n\n", {"", "", "x", ""}},
                                         LinesCase{"CrCrLfIsTwoLines", "a\r\r\nb", {"a", "", "b"}},
                                         LinesCase{"EmptyFile", "", {}}, LinesCase{"NoLineEnd", "abc", {"abc"}}),
                         [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

TEST(ReadTextLinesTest, CrLfSplitAcrossReadChunksIsOneLineEnd) {
    TempDir dir;
    // The reader takes 64 KiB at a time: put the CR last in the first chunk.
    std::string content(65535, 'x');
    // The 65535 characters fill the chunk but for its last byte, which the CR takes, and the LF
    // opens the next chunk. A reader that forgot the CR between chunks would report an empty line
    // before "next", three lines instead of two.
    content += "\r\nnext\r\n";
    WriteFile(dir.File("f.txt"), content);
    // The cap has to exceed 65535, or the first line would be cut and its size would prove
    // nothing.
    const StringList lines = ReadLines(dir.File("f.txt"), 70000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 65535u);
    EXPECT_EQ(lines[1], "next");
}

// With a cap of 10, the other 90 characters are dropped up to the line end and do not come back as
// further lines. The cut does not affect the lines after it, nor a last line without a line end.
TEST(ReadTextLinesTest, LongLinesAreCutAndTheRestSkipped) {
    TempDir dir;
    WriteFile(dir.File("f.txt"), std::string(100, 'a') + "\r\nshort\r\n" + std::string(5, 'b'));
    EXPECT_EQ(ReadLines(dir.File("f.txt"), 10), (StringList{std::string(10, 'a'), "short", "bbbbb"}));
}

TEST(ReadTextLinesTest, StopsWhenAskedAndReportsOpenErrors) {
    TempDir dir;
    WriteFile(dir.File("f.txt"), "1\n2\n3\n");
    int seen = 0;
    // The callback returns true for the first line and false for the second, so the third is never
    // delivered. Stopping early is a success and gives 0; a failed open gives the errno value.
    EXPECT_EQ(ReadTextLines(dir.File("f.txt"), 100, [&](std::string&&) { return ++seen < 2; }), 0);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(ReadTextLines(dir.File("missing"), 100, [](std::string&&) { return true; }), ENOENT);
}

// Text files are regular files: a FIFO in place of the schedule, a language
// file or the model database, with nobody writing, must not hold the reader
// (the server reads the schedule under its lock).
TEST(ReadTextLinesTest, RefusesAFifoWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.File("sch_data.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Written by the reading thread and read here only after get(), which orders the two accesses,
    // so it needs no atomic.
    size_t lines = 0;
    // Runs in its own thread so that a blocked open shows up as a time-out. The future of
    // std::async waits in its destructor, so a hung reader has to be released before the test can
    // return, even after a failure.
    auto read = std::async(std::launch::async, [&] {
        return ReadTextLines(fifo, 100, [&](std::string&&) {
            ++lines;
            return true;
        });
    });
    const bool returned = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Let the hung open go (the end of the writer ends the read), so the
        // test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails when no reader is waiting, so a negative
        // descriptor is possible and must not be closed.
        if (writer >= 0) ::close(writer);
        read.wait();
    }
    ASSERT_TRUE(returned) << "the read waited for a writer of the FIFO";
    EXPECT_NE(read.get(), 0);
    EXPECT_EQ(lines, 0u);
    // The language lookup must not wait either. It runs on the test's own thread, after the check
    // above has shown that the reader returns.
    EXPECT_FALSE(FindLangText(fifo, "Messages", "1").has_value());
}

// ---- ReadLangText -------------------------------------------------------

class ReadLangTextTest : public testing::Test {
protected:
    // "Title" stands in both sections, so a lookup that ignored sections would return the wrong
    // text, and "[errors]" is in lower case while the tests ask for "ERRORS".
    void SetUp() override {
        WriteFile(file_,
                  "; comment line\r\n"
                  "[VARROW]\r\n"
                  "Title=UPS Server\r\n"
                  "  Spaced  =  a value with = sign  \r\n"
                  "Empty=\r\n"
                  "[errors]\r\n"
                  "100003=No model^chosen $\r\n"
                  "Title=Other section\r\n");
    }
    TempDir dir_;
    // Uses dir_, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string file_ = dir_.File("English.lng");
};

// Section and key ignore case. Blanks around key and value are dropped, and only the first "="
// separates them, so the value of "Spaced" keeps its own. The characters "^" and "$" come back as
// they stand.
TEST_F(ReadLangTextTest, FindsKeysBySectionWithoutRegardToCase) {
    EXPECT_EQ(ReadLangText(file_, "VARROW", "Title"), "UPS Server");
    EXPECT_EQ(ReadLangText(file_, "varrow", "TITLE"), "UPS Server");
    EXPECT_EQ(ReadLangText(file_, "ERRORS", "Title"), "Other section");
    EXPECT_EQ(ReadLangText(file_, "VARROW", "Spaced"), "a value with = sign");
    EXPECT_EQ(ReadLangText(file_, "ERRORS", "100003"), "No model^chosen $");
}

// A missing file, section or key and a key with nothing after the "=" read alike, so callers of
// ReadLangText cannot tell them apart. The last check asks for a key that exists, but only in the
// other section.
TEST_F(ReadLangTextTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(ReadLangText(dir_.File("none.lng"), "VARROW", "Title"), "");
    EXPECT_EQ(ReadLangText(file_, "QUENDA", "Title"), "");
    EXPECT_EQ(ReadLangText(file_, "VARROW", "Missing"), "");
    EXPECT_EQ(ReadLangText(file_, "VARROW", "Empty"), "");
    EXPECT_EQ(ReadLangText(file_, "VARROW", "100003"), "");
}

TEST(ReadLangTextFileTest, ReadsFilesWithLfOrLoneCrLineEnds) {
    TempDir dir;
    WriteFile(dir.File("lf.lng"), "[A]\nk=lf\n");
    WriteFile(dir.File("cr.lng"), "[A]\rk=cr\r");
    EXPECT_EQ(ReadLangText(dir.File("lf.lng"), "A", "k"), "lf");
    EXPECT_EQ(ReadLangText(dir.File("cr.lng"), "A", "k"), "cr");
}

// ---- GetTextFileSize ----------------------------------------------------

TEST(GetTextFileSizeTest, SizeZeroForMissingAndMinusOneForUnopenable) {
    TempDir dir;
    WriteFile(dir.File("f.txt"), "12345");
    EXPECT_EQ(GetTextFileSize(dir.File("f.txt")), 5);
    EXPECT_EQ(GetTextFileSize(dir.File("missing.txt")), 0);
    // A missing parent folder counts as a missing file, not as an error.
    EXPECT_EQ(GetTextFileSize(dir.File("missing/inner.txt")), 0);
    // A folder exists but has no text size, so it gives -1 and not 0, which would look like an
    // empty file.
    EXPECT_EQ(GetTextFileSize(dir.path().string()), -1);
    // Root can open a file whatever its permission bits, so the check would fail for a reason
    // unrelated to the function.
    if (::geteuid() != 0) {
        WriteFile(dir.File("locked.txt"), "x");
        ::chmod(dir.File("locked.txt").c_str(), 0);
        EXPECT_EQ(GetTextFileSize(dir.File("locked.txt")), -1);
    }
}

// ---- AppendTextLine -----------------------------------------------------

class AppendTextLineTest : public testing::Test {
protected:
    // Day, month, hour, minute and second all have one digit, so the expected stamp also proves
    // that they are padded with zeros.
    AppendTextLineTest() { clock_.SetLocalTime(platform::LocalTime{2026, 3, 7, 9, 5, 4, 0, 6}); }

    // Mode 0 writes the stamp, two blanks and the text; the separator passed here does not appear
    // in the output. Tests of mode 1 call AppendTextLine themselves.
    bool Append(const std::string& text, int64_t limit, const std::string& header = "HEAD") {
        return AppendTextLine(file_, header, ";", text, limit, 0, clock_);
    }

    // Day before month, and two blanks at the end, which belong to the format.
    static constexpr const char* kStamp = "07/03/2026 09:05:04  ";
    TempDir dir_;
    std::string file_ = dir_.File("ups_log.txt");
    platform::FakeClock clock_;
};

TEST_F(AppendTextLineTest, NewFileGetsHeaderThenLine) {
    ASSERT_TRUE(Append("started", 1000));
    EXPECT_EQ(ReadFile(file_), std::string("HEAD\r\n") + kStamp + "started\r\n");
}

TEST_F(AppendTextLineTest, NoHeaderWhenNoneIsGiven) {
    ASSERT_TRUE(Append("started", 1000, ""));
    EXPECT_EQ(ReadFile(file_), std::string(kStamp) + "started\r\n");
}

// Mode 1 puts the separator between date, time and text instead of the blanks. The text is written
// as given, so its own separators form further columns.
TEST_F(AppendTextLineTest, DataModeJoinsDateTimeAndTextWithTheSeparator) {
    ASSERT_TRUE(AppendTextLine(file_, "Date;Time;V", ";", "230;50", 1000, 1, clock_));
    EXPECT_EQ(ReadFile(file_), "Date;Time;V\r\n07/03/2026;09:05:04;230;50\r\n");
}

// The header depends on the file having content, not on its existence, so a file created empty
// beforehand still gets one.
TEST_F(AppendTextLineTest, EmptyExistingFileCountsAsNew) {
    WriteFile(file_, "");
    ASSERT_TRUE(Append("x", 1000));
    EXPECT_EQ(ReadFile(file_), std::string("HEAD\r\n") + kStamp + "x\r\n");
}

struct LimitCase {
    const char* name;
    int64_t existingSize;
    int64_t limit;
    bool restarted;
};

// Adds the parameter to the existing fixture through WithParamInterface. TestWithParam would bring
// in a second testing::Test base.
class AppendLimitTest : public AppendTextLineTest, public testing::WithParamInterface<LimitCase> {};

// The limit is compared with the size before the append, so a file can pass it by one line: 99
// bytes under a limit of 100 grow by 21 + 4 + 2 = 27 to 126, and the next append would restart it.
// A restart drops the old content and writes the header again. Limits of zero or below are reached
// by any size.
TEST_P(AppendLimitTest, RestartsOnlyAtOrAboveTheLimit) {
    const LimitCase& c = GetParam();
    const std::string old(static_cast<std::size_t>(c.existingSize), 'o');
    WriteFile(file_, old);
    ASSERT_TRUE(Append("line", c.limit));
    const std::string line = std::string(kStamp) + "line\r\n";
    EXPECT_EQ(ReadFile(file_), c.restarted ? "HEAD\r\n" + line : old + line);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendLimitTest,
                         testing::Values(LimitCase{"OneByteBelowLimitAppends", 99, 100, false},
                                         LimitCase{"ExactlyAtLimitRestarts", 100, 100, true},
                                         LimitCase{"AboveLimitRestarts", 150, 100, true},
                                         LimitCase{"ZeroLimitRestartsEveryTime", 5, 0, true},
                                         LimitCase{"NegativeLimitRestartsEveryTime", 5, -1, true}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// The header appears once because the second append replaces the file, header included.
TEST_F(AppendTextLineTest, ZeroLimitKeepsOnlyTheLastLine) {
    ASSERT_TRUE(Append("first", 0));
    ASSERT_TRUE(Append("second", 0));
    EXPECT_EQ(ReadFile(file_), std::string("HEAD\r\n") + kStamp + "second\r\n");
}

// The first path lacks its folder, which the append does not create; the second is itself a
// folder. Both give false, so a caller that needs the line written has to look at the result.
TEST_F(AppendTextLineTest, FailsWithoutRaisingWhenTheFileCannotBeWritten) {
    EXPECT_FALSE(AppendTextLine(dir_.File("missing/ups_log.txt"), "", "", "x", 100, 0, clock_));
    EXPECT_FALSE(AppendTextLine(dir_.path().string(), "", "", "x", 100, 0, clock_));
}

// A link in place of the log (to a file, to nothing, to a FIFO) makes the
// append fail; nothing is written through it and the link stays.
TEST_F(AppendTextLineTest, NeverWritesThroughASymbolicLink) {
    const std::string target = dir_.File("elsewhere.txt");
    WriteFile(target, "kept\n");
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& to : {target, dir_.File("missing.txt"), fifo}) {
        SCOPED_TRACE(to);
        // Removes the link of the previous pass and not its target. In the first pass there is
        // nothing to remove, which is not an error.
        std::filesystem::remove(file_);
        std::filesystem::create_symlink(to, file_);
        EXPECT_FALSE(Append("through the link", 1000));
        // A limit of 0 takes the restart path, which must refuse the link just as the plain append
        // does.
        EXPECT_FALSE(Append("restart through the link", 0));
        EXPECT_TRUE(std::filesystem::is_symlink(file_));
    }
    EXPECT_EQ(ReadFile(target), "kept\n");
    // Opening a dangling link with permission to create would have made this file.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.txt")));
    // A FIFO itself in place of the log fails at once instead of hanging.
    std::filesystem::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    EXPECT_FALSE(Append("into a fifo", 1000));
}

TEST_F(AppendTextLineTest, TakesTheTimeFromTheClock) {
    ASSERT_TRUE(Append("a", 1000, ""));
    // Adds 2 days and 14:54:55 to 09:05:04 on the 7th, which gives 23:59:59 on the 9th, so date
    // and time must both follow the clock.
    clock_.AdvanceMs(((2 * 24 + 14) * 3600 + 54 * 60 + 55) * 1000LL);
    ASSERT_TRUE(Append("b", 1000, ""));
    EXPECT_EQ(ReadFile(file_), std::string(kStamp) + "a\r\n09/03/2026 23:59:59  b\r\n");
}

// The call leaves out the clock argument, so the time is unknown and only the shape can be
// checked. regex_match has to cover the whole content, so a header or a second line would fail it.
TEST(AppendTextLineSystemClockTest, DefaultClockWritesTheFixedFormats) {
    TempDir dir;
    ASSERT_TRUE(AppendTextLine(dir.File("log.txt"), "", "", "text", 1000, 0));
    EXPECT_TRUE(
        std::regex_match(ReadFile(dir.File("log.txt")), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  text\r\n)")));
}

// Two threads appending to one file: every line arrives whole, none is lost
// while the file stays below its limit, and restarts never leave a torn line.
class AppendThreadsTest : public testing::TestWithParam<int64_t> {};

TEST_P(AppendThreadsTest, ConcurrentAppendsKeepEveryLineWhole) {
    TempDir dir;
    const std::string file = dir.File("rs_log.txt");
    const int64_t limit = GetParam();
    constexpr int kLines = 400;
    auto writer = [&](char tag) {
        // One clock per thread, so the file is the only thing the two writers share.
        platform::FakeClock clock;
        for (int i = 0; i < kLines; ++i) {
            // Forty equal letters make mixing visible: a line holding parts of both writers
            // matches neither a{40} nor b{40}.
            std::string text(40, tag);
            text += std::to_string(i);
            EXPECT_TRUE(AppendTextLine(file, "HEADER", "", text, limit, 0, clock));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    StringList lines;
    SplitString("\r\n", ReadFile(file), lines, true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "HEADER");
    const std::regex whole(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  (a{40}|b{40})\d+)");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], whole)) << "line " << i << ": " << lines[i];
    }
    // A line has at most 21 + 40 + 3 + 2 = 66 bytes, so 800 of them stay under 53000 and the large
    // limit is never reached: the header and all 800 lines must be there. With a limit of 2000 the
    // file restarts after some thirty lines, so the number left is not fixed.
    if (limit > 1000000) {
        EXPECT_EQ(lines.size(), 1u + 2 * kLines);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, AppendThreadsTest, testing::Values(100000000, 2000));

// ---- ListFiles ----------------------------------------------------------

TEST(ListFilesTest, ListsFilesAndFoldersMatchingTheMask) {
    TempDir dir;
    WriteFile(dir.File("English.lng"), "");
    WriteFile(dir.File("Deutsch.lng"), "");
    WriteFile(dir.File("English.msg"), "");
    WriteFile(dir.File("upper.LNG"), "");
    std::filesystem::create_directory(dir.path() / "folder.lng");

    // The old entry must vanish, since ListFiles replaces the list and does not add to it.
    StringList list{"stale"};
    ListFiles(dir.path().string() + "/", "*.lng", list);
    // Names come without their folder, subfolders are listed like files, and "upper.LNG" is left
    // out because the mask is case-sensitive. The comparison ignores order.
    EXPECT_THAT(list, testing::UnorderedElementsAre("English.lng", "Deutsch.lng", "folder.lng"));
    // The folder is given without the closing slash this time; both forms work. Each "?" stands
    // for one character.
    ListFiles(dir.path().string(), "English.???", list);
    EXPECT_THAT(list, testing::UnorderedElementsAre("English.lng", "English.msg"));
    // Only "*" and "?" are wildcards: brackets match themselves.
    WriteFile(dir.File("[E]x.lng"), "");
    // Read as a character class, the mask would match "English.lng" and "English.msg" instead.
    ListFiles(dir.path().string(), "[E]*", list);
    EXPECT_THAT(list, testing::ElementsAre("[E]x.lng"));
}

// A missing folder is no error for the caller, but the old entries must still go, or they would
// pass for files found there.
TEST(ListFilesTest, MissingFolderGivesAnEmptyList) {
    TempDir dir;
    StringList list{"stale"};
    ListFiles(dir.File("none"), "*", list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace ondalink
