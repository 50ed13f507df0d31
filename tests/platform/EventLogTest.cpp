/*
 * Checks the event log when ONDALINK_EVENTLOG_FILE sends it to a text file. The fixture points the
 * variable at a file in its own temporary folder, each test opens a source and reports through it,
 * and the file is then read back and split into lines. Reports must stay one line each, even with
 * line breaks in the text or several threads writing.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLog.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class EventLogFileTest : public testing::Test {
protected:
    // The order of these members matters: file_ is built from dir_, and env_ publishes file_, so
    // each must be initialised before the next.
    test::TempDir dir_{"eventlog"};
    std::string file_ = dir_.File("events.txt");
    test::ScopedEnv env_{"ONDALINK_EVENTLOG_FILE", file_};
};

TEST_F(EventLogFileTest, EachReportIsOneLineWithSourceTypeIdAndEscapedText) {
    auto source = OpenEventSource("UPS Server");
    ASSERT_NE(source, nullptr);
    source->Report(EventType::Information, 0x20064, "Mains restored");
    source->Report(EventType::Warning, 0x20065, "two\r\nlines\tand a \\ backslash");
    source->Report(EventType::Error, 0x200C8, "");

    // Tabs separate the fields, so tabs, line breaks and backslashes in the text come out as
    // escapes. The id is padded to eight hex digits: 0x200C8 becomes 0x000200C8.
    EXPECT_EQ(Lines(test::ReadFile(file_)),
              (std::vector<std::string>{
                  "UPS Server\tinformation\t0x00020064\tMains restored",
                  "UPS Server\twarning\t0x00020065\ttwo\\r\\nlines\\tand a \\\\ backslash",
                  "UPS Server\terror\t0x000200C8\t",
              }));
}

TEST_F(EventLogFileTest, AFileThatCannotBeOpenedGivesNoSource) {
    test::ScopedEnv missingDir("ONDALINK_EVENTLOG_FILE", dir_.File("no/such/dir/events.txt"));
    EXPECT_EQ(OpenEventSource("RS System"), nullptr);
}

TEST_F(EventLogFileTest, ConcurrentReportsStayWholeLines) {
    auto source = OpenEventSource("RS System");
    ASSERT_NE(source, nullptr);
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    const std::string text(300, 'x');
    {
        // The block ends the life of the jthreads, whose destructors join, so all 1600 reports are
        // written before the file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) source->Report(EventType::Information, 0x20066, text);
            });
        }
    }
    const auto lines = Lines(test::ReadFile(file_));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    for (const auto& line : lines) ASSERT_EQ(line, "RS System\tinformation\t0x00020066\t" + text);
}

}  // namespace
}  // namespace ondalink::platform
