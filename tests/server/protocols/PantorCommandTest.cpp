/*
 * Checks how the Pantor driver sends commands and receives replies. ExpandPantorRequest turns a
 * numbered request into queue items, comma-separated decimal numbers with the command first;
 * BuildPantorCommand turns the queued item into a binary frame; ParsePantorReply cuts frames out
 * of a received buffer and decodes the one that answers the item under way. The stages share the
 * command queue and the UPS data of the harness, and tests of the later stages fill the queue by
 * hand. Phase settings must be in place before a request is expanded.
 */
#include "server/protocols/Pantor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "tests/server/protocols/DriverHarness.h"

namespace ondalink::server {
namespace {

using test::Bytes;
using test::DriverHarness;

// One row of the expansion tables. The configuration texts come last and default to one phase, so
// a row names them only when the phase count matters. A row that changes the input alone must
// still spell out the output, as InputThreePhases does.
struct ExpandCase {
    const char* name;
    StringList request;
    StringList queue;
    // "0" asks for phase 0 alone. Both "1" and the empty text ask for three: request 131 then ends
    // in 33,0, 33,1 and 33,2, so no phase is missed before the UPS has identified itself.
    const char* outputConfiguration = "0";
    const char* inputConfiguration = "0";
};

void PrintTo(const ExpandCase& c, std::ostream* os) {
    *os << c.name;
}

class PantorExpandTest : public ::testing::TestWithParam<ExpandCase> {};

// Some settings travel inverted or packed. In BatterySetup the second field 1 becomes 66,2,0, and
// in OutputSetup the third field 1 becomes 66,44,0. RelayContacts packs four fields into one
// number with the first as bit 0: 1, 0, 1, 1 gives 1 + 4 + 8 = 13.
TEST_P(PantorExpandTest, QueuesTheCommandsOfTheTable) {
    const ExpandCase& c = GetParam();
    DriverHarness h(ModelPantor4);
    h.ups.Output.OutputConfiguration = c.outputConfiguration;
    h.ups.Input.InputConfiguration = c.inputConfiguration;
    h.Start(c.request);
    PantorState state;
    auto ctx = h.Context();
    // The result is true exactly when something was queued, so a caller that sees false, as for
    // module number x, has no command to send.
    EXPECT_EQ(ExpandPantorRequest(ctx, state), !c.queue.empty());
    EXPECT_EQ(h.Queue(), c.queue);
}

// The module list is gathered by probing twelve slots, 0 to 11, with one command 8 each.
const StringList kModuleScan = {"8,0", "8,1", "8,2", "8,3", "8,4", "8,5", "8,6", "8,7", "8,8", "8,9", "8,10", "8,11"};

// Clock fields are sent as binary-coded decimal: 26 becomes 0x26 = 38, 15 becomes 0x15 = 21 and 59
// becomes 0x59 = 89. The year may be 26 or 2026, but 126 refuses the request. A bad number in a
// clock or module request queues nothing, whereas an unreadable delay of request 2 becomes
// 4294967295, the largest 32-bit value. BatterySetupLow32Bits keeps the low 32 bits: 4294967301 -
// 4294967296 = 5.
INSTANTIATE_TEST_SUITE_P(
    Table, PantorExpandTest,
    ::testing::Values(
        ExpandCase{"UpsOffAndOn", {"2", "60", "@"}, {"64,1,60", "64,3,4294967295"}},
        ExpandCase{"UpsOffDelayNotANumber", {"2", "x", "3600"}, {"64,1,4294967295", "64,3,3600"}},
        ExpandCase{"Identification", {"100"}, {"1"}}, ExpandCase{"BuzzerRead", {"110"}, {"68,2"}},
        ExpandCase{"ClockRead", {"111"}, {"65,0,0,0,0,0,0,0,0"}}, ExpandCase{"ModuleList", {"130"}, kModuleScan},
        ExpandCase{"MainDataOnePhase", {"131"}, {"32", "67,35", "67,37", "35", "33,0"}},
        ExpandCase{"MainDataThreePhases", {"131"}, {"32", "67,35", "67,37", "35", "33,0", "33,1", "33,2"}, "1"},
        ExpandCase{"MainDataBeforeIdentification", {"131"}, {"32", "67,35", "67,37", "35", "33,0", "33,1", "33,2"}, ""},
        ExpandCase{"Output", {"132"}, {"33,0", "67,44", "67,25", "67,13", "162,2", "67,9", "67,67"}},
        ExpandCase{"InputOnePhase", {"133"}, {"34,0", "67,4", "67,5", "67,3", "67,10"}},
        ExpandCase{"InputThreePhases", {"133"}, {"34,0", "34,1", "34,2", "67,4", "67,5", "67,3", "67,10"}, "0", "1"},
        ExpandCase{"Battery", {"134"}, {"67,35", "67,37", "67,14", "67,34", "67,2", "67,22", "32", "35"}},
        ExpandCase{
            "History", {"135"}, {"67,57", "67,58", "67,59", "67,60", "67,61", "67,62", "67,63", "67,64", "67,65"}},
        ExpandCase{"AlarmTexts", {"136"}, {"97,0"}}, ExpandCase{"ActiveAlarms", {"137"}, {"96"}},
        ExpandCase{"Hardware", {"138"}, {"1", "164", "67,12"}}, ExpandCase{"EventListAll", {"139", "0"}, {"98,0,4"}},
        ExpandCase{"EventListWarnings", {"139", "2"}, {"98,2,4"}},
        ExpandCase{"EventListUnknownSelector", {"139", "7"}, {"98,0,4"}}, ExpandCase{"EventTexts", {"140"}, {"100,0"}},
        ExpandCase{"ModuleInfo", {"150", "3"}, {"8,3"}}, ExpandCase{"ModuleMain", {"151", "3"}, {"40,3"}},
        ExpandCase{"ModuleInput", {"152", "3"}, {"42,3"}}, ExpandCase{"ModuleOutput", {"153", "3"}, {"41,3"}},
        ExpandCase{"ModuleHistory", {"154", "3"}, {"45,3"}},
        ExpandCase{"ModuleHardware", {"155", "11"}, {"40,11", "43,11", "44,11"}},
        ExpandCase{"ModuleNotANumber", {"151", "x"}, {}}, ExpandCase{"BuzzerOn", {"303", "1"}, {"68,0"}},
        ExpandCase{"BuzzerOff", {"303", "0"}, {"68,1"}},
        ExpandCase{"ClockWrite", {"307", "26", "1", "15", "9", "59", "7", "4"}, {"65,1,38,1,21,9,89,7,4"}},
        ExpandCase{
            "ClockWriteFourDigitYear", {"307", "2026", "1", "15", "9", "59", "7", "4"}, {"65,1,38,1,21,9,89,7,4"}},
        ExpandCase{"ClockWriteYearOfThreeDigits", {"307", "126", "1", "15", "9", "59", "7", "4"}, {}},
        ExpandCase{"ClockWriteMonthNotANumber", {"307", "26", "x", "15", "9", "59", "7", "4"}, {}},
        ExpandCase{"ClockWriteWeekdayNotANumber", {"307", "26", "1", "15", "9", "59", "7", "x"}, {}},
        ExpandCase{"InputSetup", {"310", "1", "1", "0"}, {"66,4,0", "66,5,1", "66,10,0"}},
        ExpandCase{"InputSetupPllOff", {"310", "0", "0", "1"}, {"66,4,1", "66,5,0", "66,10,1"}},
        ExpandCase{"OutputSetup",
                   {"311", "230", "1", "1", "2", "0", "1", "0", "1"},
                   {"66,45,230", "66,3,1", "66,44,0", "66,25,2", "66,13,0", "162,1", "66,9,0", "66,67,1"}},
        ExpandCase{"OutputSetupVoltageNotANumber", {"311", "x", "1", "1", "2", "0", "1", "0", "1"}, {}},
        ExpandCase{
            "BatterySetup", {"312", "5", "1", "0", "1", "30"}, {"66,29,5", "66,2,0", "66,22,0", "66,14,1", "66,34,30"}},
        ExpandCase{"BatterySetupLow32Bits",
                   {"312", "4294967301", "0", "0", "0", "30"},
                   {"66,29,5", "66,2,1", "66,22,0", "66,14,0", "66,34,30"}},
        ExpandCase{"EventListReset", {"313", "1"}, {"99,1"}}, ExpandCase{"EventListResetOther", {"313", "9"}, {"99,3"}},
        ExpandCase{"RelayContacts", {"314", "1", "0", "1", "1"}, {"66,12,13"}},
        ExpandCase{"OutputStates", {"315", "1", "0", "1"}, {"163,0,1", "163,1,0", "163,2,1"}},
        ExpandCase{"BatteryTest", {"402"}, {"165,1"}}, ExpandCase{"MakerOnlyRequest", {"101"}, {}},
        ExpandCase{"ServerShutdown", {"309"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields a request may lack or give out of range, each expanded as the
// table says for a missing or unknown field.
INSTANTIATE_TEST_SUITE_P(
    MissingAndOtherFields, PantorExpandTest,
    ::testing::Values(
        ExpandCase{"UpsOffWithoutDelays", {"2"}, {"64,1,4294967295", "64,3,4294967295"}},
        ExpandCase{"EventListRecent", {"139", "1"}, {"98,1,4"}}, ExpandCase{"EventListLast", {"139", "3"}, {"98,3,4"}},
        ExpandCase{"EventListWithoutSelector", {"139"}, {"98,0,4"}},
        ExpandCase{"EventListResetAll", {"313", "0"}, {"99,0"}},
        ExpandCase{"EventListResetWarnings", {"313", "2"}, {"99,2"}},
        ExpandCase{"ModuleHardwareNotANumber", {"155", "x"}, {}}, ExpandCase{"ModuleInfoWithoutNumber", {"150"}, {}},
        ExpandCase{"BuzzerWithoutField", {"303"}, {"68,0"}},
        ExpandCase{"RelayContactsNoneClosed", {"314", "0", "0", "0", "0"}, {"66,12,0"}},
        ExpandCase{"OutputStatesShort", {"315", "0"}, {"163,0,0", "163,1,1", "163,2,1"}},
        ExpandCase{"InputSetupOutputThreePhases", {"310", "1", "0", "1"}, {"66,4,0", "66,5,0", "66,10,1"}, "1"},
        ExpandCase{"UnknownRequest", {"999"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Request 1 queues the battery and output reads itself but obtains the input values through an
// internal request 133. With the input alone wanted, the call returns false and the queue stays
// empty although a request was raised.
TEST(PantorExpand, DataSampleAsksTheServerForTheInputInstead) {
    struct Case {
        const char* name;
        TDataColumns columns;
        bool input;
        StringList queue;
    };
    TDataColumns none{};
    // A default TDataColumns wants everything, as the All row expects, so the twelve columns are
    // zeroed here and the rows below switch on one at a time.
    none = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TDataColumns inputS = none;
    inputS.VinS = 1;
    TDataColumns battery = none;
    battery.Vbatt = 1;
    TDataColumns powerT = none;
    powerT.PoutT = 1;
    const Case cases[] = {
        {"All", TDataColumns{}, true, {"35", "33,0"}},
        {"None", none, false, {}},
        {"InputOnly", inputS, true, {}},
        {"BatteryOnly", battery, false, {"35"}},
        {"OutputPowerOnly", powerT, false, {"33,0"}},
    };
    for (const Case& c : cases) {
        DriverHarness h(ModelPantor4);
        h.ups.Output.OutputConfiguration = "0";
        h.setup.DataColumns = c.columns;
        h.Start({"1"});
        PantorState state;
        auto ctx = h.Context();
        EXPECT_EQ(ExpandPantorRequest(ctx, state), !c.queue.empty()) << c.name;
        EXPECT_EQ(h.Queue(), c.queue) << c.name;
        // Stops the test when the count is wrong, since the lines below read element 0.
        ASSERT_EQ(h.internalRequests.size(), c.input ? 1u : 0u) << c.name;
        if (c.input) {
            EXPECT_EQ(h.internalRequests[0].first, 133);
            EXPECT_TRUE(h.internalRequests[0].second.empty());
        }
    }
}

// A walk appends to its table, so entries left by an earlier read would be mixed with the new
// ones. Expanding the request is the step that clears the table, before a reply has come in.
TEST(PantorExpand, TableReadsStartFromAnEmptyTable) {
    DriverHarness h(ModelPantor4);
    h.ups.AlarmTextTable = {"2", {{"0", "a"}, {"1", "b"}}};
    h.ups.EventTextTable = {"1", {{"0", "a"}}};
    h.ups.ActiveAlarmList = {"1", {{"1", "4"}}};
    h.ups.ModularEventList.Count = "1";
    h.ups.ModularEventList.List.resize(1);
    h.ups.Info.ModuleList = {"0", "1"};
    PantorState state;
    for (const char* code : {"136", "137", "139", "140", "130"}) {
        h.Start({code, "0"});
        auto ctx = h.Context();
        ASSERT_TRUE(ExpandPantorRequest(ctx, state));
    }
    EXPECT_EQ(h.ups.AlarmTextTable.Count, "0");
    EXPECT_TRUE(h.ups.AlarmTextTable.Entries.empty());
    EXPECT_EQ(h.ups.EventTextTable.Count, "0");
    EXPECT_TRUE(h.ups.EventTextTable.Entries.empty());
    EXPECT_EQ(h.ups.ActiveAlarmList.Count, "0");
    EXPECT_TRUE(h.ups.ActiveAlarmList.Entries.empty());
    EXPECT_EQ(h.ups.ModularEventList.Count, "0");
    EXPECT_TRUE(h.ups.ModularEventList.List.empty());
    EXPECT_TRUE(h.ups.Info.ModuleList.empty());
}

// ---- Parameter bytes and frames -------------------------------------------

TEST(PantorBuild, ParameterBytesByCommand) {
    // Numbers wider than a byte go low byte first: 300 is 44 + 1 * 256, and 70000 is 112 + 17 *
    // 256 + 1 * 65536. The leading 0 is fixed except for 64 and 65, whose first value takes that
    // place. A command without a known layout, 2 or 200 here, gives an empty list.
    struct Case {
        int32_t command;
        TParamArray values;
        StringList bytes;
    };
    const Case cases[] = {
        {1, {}, {"0"}},
        {32, {}, {"0"}},
        {35, {}, {"0"}},
        {96, {}, {"0"}},
        {164, {}, {"0"}},
        {8, {7}, {"0", "7"}},
        {33, {2}, {"0", "2"}},
        {45, {11}, {"0", "11"}},
        {165, {1}, {"0", "1"}},
        {64, {1, 60}, {"1", "60", "0", "0", "0"}},
        {64, {3, 4294967295u}, {"3", "255", "255", "255", "255"}},
        {65, {1, 38, 1, 21, 9, 89, 7, 4}, {"1", "38", "1", "21", "9", "89", "7", "4"}},
        {66, {12, 13}, {"0", "12", "0", "13", "0", "0", "0"}},
        {66, {300, 70000}, {"0", "44", "1", "112", "17", "1", "0"}},
        {67, {300}, {"0", "44", "1"}},
        {98, {2, 4}, {"0", "2", "4"}},
        {163, {1, 0}, {"0", "1", "0"}},
        {8, {}, {"0", "0"}},  // a missing value counts as 0
        {2, {5}, {}},
        {200, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PantorParameterBytes(c.command, c.values), c.bytes) << c.command;
    }
}

// A frame is 0x02, a length, the command, its parameters and a checksum. The length counts what
// follows it, so command 1 with one parameter byte has length 3. The checksum is the low byte of
// the sum from the length to the last parameter: 0x07 + 0x40 + 0x01 + 0x3C = 0x84 for 64,1,60,
// while the all-ones delay sums to 0x446 and is cut to 0x46.
TEST(PantorBuild, FramesOfTheQueuedCommands) {
    struct Case {
        const char* item;
        int32_t number;
        std::string frame;
    };
    const Case cases[] = {
        {"64,1,60", 64, Bytes({0x02, 0x07, 0x40, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x84})},
        {"64,3,4294967295", 64, Bytes({0x02, 0x07, 0x40, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x46})},
        {"66,12,13", 66, Bytes({0x02, 0x09, 0x42, 0x00, 0x0C, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x64})},
        {"1", 1, Bytes({0x02, 0x03, 0x01, 0x00, 0x04})},
    };
    for (const Case& c : cases) {
        DriverHarness h(ModelPantor4);
        h.tx.Command.ProtocolCommandQueue = {c.item};
        auto ctx = h.Context();
        BuiltCommand built = BuildPantorCommand(ctx);
        EXPECT_TRUE(built.ReplyExpected);
        EXPECT_EQ(built.PauseMs, 0);
        EXPECT_EQ(h.tx.Command.Frame, c.frame) << c.item;
        EXPECT_EQ(h.tx.Command.CommandNumber, c.number);
        EXPECT_EQ(h.replyTimeoutMs, DriverHarness::kModelReplyTimeoutMs);
    }
}

// An item that does not parse in full is refused whole: an empty text, a letter, a negative
// number, a number one above the 32-bit range, an empty field between commas.
TEST(PantorBuild, UnreadableQueueItemBuildsNothing) {
    for (const char* item : {"", "x", "64,-1", "64,4294967296", "1,,2"}) {
        DriverHarness h(ModelPantor4);
        h.tx.Command.ProtocolCommandQueue = {item};
        // Stands for the frame of an earlier command. If it survived, the caller could send it
        // again in place of the new item.
        h.tx.Command.Frame = "stale";
        auto ctx = h.Context();
        BuildPantorCommand(ctx);
        EXPECT_TRUE(h.tx.Command.Frame.empty()) << item;
    }
}

// ---- Cutting replies out of the received bytes ------------------------------------

// A frame of the reply to command 32 (status): on mains, no fault, 30 degrees.
std::string StatusFrame() {
    return BuildPantorFrame(32, {"0", "64", "0", "30"});
}

// Starts with command 32 sent and unanswered. Tests of other commands replace the queue item and
// leave CommandNumber at 32, so it is the queue that the parser compares a frame with.
struct ParseHarness : DriverHarness {
    ParseHarness() : DriverHarness(ModelPantor4) {
        tx.Command.ProtocolCommandQueue = {"32"};
        tx.Command.CommandNumber = 32;
    }
    int Parse(std::string& buffer) {
        auto ctx = Context();
        return ParsePantorReply(ctx, state, buffer);
    }
    PantorState state;
};

// A complete frame leaves the buffer whether it is good, damaged or refused; bytes stay when they
// may be the start of a frame still arriving, such as a lone 0x02. A length below 2 cannot hold a
// command and a checksum, so the search goes on behind it. The refusal Ko may also stand in place
// of the command: 0x04 + 0x4B + 0x6F + 0x00 = 0xBE, a valid checksum and still no answer.
TEST(PantorParse, ReplyFoundBehindNoiseAndDamagedFrames) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::string left;
    };
    const std::string good = StatusFrame();
    std::string badChecksum = good;
    badChecksum.back() = static_cast<char>(badChecksum.back() + 1);
    const Case cases[] = {
        {"Plain", good, 1, ""},
        {"NoiseBefore", Bytes({0xFF, 0x00, 0x17}) + good, 1, ""},
        {"BytesAfterStay", good + Bytes({0x02, 0x05}), 1, Bytes({0x02, 0x05})},
        {"BadChecksum", badChecksum, 0, ""},
        {"BadChecksumThenGood", badChecksum + good, 1, ""},
        {"LengthZero", Bytes({0x02, 0x00}) + good, 1, ""},
        {"LengthOne", Bytes({0x02, 0x01, 0x20}), 0, ""},
        {"OnlyStx", Bytes({0x02}), 0, Bytes({0x02})},
        {"CutShort", good.substr(0, 5), 0, good.substr(0, 5)},
        {"NoStx", Bytes({0x10, 0x20, 0x30}), 0, ""},
        {"RefusedByCommand", BuildPantorFrame(32, {"75", "111"}), 0, ""},
        {"RefusedInPlaceOfCommand", Bytes({0x02, 0x04, 'K', 'o', 0x00, 0xBE}), 0, ""},
        {"ShortPayload", BuildPantorFrame(32, {"0", "64"}), 0, ""},
        {"UnknownCommand", BuildPantorFrame(250, {"0"}), 0, ""},
    };
    for (const Case& c : cases) {
        ParseHarness h;
        std::string buffer = c.bytes;
        EXPECT_EQ(h.Parse(buffer), c.result) << c.name;
        EXPECT_EQ(buffer, c.left) << c.name;
        EXPECT_EQ(h.ups.MainData.InternalTemperature, c.result ? "30" : "") << c.name;
    }
}

TEST(PantorParse, ReplyInTwoChunks) {
    ParseHarness h;
    const std::string good = StatusFrame();
    // Cut after the start byte, the length, the command and the first parameter of an eight-byte
    // frame. The first call has to leave these four in the buffer, because the rest is appended to
    // them.
    std::string buffer = good.substr(0, 4);
    EXPECT_EQ(h.Parse(buffer), 0);
    buffer += good.substr(4);
    EXPECT_EQ(h.Parse(buffer), 1);
    EXPECT_EQ(h.ups.MainData.PowerState, "0");
}

// A reply names the module, phase, parameter or table entry it answers. A
// late answer for the one asked before (sent again after a time-out) would
// otherwise complete the command under way: a walk would take the entry
// twice and the last answer of the transaction would never be decoded.
TEST(PantorParse, AnswerForAnotherItemThanTheOneAskedCompletesNothing) {
    auto text = [](int index) {
        StringList params = {"0", std::to_string(index), "0"};
        params.insert(params.end(), 35, "65");
        return BuildPantorFrame(97, params);
    };
    // The number takes two bytes, low byte first: 300 is 44, 1 and 44 is 44, 0. The pair in the
    // table would be confused if the high byte were left out of the comparison.
    auto parameter = [](int number) {
        return BuildPantorFrame(
            67, {"0", std::to_string(number & 0xFF), std::to_string(number >> 8), "0", "1", "0", "0", "0"});
    };
    auto module = [](int number) {
        return BuildPantorFrame(40, {"0", std::to_string(number), "0", "1", "0", "32", "0"});
    };
    auto phase = [](int number) {
        StringList params = {"0", std::to_string(number)};
        params.insert(params.end(), 16, "0");
        return BuildPantorFrame(34, params);
    };
    struct Case {
        const char* underWay;
        std::string asked, other;
    };
    const Case cases[] = {
        {"97,1", text(1), text(0)},
        {"67,37", parameter(37), parameter(35)},
        {"67,300", parameter(300), parameter(44)},
        {"40,3", module(3), module(2)},
        {"34,1", phase(1), phase(0)},
    };
    for (const Case& c : cases) {
        ParseHarness h;
        h.tx.Command.ProtocolCommandQueue = {c.underWay};
        std::string buffer = c.other;
        // The foreign answer is removed from the buffer but the queue item stays, so the command
        // goes on waiting.
        EXPECT_EQ(h.Parse(buffer), 0) << c.underWay;
        EXPECT_TRUE(buffer.empty()) << c.underWay;
        EXPECT_EQ(h.Queue().size(), 1u) << c.underWay;
        // With both answers in one read, the parser passes over the foreign one and takes the
        // right one in the same call.
        buffer = c.other + c.asked;
        EXPECT_EQ(h.Parse(buffer), 1) << c.underWay;
        EXPECT_TRUE(buffer.empty()) << c.underWay;
    }
}

// An empty or failed module slot is answered as it comes.
TEST(PantorParse, ReplyForAModuleThatIsNotWorkingIsTakenAsItComes) {
    ParseHarness h;
    // Slot 5 is asked for, yet the reply carries number 0. With status 255 that difference is not
    // held against it; otherwise the command would stay without an answer.
    h.tx.Command.ProtocolCommandQueue = {"8,5"};
    std::string buffer = BuildPantorFrame(8, {"0", "0", "255"});
    EXPECT_EQ(h.Parse(buffer), 1);
    EXPECT_EQ(h.ups.Module.Info.Status, '3');
}

TEST(PantorParse, ReplyWithNoCommandUnderWayIsDropped) {
    ParseHarness h;
    // With no item to compare with, neither a good status frame nor a refusal may be decoded, or
    // be left in the buffer for the next command.
    h.tx.Command.ProtocolCommandQueue.clear();
    std::string buffer = StatusFrame() + Bytes({0x02, 0x04, 'K', 'o', 0x00, 0xBE});
    EXPECT_EQ(h.Parse(buffer), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(h.ups.MainData.PowerState, "");
}

// The length of a frame is one byte and so at most 255: this many bytes fill up a frame the
// receiver is still collecting, and a NUL cannot be mistaken for the start byte 0x02.
TEST(PantorResync, TwoHundredFiftyFiveNulBytes) {
    EXPECT_EQ(PantorResyncBytes(), std::string(255, '\0'));
}

}  // namespace
}  // namespace ondalink::server
