/*
 * Checks the loggers and the connection class by comparing exact text, file contents and call
 * sequences. The format tests send entries through DoLog into a logger that writes to memory, on a
 * fake clock that makes the time stamp predictable. The connection tests record which hooks run
 * when an open succeeds, fails or is repeated. The file tests follow entries through open, write,
 * rotation and close in a temporary folder. An active logger refuses some changes, so the order of
 * setters and Open matters.
 */
#include "server/link/Connect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

using F = TLogFormatFlag;

// A stream logger into memory, to see the formatted text exactly.
class MemoryLogger : public TStreamLogger {
public:
    // stream_ owns the Memory object and memory_ just points at it, so the raw pointer is taken
    // before the move and is valid as long as stream_ keeps that object.
    explicit MemoryLogger(platform::Clock& clock) : TStreamLogger(clock) {
        auto s = std::make_unique<Memory>();
        memory_ = s.get();
        stream_ = std::move(s);
    }
    // Has to run here: once the base destructor has begun, virtual calls no longer reach the
    // DoClose below.
    ~MemoryLogger() override { CloseOnDestroy(); }
    const std::string& Text() const { return memory_->text; }

protected:
    // Does nothing, so the text outlives a close. With AutoOpen the logger is already closed again
    // when a test calls Text(), and releasing stream_ here would leave memory_ dangling.
    void DoClose() override {}

private:
    struct Memory : LogStream {
        std::string text;
        void Write(std::string_view t) override { text += t; }
        int64_t Size() const override { return static_cast<int64_t>(text.size()); }
        void SeekToEnd() override {}
    };
    Memory* memory_;
};

platform::LocalTime StampTime() {
    return {2026, 3, 7, 9, 5, 4, 321};
}
// The stamp for StampTime(): day before month, zero-padded fields, 24 characters with the bracket.
// HexLine's byte counts depend on that width.
const std::string S = "07/03/2026 09:05:04.321)";
const TLogFormatFlags kServerFlags{F::lfInsertChannel, F::lfHexadecimal, F::lfStamp, F::lfAutoCR};

struct Entry {
    std::string name;
    uint8_t channel;
    std::string data;
};

struct FormatCase {
    const char* what;
    TLogFormatFlags flags;
    int maxLineLength;
    std::vector<Entry> entries;
    std::string expected;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }
};

// Builds a hex line for channel 1 with the given number of 'A' bytes (0x41). The prefix takes 24 +
// 3 = 27 characters and a byte takes 3, so 18 bytes give 27 + 54 = 81, or 80 without the trailing
// blank: the most that fits a limit of 80.
std::string HexLine(int bytes) {
    std::string s = S + "01)";
    for (int i = 0; i < bytes; ++i) {
        s += "41 ";
    }
    return s;
}

class LogFormatTest : public testing::TestWithParam<FormatCase> {};

// AutoOpen makes DoLog open the inactive logger, write and close it again, so neither Open nor
// Close is called here. The last name and channel must survive those closes for the divide flags
// to work.
TEST_P(LogFormatTest, FormatsLikeTheTrafficLog) {
    const FormatCase& c = GetParam();
    platform::FakeClock clock;
    clock.SetLocalTime(StampTime());
    MemoryLogger logger(clock);
    logger.SetLogFlags(c.flags);
    logger.SetMaxLineLength(c.maxLineLength);
    logger.SetAutoOpen(true);
    for (const Entry& e : c.entries) {
        logger.DoLog(e.name, e.channel, e.data);
    }
    EXPECT_EQ(logger.Text(), c.expected) << c.what;
    EXPECT_FALSE(logger.Active()) << "an AutoOpen logger closes again after each entry";
}

// In hex mode the byte after a CR gets the channel again but no stamp, while the byte after an LF
// gets both, as the "A\r\nB" row shows. Forty bytes break as 18 + 18 + 4, and 36 as 18 + 18 with
// no empty third line. In the last row C has the name and channel of B and so continues B's line,
// and the first entry starts with a line break even though the log is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFormatTest,
    testing::Values(
        FormatCase{"server flags, Q1 CR", kServerFlags, 80, {{"", 1, "Q1\r"}}, S + "01)51 31 0D \r\n"},
        FormatCase{"each log of one channel starts a stamped line",
                   kServerFlags,
                   80,
                   {{"", 1, "A"}, {"", 1, "B"}},
                   S + "01)41 \r\n" + S + "01)42 \r\n"},
        FormatCase{"CR LF in hex restarts the column without a line break",
                   kServerFlags,
                   80,
                   {{"", 2, "A\r\nB"}},
                   S + "02)41 0D 02)0A " + S + "02)42 \r\n"},
        FormatCase{
            "text mode CR LF: one break, one stamp", {F::lfStamp}, 80, {{"", 2, "ab\r\ncd"}}, S + "ab\r\n" + S + "cd"},
        FormatCase{"text mode channel text carries a blank", {F::lfInsertChannel}, 0, {{"", 2, "ok"}}, "02) ok"},
        FormatCase{"long chunk broken at the line length",
                   kServerFlags,
                   80,
                   {{"", 1, std::string(40, 'A')}},
                   HexLine(18) + "\r\n" + HexLine(18) + "\r\n" + HexLine(4) + "\r\n"},
        FormatCase{"no empty line when the limit falls on the last byte",
                   kServerFlags,
                   80,
                   {{"", 1, std::string(36, 'A')}},
                   HexLine(18) + "\r\n" + HexLine(18) + "\r\n"},
        FormatCase{"default flags divide names and channels",
                   TLogFormatFlags{F::lfInsertName, F::lfInsertChannel, F::lfDivideNames, F::lfDivideChannels,
                                   F::lfHexadecimal},
                   80,
                   {{"COM", 1, "A"}, {"COM", 2, "B"}, {"COM", 2, "C"}},
                   "\r\nCOM-01)41 \r\nCOM-02)42 43 "}));

TEST(LogFormat, DefaultsAreTheComponentDefaults) {
    MemoryLogger logger(platform::Clock::System());
    EXPECT_EQ(logger.LogFlags(), (TLogFormatFlags{F::lfInsertName, F::lfInsertChannel, F::lfDivideNames,
                                                  F::lfDivideChannels, F::lfHexadecimal}));
    EXPECT_EQ(logger.MaxLineLength(), 80);
    EXPECT_FALSE(logger.AutoOpen());
}

// With a 24-character stamp, 500 bytes at 18 to a line make 27 full lines and one of 14. The blank
// after a line's last byte may stand in column 81, so it is not counted.
TEST(LogFormat, LinesStayWithinTheLengthApartFromTheirTrailingBlank) {
    platform::FakeClock clock;
    MemoryLogger logger(clock);
    logger.SetLogFlags(kServerFlags);
    logger.SetAutoOpen(true);
    logger.DoLog("", 1, std::string(500, 'x'));
    std::string text = logger.Text();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // lfAutoCR ends the entry with a line break, so the last line needs one too. Going on with
        // npos would wrap start around and repeat the loop.
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(start, end - start);
        ASSERT_FALSE(line.empty());
        EXPECT_LE(line.size() - (line.back() == ' ' ? 1 : 0), 80u) << line;
        start = end + 2;
    }
}

TEST(Logger, AutoOpenCannotChangeWhileActive) {
    MemoryLogger logger(platform::Clock::System());
    logger.Open();
    try {
        logger.SetAutoOpen(true);
        FAIL() << "no exception";
    } catch (const EConnectError& e) {
        EXPECT_STREQ(e.what(), "Connection is active");
    }
    logger.Close();
    EXPECT_NO_THROW(logger.SetAutoOpen(true));
}

// An inactive logger without AutoOpen drops the entry without an exception and does not keep it
// for later. After that AcceptChannel decides through its accept argument, and channel 2 alone
// gets through.
TEST(Logger, InactiveWithoutAutoOpenLogsNothingAndRejectedChannelsAreSkipped) {
    MemoryLogger logger(platform::Clock::System());
    logger.SetLogFlags({});
    logger.DoLog("", 1, "lost");
    EXPECT_EQ(logger.Text(), "");
    logger.SetAutoOpen(true);
    logger.AcceptChannel = [](TLogger&, const std::string&, uint8_t channel, bool& accept) { accept = channel == 2; };
    logger.DoLog("", 1, "out");
    logger.DoLog("", 2, "in");
    EXPECT_EQ(logger.Text(), "in");
}

// A connection whose open can be made to fail, recording what ran.
class ProbeConnection : public TConnection {
public:
    ~ProbeConnection() override { CloseOnDestroy(); }
    bool failOpen = false;
    std::vector<std::string> calls;

protected:
    void DoOpen() override {
        calls.push_back("open");
        if (failOpen) {
            throw EConnectError("refused");
        }
    }
    void DoClose() override { calls.push_back("close"); }
};

// When DoOpen throws, DoClose still runs to release what was half opened, AfterOpen does not, and
// the exception reaches the caller. The same object must then open normally.
TEST(Connection, FailedOpenClosesAndStaysInactive) {
    ProbeConnection c;
    c.AfterOpen = [](TConnection& self) { static_cast<ProbeConnection&>(self).calls.push_back("after"); };
    c.failOpen = true;
    EXPECT_THROW(c.Open(), EConnectError);
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(c.calls, (std::vector<std::string>{"open", "close"}));
    try {
        c.CheckActive();
        FAIL();
    } catch (const EConnectError& e) {
        EXPECT_STREQ(e.what(), "Connection is inactive");
    }
    c.failOpen = false;
    c.calls.clear();
    c.Open();
    c.Open();  // no change: nothing runs
    EXPECT_TRUE(c.Active());
    EXPECT_EQ(c.calls, (std::vector<std::string>{"open", "after"}));
}

struct RotationNameCase {
    const char* logFile;
    int k;
    const char* expected;
    friend void PrintTo(const RotationNameCase& c, std::ostream* os) { *os << c.logFile << " " << c.k; }
};

class RotationNameTest : public testing::TestWithParam<RotationNameCase> {};

TEST_P(RotationNameTest, PutsTheStepIntoTheName) {
    const auto& c = GetParam();
    EXPECT_EQ(TFileLogger::RotationFileName(c.logFile, c.k), c.expected);
}

// Without a specifier step 0 keeps the name and other steps are appended. An integer specifier
// takes the step in its place: %.3d turns 7 into 007 and %x turns 11 into B. %% becomes a plain
// percent sign with no step in the name, and %s does not count as a specifier, so the suffix is
// used.
INSTANTIATE_TEST_SUITE_P(Cases, RotationNameTest,
                         testing::Values(RotationNameCase{"/d/ups_debug.txt", 0, "/d/ups_debug.txt"},
                                         RotationNameCase{"/d/ups_debug.txt", 1, "/d/ups_debug.txt.1"},
                                         RotationNameCase{"/d/ups_debug.txt", 12, "/d/ups_debug.txt.12"},
                                         RotationNameCase{"/d/log%d.txt", 0, "/d/log0.txt"},
                                         RotationNameCase{"/d/log%d.txt", 2, "/d/log2.txt"},
                                         RotationNameCase{"/d/log%.3d.txt", 7, "/d/log007.txt"},
                                         RotationNameCase{"/d/log%x.txt", 11, "/d/logB.txt"},
                                         RotationNameCase{"/d/100%%.txt", 1, "/d/100%.txt"},
                                         RotationNameCase{"/d/a%s.txt", 1, "/d/a%s.txt.1"}));

class FileLoggerTest : public testing::Test {
protected:
    test::TempDir dir_{"filelogger"};
    // Clears the flags so that a file holds just the logged data and its size can be counted by
    // hand. A maxSize of 0 means no limit, and rotate is the number of old files kept.
    std::unique_ptr<TFileLogger> Make(const std::string& name, int maxSize, uint16_t rotate) {
        auto l = std::make_unique<TFileLogger>();
        l->SetLogFile(dir_.File(name));
        l->SetLogFlags({});
        l->SetMaxFileSize(maxSize);
        l->SetRotateCount(rotate);
        l->SetAutoOpen(true);
        return l;
    }
    std::string Read(const std::string& name) { return test::ReadFile(dir_.path() / name); }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir_.path() / name); }
};

TEST_F(FileLoggerTest, AppendsToAnExistingFile) {
    test::WriteFile(dir_.path() / "t.log", "old;");
    auto l = Make("t.log", 0, 0);
    l->DoLog("", 1, "one;");
    l->DoLog("", 2, "two");
    EXPECT_EQ(Read("t.log"), "old;one;two");
}

TEST_F(FileLoggerTest, RotatesThroughNumberedNames) {
    auto l = Make("t.log", 10, 2);
    l->DoLog("", 1, "0123456789");
    l->DoLog("", 1, "abcdefghij");
    l->DoLog("", 1, "XYZ");
    EXPECT_EQ(Read("t.log"), "XYZ");
    EXPECT_EQ(Read("t.log.1"), "abcdefghij");
    EXPECT_EQ(Read("t.log.2"), "0123456789");
    l->DoLog("", 1, "0123456");  // 10 bytes: rotates, the oldest is dropped
    EXPECT_EQ(Read("t.log.2"), "abcdefghij");
    EXPECT_FALSE(Exists("t.log.3"));
}

TEST_F(FileLoggerTest, RotatesThroughTheFormatSpecifier) {
    auto l = Make("t%d.log", 5, 1);
    l->DoLog("", 1, "12345");
    l->DoLog("", 1, "ab");
    EXPECT_EQ(Read("t0.log"), "ab");
    EXPECT_EQ(Read("t1.log"), "12345");
}

// With no old files to keep, reaching the 5-byte limit empties the file at once, without waiting
// for the next entry.
TEST_F(FileLoggerTest, WithoutRotationTheFullFileStartsAgain) {
    auto l = Make("t.log", 5, 0);
    l->DoLog("", 1, "12345");
    EXPECT_TRUE(Exists("t.log"));
    EXPECT_EQ(Read("t.log"), "");
    l->DoLog("", 1, "ab");
    EXPECT_EQ(Read("t.log"), "ab");
}

TEST_F(FileLoggerTest, OpenErrorsGoToTheHandlerOnly) {
    auto l = Make("missing-folder/t.log", 0, 0);
    std::string seen;
    l->OnException = [&](TLogger&, const std::exception& e, const std::string&, uint8_t channel,
                         const std::string& data) { seen = std::to_string(channel) + data + ":" + e.what(); };
    EXPECT_NO_THROW(l->DoLog("", 2, "x"));
    EXPECT_EQ(seen.rfind("2x:cannot open the log file", 0), 0u) << seen;
    EXPECT_FALSE(l->Active());
}

// The traffic log lies in data/ beside the other logs: a link planted in its
// place is never written through, and a FIFO there fails the entry at once
// instead of holding the link (and the server lock around it) until some
// reader turns up.
TEST_F(FileLoggerTest, NeverWritesThroughALinkOrIntoAFifo) {
    test::WriteFile(dir_.path() / "elsewhere.txt", "kept\n");
    std::filesystem::create_symlink(dir_.path() / "elsewhere.txt", dir_.path() / "linked.log");
    auto linked = Make("linked.log", 0, 0);
    std::string seen;
    linked->OnException = [&](TLogger&, const std::exception& e, const std::string&, uint8_t, const std::string&) {
        seen = e.what();
    };
    linked->DoLog("", 1, "x");
    EXPECT_EQ(Read("elsewhere.txt"), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "linked.log"));
    EXPECT_EQ(seen.rfind("cannot open the log file", 0), 0u) << seen;

    const std::string fifo = dir_.File("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto piped = Make("fifo.log", 0, 0);
    auto logged = std::async(std::launch::async, [&] { piped->DoLog("", 1, "x"); });
    const bool returned = logged.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Let the hung open go, so the test can end.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reader is closed after this wait because writing to a FIFO without a reader raises
        // SIGPIPE. The wait cannot be skipped either: a future from std::async blocks in its
        // destructor until the task ends.
        logged.wait();
        if (reader >= 0) ::close(reader);
    }
    EXPECT_TRUE(returned) << "the log entry waited for a reader of the FIFO";
    EXPECT_FALSE(piped->Active());
}

// AutoOpen is switched off because it would close the logger between entries, and this case needs
// a file that is open when its name changes.
TEST_F(FileLoggerTest, RenamingWhileActiveReopensTheNewFile) {
    auto l = Make("a.log", 0, 0);
    l->SetAutoOpen(false);
    l->Open();
    l->DoLog("", 1, "A");
    l->SetLogFile(dir_.File("b.log"));
    EXPECT_TRUE(l->Active());
    l->DoLog("", 1, "B");
    l->Close();
    EXPECT_EQ(Read("a.log"), "A");
    EXPECT_EQ(Read("b.log"), "B");
}

}  // namespace
}  // namespace ondalink::server
