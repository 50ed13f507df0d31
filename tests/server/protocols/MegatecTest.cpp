/*
 * Checks the Megatec driver without the transaction manager, from its separate functions up to
 * whole requests. The first groups call the reply parser, the command builder and the request
 * expansion on a DriverHarness, which holds the UPS record and the command queue. The head of that
 * queue decides how a reply is decoded, so the parser tests set it beforehand. The last group lets
 * MegatecDriver talk to MegatecSim, and there the record, the battery rating and the simulated
 * state carry over from one run to the next within a test. In the record "&" stands for an unknown
 * value.
 */
#include "server/protocols/Megatec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "tests/server/protocols/DriverHarness.h"
#include "tests/sim/MegatecSim.h"

namespace ondalink::server {
namespace {

using test::Bytes;
using test::DriverHarness;

// A harness with a status inquiry under way.
struct StatusHarness : DriverHarness {
    // The parser drops a reply when no command is under way, so Q1 is queued here by hand instead
    // of through the request expansion.
    explicit StatusHarness(int32_t type) : DriverHarness(type) {
        Start({"101"});
        tx.Command.ProtocolCommandQueue = {"Q1"};
    }
    // Works on the caller's buffer, so a test can see which bytes the parser took and which it
    // left for the next call. A non-const string variable selects this overload.
    int Parse(std::string& buffer) {
        auto ctx = Context();
        return ParseMegatecReply(ctx, state, buffer);
    }
    // Parses a copy, for tests that do not look at the leftover bytes. Temporaries and const
    // strings end up here.
    int Parse(const std::string& reply) {
        std::string buffer = reply;
        return Parse(buffer);
    }
    // Outlives a single Parse call, because the battery rating of an earlier ratings reply is
    // needed to scale later status replies.
    MegatecState state;
};

// ---- Status inquiry decoding ----------------------------------------------

struct StatusCase {
    const char* name;
    int32_t type;
    const char* rating;  // battery rating of an earlier ratings reply
    const char* reply;
    // Expected values; nullptr = left as the harness set it ("old").
    const char* powerState;
    const char* fault;
    // -1 stands for a load that could not be read.
    float load;
    const char* input;
    const char* output;
    const char* temperature;
    const char* buzzer;
    // Tenths of a volt, or "&" when the reply cannot give a battery voltage.
    const char* battery;
    // A code, not hertz: 50.0 gives 0 and 60.1 gives 1. Only type 1 rows expect one.
    const char* frequency;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase. Failures then show the case name instead of a dump of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class MegatecStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MegatecStatusTest, DecodesEveryValueOfTheRow) {
    const StatusCase& c = GetParam();
    StatusHarness h(c.type);
    // Matters only to rows whose UPS reports a voltage per cell; the others hold the full battery
    // voltage already.
    h.state.BatteryRating = c.rating;
    // A preset of "old" tells a field the parser left alone from one it wrote, even if it wrote an
    // empty text or "&".
    h.ups.MainData.PowerState = "old";
    h.ups.MainData.Fault = "old";
    h.ups.MainData.InternalTemperature = "old";
    h.ups.Hardware.Buzzer = "old";
    h.ups.Output.PhaseR.Frequency = "old";
    ASSERT_EQ(h.Parse(std::string(c.reply)), 1);
    EXPECT_EQ(h.ups.MainData.PowerState, c.powerState ? c.powerState : "old");
    EXPECT_EQ(h.ups.MainData.Fault, c.fault ? c.fault : "old");
    EXPECT_FLOAT_EQ(h.ups.MainData.LoadR, c.load);
    EXPECT_EQ(h.ups.Input.PhaseR.Voltage, c.input);
    EXPECT_EQ(h.ups.Output.PhaseR.Voltage, c.output);
    EXPECT_EQ(h.ups.MainData.InternalTemperature, c.temperature ? c.temperature : "old");
    EXPECT_EQ(h.ups.Hardware.Buzzer, c.buzzer ? c.buzzer : "old");
    EXPECT_EQ(h.ups.Battery.BatteryVoltage, c.battery);
    EXPECT_EQ(h.ups.Output.PhaseR.Frequency, c.frequency ? c.frequency : "old");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MegatecStatusTest,
    ::testing::Values(
        StatusCase{"StandbyOnMains", ModelMegatec3, "0", "(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r", "0", "0",
                   45, "230", "231", "30", "0", "274", nullptr},
        StatusCase{"OnBattery", ModelMegatec3, "0", "(230.0 229.0 231.0 045 50.0 27.4 30.0 10000000\r", "1", "0", 45,
                   "230", "231", "30", "0", "&", nullptr},
        StatusCase{"BatteryLow", ModelMegatec3, "0", "(230.0 229.0 231.0 045 50.0 27.4 30.0 11000000\r", "2", "0", 45,
                   "230", "231", "30", "0", "&", nullptr},
        StatusCase{"TestKeepsStateAndFault", ModelMegatec3, "0", "(230.0 229.0 231.0 045 50.0 27.4 30.0 00000100\r",
                   nullptr, nullptr, 45, "230", "231", "30", "0", "&", nullptr},
        StatusCase{"OverloadIsFaultOne", ModelMegatec3, "0", "(230.0 229.0 231.0 105 50.0 27.4 30.0 00001000\r", "0",
                   "1", 105, "230", "231", "30", "0", "274", nullptr},
        StatusCase{"UpsFailedWinsOverOverload", ModelMegatec7, "0", "(230.0 229.0 231.0 105 50.0 27.4 30.0 00011001\r",
                   "0", "3", 105, "230", "231", "30", "1", "274", nullptr},
        StatusCase{"HalvesRoundToEven", ModelMegatec3, "0", "(230.5 229.0 231.5 045 50.0 27.45 30,9 00001000\r", "0",
                   "0", 45, "230", "232", "30", "0", "274", nullptr},
        StatusCase{"OnLineScaledByRating", ModelMegatec7, "024.0", "(230.0 229.0 231.0 045 50.0 2.28 30.0 00000000\r",
                   "0", "0", 45, "230", "231", "30", "0", "274", nullptr},
        StatusCase{"Type1ReadsAFrequencyCode", ModelMegatec1, "0", "(230.0 229.0 231.0 045 50.0 27.4 60.1 00001001\r",
                   "0", "0", 45, "230", "231", nullptr, nullptr, "274", "1"},
        StatusCase{"Type1FiftyHertz", ModelMegatec1, "0", "(230.0 229.0 231.0 045 50.0 27.4 50.0 00001000\r", "0", "0",
                   45, "230", "231", nullptr, nullptr, "274", "0"},
        // Measures that are not numbers become "&" one by one.
        StatusCase{"UnreadableMeasures", ModelMegatec3, "0", "(23x.0 229.0 --- abc 50.0 ?? x1.0 00001000\r", "0", "0",
                   -1, "&", "&", "&", "0", "&", nullptr},
        StatusCase{"UnreadableLoadIsNoOverload", ModelMegatec3, "0", "(230.0 229.0 231.0 1e3 50.0 27.4 30.0 00001000\r",
                   "0", "0", -1, "230", "231", "30", "0", "274", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh state has no usable rating, so the 2.28 V of one cell cannot be turned into a battery
// voltage. The result must be unknown rather than a misleading 23.
TEST(MegatecStatus, OnLineWithoutRatingHasNoBatteryVoltage) {
    StatusHarness h(ModelMegatec3);
    ASSERT_EQ(h.Parse(std::string("(230.0 229.0 231.0 045 50.0 2.28 30.0 00000000\r")), 1);
    EXPECT_EQ(h.ups.Battery.BatteryVoltage, "&");
}

TEST(MegatecStatus, JunkBeforeTheMarkerChangesNothing) {
    StatusHarness clean(3);
    StatusHarness noisy(3);
    const std::string reply = "(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r";
    ASSERT_EQ(clean.Parse(reply), 1);
    // The junk holds a CR of its own, which must not count as the end of a reply because no "("
    // came before it.
    ASSERT_EQ(noisy.Parse(Bytes({0, 0x7F, 'x', ')', '\r', '\n'}) + reply), 1);
    EXPECT_EQ(noisy.ups.MainData.PowerState, clean.ups.MainData.PowerState);
    EXPECT_EQ(noisy.ups.Input.PhaseR.Voltage, clean.ups.Input.PhaseR.Voltage);
    EXPECT_EQ(noisy.ups.Battery.BatteryVoltage, clean.ups.Battery.BatteryVoltage);
}

// A reply without its CR must stay in the buffer byte for byte, or the next chunk would have
// nothing to join. Once the CR is there, the parser removes the text up to and including it, and
// "(next" remains as the start of another reply.
TEST(MegatecStatus, ReplyInChunksDecodesWithTheLastAndKeepsWhatFollows) {
    StatusHarness h(ModelMegatec3);
    std::string buffer = "(230.0 229.0 231";
    EXPECT_EQ(h.Parse(buffer), 0);
    EXPECT_EQ(buffer, "(230.0 229.0 231");
    buffer += ".0 045 50.0 27.4 30.0 00001000\r(next";
    EXPECT_EQ(h.Parse(buffer), 1);
    EXPECT_EQ(buffer, "(next");
    EXPECT_EQ(h.ups.Output.PhaseR.Voltage, "231");
}

struct UndecodableCase {
    const char* name;
    // A std::string rather than a char pointer, since one row contains NUL bytes.
    std::string bytes;
};

void PrintTo(const UndecodableCase& c, std::ostream* os) {
    *os << c.name;
}

class MegatecUndecodableTest : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(MegatecUndecodableTest, GivesNoResultAndLeavesTheRecord) {
    StatusHarness h(ModelMegatec3);
    // Most rows are damaged forms of a reply whose status would decode to state 0. Starting from 1
    // exposes a parser that writes some values before it has checked the whole line.
    h.ups.MainData.PowerState = "1";
    h.ups.Input.PhaseR.Voltage = "old";
    std::string buffer = GetParam().bytes;
    EXPECT_EQ(h.Parse(buffer), 0);
    EXPECT_EQ(h.ups.MainData.PowerState, "1");
    EXPECT_EQ(h.ups.Input.PhaseR.Voltage, "old");
    // Input that never completes a reply must not pile up. The long rows, 5001 and 8192 bytes
    // without a CR, have to be cut down to this bound.
    EXPECT_LE(buffer.size(), kMaxMegatecReplyLength + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MegatecUndecodableTest,
    ::testing::Values(UndecodableCase{"TwoBlanksInARow", "(230.0  229.0 231.0 045 50.0 27.4 30.0 00001000\r"},
                      UndecodableCase{"SevenFields", "(230.0 229.0 231.0 045 50.0 27.4 00001000\r"},
                      UndecodableCase{"ShortStatus", "(230.0 229.0 231.0 045 50.0 27.4 30.0 0000100\r"},
                      UndecodableCase{"StatusNotBits", "(230.0 229.0 231.0 045 50.0 27.4 30.0 0000x000\r"},
                      UndecodableCase{"NoCr", "(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000"},
                      UndecodableCase{"NulPadding", std::string("(230.0 229.0\0\0\0 231.0", 22)},
                      UndecodableCase{"NoMarker", "230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r"},
                      UndecodableCase{"EmptyReply", "(\r#\r"},
                      UndecodableCase{"EndlessLine", "(" + std::string(5000, '1')},
                      UndecodableCase{"EndlessMarkers", std::string(8192, '(')},
                      UndecodableCase{"InformationInPlaceOfStatus", "#ONDASIM SIM-1000 2.14\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// A late reply is thrown away, not kept, since it could otherwise pass for the answer to the next
// command.
TEST(MegatecStatus, ReplyWithNoCommandUnderWayIsDropped) {
    StatusHarness h(ModelMegatec3);
    h.tx.Command.ProtocolCommandQueue.clear();
    std::string buffer = "(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r";
    EXPECT_EQ(h.Parse(buffer), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(h.ups.Input.PhaseR.Voltage, "");
}

// The two-field reply is discarded and the search goes on within the same call, so one bad line
// does not cost the good one behind it.
TEST(MegatecStatus, DamagedReplyIsSkippedForTheGoodOneBehindIt) {
    StatusHarness h(ModelMegatec3);
    EXPECT_EQ(h.Parse(std::string("(1 2\r(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r")), 1);
    EXPECT_EQ(h.ups.Input.PhaseR.Voltage, "230");
}

// ---- Information and ratings ------------------------------------------------

TEST(MegatecInformation, FirmwareIsTheThirdWord) {
    DriverHarness h(ModelMegatec1);
    MegatecState state;
    h.tx.Command.ProtocolCommandQueue = {"I", "Q1"};
    // Runs of blanks are padding here, unlike in status and ratings replies, where two blanks in a
    // row make the reply invalid.
    std::string buffer = "#ONDASIM         SIM-1000   2.14      \r";
    auto ctx = h.Context();
    EXPECT_EQ(ParseMegatecReply(ctx, state, buffer), 1);
    EXPECT_EQ(h.ups.Info.Firmware, "2.14");
    // The blank inside ONDASIM makes four words, and the third would be SIM-1000. The reply is
    // refused rather than a model name stored as firmware.
    buffer = "#ONDA SIM         SIM-1000   2.14      \r";
    EXPECT_EQ(ParseMegatecReply(ctx, state, buffer), 0);
}

TEST(MegatecRatings, BatteryRatingIsTheThirdField) {
    DriverHarness h(ModelMegatec7);
    MegatecState state;
    h.tx.Command.ProtocolCommandQueue = {"F", "Q1"};
    auto ctx = h.Context();
    std::string buffer = "#230.0 004 024.0 50.0\r";
    EXPECT_EQ(ParseMegatecReply(ctx, state, buffer), 1);
    EXPECT_EQ(state.BatteryRating, "024.0");
    // The double blank leaves the third field empty. The refused reply must not wipe the rating
    // learned before, because later voltages are scaled with it.
    buffer = "#230.0 004  024.0 50.0\r";
    EXPECT_EQ(ParseMegatecReply(ctx, state, buffer), 0);
    EXPECT_EQ(state.BatteryRating, "024.0");
}

// ---- Shutdown text and command bytes ---------------------------------------

TEST(MegatecShutdown, DelaysInWholeMinutesAtLeastOne) {
    struct Case {
        const char* off;
        const char* on;
        const char* text;
    };
    // Seconds are divided by 60 and the result is never below 1: 180 gives 03 and 3600 gives 0060,
    // while 30 is raised to 01. Text that is no number, "@", a negative, an empty or an
    // overflowing value also ends at 1. The widths of two and four digits are minimums, so 6000
    // and 600000 give S100R10000.
    const Case cases[] = {
        {"180", "3600", "S03R0060"},  {"30", "59", "S01R0001"},
        {"0", "-60", "S01R0001"},     {"abc", "@", "S01R0001"},
        {"600", "36000", "S10R0600"}, {"6000", "600000", "S100R10000"},
        {"", "", "S01R0001"},         {"99999999999999999999", "60", "S01R0001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MegatecShutdownText(c.off, c.on), c.text) << c.off << " " << c.on;
    }
}

TEST(MegatecCommandBytes, UsbFrameOnlyForType7OnUsb) {
    struct Case {
        const char* command;
        int32_t type;
        uint8_t link;
        std::string bytes;
    };
    // The third byte of the USB frame counts the text with its CR: 3 for Q1, 9 for S03R0060. The
    // second byte is 0 for commands that expect a reply and 2 for those that do not. On another
    // link, or for another type, the command is just the text and a CR.
    const Case cases[] = {
        {"Q1", ModelMegatec7, 1, Bytes({0x05, 0x00, 0x03, 'Q', '1', 0x0D})},
        {"F", ModelMegatec7, 1, Bytes({0x05, 0x00, 0x02, 'F', 0x0D})},
        {"T", ModelMegatec7, 1, Bytes({0x05, 0x02, 0x02, 'T', 0x0D})},
        {"Q", ModelMegatec7, 1, Bytes({0x05, 0x02, 0x02, 'Q', 0x0D})},
        {"S03R0060", ModelMegatec7, 1, Bytes({0x05, 0x02, 0x09, 'S', '0', '3', 'R', '0', '0', '6', '0', 0x0D})},
        {"Q1", ModelMegatec7, 0, "Q1\r"},
        {"Q1", ModelMegatec7, 2, "Q1\r"},
        {"Q1", ModelMegatec3, 1, "Q1\r"},
        {"I", ModelMegatec1, 1, "I\r"},
    };
    for (const Case& c : cases) {
        // The link is a uint8_t, which a stream would print as a character, hence the int.
        EXPECT_EQ(MegatecCommandBytes(c.command, c.type, c.link), c.bytes)
            << c.command << " type " << c.type << " link " << int(c.link);
    }
}

TEST(MegatecCommandBytes, UsbFrameNeverOutgrowsTheReport) {
    // Far longer than a real command, to force the cut.
    std::string bytes = MegatecCommandBytes(std::string(200, 'S'), ModelMegatec7, 1);
    EXPECT_EQ(bytes.size(), 3 + kMaxMegatecUsbText);
    // The length byte must count the text that was kept, not the 200 characters asked for, or it
    // would point past the end of the frame.
    EXPECT_EQ(static_cast<size_t>(bytes[2]), kMaxMegatecUsbText);
}

TEST(MegatecBuild, ReplyFlagPauseAndTimeoutByCommand) {
    struct Case {
        const char* command;
        bool reply;
        int32_t pause;
    };
    // Only T carries a pause. T, Q and the shutdown text get no reply, so waiting for one would
    // end in a time-out.
    const Case cases[] = {{"Q1", true, 0},     {"I", true, 0},  {"F", true, 0},
                          {"T", false, 12000}, {"Q", false, 0}, {"S03R0060", false, 0}};
    for (const Case& c : cases) {
        DriverHarness h(ModelMegatec3);
        // A value no build should leave behind, so the last check proves that the timeout is set
        // for every command, even those without a reply.
        h.replyTimeoutMs = 1;
        // Q1 follows as a second entry to show that only the head of the queue is built.
        h.tx.Command.ProtocolCommandQueue = {c.command, "Q1"};
        auto ctx = h.Context();
        BuiltCommand built = BuildMegatecCommand(ctx);
        EXPECT_EQ(built.ReplyExpected, c.reply) << c.command;
        EXPECT_EQ(built.PauseMs, c.pause) << c.command;
        EXPECT_EQ(h.tx.Command.Frame, std::string(c.command) + "\r");
        EXPECT_EQ(h.replyTimeoutMs, DriverHarness::kModelReplyTimeoutMs);
    }
}

TEST(MegatecBuild, EmptyQueueBuildsNothing) {
    DriverHarness h(ModelMegatec3);
    // Left in place, the stale bytes could be mistaken for a command to send.
    h.tx.Command.Frame = "stale";
    auto ctx = h.Context();
    BuiltCommand built = BuildMegatecCommand(ctx);
    EXPECT_FALSE(built.ReplyExpected);
    EXPECT_TRUE(h.tx.Command.Frame.empty());
}

// ---- Request expansion -------------------------------------------------------

struct ExpandCase {
    const char* name;
    int32_t type;
    // The request code comes first, then its parameters, as in 2, 180, 3600 for off and on delays
    // in seconds.
    StringList request;
    const char* powerState;
    const char* buzzer;
    // Empty when the request needs no command or is refused.
    StringList queue;
    const char* testResult;  // nullptr: untouched
};

void PrintTo(const ExpandCase& c, std::ostream* os) {
    *os << c.name;
}

class MegatecExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(MegatecExpandTest, QueuesTheCommandsOfTheTable) {
    const ExpandCase& c = GetParam();
    DriverHarness h(c.type);
    h.ups.MainData.PowerState = c.powerState;
    h.ups.Hardware.Buzzer = c.buzzer;
    // Tells a request that leaves the test result alone from the battery test, which writes "0"
    // when started and "@" when refused.
    h.ups.Test.BatteryTestResult = "untouched";
    h.Start(c.request);
    auto ctx = h.Context();
    // The return value must agree with the queue: true only if there is something to send.
    EXPECT_EQ(ExpandMegatecRequest(ctx), !c.queue.empty());
    EXPECT_EQ(h.Queue(), c.queue);
    EXPECT_EQ(h.ups.Test.BatteryTestResult, c.testResult ? c.testResult : "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MegatecExpandTest,
    ::testing::Values(ExpandCase{"DataSample", ModelMegatec3, {"1"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"UpsOffAndOn", ModelMegatec3, {"2", "180", "3600"}, "1", "1", {"S03R0060"}, nullptr},
                      ExpandCase{"UpsOffNeverOn", ModelMegatec1, {"2", "180", "@"}, "1", "1", {"S03R0001"}, nullptr},
                      ExpandCase{"IdentifyType1", ModelMegatec1, {"100"}, "0", "1", {"I", "Q1"}, nullptr},
                      ExpandCase{"IdentifyType3", ModelMegatec3, {"100"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"IdentifyType7", ModelMegatec7, {"100"}, "0", "1", {"F", "Q1"}, nullptr},
                      ExpandCase{"MainData", ModelMegatec3, {"101"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"Output", ModelMegatec1, {"102"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"Input", ModelMegatec7, {"103"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"Battery", ModelMegatec3, {"106"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"History", ModelMegatec3, {"107"}, "0", "1", {}, nullptr},
                      ExpandCase{"BuzzerType3", ModelMegatec3, {"110"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"BuzzerType1", ModelMegatec1, {"110"}, "0", "1", {}, nullptr},
                      ExpandCase{"BeeperOffWhenOn", ModelMegatec3, {"303", "0"}, "0", "1", {"Q", "Q1"}, nullptr},
                      ExpandCase{"BeeperOnWhenOff", ModelMegatec7, {"303", "1"}, "0", "0", {"Q", "Q1"}, nullptr},
                      ExpandCase{"BeeperAlreadyOn", ModelMegatec3, {"303", "1"}, "0", "1", {"Q1"}, nullptr},
                      ExpandCase{"BeeperAlreadyOff", ModelMegatec7, {"303", "0"}, "0", "0", {"Q1"}, nullptr},
                      ExpandCase{"BeeperUnknownIsOnlyRead", ModelMegatec3, {"303", "1"}, "0", "&", {"Q1"}, nullptr},
                      ExpandCase{"BeeperNeverReadIsOnlyRead", ModelMegatec3, {"303", "0"}, "0", "", {"Q1"}, nullptr},
                      ExpandCase{"BeeperType1", ModelMegatec1, {"303", "0"}, "0", "1", {}, nullptr},
                      ExpandCase{"BatteryTestOnMains", ModelMegatec3, {"400"}, "0", "1", {"T", "Q1"}, "0"},
                      ExpandCase{"BatteryTestOnBattery", ModelMegatec3, {"400"}, "1", "1", {}, "@"},
                      ExpandCase{"BatteryTestBatteryLow", ModelMegatec7, {"400"}, "2", "1", {}, "@"},
                      ExpandCase{"Clock", ModelMegatec3, {"111"}, "0", "1", {}, nullptr},
                      ExpandCase{"AutonomyTest", ModelMegatec3, {"401", "1"}, "0", "1", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Values Megatec cannot report --------------------------------------------

TEST(MegatecReset, EverythingMegatecCannotReportBecomesUnknown) {
    for (int32_t type : {ModelMegatec1, ModelMegatec3, ModelMegatec7}) {
        DriverHarness h(type);
        h.ups.Info.SerialNumber = "123";
        // An index well inside the array shows that the reset covers more than the first sample.
        h.ups.Samples.OutputSamples.Current[31] = "5";
        h.ups.Events.List.resize(3);
        h.ups.Calendar.Steps.resize(2);
        h.ups.Calendar.StepCount = 2;
        h.ups.History.Overheatings = "4";
        // The values marked "kept" lie outside the reset and must survive it, among them the input
        // voltage that the status reply fills.
        h.ups.History.ChargerTime = "kept";
        h.ups.Input.PhaseR.Voltage = "kept";
        MegatecDriver driver;
        auto ctx = h.Context();
        // The call does two jobs: it returns the text that resynchronises the link and resets the
        // record on the way.
        EXPECT_EQ(driver.ResyncText(ctx), "\r");
        // Not set to unknown, since the name comes from the setup and not from the UPS.
        EXPECT_EQ(h.ups.Info.ModelName, "Model X");
        EXPECT_EQ(h.ups.Info.SerialNumber, "&");
        EXPECT_EQ(h.ups.Samples.OutputSamples.Current[31], "&");
        EXPECT_EQ(h.ups.Samples.InputSamples.Voltage[0], "&");
        EXPECT_EQ(h.ups.History.Overheatings, "&");
        EXPECT_EQ(h.ups.History.ChargerTime, "kept");
        EXPECT_EQ(h.ups.Input.PhaseR.Voltage, "kept");
        EXPECT_EQ(h.ups.Clock.Weekday, "&");
        EXPECT_EQ(h.ups.Calendar.Enabled, "&");
        EXPECT_TRUE(h.ups.Events.List.empty());
        EXPECT_TRUE(h.ups.Calendar.Steps.empty());
        EXPECT_EQ(h.ups.Calendar.StepCount, 0);
        // Type 1 reports firmware and frequency but no temperature or buzzer state, so its buzzer
        // is fixed at 1. For the other types it is the other way round.
        if (type == ModelMegatec1) {
            EXPECT_EQ(h.ups.MainData.InternalTemperature, "&");
            EXPECT_EQ(h.ups.Hardware.Buzzer, "1");
        } else {
            EXPECT_EQ(h.ups.Info.Firmware, "&");
            EXPECT_EQ(h.ups.Output.PhaseR.Frequency, "&");
        }
    }
}

// ---- Against the simulated UPS -----------------------------------------------

class MegatecAgainstSim : public ::testing::TestWithParam<std::pair<int32_t, uint8_t>> {
protected:
    MegatecAgainstSim() : type_(GetParam().first), h_(GetParam().first, GetParam().second), sim_(type_) {}

    // Passes the same driver, harness and simulator state each time, so a second run in a test
    // builds on what the first one learned.
    test::SimRun Run(const StringList& request) { return test::RunAgainstSim(driver_, h_, sim_, simState_, request); }

    // Must stay ahead of sim_: members are initialised in declaration order, and the constructor
    // builds sim_ from it.
    int32_t type_;
    DriverHarness h_;
    sim::MegatecSim sim_;
    sim::SimUpsState simState_;
    MegatecDriver driver_;
};

TEST_P(MegatecAgainstSim, IdentificationAndStatus) {
    auto ctx = h_.Context();
    // Marks the firmware as unknown beforehand. Types 3 and 7 never fill it, which is why "&" is
    // expected for them below.
    driver_.ResyncText(ctx);
    test::SimRun run = Run({"100"});
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(h_.ups.MainData.PowerState, "0");
    EXPECT_EQ(h_.ups.Input.PhaseR.Voltage, "230");
    EXPECT_EQ(h_.ups.Battery.BatteryVoltage, "274");
    EXPECT_EQ(h_.ups.Info.Firmware, type_ == 1 ? "2.14" : "&");
    // Only type 7 asks for the ratings with F; the others keep the initial "0".
    EXPECT_EQ(driver_.State().BatteryRating, type_ == 7 ? "024.0" : "0");
    EXPECT_EQ(h_.ups.Hardware.Buzzer, "1");

    simState_.mainsOk = false;
    simState_.batteryPercent = 10;
    // Switches the simulator to the voltage of one cell, which makes the rating from the first run
    // matter.
    simState_.extras["megatec.online"] = "1";
    ASSERT_TRUE(Run({"101"}).completed);
    EXPECT_EQ(h_.ups.MainData.PowerState, "2");
    EXPECT_EQ(h_.ups.Input.PhaseR.Voltage, "0");
    // An on-line UPS reports one cell; only the ratings reply of type 7 scales it.
    EXPECT_EQ(h_.ups.Battery.BatteryVoltage, type_ == 7 ? "274" : "&");
}

TEST_P(MegatecAgainstSim, BatteryTestPausesThenReadsTheStatus) {
    // Without state 0 the request would be refused and nothing sent.
    h_.ups.MainData.PowerState = "0";
    h_.ups.MainData.Fault = "0";
    test::SimRun run = Run({"400"});
    ASSERT_TRUE(run.completed);
    // T goes first with its pause and no reply, then Q1 reads the status.
    ASSERT_EQ(run.sent.size(), 2u);
    EXPECT_FALSE(run.sent[0].built.ReplyExpected);
    EXPECT_EQ(run.sent[0].built.PauseMs, 12000);
    EXPECT_TRUE(run.sent[1].built.ReplyExpected);
    EXPECT_EQ(h_.ups.Test.BatteryTestResult, "0");
    EXPECT_FALSE(simState_.testRunning);  // shown once in the status reply, then over
}

TEST_P(MegatecAgainstSim, UpsOffReachesTheUpsInMinutes) {
    // Off after 180 s and on after 3600 s become 3 and 60 minutes.
    test::SimRun run = Run({"2", "180", "3600"});
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(simState_.extras["shutdown"], "S03R0060");
}

TEST_P(MegatecAgainstSim, BeeperEndsInTheAskedState) {
    // The buzzer state must be known first, or the requests below would only read it and never
    // toggle.
    ASSERT_TRUE(Run({"101"}).completed);
    // Each repeated value checks that asking for the present state sends no toggle, which would
    // flip the beeper back.
    for (const char* wanted : {"0", "0", "1", "1", "0"}) {
        test::SimRun run = Run({"303", wanted});
        // Type 1 queues nothing for this request, so it completes without any exchange.
        if (type_ == 1) {
            EXPECT_TRUE(run.answeredAtOnce);
            continue;
        }
        ASSERT_TRUE(run.completed);
        EXPECT_EQ(h_.ups.Hardware.Buzzer, wanted);
        EXPECT_EQ(simState_.buzzerOn, std::string(wanted) == "1");
    }
}

TEST_P(MegatecAgainstSim, DamagedReplyLeavesTheCommandWaiting) {
    simState_.corruptChecksum = true;
    test::SimRun run = Run({"101"});
    EXPECT_FALSE(run.completed);
    // The command stays at the head of the queue, where a retry can send it again.
    EXPECT_EQ(h_.Queue(), StringList{"Q1"});
    // Nothing here clears the flag, so this relies on the simulator damaging a single reply.
    EXPECT_TRUE(Run({"101"}).completed);
}

// Type 7 runs on link 1 with USB frames and on link 0 with plain text. The link is therefore part
// of the name, as in Type7Link1, to keep the names unique.
INSTANTIATE_TEST_SUITE_P(
    Types, MegatecAgainstSim,
    ::testing::Values(std::make_pair(ModelMegatec1, uint8_t{0}), std::make_pair(ModelMegatec3, uint8_t{0}),
                      std::make_pair(ModelMegatec7, uint8_t{1}), std::make_pair(ModelMegatec7, uint8_t{0})),
    [](const auto& info) {
        return "Type" + std::to_string(info.param.first) + "Link" + std::to_string(info.param.second);
    });

}  // namespace
}  // namespace ondalink::server
