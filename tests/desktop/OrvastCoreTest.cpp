/*
 * Tests of the log viewer's parts that need no window: which logs exist and what they are called,
 * reading a log into text, the status line, the search and the split into printed pages. Nearly
 * every test runs a table of cases through one function and compares the plain values it returns.
 * What would come from outside is handed in, such as the check that a file exists, the date
 * formats and the line heights, so results do not hang on the machine. Only the loading tests
 * touch the disk, through a fixture that writes the file before each load.
 */
#include "desktop/orvast/OrvastCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/TempDir.h"

namespace ondalink::desktop {
namespace {

using test::TempDir;
using test::WriteFile;

// Ends with a slash because relative names are appended to it as they are. The folder need not
// exist, as nothing here opens a file in it.
const std::string kInstall = "/opt/ondalink/";

TEST(OrvastLogChoice, ListsTheLogsThatExistInTheTableOrder) {
    struct Case {
        std::set<std::string> files;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{}, {}},
        {{"data/rs_log.txt"}, {"RS System Log"}},
        {{"data/rs_log.txt", "data/ups_log.txt"}, {"UPS Server Log", "RS System Log"}},
        {{"data/ups_data.csv", "data/rs_log.txt", "data/ups_log.txt"},
         {"UPS Server Log", "UPS Server Data", "RS System Log"}},
        {{"data/UPS_LOG.TXT", "data/ups_debug.txt"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Stands in for the disk and notes each path it is asked for. The prefix is cut off so
        // that the cases can hold relative names.
        const auto names = ExistingLogNames(kInstall, [&](const std::string& file) {
            asked.push_back(file);
            return c.files.count(file.substr(kInstall.size())) > 0;
        });
        EXPECT_EQ(names, c.names);
        // All three paths are asked for in table order, even when none exists. The order of the
        // names comes from there: the set itself would sort rs_log.txt before ups_log.txt.
        EXPECT_EQ(asked, (std::vector<std::string>{kInstall + "data/ups_log.txt", kInstall + "data/ups_data.csv",
                                                   kInstall + "data/rs_log.txt"}));
    }
}

TEST(OrvastLogChoice, NamesAndFilesMapBothWaysAnyOtherIsTheRsLog) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"UPS Server Log", "data/ups_log.txt"},
        {"UPS Server Data", "data/ups_data.csv"},
        {"RS System Log", "data/rs_log.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogFileOfName(kInstall, c.name), kInstall + c.file);
        EXPECT_EQ(LogNameOfFile(kInstall, kInstall + c.file), c.name);
    }
    // An unknown name falls back to the RS log instead of failing.
    EXPECT_EQ(LogFileOfName(kInstall, "something else"), kInstall + "data/rs_log.txt");
    // The whole path has to match: the same relative name under another folder is not the UPS log.
    EXPECT_EQ(LogNameOfFile(kInstall, "/elsewhere/data/ups_log.txt"), "RS System Log");
    EXPECT_EQ(LogNameOfFile(kInstall, kInstall + "data/ups_debug.txt"), "RS System Log");
}

// The members depend on their order: file is built from dir, so dir must be declared first.
class OrvastLoad : public testing::Test {
protected:
    // Overwrites the same file each time and empties error first, so a message seen after a load
    // belongs to that load.
    std::optional<LoadedLog> Load(const std::string& content, int64_t maxBytes = kMaxViewBytes) {
        WriteFile(file, content);
        error.clear();
        return LoadLogText(file, error, maxBytes);
    }
    TempDir dir{"orvast"};
    std::string file = dir.File("data/ups_log.txt");
    std::string error;
};

TEST_F(OrvastLoad, EveryLineEndEndsALine) {
    struct Case {
        const char* content;
        const char* text;
        size_t lines;
    };
    // A line end closes a line and does not open another, so "one\r\ntwo\r\n" has 2 lines and no
    // trailing break in the text. The count also tells an empty file (0) from a single empty line
    // (1), which both give an empty text. In "a\r\rb" each CR ends a line of its own, which makes
    // 3.
    const Case cases[] = {
        {"", "", 0},
        {"one", "one", 1},
        {"one\r\ntwo\r\n", "one\ntwo", 2},
        {"one\ntwo\rthree\r\nfour", "one\ntwo\nthree\nfour", 4},
        {"one\r\n\r\nthree\r\n", "one\n\nthree", 3},
        {"\r\n", "", 1},
        {"a\r\rb", "a\n\nb", 3},
    };
    for (const Case& c : cases) {
        const auto log = Load(c.content);
        ASSERT_TRUE(log) << error;
        EXPECT_EQ(log->text, c.text) << c.content;
        EXPECT_EQ(log->lineCount, c.lines) << c.content;
        EXPECT_FALSE(log->tailOnly);
        EXPECT_TRUE(log->modified);
    }
}

TEST_F(OrvastLoad, AFileOverTheLimitShowsItsTailFromALineStart) {
    struct Case {
        const char* content;
        int64_t maxBytes;
        const char* text;
    };
    // The CR LF text has 22 bytes, with "second" at offset 7 and "third" at 15. A limit of 12
    // starts the tail at 10, inside "second"; 15 starts it at 7, exactly on "second"; 16 starts it
    // at 6, on the LF, which must not count as an empty line.
    const Case cases[] = {
        // The cut falls inside "second": the view starts with the next line.
        {"first\r\nsecond\r\nthird\r\n", 12, "third"},
        // The cut falls right after a line end: that line is whole.
        {"first\r\nsecond\r\nthird\r\n", 15, "second\nthird"},
        // The cut falls between CR and LF.
        {"first\r\nsecond\r\nthird\r\n", 16, "second\nthird"},
        {"first\nsecond\nthird\n", 13, "second\nthird"},
        {"first\rsecond\rthird\r", 12, "third"},
        // No line start within the tail: nothing to show.
        {"a-very-long-line-without-end", 10, ""},
    };
    for (const Case& c : cases) {
        const auto log = Load(c.content, c.maxBytes);
        ASSERT_TRUE(log) << error;
        EXPECT_TRUE(log->tailOnly) << c.content << " " << c.maxBytes;
        EXPECT_EQ(log->text, c.text) << c.content << " " << c.maxBytes;
    }
    // These are exactly 15 bytes: a file as long as the limit is still shown whole.
    const auto whole = Load("first\r\nsecond\r\n", 15);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->tailOnly);
    EXPECT_EQ(whole->text, "first\nsecond");
}

TEST_F(OrvastLoad, AnUnreadableFileGivesItsErrorNamingTheFile) {
    // On Linux a folder can be opened for reading and only the read fails, yet the message has the
    // same form as for a missing file.
    std::filesystem::create_directories(dir.File("folder"));
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("missing.txt"), "No such file or directory"},
        {dir.File("folder"), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        std::string failure;
        EXPECT_FALSE(LoadLogText(path, failure));
        EXPECT_EQ(failure, "Cannot open file \"" + path + "\". " + reason);
    }
}

TEST(OrvastStatus, LastUpdateInTheGivenFormatsWithTheTailNote) {
    FormatSettings formats;
    SetFixedFormatSettings(formats);
    platform::LocalTime t;
    // Day and month differ and the small values need a leading zero, so swapped or unpadded parts
    // would show in the text.
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    t.second = 2;
    EXPECT_EQ(LastUpdateText("/opt/o/data/ups_log.txt", t, formats, false),
              "/opt/o/data/ups_log.txt - Last update on 07/03/2026 at 09:05:02");
    EXPECT_EQ(LastUpdateText("/x", t, formats, true),
              "/x - Last update on 07/03/2026 at 09:05:02 - only the last 32 MiB are shown");
}

TEST(OrvastFind, PositionsDownOnlyWithMatchCaseAndWholeWord) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        size_t from;
        bool matchCase;
        bool wholeWord;
        std::optional<size_t> at;
    };
    // Positions count from 0: the second "ups" stands at 16, and a search from 17 does not wrap
    // round to the first. For whole words a letter, digit or underscore beside the match rules it
    // out, a bracket does not. Ignoring case covers accented letters too. An empty pattern is
    // never found, and a start at or past the end of the text is allowed and finds nothing.
    const Case cases[] = {
        {u"UPS on battery, ups ok", u"ups", 0, false, false, 0},
        {u"UPS on battery, ups ok", u"ups", 0, true, false, 16},
        {u"UPS on battery, ups ok", u"ups", 1, false, false, 16},
        {u"UPS on battery, ups ok", u"ups", 17, false, false, std::nullopt},
        {u"batteryless battery", u"battery", 0, false, true, 12},
        {u"battery_low battery", u"battery", 0, false, true, 12},
        {u"battery1 xbattery", u"battery", 0, false, true, std::nullopt},
        {u"(battery)", u"battery", 0, false, true, 1},
        {u"line one\nline two", u"line", 1, false, false, 9},
        {u"\u00C9TAT \u00E9t\u00E9", u"\u00C9T\u00C9", 0, false, false, 5},
        {u"short", u"longer pattern", 0, false, false, std::nullopt},
        {u"text", u"", 0, false, false, std::nullopt},
        {u"text", u"t", 4, false, false, std::nullopt},
        {u"text", u"t", 9, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FindOptions options;
        options.matchCase = c.matchCase;
        options.wholeWord = c.wholeWord;
        // A narrow stream cannot print char16_t text, so the length helps to tell which case
        // failed.
        EXPECT_EQ(FindText(c.text, c.pattern, c.from, options), c.at)
            << std::u16string_view(c.text).size() << " from " << c.from;
    }
}

TEST(OrvastFind, SearchingAgainFindsTheNextThenReportsNotFound) {
    const std::u16string text = u"09:00 UPS on battery\n09:05 UPS on mains\n";
    size_t selStart = 3, selLength = 0;  // a caret without selection: from the start
    std::vector<size_t> found;
    for (int i = 0; i < 3; ++i) {
        const auto at = FindText(text, u"UPS on", FindStart(selStart, selLength), {});
        if (!at) break;
        found.push_back(*at);
        // The match becomes the selection, as in the window. With the length left at 0 each search
        // would start at the top and find 6 again. The third round finds nothing after 27 and
        // leaves the loop.
        selStart = *at;
        selLength = 6;
    }
    EXPECT_EQ(found, (std::vector<size_t>{6, 27}));
    EXPECT_EQ(NotFoundText("UPS on"), "Search string 'UPS on' not found");
}

TEST(OrvastPrint, LinesGoDownAPageAndBreakPastThePageHeightLessTheMargin) {
    PrintMetrics metrics;
    // The header is centred, (4800 - 800) / 2 = 2000, and stands 200 from the top. The first line
    // follows at 200 + 60 + 100 = 360.
    metrics.pageWidth = 4800;
    metrics.pageHeight = 1000;
    metrics.headerWidth = 800;
    metrics.headerHeight = 60;
    metrics.lineHeight = [](size_t line) { return line == 1 ? 95 : 45; };
    // First top 360; then +50 each, +100 after line 1. Tops: 360, 410, 510,
    // 560, 610, 660, 710, 760, 810 > 800 -> new page after line 7.
    const PrintLayout layout = LayoutPrint("UPS Server Log", 12, metrics);
    EXPECT_EQ(layout.header, "Ondalink - UPS Server Log");
    EXPECT_EQ(layout.headerX, 2000);
    EXPECT_EQ(layout.headerY, 200);
    ASSERT_EQ(layout.pages.size(), 2u);
    EXPECT_TRUE(layout.pages[0].hasHeader);
    EXPECT_FALSE(layout.pages[1].hasHeader);
    std::vector<int> tops;
    for (const auto& line : layout.pages[0].lines) tops.push_back(line.top);
    EXPECT_EQ(tops, (std::vector<int>{360, 410, 510, 560, 610, 660, 710, 760}));
    tops.clear();
    for (const auto& line : layout.pages[1].lines) tops.push_back(line.top);
    // Without a header the lines start right at the margin of 200.
    EXPECT_EQ(tops, (std::vector<int>{200, 250, 300, 350}));
    // Line numbers run on over the pages from 0: the first page took 0 to 7.
    EXPECT_EQ(layout.pages[1].lines.front().line, 8u);
    for (const auto& page : layout.pages) {
        for (const auto& line : page.lines) EXPECT_EQ(line.x, 200);
    }
}

TEST(OrvastPrint, PageCountsAtTheEdges) {
    struct Case {
        size_t lines;
        size_t pages;
    };
    // Page 1 holds 9 lines of 50 from 360 (360 + 9 * 50 = 810 > 800 after
    // the 9th); later pages 13 lines from 200 (200 + 13 * 50 = 850).
    const Case cases[] = {{0, 1}, {1, 1}, {9, 1}, {10, 2}, {22, 2}, {23, 3}};
    PrintMetrics metrics;
    metrics.pageWidth = 1000;
    metrics.pageHeight = 1000;
    metrics.headerHeight = 60;
    metrics.lineHeight = [](size_t) { return 45; };
    // A log without lines still gives one page. A page is added only when another line needs it: 9
    // and 22 (9 + 13) lines fill their last page without an empty one after it, while 10 and 23
    // open the next.
    for (const Case& c : cases) {
        const PrintLayout layout = LayoutPrint("RS System Log", c.lines, metrics);
        EXPECT_EQ(layout.pages.size(), c.pages) << c.lines << " lines";
        size_t printed = 0;
        for (const auto& page : layout.pages) printed += page.lines.size();
        EXPECT_EQ(printed, c.lines);
    }
}

}  // namespace
}  // namespace ondalink::desktop
