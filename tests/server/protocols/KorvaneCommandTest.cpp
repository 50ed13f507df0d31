// Request expansion, command parameters and frames of the maker's protocol.
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "tests/server/protocols/KorvaneTestContext.h"

namespace ondalink::test {
namespace {

using server::BuildKorvaneCommand;
using server::BuildKorvaneFrame;
using server::ExpandKorvaneRequest;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Request expansion

struct ExpansionCase {
    // Number of the client request that the expansion turns into protocol commands.
    int32_t request;
    // The same request can queue different commands for different models: 102 reads the output
    // settings with 24 on type 0, but with 45 on type 2.
    int32_t modelType;
    // Command numbers as texts, in the order they are sent. An empty list stands for a request the
    // protocol does not serve, and the expansion must then return false.
    Strings expected;  // the command queue
};

// Without this gtest would print a failing case as raw bytes; request and type are enough to find
// its row in the table.
void PrintTo(const ExpansionCase& c, std::ostream* os) {
    *os << "request " << c.request << " type " << c.modelType;
}

class KorvaneExpansion : public testing::TestWithParam<ExpansionCase> {};

// The return value and the queue must agree: true exactly when at least one command was queued, so
// that a caller can tell an unserved request from one that is waiting for its replies.
TEST_P(KorvaneExpansion, QueuesTheCommandsOfTheRequest) {
    const ExpansionCase& c = GetParam();
    KorvaneTestContext t(c.modelType);
    t.Begin(c.request);
    auto ctx = t.Ctx();
    EXPECT_EQ(ExpandKorvaneRequest(ctx), !c.expected.empty());
    EXPECT_EQ(t.Queue(), c.expected) << "request " << c.request << " type " << c.modelType;
}

// The order inside a queue matters where a write falls back on the record. Request 302 sends 4
// first because its reply holds the thresholds that 32 keeps when the client leaves them out, and
// sends 4 again after the writes to read back the result. In the same way 24 goes before 23, and
// on type 2 45 goes before 44. Type 2 has its own numbers for the output settings and for the
// event list, 46 instead of 7. Requests 130, 131, 309 and 999 queue nothing.
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, KorvaneExpansion,
    testing::Values(ExpansionCase{1, ModelKorvane0, {"2", "1", "4"}}, ExpansionCase{2, ModelKorvane0, {"10"}},
                    ExpansionCase{100, ModelKorvane2, {"0"}}, ExpansionCase{101, ModelKorvane0, {"3", "27", "1"}},
                    ExpansionCase{101, ModelKorvane2, {"3", "27", "1", "37", "41"}},
                    ExpansionCase{101, ModelKorvane5, {"3", "27", "1", "37", "41"}},
                    ExpansionCase{101, ModelKorvane6, {"3", "27", "1", "37", "41"}},
                    ExpansionCase{102, ModelKorvane0, {"1", "22", "24", "26"}},
                    ExpansionCase{102, ModelKorvane2, {"1", "22", "45", "26"}},
                    ExpansionCase{103, ModelKorvane5, {"2", "9", "19", "24"}},
                    ExpansionCase{103, ModelKorvane2, {"2", "9", "19", "45"}},
                    ExpansionCase{104, ModelKorvane0, {"29"}}, ExpansionCase{105, ModelKorvane0, {"28"}},
                    ExpansionCase{106, ModelKorvane0, {"4", "8", "33"}}, ExpansionCase{107, ModelKorvane0, {"5"}},
                    ExpansionCase{108, ModelKorvane0, {"27", "30", "31"}}, ExpansionCase{109, ModelKorvane0, {"7"}},
                    ExpansionCase{109, ModelKorvane2, {"46"}}, ExpansionCase{110, ModelKorvane0, {"13"}},
                    ExpansionCase{303, ModelKorvane0, {"13"}}, ExpansionCase{111, ModelKorvane0, {"49"}},
                    ExpansionCase{112, ModelKorvane0, {"54", "53"}}, ExpansionCase{113, ModelKorvane0, {"36"}},
                    ExpansionCase{306, ModelKorvane0, {"36"}},
                    ExpansionCase{300, ModelKorvane0, {"1", "24", "23", "20", "11"}},
                    ExpansionCase{300, ModelKorvane2, {"1", "45", "44", "20", "11"}},
                    ExpansionCase{301, ModelKorvane6, {"24", "23", "25", "21", "1"}},
                    ExpansionCase{301, ModelKorvane2, {"45", "44", "25", "21"}},
                    ExpansionCase{302, ModelKorvane0, {"4", "32", "12", "4"}},
                    ExpansionCase{304, ModelKorvane0, {"15"}}, ExpansionCase{305, ModelKorvane0, {"18"}},
                    ExpansionCase{307, ModelKorvane0, {"48"}}, ExpansionCase{400, ModelKorvane0, {"14"}},
                    ExpansionCase{401, ModelKorvane0, {"14", "3"}}, ExpansionCase{130, ModelKorvane0, {}},
                    ExpansionCase{131, ModelKorvane2, {}}, ExpansionCase{309, ModelKorvane0, {}},
                    ExpansionCase{999, ModelKorvane0, {}}),
    [](const testing::TestParamInfo<ExpansionCase>& info) {
        // gtest needs unique parameter names of letters, digits and underscores, so no two rows
        // may share both request and type.
        return "Request" + std::to_string(info.param.request) + "Type" + std::to_string(info.param.modelType);
    });

// The queue follows a fixed order, input 2, output 1, battery 4, whatever the mix of flags: input
// and battery without output give 2, 4.
TEST(KorvaneExpansionTest, DataSampleQueuesOnlyTheFlaggedColumns) {
    struct Case {
        uint8_t vin, vout, vbatt, pout;
        Strings expected;
    } cases[] = {
        {1, 1, 1, 1, {"2", "1", "4"}},
        {0, 1, 0, 1, {"1"}},
        {1, 0, 1, 0, {"2", "4"}},
        {0, 0, 0, 1, {}},  // output power alone has no command of its own
    };
    // A new context for each row, so that neither the queue nor the columns of one row reach the
    // next.
    for (const Case& c : cases) {
        KorvaneTestContext t;
        t.setup.DataColumns = {};
        t.setup.DataColumns.VinR = c.vin;
        t.setup.DataColumns.VoutR = c.vout;
        t.setup.DataColumns.Vbatt = c.vbatt;
        t.setup.DataColumns.PoutR = c.pout;
        // These two columns are switched on in every row and must add no command; the last row
        // would otherwise not come out empty.
        t.setup.DataColumns.BattChg = 1;
        t.setup.DataColumns.AutTime = 1;
        t.Begin(1);
        auto ctx = t.Ctx();
        EXPECT_EQ(ExpandKorvaneRequest(ctx), !c.expected.empty());
        EXPECT_EQ(t.Queue(), c.expected);
    }
}

// With a list already known (eventListFresh false) the expansion only rewinds: the read index goes
// from 7 back to 1 and the parameter "0" asks for the newest entry. The three known entries must
// stay, because the walk recognises the first old entry by comparing with them.
TEST(KorvaneExpansionTest, EventListOfType2StartsAtTheNewestEntry) {
    KorvaneTestContext t(ModelKorvane2);
    t.ups.Events.List.resize(3);
    t.ups.Events.Count = "3";
    t.ups.Events.ReadIndex = 7;
    t.eventListFresh = false;
    t.Begin(109);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    EXPECT_EQ(t.tx.RequestParams, Strings{"0"});
    EXPECT_EQ(t.ups.Events.ReadIndex, 1);
    EXPECT_EQ(t.ups.Events.List.size(), 3u) << "a later walk inserts into the known list";
}

// A fresh list means that the entries held so far cannot be continued, so they and their count are
// cleared before the first command goes out. A walk on top of them would mix two readings.
TEST(KorvaneExpansionTest, FreshEventListOfType2IsEmptiedFirst) {
    KorvaneTestContext t(ModelKorvane2);
    t.ups.Events.List.resize(3);
    t.ups.Events.Count = "3";
    t.eventListFresh = true;
    t.Begin(109);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    EXPECT_TRUE(t.ups.Events.List.empty());
    EXPECT_EQ(AsText(t.ups.Events.Count), "0");
}

// Command 7 brings the complete list in one reply, so there is nothing to continue from. The old
// entries go even though eventListFresh is false, the setting under which type 2 keeps them.
TEST(KorvaneExpansionTest, EventListOfOtherTypesIsAlwaysReadWhole) {
    KorvaneTestContext t(ModelKorvane0);
    t.ups.Events.List.resize(2);
    t.eventListFresh = false;
    t.Begin(109);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    EXPECT_TRUE(t.ups.Events.List.empty());
    EXPECT_EQ(AsText(t.ups.Events.Count), "0");
    EXPECT_EQ(t.ups.Events.ReadIndex, 1);
}

// Command 54 reads the enable flag and 53 then reads the steps one at a time, beginning with the
// index in RequestParams. The replies append to Steps, so steps left from an earlier read would
// appear twice if they were not removed here.
TEST(KorvaneExpansionTest, CalendarReadEmptiesTheStepsAndReadsFromIndexZero) {
    KorvaneTestContext t;
    t.ups.Calendar.Steps.resize(2);
    t.ups.Calendar.StepCount = 2;
    t.Begin(112);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    EXPECT_EQ(t.Queue(), (Strings{"54", "53"}));
    EXPECT_EQ(t.tx.RequestParams, Strings{"0"});
    EXPECT_TRUE(t.ups.Calendar.Steps.empty());
    EXPECT_EQ(t.ups.Calendar.StepCount, 0);
}

// The first field is the enable flag and each further field is one step. The queue is one 54, a 52
// for each step, and a closing 54 only when the flag is "1": three steps with "1" make five
// commands, two steps with "0" make three. With "0" the closing 54 is not needed, as the first one
// has already switched the calendar off.
TEST(KorvaneExpansionTest, CalendarWriteWritesEveryStepTheRequestCarries) {
    struct Case {
        Strings fields;
        Strings expected;
    } cases[] = {
        {{"1"}, {"54", "54"}},
        {{"0"}, {"54"}},
        {{"1", "0,*,*,1,8,0,1"}, {"54", "52", "54"}},
        {{"0", "0,*,*,1,8,0,1", "1,*,*,1,18,0,0"}, {"54", "52", "52"}},
        {{"1", "0,*,*,*,8,0,1", "1,*,*,*,18,0,0", "2,12,24,*,12,0,3"}, {"54", "52", "52", "52", "54"}},
    };
    for (const Case& c : cases) {
        KorvaneTestContext t;
        t.Begin(308, c.fields);
        auto ctx = t.Ctx();
        ASSERT_TRUE(ExpandKorvaneRequest(ctx));
        EXPECT_EQ(t.Queue(), c.expected) << c.fields.size() - 1 << " steps";
        // The expansion puts "0" ahead of the client's own fields.
        EXPECT_EQ(t.tx.RequestParams.front(), "0");
    }
}

// ---------------------------------------------------------------------------
// Command parameters

struct BuildCase {
    // Also the source of the gtest name, through TestName, so it has to differ from row to row.
    const char* name;
    int32_t request;
    // The client's fields by position. "&" stands for a value that is not given and "@" for one
    // that does not apply, as in the data record.
    Strings fields;
    // Placed in the queue directly, so that a command is built alone, without the ones its request
    // would send before it.
    int command;
    // Without the three header bytes and the checksum; empty for a command that takes no
    // parameters.
    std::string params;  // hex of the parameter bytes
    int32_t modelType = 0;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

class KorvaneBuild : public testing::TestWithParam<BuildCase> {};

// The record values the setup writes keep when the request does not carry them.
void FillRecord(TUpsData& ups) {
    // These values differ from the defaults of the output setup, so the bytes show where a value
    // came from. With nothing given, command 44 writes E6 00 00-free defaults for voltage and dip
    // speed, 230 and 2, not the 220 and 3 set here, while command 23 of the input setup writes DC,
    // which is 220, and 3.
    ups.Output.PhaseR.Voltage = "220";
    ups.Output.PhaseR.Frequency = "1";
    ups.Output.DipSpeed = "3";
    ups.Input.Pll = "1";
    ups.Input.PllExtendedLockRange = "1";
    ups.Battery.ReserveThreshold = "230";
    ups.Battery.ExhaustThreshold = "210";
}

// The parameters are compared with the table, and the frame is then built a second time from those
// bytes, which checks the header and the checksum without writing them into each row.
TEST_P(KorvaneBuild, WritesTheParametersOfTheCommand) {
    const BuildCase& c = GetParam();
    KorvaneTestContext t(c.modelType);
    FillRecord(t.ups);
    t.Begin(c.request, c.fields);
    t.Queue() = {std::to_string(c.command)};
    auto ctx = t.Ctx();
    server::BuiltCommand built = BuildKorvaneCommand(ctx);
    EXPECT_TRUE(built.ReplyExpected);
    EXPECT_EQ(built.PauseMs, 0);
    const std::string& frame = t.tx.Command.Frame;
    // A frame has at least STX, length, command and checksum. The size minus 4 below would wrap
    // round on anything shorter, so the test has to stop here.
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(Hex(frame.substr(3, frame.size() - 4)), c.params) << c.name;
    EXPECT_EQ(frame, BuildKorvaneFrame(c.command,
                                       [&] {
                                           Strings texts;
                                           // Starts behind the three header bytes and stops before
                                           // the checksum. Each byte becomes a decimal text, the
                                           // form in which BuildKorvaneFrame takes its parameters.
                                           for (size_t i = 3; i + 1 < frame.size(); ++i) {
                                               texts.push_back(std::to_string(static_cast<uint8_t>(frame[i])));
                                           }
                                           return texts;
                                       }()))
        << c.name << ": header or checksum";
}

// Numbers go out low byte first: 70000 is 0x11170, sent as 70 11 01 00, and 600 is 0x0258, sent as
// 58 02. "@" fills its field with FF, and an off delay of "@" overrides the restart delay of 60 as
// well. The buzzer byte is reversed, 00 for on and 01 for off, and 02 in commands 13, 36 and 54
// asks for the present value. The clock is sent as BCD with the last two digits of the year, so
// 2025 becomes 25. A thresholds mode of "1" sends zeros even when thresholds are given.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, KorvaneBuild,
    testing::Values(BuildCase{"status has none", 101, {}, 3, ""},
                    BuildCase{"off 180 s, no restart", 2, {"180", "@"}, 10, "B4 00 00 00 FF FF FF FF"},
                    BuildCase{"off 180 s, on 70000 s", 2, {"180", "70000"}, 10, "B4 00 00 00 70 11 01 00"},
                    BuildCase{"off never", 2, {"@", "60"}, 10, "FF FF FF FF FF FF FF FF"},
                    BuildCase{"neutral flags", 300, {"2", "1", "0", "1", "0"}, 11, "01 00"},
                    BuildCase{"neutral unknown", 300, {"2", "&", "&", "&", "&"}, 11, "00 00"},
                    BuildCase{"battery times", 302, {"&", "&", "&", "&", "600", "300", "0"}, 12, "58 02 2C 01 00"},
                    BuildCase{"battery times default", 302, {"&", "&", "&", "&", "&", "&", "&"}, 12, "00 00 00 00 01"},
                    BuildCase{"buzzer read", 110, {}, 13, "02"}, BuildCase{"buzzer on", 303, {"1"}, 13, "00"},
                    BuildCase{"buzzer off", 303, {"0"}, 13, "01"},
                    BuildCase{"autonomy test start", 401, {"1"}, 14, "01"},
                    BuildCase{"autonomy test stop", 401, {"0"}, 14, "02"},
                    BuildCase{"stabiliser", 300, {"3", "0", "0", "0", "0"}, 20, "03"},
                    BuildCase{"stabiliser default", 300, {"&", "0", "0", "0", "0"}, 20, "02"},
                    BuildCase{"load waiting threshold", 301, {"&", "&", "&", "&", "2", "&", "&", "300"}, 21, "2C 01"},
                    BuildCase{
                        "output settings of the input setup", 300, {"&", "&", "&", "0", "&"}, 23, "DC 01 00 00 03"},
                    BuildCase{"output settings of the output setup",
                              301,
                              {"230", "0", "1", "0", "1", "0", "0", "&"},
                              23,
                              "E6 00 01 01 01"},
                    BuildCase{"output setup defaults",
                              301,
                              {"&", "&", "&", "&", "&", "&", "&", "&"},
                              44,
                              "E6 00 01 01 02",
                              ModelKorvane2},
                    BuildCase{"bypass settings", 301, {"&", "&", "0", "1", "2", "1", "0", "&"}, 25, "00 01 01 00"},
                    BuildCase{"bypass defaults", 301, {"&", "&", "&", "&", "2", "&", "&", "&"}, 25, "01 00 00 00"},
                    BuildCase{"thresholds kept", 302, {"&", "&", "&", "1", "&", "&", "&"}, 32, "E6 00 D2 00 01"},
                    BuildCase{"thresholds off", 302, {"240", "220", "1", "0", "&", "&", "&"}, 32, "00 00 00 00 00"},
                    BuildCase{"thresholds given", 302, {"240", "220", "0", "1", "&", "&", "&"}, 32, "F0 00 DC 00 01"},
                    BuildCase{"frequency autoselect read", 113, {}, 36, "02"},
                    BuildCase{"frequency autoselect on", 306, {"1"}, 36, "01"},
                    BuildCase{"frequency autoselect unknown", 306, {"&"}, 36, "00"},
                    BuildCase{"clock", 307, {"24", "12", "31", "23", "59", "58", "6"}, 48, "24 12 31 23 59 58 06"},
                    BuildCase{"clock, single digits and a long year",
                              307,
                              {"2025", "1", "7", "0", "5", "9", "0"},
                              48,
                              "25 01 07 00 05 09 00"},
                    BuildCase{"calendar read", 112, {}, 54, "02"}),
    [](const testing::TestParamInfo<BuildCase>& info) { return TestName(info.param.name); });

// The shortest frame: STX, length, command, checksum. The length counts the bytes behind it, here
// command and checksum, and the checksum adds up length, command and parameters but not STX: 2 + 0
// = 2.
TEST(KorvaneBuildTest, Command0IsTheFourByteFrame) {
    KorvaneTestContext t;
    t.Begin(100);
    t.Queue() = {"0"};
    auto ctx = t.Ctx();
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame), "02 02 00 02");
    EXPECT_EQ(t.replyTimeoutMs, KorvaneTestContext::kModelTimeoutMs);
}

// Each build sets the reply time-out anew. Command 14 of request 400 takes the battery test's own
// value, and a build that did not set it back would leave the next, ordinary command waiting that
// long too. The checksum is 3 + 14 + 0 = 17, or 11 in hex.
TEST(KorvaneBuildTest, BatteryTestUsesItsOwnTimeout) {
    KorvaneTestContext t;
    t.Begin(400);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame), "02 03 0E 00 11");
    EXPECT_EQ(t.replyTimeoutMs, KorvaneTestContext::kBatteryTestTimeoutMs);

    // The next command goes back to the model's time-out.
    t.Queue() = {"3"};
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(t.replyTimeoutMs, KorvaneTestContext::kModelTimeoutMs);
}

// The walk commands carry the first request parameter as their single byte. For 46 it is "0" to
// start at the newest entry and "1" to go on to the next; for 53 it is the index of the step, here
// 4. The replies move the parameter on, so building alone repeats the same question.
TEST(KorvaneBuildTest, WalkCommandsReadItemZero) {
    KorvaneTestContext t(ModelKorvane2);
    t.Begin(109);
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame), "02 03 2E 00 31");
    t.tx.RequestParams[0] = "1";
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame), "02 03 2E 01 32");

    t.tx.RequestParams = {"4"};
    t.Queue() = {"53"};
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame), "02 03 35 04 3C");
}

// The first 54 of a calendar write switches the calendar off while the steps
// go in; the last one switches it on as the request asks.
TEST(KorvaneBuildTest, CalendarWriteTakesItsFieldsInTurn) {
    // The parameter list is used up as the replies come in, not as the commands are built, so a
    // command that is sent again finds its own field still in place. The test removes the entries
    // by hand, as the decoder is not run here.
    KorvaneTestContext t;
    t.Begin(308, {"1", "3,*,15,*,8,30,1", "4,12,1,5,20,0,2"});
    auto ctx = t.Ctx();
    ASSERT_TRUE(ExpandKorvaneRequest(ctx));
    ASSERT_EQ(t.Queue(), (Strings{"54", "52", "52", "54"}));

    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame.substr(3, 1)), "00");
    BuildKorvaneCommand(ctx);  // sent again after a lost reply: the same flag
    EXPECT_EQ(Hex(t.tx.Command.Frame.substr(3, 1)), "00");
    // With this entry gone, the client's "1" moves to index 1, ready for the closing 54, and the
    // first step stands at index 2.
    t.tx.RequestParams.erase(t.tx.RequestParams.begin() + 1);  // what the reply does
    EXPECT_EQ(t.tx.RequestParams, (Strings{"0", "1", "3,*,15,*,8,30,1", "4,12,1,5,20,0,2"}));

    t.Queue().erase(t.Queue().begin());
    BuildKorvaneCommand(ctx);
    // Item, month, day, weekday, hour, minute, action. "*" becomes AA, and date and time are BCD:
    // day 15 is sent as hex 15, not 0F.
    EXPECT_EQ(Hex(t.tx.Command.Frame.substr(3, 7)), "03 AA 15 AA 08 30 01");
    // The next step moves up to index 2, so each 52 finds its text at the same place.
    t.tx.RequestParams.erase(t.tx.RequestParams.begin() + 2);  // what the echo does

    t.Queue().erase(t.Queue().begin());
    BuildKorvaneCommand(ctx);
    EXPECT_EQ(Hex(t.tx.Command.Frame.substr(3, 7)), "04 12 01 05 20 00 02");
    t.tx.RequestParams.erase(t.tx.RequestParams.begin() + 2);

    t.Queue().erase(t.Queue().begin());
    BuildKorvaneCommand(ctx);
    // With the steps gone, the closing 54 sends the flag the client asked for.
    EXPECT_EQ(Hex(t.tx.Command.Frame.substr(3, 1)), "01");
}

// The request has begun but is not expanded, so there is no command to build. The call must cope
// with the empty queue and leave the frame empty.
TEST(KorvaneBuildTest, EmptyQueueBuildsNothing) {
    KorvaneTestContext t;
    t.Begin(101);
    auto ctx = t.Ctx();
    BuildKorvaneCommand(ctx);
    EXPECT_TRUE(t.tx.Command.Frame.empty());
}

// A text that is not a number counts as 0, and other values keep their low byte: 256 gives 00 and
// -1 gives FF. The checksum wraps the same way: 3 + 13 + 255 = 271, which is 0F in the low byte.
// The length is a single byte that counts two bytes besides the parameters, so 253 parameters are
// the most that fit and the rest of the 400 are cut off.
TEST(KorvaneFrameTest, ParameterTextsAreTakenModulo256) {
    EXPECT_EQ(Hex(BuildKorvaneFrame(0, {})), "02 02 00 02");
    EXPECT_EQ(Hex(BuildKorvaneFrame(13, {"256"})), "02 03 0D 00 10");
    EXPECT_EQ(Hex(BuildKorvaneFrame(13, {"-1"})), "02 03 0D FF 0F");
    EXPECT_EQ(Hex(BuildKorvaneFrame(13, {"x"})), "02 03 0D 00 10");
    EXPECT_EQ(Hex(BuildKorvaneFrame(48, {"255", "255", "255"})), "02 05 30 FF FF FF 32");
    EXPECT_EQ(BuildKorvaneFrame(1, Strings(400, "1")).size(), 253u + 4u);
}

// 255 is also the largest number of bytes a length byte can announce, so this many bytes fill up
// any frame that was left half sent.
TEST(KorvaneFrameTest, ResyncIs255NulBytes) {
    EXPECT_EQ(server::KorvaneResyncBytes(), std::string(255, '\0'));
}

// ---------------------------------------------------------------------------
// Cutting replies out of the receive buffer

class KorvaneParse : public testing::Test {
protected:
    // Holds the record and the queue for the whole test, so several deliveries act on the same
    // command under way.
    KorvaneTestContext t;
    // Stands for the receive buffer of the link: the parser removes what it has dealt with and
    // leaves the rest for the next delivery.
    std::string buffer;

    // Returns what the parser returns: 1 when the bytes completed the command under way, 0 when
    // they did not.
    int Feed(const std::string& bytes) {
        buffer += bytes;
        auto ctx = t.Ctx();
        return server::ParseKorvaneReply(ctx, buffer);
    }
    // The front of the queue is the command under way; the parser checks a reply against it.
    void UnderWay(int command) {
        t.Begin(101);
        t.Queue() = {std::to_string(command)};
    }
};

// A status reply: power state 1, fault 0, temperature 25.
const std::string kStatusReply = Bytes({0x02, 0x05, 0x03, 0x01, 0x00, 0x99, 0xA2});

// Bytes before an STX are thrown away. The temperature byte 0x99 is 153 and has an offset of 128,
// which gives 25.
TEST_F(KorvaneParse, FindsTheReplyBehindNoise) {
    UnderWay(3);
    EXPECT_EQ(Feed(Bytes({0x00, 0xFF, 0x13, 0x00}) + kStatusReply), 1);
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "1");
    EXPECT_EQ(AsText(t.ups.MainData.InternalTemperature), "25");
    EXPECT_TRUE(buffer.empty());
}

// Every cut is tried, beginning with the lone STX. The parser does not take the command off the
// queue, so the one set up before the loop serves all rounds.
TEST_F(KorvaneParse, DecodesAReplyCutInTwoWhenTheSecondPartArrives) {
    UnderWay(3);
    for (size_t cut = 1; cut < kStatusReply.size(); ++cut) {
        buffer.clear();
        // Set back each round, so that the "1" below must come from this round's reply.
        t.ups.MainData.PowerState = "0";
        EXPECT_EQ(Feed(kStatusReply.substr(0, cut)), 0) << "cut at " << cut;
        EXPECT_EQ(Feed(kStatusReply.substr(cut)), 1) << "cut at " << cut;
        EXPECT_EQ(AsText(t.ups.MainData.PowerState), "1");
    }
}

// The start of a second reply has to survive, or its remaining bytes would arrive without their
// header.
TEST_F(KorvaneParse, KeepsTheBytesAfterAReply) {
    UnderWay(3);
    EXPECT_EQ(Feed(kStatusReply + kStatusReply.substr(0, 3)), 1);
    EXPECT_EQ(buffer, kStatusReply.substr(0, 3));
}

// The whole frame leaves the buffer, as keeping it would only have it fail again on the next
// delivery. The record stays as it was.
TEST_F(KorvaneParse, WrongChecksumIsConsumedWithoutResult) {
    UnderWay(3);
    std::string bad = kStatusReply;
    bad.back() = static_cast<char>(bad.back() + 1);
    EXPECT_EQ(Feed(bad), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "");
}

// A refusal has no command byte: "K" stands where the command would be. The parser puts the
// command under way in front, so the decoder knows which value was refused and marks it "&".
TEST_F(KorvaneParse, RefusalInPlaceOfTheCommandGoesToTheCommandUnderWay) {
    UnderWay(19);
    t.ups.Input.StabiliserLevel = "2";
    // Payload "K", "o", CHK: the decoder sees 19, "K", "o".
    EXPECT_EQ(Feed(Bytes({0x02, 0x03, 'K', 'o', (3 + 'K' + 'o') & 0xFF})), 1);
    EXPECT_EQ(AsText(t.ups.Input.StabiliserLevel), "&");
}

// Without a command in the queue a refusal cannot be assigned to anything, but it must still leave
// the buffer.
TEST_F(KorvaneParse, RefusalWithNoCommandUnderWayCompletesNothing) {
    t.Begin(101);
    EXPECT_EQ(Feed(Bytes({0x02, 0x03, 'K', 'o', (3 + 'K' + 'o') & 0xFF})), 0);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(KorvaneParse, ReplyWithNoCommandUnderWayCompletesNothing) {
    t.Begin(101);
    EXPECT_EQ(Feed(kStatusReply), 0);
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "");
}

// Bytes anyone can put on the wire: never a result, never a read past the end.
TEST_F(KorvaneParse, DamagedRepliesGiveNoResult) {
    // The two rows that leave bytes behind are frames that may still be completed. Lengths 0 and 1
    // cannot hold a command and a checksum, so they never will be. The short status replies have
    // correct checksums, 3 + 3 + 1 = 7 and 2 + 3 = 5, so it is the decoder that turns them down.
    // The NUL frame fails on its checksum, which would have to be 2.
    struct Case {
        const char* name;
        std::string bytes;
        size_t left;  // bytes still in the buffer afterwards
    } cases[] = {
        {"lone STX", Bytes({0x02}), 1},
        {"length 0", Bytes({0x02, 0x00, 0x00}), 0},
        {"length 1", Bytes({0x02, 0x01, 0x03, 0x04}), 0},
        {"length larger than the bytes present", Bytes({0x02, 0x09, 0x03, 0x01, 0x00}), 5},
        {"status with one parameter", Bytes({0x02, 0x03, 0x03, 0x01, 0x07}), 0},
        {"status with no parameter", Bytes({0x02, 0x02, 0x03, 0x05}), 0},
        {"NUL padding", std::string(300, '\0'), 0},
        {"NUL frame", Bytes({0x02, 0x02, 0x00, 0x00}), 0},
    };
    for (const Case& c : cases) {
        UnderWay(3);
        buffer.clear();
        EXPECT_EQ(Feed(c.bytes), 0) << c.name;
        EXPECT_EQ(buffer.size(), c.left) << c.name;
        EXPECT_EQ(AsText(t.ups.MainData.PowerState), "") << c.name;
    }
}

// The bytes of one delivery may hold a broken frame and the reply behind it:
// no further byte comes to have the reply found later.
TEST_F(KorvaneParse, ReplyBehindABrokenFrameIsFoundInTheSameBytes) {
    std::string badChecksum = kStatusReply;
    badChecksum.back() = static_cast<char>(badChecksum.back() + 1);
    // One frame breaks on its length, the other on its checksum; after both the parser must go on
    // searching in the bytes it already has.
    for (const std::string& broken : {Bytes({0x02, 0x01}), badChecksum}) {
        UnderWay(3);
        buffer.clear();
        t.ups.MainData.PowerState = "0";
        EXPECT_EQ(Feed(broken + kStatusReply), 1) << Hex(broken);
        EXPECT_EQ(AsText(t.ups.MainData.PowerState), "1");
        EXPECT_TRUE(buffer.empty());
    }
}

// A late answer to the command before (sent again after a time-out) is not
// the answer to the command under way.
TEST_F(KorvaneParse, AnswerToAnotherCommandCompletesNothing) {
    // The status reply is well formed but answers 3 while 27 is under way, so it is dropped and
    // the record is left alone. In the second delivery the parser has to pass over it and still
    // find the answer to 27 behind it.
    UnderWay(27);
    EXPECT_EQ(Feed(kStatusReply), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "");
    EXPECT_EQ(Feed(kStatusReply + Bytes({0x02, 0x04, 0x1B, 0x01, 0x02, 0x22})), 1);
    EXPECT_EQ(AsText(t.ups.Hardware.FaultyModules), "1");
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "");
}

}  // namespace
}  // namespace ondalink::test
