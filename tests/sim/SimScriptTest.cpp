/*
 * Checks the replies of SimScript line by line, its effect on a shared state, and the parsing of
 * record lines. ProbeSim stands in for a real protocol, so that a command unknown to the script
 * can be followed down to OnScript. The parameterized cases each get a new state and look only at
 * the reply; the later test runs many commands on one state and then looks at the fields.
 */
#include "tests/sim/SimScript.h"

#include <gtest/gtest.h>

#include "tests/sim/SimRecorder.h"

namespace ondalink::sim {
namespace {

// A personality that knows one command of its own.
class ProbeSim : public SimProtocol {
public:
    std::string Name() const override { return "probe"; }
    std::string OnBytes(std::string_view, SimUpsState&) override { return {}; }
    bool OnScript(const std::vector<std::string>& words, SimUpsState& state) override {
        // words[0] exists because Execute returns early on a line without words.
        if (words[0] != "module") {
            return false;
        }
        state.extras["module"] = words.size() > 1 ? words[1] : "";
        return true;
    }
};

struct ScriptCase {
    const char* line;
    const char* reply;
    // GoogleTest finds this by argument-dependent lookup and shows the script line as the
    // parameter's value, not the raw bytes of two pointers.
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.line; }
};

class SimScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(SimScriptTest, AnswersEveryCommand) {
    // State and script are built anew for each case, so "get mains" answers on although another
    // case switches the mains off.
    ProbeSim probe;
    SimUpsState state;
    // The empty string for all but "unplug" lets "module 2" travel on to ProbeSim, and "dance" to
    // the final error.
    SimScript script(probe, state, [](const std::vector<std::string>& w) {
        return w[0] == "unplug" ? std::string("ok") : std::string();
    });
    EXPECT_EQ(script.Execute(GetParam().line).text, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimScriptTest,
    testing::Values(ScriptCase{"mains off", "ok"}, ScriptCase{"mains maybe", "error mains takes on or off"},
                    ScriptCase{"battery 55.5", "ok"},
                    ScriptCase{"battery 101", "error battery takes a number from 0 to 100"},
                    ScriptCase{"load x", "error load takes a number from 0 to 150"}, ScriptCase{"corrupt", "ok"},
                    ScriptCase{"set input 221.5", "ok"}, ScriptCase{"set colour 3", "error unknown field colour"},
                    ScriptCase{"get mains", "ok on"}, ScriptCase{"get nothing", "error unknown key nothing"},
                    ScriptCase{"unplug", "ok"}, ScriptCase{"module 2", "ok"},
                    ScriptCase{"dance", "error unknown command dance"}, ScriptCase{"   ", ""}));

TEST(SimScript, CommandsChangeTheState) {
    ProbeSim probe;
    SimUpsState state;
    // No transport handler here, so "module 3" goes straight to the protocol.
    SimScript script(probe, state);
    for (const char* line : {"mains off", "battery 40", "load 80", "fault on", "silence on", "split on", "noise on",
                             "refuse", "corrupt", "set secondsleft 300", "extra event.1 5", "module 3"}) {
        // ASSERT ends the test at the first refused line, as the checks below need all of them
        // carried out.
        ASSERT_EQ(script.Execute(line).text, "ok") << line;
    }
    EXPECT_FALSE(state.mainsOk);
    EXPECT_EQ(state.batteryPercent, 40);
    EXPECT_EQ(state.loadPercent, 80);
    EXPECT_TRUE(state.fault && state.silent && state.splitReplies && state.noiseBeforeReply);
    EXPECT_TRUE(state.refuseNext && state.corruptChecksum);
    EXPECT_EQ(state.secondsLeft, 300);
    EXPECT_EQ(script.Execute("get event.1").text, "ok 5");
    EXPECT_EQ(state.extras["module"], "3");
    auto quit = script.Execute("quit");
    EXPECT_EQ(quit.text, "ok");
    EXPECT_TRUE(quit.quit);
}

TEST(SimRecorder, ParsesItsOwnLines) {
    int64_t ms = 0;
    std::string kind, bytes;
    ASSERT_TRUE(SimRecorder::ParseLine("152 rx 51 31 0D", ms, kind, bytes));
    EXPECT_EQ(ms, 152);
    EXPECT_EQ(kind, "rx");
    EXPECT_EQ(bytes, "Q1\r");
    // The first line fails on its time, which is no number, the second on a byte with a single hex
    // digit.
    EXPECT_FALSE(SimRecorder::ParseLine("x rx 51", ms, kind, bytes));
    EXPECT_FALSE(SimRecorder::ParseLine("1 rx 5", ms, kind, bytes));
}

}  // namespace
}  // namespace ondalink::sim
