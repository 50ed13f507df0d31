// Decoding of the maker's protocol replies into the UPS data record.
#include <gtest/gtest.h>

#include <functional>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/KorvaneDecoder.h"
#include "tests/server/protocols/KorvaneTestContext.h"

namespace ondalink::test {
namespace {

using server::DecodeKorvaneReply;
using Strings = std::vector<std::string>;

// CMD, parameters, CHK.
std::string Payload(int command, const std::vector<int>& params) {
    // The command goes first, as the decoder picks the layout of the reply by this byte.
    std::string payload(1, static_cast<char>(command));
    // The length byte is not part of the payload but counts in the checksum, so the sum starts
    // with it: parameters plus 2. For the status reply 3 with 1, 0, 153 that makes 5 + 3 + 154 =
    // 162, or A2.
    unsigned sum = static_cast<unsigned>(params.size() + 2 + command);
    for (int p : params) {
        payload.push_back(static_cast<char>(p));
        sum += static_cast<unsigned>(p);
    }
    payload.push_back(static_cast<char>(sum & 0xFF));
    return payload;
}

// One expected value of the record. The getter turns it into text, so that one table can check
// fields of different types.
struct Check {
    const char* field;
    std::function<std::string(const TUpsData&)> get;
    std::string expected;
};

// Supplies the first two members of a Check at once, the path as text for the failure message and
// the getter for it, so that the two cannot name different fields.
#define FIELD(path) #path, [](const TUpsData& u) { return AsText(u.path); }

struct DecodeCase {
    const char* name;
    int command;
    std::vector<int> params;
    // May be empty: the acknowledgement of command 10 only has to complete the command.
    std::vector<Check> checks;
    int32_t modelType = 0;
    // Matters where one command serves two requests: 14 stores a battery test result for 400 and
    // leaves the result alone for 401.
    int32_t serverRequest = 101;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class KorvaneDecode : public testing::TestWithParam<DecodeCase> {};

// The values set beforehand show what a reply leaves alone: a field that still reads "old" was not
// written. A nominal power of 1000 W with no module count and no faulty module makes the load
// simply the active power divided by 10.
TEST_P(KorvaneDecode, FillsTheRecord) {
    const DecodeCase& c = GetParam();
    KorvaneTestContext t(c.modelType);
    t.ups.Info.NominalPowerW = "1000";
    t.ups.Info.ModelModuleCount = "-1";
    t.ups.Hardware.FaultyModules = "0";
    t.ups.Output.PhaseR.Voltage = "old";
    t.ups.MainData.Fault = "4";
    t.ups.Test.BatteryTestResult = "old";
    t.Begin(c.serverRequest);
    t.Queue() = {std::to_string(c.command)};
    auto ctx = t.Ctx();
    // A refusal must return 1 as well: it answers the command, even though it brings no value.
    EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(c.command, c.params)), 1) << c.name;
    for (const Check& check : c.checks) {
        EXPECT_EQ(check.get(t.ups), check.expected) << c.name << ": " << check.field;
    }
}

// The two letters of a refusal, given as numbers so that they fit into the parameter lists below.
const int K = 'K', o = 'o';

// Words are low byte first: 0x0177 is 375 W, and 230 V times 17 tenths of an ampere is 391 VA.
// FFFE reads as "&" and FFFF as "@", but the count of full discharges takes FFFF as 65535.
// Temperatures have an offset of 128, so 100 is -28, and 0 means none. The reserve time arrives in
// minutes, 5 giving 300 seconds. Commands 23 and 24 leave the voltage alone, while 44 and 45 of
// type 2 store it. Buzzer and own autonomy are reversed: 0 means on or present.
INSTANTIATE_TEST_SUITE_P(
    EveryReply, KorvaneDecode,
    testing::Values(
        DecodeCase{"identification",
                   0,
                   {0, 2, 0, 0, 1, 5, 'A', 'B', ' ', '1', '2', 0, 0, 0, 0, 0, 0, 0},
                   {{FIELD(Info.ModelName), "Test Model 1000"},
                    {FIELD(Info.ModuleCount), "2"},
                    {FIELD(Info.Firmware), "1.05"},
                    {FIELD(Info.SerialNumber), "AB12"}}},
        DecodeCase{"identification, minor 23",
                   0,
                   {0, 1, 0, 0, 2, 23, 'S', 'N', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
                   {{FIELD(Info.Firmware), "2.23"}, {FIELD(Info.SerialNumber), "SN0123456789"}}},
        DecodeCase{"output",
                   1,
                   {0x77, 0x01, 0xE6, 0x00, 0x11, 0x00, 0x18, 0x00},
                   {{FIELD(Output.PhaseR.ActivePower), "375"},
                    {FIELD(Output.PhaseR.Voltage), "230"},
                    {FIELD(Output.PhaseR.Current), "17"},
                    {FIELD(Output.PhaseR.PeakCurrent), "24"},
                    {FIELD(Output.PhaseR.ApparentPower), "391"},
                    {FIELD(MainData.LoadR), "37.500000"}}},
        DecodeCase{"output not reported, not applicable",
                   1,
                   {0xFE, 0xFF, 0xFF, 0xFF, 0x11, 0x00, 0xFE, 0xFF},
                   {{FIELD(Output.PhaseR.ActivePower), "&"},
                    {FIELD(Output.PhaseR.Voltage), "@"},
                    {FIELD(Output.PhaseR.PeakCurrent), "&"},
                    {FIELD(Output.PhaseR.ApparentPower), "&"},
                    {FIELD(MainData.LoadR), "0.000000"}}},
        DecodeCase{"input",
                   2,
                   {0x90, 0x01, 0xE5, 0x00, 0x12, 0x00, 0x1A, 0x00},
                   {{FIELD(Input.PhaseR.ActivePower), "400"},
                    {FIELD(Input.PhaseR.Voltage), "229"},
                    {FIELD(Input.PhaseR.Current), "18"},
                    {FIELD(Input.PhaseR.PeakCurrent), "26"},
                    {FIELD(Input.PhaseR.ApparentPower), "412"},
                    {FIELD(MainData.LoadR), "0.000000"}}},
        DecodeCase{"status",
                   3,
                   {1, 0, 153},
                   {{FIELD(MainData.PowerState), "1"},
                    {FIELD(MainData.Fault), "0"},
                    {FIELD(MainData.InternalTemperature), "25"}}},
        DecodeCase{"status, no temperature, odd values",
                   3,
                   {9, 6, 0},
                   {{FIELD(MainData.PowerState), "3"},
                    {FIELD(MainData.Fault), "4"},
                    {FIELD(MainData.InternalTemperature), "&"}}},
        DecodeCase{"status, cold",
                   3,
                   {2, 5, 100},
                   {{FIELD(MainData.PowerState), "2"},
                    {FIELD(MainData.Fault), "5"},
                    {FIELD(MainData.InternalTemperature), "-28"}}},
        DecodeCase{"battery",
                   4,
                   {0x12, 0x01, 0xE6, 0x00, 0xD2, 0x00},
                   {{FIELD(Battery.BatteryVoltage), "274"},
                    {FIELD(Battery.ReserveThreshold), "230"},
                    {FIELD(Battery.ExhaustThreshold), "210"}}},
        DecodeCase{"history",
                   5,
                   {0x40, 0xE2, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0x03, 0x00},
                   {{FIELD(History.OperatingTime), "123456"},
                    {FIELD(History.InverterTime), "-1"},
                    {FIELD(History.Interventions), "12"},
                    {FIELD(History.FullDischarges), "65535"},
                    {FIELD(History.BypassInterventions), "&"},
                    {FIELD(History.Overheatings), "3"}}},
        DecodeCase{"event list",
                   7,
                   {2, 12, 30},
                   {{FIELD(Events.Count), "2"},
                    {FIELD(Events.List[0].Code), "12"},
                    {FIELD(Events.List[0].Date1), "&"},
                    {FIELD(Events.List[0].Number), "&"},
                    {FIELD(Events.List[1].Code), "30"}}},
        DecodeCase{"battery times",
                   8,
                   {0x58, 0x02, 0xFF, 0xFF, 1},
                   {{FIELD(Battery.MaxTimeOnBattery), "600"},
                    {FIELD(Battery.MaxTimeAfterReserve), "@"},
                    {FIELD(Battery.Autorestart), "1"}}},
        DecodeCase{"battery times written",
                   12,
                   {0x2C, 0x01, 0x00, 0x00, 0},
                   {{FIELD(Battery.MaxTimeOnBattery), "300"},
                    {FIELD(Battery.MaxTimeAfterReserve), "0"},
                    {FIELD(Battery.Autorestart), "0"}}},
        DecodeCase{"neutral", 9, {1, 0}, {{FIELD(Input.NeutralSense), "1"}, {FIELD(Input.NeutralSenseRunning), "0"}}},
        DecodeCase{"neutral written, refused",
                   11,
                   {K, o},
                   {{FIELD(Input.NeutralSense), "&"}, {FIELD(Input.NeutralSenseRunning), "&"}}},
        DecodeCase{"UPS off acknowledged", 10, {'O', 'k'}, {}, ModelKorvane0, 2},
        DecodeCase{"UPS off refused", 10, {K, o}, {}, ModelKorvane0, 2},
        DecodeCase{"buzzer on", 13, {0}, {{FIELD(Hardware.Buzzer), "1"}}},
        DecodeCase{"buzzer off", 13, {1}, {{FIELD(Hardware.Buzzer), "0"}}},
        DecodeCase{"battery test 60 %", 14, {3}, {{FIELD(Test.BatteryTestResult), "60"}}, ModelKorvane0, 400},
        DecodeCase{"battery test, replace", 14, {254}, {{FIELD(Test.BatteryTestResult), "255"}}, ModelKorvane0, 400},
        DecodeCase{"battery test impossible", 14, {255}, {{FIELD(Test.BatteryTestResult), "@"}}, ModelKorvane0, 400},
        DecodeCase{"battery test, odd value", 14, {9}, {{FIELD(Test.BatteryTestResult), "0"}}, ModelKorvane0, 400},
        DecodeCase{"battery test refused", 14, {K, o}, {{FIELD(Test.BatteryTestResult), "&"}}, ModelKorvane0, 400},
        DecodeCase{"autonomy test start", 14, {3}, {{FIELD(Test.BatteryTestResult), "old"}}, ModelKorvane0, 401},
        DecodeCase{"history reset ok", 15, {'O', 'k'}, {{FIELD(Battery.HistoryResetResult), "1"}}},
        DecodeCase{"history reset other", 15, {'O', 'K'}, {{FIELD(Battery.HistoryResetResult), "0"}}},
        DecodeCase{"history reset refused", 15, {K, o}, {{FIELD(Battery.HistoryResetResult), "&"}}},
        DecodeCase{"event list reset", 18, {'O', 'k'}, {{FIELD(Events.ResetResult), "1"}}},
        DecodeCase{"stabiliser", 19, {3}, {{FIELD(Input.StabiliserLevel), "3"}}},
        DecodeCase{"stabiliser written, refused", 20, {K, o}, {{FIELD(Input.StabiliserLevel), "&"}}},
        DecodeCase{"load waiting threshold", 22, {0x2C, 0x01}, {{FIELD(Output.LoadWaitingThreshold), "300"}}},
        DecodeCase{"load waiting threshold written", 21, {K, o}, {{FIELD(Output.LoadWaitingThreshold), "&"}}},
        DecodeCase{"output settings",
                   24,
                   {230, 1, 1, 0, 3},
                   {{FIELD(Output.PhaseR.Voltage), "old"},
                    {FIELD(Output.PhaseR.Frequency), "1"},
                    {FIELD(Input.Pll), "1"},
                    {FIELD(Input.PllExtendedLockRange), "0"},
                    {FIELD(Output.DipSpeed), "3"}}},
        DecodeCase{"output settings of type 2",
                   45,
                   {220, 0, 0, 1, 2},
                   {{FIELD(Output.PhaseR.Voltage), "220"},
                    {FIELD(Output.PhaseR.Frequency), "0"},
                    {FIELD(Input.Pll), "0"},
                    {FIELD(Input.PllExtendedLockRange), "1"},
                    {FIELD(Output.DipSpeed), "2"}},
                   ModelKorvane2},
        DecodeCase{"output settings refused",
                   23,
                   {K, o},
                   {{FIELD(Output.PhaseR.Voltage), "old"},
                    {FIELD(Output.PhaseR.Frequency), "&"},
                    {FIELD(Input.Pll), "&"},
                    {FIELD(Input.PllExtendedLockRange), "&"},
                    {FIELD(Output.DipSpeed), "&"}}},
        DecodeCase{"output settings of type 2 refused",
                   44,
                   {K, o},
                   {{FIELD(Output.PhaseR.Voltage), "&"}, {FIELD(Output.DipSpeed), "&"}},
                   ModelKorvane2},
        DecodeCase{"bypass settings",
                   26,
                   {1, 0, 1, 0},
                   {{FIELD(Output.Bypass), "1"},
                    {FIELD(Output.ForcedBypass), "0"},
                    {FIELD(Output.OffLine), "1"},
                    {FIELD(Output.LoadWaiting), "0"}}},
        DecodeCase{
            "bypass settings refused", 25, {K, o}, {{FIELD(Output.Bypass), "&"}, {FIELD(Output.LoadWaiting), "&"}}},
        DecodeCase{"faulty modules",
                   27,
                   {1, 3},
                   {{FIELD(Hardware.FaultyModules), "1"}, {FIELD(Hardware.FaultyModuleId), "3"}}},
        DecodeCase{"faulty modules refused",
                   27,
                   {K, o},
                   {{FIELD(Hardware.FaultyModules), "&"}, {FIELD(Hardware.FaultyModuleId), "&"}}},
        DecodeCase{"A/D values",
                   30,
                   {115, 20, 116, 21},
                   {{FIELD(Hardware.AdValues.Input.Voltage), "115"},
                    {FIELD(Hardware.AdValues.Input.Current), "20"},
                    {FIELD(Hardware.AdValues.Output.Voltage), "116"},
                    {FIELD(Hardware.AdValues.Output.Current), "21"}}},
        DecodeCase{"bus",
                   31,
                   {0x7C, 0x01, 0x7B, 0x01},
                   {{FIELD(Hardware.Bus.Positive), "380"}, {FIELD(Hardware.Bus.Negative), "379"}}},
        DecodeCase{"thresholds written",
                   32,
                   {0xE6, 0x00, 0xD2, 0x00, 1},
                   {{FIELD(Battery.ReserveThreshold), "230"},
                    {FIELD(Battery.ExhaustThreshold), "210"},
                    {FIELD(Battery.ThresholdsMode), "0"},
                    {FIELD(Battery.AutoBatteryTest), "1"}}},
        DecodeCase{"thresholds written as off",
                   32,
                   {0, 0, 0, 0, 0},
                   {{FIELD(Battery.ThresholdsMode), "1"}, {FIELD(Battery.AutoBatteryTest), "0"}}},
        DecodeCase{"thresholds refused",
                   32,
                   {K, o},
                   {{FIELD(Battery.ReserveThreshold), "&"},
                    {FIELD(Battery.ExhaustThreshold), "&"},
                    {FIELD(Battery.ThresholdsMode), "&"},
                    {FIELD(Battery.AutoBatteryTest), "&"}}},
        DecodeCase{
            "battery modes", 33, {0, 1}, {{FIELD(Battery.ThresholdsMode), "0"}, {FIELD(Battery.AutoBatteryTest), "1"}}},
        DecodeCase{"frequency autoselect", 36, {1}, {{FIELD(Input.FrequencyAutoselect), "1"}}},
        DecodeCase{"frequency autoselect refused", 36, {K, o}, {{FIELD(Input.FrequencyAutoselect), "&"}}},
        DecodeCase{"own autonomy",
                   37,
                   {0, 0xB0, 0x04, 87},
                   {{FIELD(MainData.UpsOwnAutonomy), "1"}, {FIELD(MainData.SecondsLeft), "1200"}},
                   ModelKorvane2},
        DecodeCase{"no own autonomy", 37, {1}, {{FIELD(MainData.UpsOwnAutonomy), "0"}}, ModelKorvane5},
        DecodeCase{"reserve time", 41, {5, 0}, {{FIELD(MainData.ReserveTime), "300"}}, ModelKorvane2},
        DecodeCase{"clock",
                   49,
                   {0x24, 0x12, 0x31, 0x23, 0x59, 0x07, 6},
                   {{FIELD(Clock.Year), "24"},
                    {FIELD(Clock.Month), "12"},
                    {FIELD(Clock.Day), "31"},
                    {FIELD(Clock.Hour), "23"},
                    {FIELD(Clock.Minute), "59"},
                    {FIELD(Clock.Second), "07"},
                    {FIELD(Clock.Weekday), "6"}}},
        DecodeCase{"clock written, refused", 48, {K, o}, {{FIELD(Clock.Year), "&"}, {FIELD(Clock.Weekday), "&"}}},
        DecodeCase{"calendar enabled", 54, {1}, {{FIELD(Calendar.Enabled), "1"}}},
        DecodeCase{"calendar disabled", 54, {0}, {{FIELD(Calendar.Enabled), "0"}}},
        DecodeCase{"calendar enable refused", 54, {K, o}, {{FIELD(Calendar.Enabled), "&"}}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return TestName(info.param.name); });

// The last byte of reply 37 is the charge, which goes into the setup's battery capacity and not
// into the data record. The time is the word before it: 0x0E10 is 3600 seconds.
TEST(KorvaneDecodeTest, OwnAutonomyUpdatesTheRunningCharge) {
    KorvaneTestContext t(ModelKorvane6);
    t.setup.UpsSetup.UpsBatteryCapacity = 100;
    t.Begin(101);
    t.Queue() = {"37"};
    auto ctx = t.Ctx();
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(37, {0, 0x10, 0x0E, 64})), 1);
    EXPECT_EQ(t.setup.UpsSetup.UpsBatteryCapacity, 64.0f);
    EXPECT_EQ(t.ups.MainData.SecondsLeft, 3600);
}

// A waveform reply has 32 samples of four bytes, a voltage and a current, both signed words with
// the low byte first. Command 28 fills the input samples and 29 the output samples, and neither
// may touch the other's.
TEST(KorvaneDecodeTest, WaveformsFillTheirOwnSamples) {
    std::vector<int> params;
    for (int i = 0; i < 32; ++i) {
        // Both values go negative, which shows that the sign survives: -100 is sent as 9C FF. The
        // last sample is 31 * 10 - 100 = 210 with a current of -31.
        int v = i * 10 - 100, c = -i;
        params.insert(params.end(), {v & 0xFF, (v >> 8) & 0xFF, c & 0xFF, (c >> 8) & 0xFF});
    }
    KorvaneTestContext t;
    t.Begin(105);
    auto ctx = t.Ctx();
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(28, params)), 1);
    EXPECT_EQ(AsText(t.ups.Samples.InputSamples.Voltage[0]), "-100");
    EXPECT_EQ(AsText(t.ups.Samples.InputSamples.Voltage[31]), "210");
    EXPECT_EQ(AsText(t.ups.Samples.InputSamples.Current[31]), "-31");
    EXPECT_EQ(AsText(t.ups.Samples.OutputSamples.Voltage[0]), "");

    // A refused waveform must not leave old samples standing as if they were new, so the samples
    // are marked "&" right to the end of the arrays.
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(29, {K, o})), 1);
    EXPECT_EQ(AsText(t.ups.Samples.OutputSamples.Voltage[17]), "&");
    EXPECT_EQ(AsText(t.ups.Samples.OutputSamples.Current[31]), "&");
}

// For these three commands a refusal completes the command but writes no "&", in contrast to the
// settings and test results in the table above. The known event list, the reserve time and the
// autonomy flag stay valid.
TEST(KorvaneDecodeTest, RefusalsThatKeepTheRecord) {
    for (int command : {7, 37, 41}) {
        KorvaneTestContext t(ModelKorvane2);
        t.ups.Events.Count = "4";
        t.ups.MainData.ReserveTime = "600";
        t.ups.MainData.UpsOwnAutonomy = 1;
        t.Begin(101);
        auto ctx = t.Ctx();
        EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(command, {K, o})), 1) << command;
        EXPECT_EQ(AsText(t.ups.Events.Count), "4") << command;
        EXPECT_EQ(AsText(t.ups.MainData.ReserveTime), "600") << command;
        EXPECT_EQ(t.ups.MainData.UpsOwnAutonomy, 1) << command;
    }
}

// A reading without an acceptance check that the UPS refuses carries none of
// its values, but it answers the command: a model that refuses one reading
// must not show as a lost link each time a client asks for it.
TEST(KorvaneDecodeTest, RefusedReadingsWithoutAcceptanceCheckCompleteUnchanged) {
    // The letters of a refusal are also two ordinary parameter bytes. The decoder has to recognise
    // them before it counts the parameters, or these replies would pass for damaged ones and
    // return 0.
    for (int command : {0, 1, 2, 3, 4, 5, 8, 12}) {
        KorvaneTestContext t(ModelKorvane2);
        t.ups.MainData.PowerState = "1";
        t.ups.Info.Firmware = "1.05";
        t.ups.Output.PhaseR.Voltage = "230";
        t.ups.Input.PhaseR.Voltage = "229";
        t.ups.Battery.BatteryVoltage = "270";
        t.ups.History.OperatingTime = "99";
        t.ups.Battery.MaxTimeOnBattery = "60";
        t.Begin(101);
        t.Queue() = {std::to_string(command)};
        // A copy taken before the call, so that the comparison covers what the reply changed and
        // nothing else.
        TUpsData before = t.ups;
        auto ctx = t.Ctx();
        EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(command, {K, o})), 1) << command;
        EXPECT_EQ(t.ups.MainData.PowerState, before.MainData.PowerState) << command;
        EXPECT_EQ(t.ups.Info.Firmware, before.Info.Firmware) << command;
        EXPECT_EQ(t.ups.Output.PhaseR.Voltage, before.Output.PhaseR.Voltage) << command;
        EXPECT_EQ(t.ups.Input.PhaseR.Voltage, before.Input.PhaseR.Voltage) << command;
        EXPECT_EQ(t.ups.Battery.BatteryVoltage, before.Battery.BatteryVoltage) << command;
        EXPECT_EQ(t.ups.History.OperatingTime, before.History.OperatingTime) << command;
        EXPECT_EQ(t.ups.Battery.MaxTimeOnBattery, before.Battery.MaxTimeOnBattery) << command;
        // The decoder leaves the completed command in the queue; taking it off is the manager's
        // part.
        EXPECT_EQ(t.Queue().size(), 1u) << command;
    }
}

TEST(KorvaneDecodeTest, UnknownCommandsGiveNoResult) {
    // Nine parameters are enough for most layouts, so the 0 comes from the command and not from a
    // short reply. 200 and 255 do not fit a signed char and must not be taken for some other
    // command.
    for (int command : {6, 16, 17, 34, 35, 38, 39, 40, 42, 43, 47, 50, 51, 55, 200, 255}) {
        KorvaneTestContext t;
        t.Begin(101);
        auto ctx = t.Ctx();
        EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(command, {1, 2, 3, 4, 5, 6, 7, 8, 9})), 0) << command;
    }
}

// Each reply needs the parameters it reads; one fewer is a damaged reply
// that changes nothing and leaves the command to its time-out.
TEST(KorvaneDecodeTest, ShortRepliesAreDamaged) {
    struct Case {
        int command;
        // The fewest parameters the decoder accepts. For 37 it is one, because a first byte of 1
        // reports no own autonomy and no values have to follow.
        size_t needed;
        int32_t serverRequest = 101;
    } cases[] = {
        {0, 6},  {1, 8},       {2, 8},    {3, 3},    {4, 6},  {5, 16}, {7, 1},  {8, 5},  {9, 2},  {11, 2}, {12, 5},
        {13, 1}, {14, 1, 400}, {15, 2},   {18, 2},   {19, 1}, {20, 1}, {21, 2}, {22, 2}, {23, 5}, {24, 5}, {25, 4},
        {26, 4}, {27, 2},      {28, 128}, {29, 128}, {30, 4}, {31, 4}, {32, 5}, {33, 2}, {36, 1}, {37, 1}, {41, 2},
        {44, 5}, {45, 5},      {46, 9},   {48, 7},   {49, 7}, {52, 7}, {53, 7}, {54, 1},
    };
    for (const Case& c : cases) {
        // Tries one parameter too few and then the exact number. No row needs fewer than one, so
        // the subtraction cannot wrap round.
        for (size_t count : {c.needed - 1, c.needed}) {
            KorvaneTestContext t(ModelKorvane2);
            // The second field is a calendar step, so that the echo of command 52 has a text to
            // use up.
            t.Begin(c.serverRequest, {"1", "0,1,1,1,1,1,1"});
            t.Queue() = {std::to_string(c.command)};
            TUpsData before = t.ups;
            auto ctx = t.Ctx();
            // Ones, so that no reply reads as a refusal or an empty entry.
            int result = DecodeKorvaneReply(ctx, Payload(c.command, std::vector<int>(count, 1)));
            EXPECT_EQ(result, count == c.needed ? 1 : 0)
                << "command " << c.command << " with " << count << " parameters";
            // A damaged reply leaves the command in the queue without adding another, so the
            // time-out can still deal with it.
            if (count < c.needed) {
                EXPECT_EQ(t.Queue().size(), 1u) << c.command;
                EXPECT_EQ(AsText(t.ups.MainData.PowerState), AsText(before.MainData.PowerState));
            }
        }
    }
}

// A first byte of 0 promises a time of two bytes and a charge, four parameters in all. With the
// charge missing the reply is damaged, and the flag may not be set from the half that did arrive.
TEST(KorvaneDecodeTest, OwnAutonomyNeedsItsValuesWhenItReportsThem) {
    KorvaneTestContext t(ModelKorvane2);
    t.Begin(101);
    auto ctx = t.Ctx();
    EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(37, {0, 0x10, 0x0E})), 0);
    EXPECT_EQ(t.ups.MainData.UpsOwnAutonomy, 0);
}

// A payload needs at least a command and a checksum. Both calls are shorter, so the decoder must
// check the size before it reads either of them.
TEST(KorvaneDecodeTest, PayloadWithoutCommandIsDamaged) {
    KorvaneTestContext t;
    auto ctx = t.Ctx();
    EXPECT_EQ(DecodeKorvaneReply(ctx, ""), 0);
    EXPECT_EQ(DecodeKorvaneReply(ctx, std::string(1, '\x03')), 0);
}

// ---------------------------------------------------------------------------
// Load of the output

TEST(KorvaneDecodeTest, LoadIsTheActivePowerOverWhatTheWorkingModulesGive) {
    struct Case {
        const char* nominal;
        const char* modules;
        const char* faulty;
        int active;
        float load;
    } cases[] = {
        {"1000", "-1", "0", 375, 37.5f}, {"1000", "4", "1", 375, 50.0f},
        {"1000", "4", "&", 375, 37.5f},  {"1000", "0", "1", 300, 30.0f},  // no module count: no module share to lose
        {"1000", "4", "4", 3, 300.0f},                                    // nothing left: the power times 100
        {"&", "4", "0", 375, 0.0f},      {"1000", "", "0", 375, 0.0f},
    };
    for (const Case& c : cases) {
        KorvaneTestContext t;
        t.ups.Info.NominalPowerW = c.nominal;
        t.ups.Info.ModelModuleCount = c.modules;
        t.ups.Hardware.FaultyModules = c.faulty;
        // A value no row expects, so that a load of 0 has to be written and cannot be left over.
        t.ups.MainData.LoadR = -5;
        t.Begin(101);
        auto ctx = t.Ctx();
        // The active power is split into low and high byte, 375 into 77 and 01; the voltage and
        // the two currents have no influence on the load.
        ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(1, {c.active & 0xFF, c.active >> 8, 230, 0, 10, 0, 14, 0})), 1);
        EXPECT_FLOAT_EQ(t.ups.MainData.LoadR, c.load)
            << c.nominal << " W, " << c.modules << " modules, " << c.faulty << " faulty";
    }
}

// -2 and -1 are the marks for "not reported" and "not applicable"; -3 is an ordinary number again.
// The byte AA is the wildcard of the calendar. The product divides by ten because currents come in
// tenths: 230 * 17 / 10 = 391. If either factor is a mark the result is "&", even when that mark
// is "@".
TEST(KorvaneConversionTest, ValueBcdAndTenthProduct) {
    EXPECT_EQ(server::ValueText("-2"), "&");
    EXPECT_EQ(server::ValueText("-1"), "@");
    EXPECT_EQ(server::ValueText("-3"), "-3");
    EXPECT_EQ(server::BcdToText(0x59), "59");
    EXPECT_EQ(server::BcdToText(0x07), "07");
    EXPECT_EQ(server::BcdToText(0xAA), "*");
    EXPECT_EQ(server::TenthProduct("230", "17"), "391");
    EXPECT_EQ(server::TenthProduct("-230", "17"), "-391");
    EXPECT_EQ(server::TenthProduct("&", "17"), "&");
    EXPECT_EQ(server::TenthProduct("230", "@"), "&");
}

// ---------------------------------------------------------------------------
// The type-2 event list, one entry per command

class KorvaneEventWalk : public testing::Test {
protected:
    // Type 2 is the model whose event list is read with command 46, one entry at a time.
    KorvaneTestContext t{ModelKorvane2};

    // An entry: date 24-05-day, 10:minute, the code and the UPS's number.
    static std::string Entry(int day, int minute, int code, int number) {
        // Date and time are BCD, so a minute is given as 0x30 to read as 30; code and number are
        // plain bytes. The number identifies an entry when the walk compares it with others.
        return Payload(46, {0x24, 0x05, day, 0x10, minute, code, 0, 0, number});
    }
    // An entry of zeros is how a UPS with no events answers.
    static std::string NoEntry() { return Payload(46, {0, 0, 0, 0, 0, 0, 0, 0, 0}); }

    // Runs request 109 against a UPS list (newest first, read round in a
    // circle); returns the number of commands it took.
    int Walk(const std::vector<std::string>& upsList) {
        // Each walk is a new request on the same record, so the list and eventListFresh carry over
        // from one walk to the next as they do between two client requests.
        t.Begin(109);
        auto ctx = t.Ctx();
        EXPECT_TRUE(server::ExpandKorvaneRequest(ctx));
        size_t cursor = 0;
        int commands = 0;
        // The decoder keeps the walk going by adding another 46 behind the one it has just
        // answered. The limit makes a walk that never ends fail its test instead of hanging it.
        while (!t.Queue().empty() && commands < 1000) {
            EXPECT_EQ(t.Queue().front(), "46");
            // Plays the UPS's own read position: "0" goes back to the newest entry, and any other
            // parameter moves on by one. The remainder below closes the circle behind the oldest
            // entry.
            cursor = t.tx.RequestParams.at(0) == "0" ? 0 : cursor + 1;
            std::string reply = upsList.empty() ? NoEntry() : upsList[cursor % upsList.size()];
            EXPECT_EQ(DecodeKorvaneReply(ctx, reply), 1);
            t.Queue().erase(t.Queue().begin());  // the manager drops the completed command
            ++commands;
        }
        return commands;
    }
    // The entry numbers in list order, newest first, which is enough to see both order and
    // duplicates.
    Strings Numbers() const {
        Strings numbers;
        for (const auto& e : t.ups.Events.List) {
            numbers.push_back(AsText(e.Number));
        }
        return numbers;
    }
};

// Three entries take four commands: the fourth brings number 7 again, which shows that the circle
// is closed, and it is not stored a second time. The finished walk clears eventListFresh, so the
// next one only looks for news.
TEST_F(KorvaneEventWalk, FirstWalkReadsUntilTheFirstEntryComesRound) {
    EXPECT_EQ(Walk({Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6), Entry(1, 0x00, 30, 5)}), 4);
    EXPECT_EQ(Numbers(), (Strings{"7", "6", "5"}));
    EXPECT_EQ(AsText(t.ups.Events.Count), "3");
    EXPECT_FALSE(t.eventListFresh);
    const TUpsEventRecord& first = t.ups.Events.List[0];
    EXPECT_EQ(AsText(first.Date1), "24");
    EXPECT_EQ(AsText(first.Date2), "05");
    EXPECT_EQ(AsText(first.Date3), "03");
    EXPECT_EQ(AsText(first.Hour), "10");
    EXPECT_EQ(AsText(first.Minute), "30");
    EXPECT_EQ(AsText(first.Code), "12");
}

// The first entry read is already at the top of the known list, so the walk ends there. This keeps
// a repeated request cheap, however long the list is.
TEST_F(KorvaneEventWalk, LaterWalkWithNothingNewTakesOneCommand) {
    std::vector<std::string> ups = {Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6)};
    Walk(ups);
    EXPECT_EQ(Walk(ups), 1);
    EXPECT_EQ(Numbers(), (Strings{"7", "6"}));
}

// New entries are read newest first, so each has to go in behind the one before it and ahead of
// the old ones: 9, then 8, then the known 7 ends the walk. Putting each at the very top would give
// 8, 9, 7, 6.
TEST_F(KorvaneEventWalk, LaterWalkInsertsTheNewEntriesOnTop) {
    Walk({Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6)});
    EXPECT_EQ(Walk({Entry(5, 0x01, 1, 9), Entry(4, 0x00, 2, 8), Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6)}), 3);
    EXPECT_EQ(Numbers(), (Strings{"9", "8", "7", "6"}));
    EXPECT_EQ(AsText(t.ups.Events.Count), "4");
}

// None of the known numbers turns up again, so the walk must also stop at its own first entry: 1,
// 2, then 1 again makes three commands. The old entries stay below the new ones.
TEST_F(KorvaneEventWalk, LaterWalkAfterTheUpsListWasResetEndsWhenItWrapsRound) {
    Walk({Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6)});
    EXPECT_EQ(Walk({Entry(6, 0x00, 3, 1), Entry(6, 0x05, 4, 2)}), 3);
    EXPECT_EQ(Numbers(), (Strings{"1", "2", "7", "6"}));
}

// Nothing was read, so eventListFresh stays set and the next walk begins as a first walk again.
TEST_F(KorvaneEventWalk, EmptyUpsListEndsAtOnceAndKeepsTheFlag) {
    EXPECT_EQ(Walk({}), 1);
    EXPECT_TRUE(t.ups.Events.List.empty());
    EXPECT_TRUE(t.eventListFresh);
}

// The one entry left in the queue is the refused command itself: no further 46 was added. The walk
// is not complete, so eventListFresh stays set.
TEST_F(KorvaneEventWalk, RefusalEndsTheWalk) {
    t.Begin(109);
    auto ctx = t.Ctx();
    server::ExpandKorvaneRequest(ctx);
    EXPECT_EQ(DecodeKorvaneReply(ctx, Payload(46, {K, o})), 1);
    EXPECT_EQ(t.Queue().size(), 1u);
    EXPECT_TRUE(t.eventListFresh);
}

// With the flag set again the expansion empties the list, and the second walk reads the same two
// entries without doubling them.
TEST_F(KorvaneEventWalk, FreshWalkStartsFromAnEmptyList) {
    std::vector<std::string> ups = {Entry(3, 0x30, 12, 7), Entry(2, 0x15, 5, 6)};
    Walk(ups);
    t.eventListFresh = true;  // the link came back
    Walk(ups);
    EXPECT_EQ(Numbers(), (Strings{"7", "6"}));
}

// The walk has to have an upper limit, as it otherwise depends on the UPS to send an entry that
// ends it.
TEST_F(KorvaneEventWalk, UpsThatNeverClosesTheCircleIsCutOff) {
    // The first entry's number never comes round again.
    std::vector<std::string> ups = {Entry(1, 0, 1, 1)};
    // The numbers run from 2 to 251 and repeat, while the first entry has 1. A repeated number in
    // the middle must not end the walk; only the limit on the list does.
    for (int n = 1; n < 600; ++n) {
        ups.push_back(Entry(1 + n % 28, n % 60, 1 + n % 39, 2 + n % 250));
    }
    Walk(ups);
    EXPECT_EQ(t.ups.Events.List.size(), server::kKorvaneMaxEvents);
}

// ---------------------------------------------------------------------------
// The calendar walks

TEST(KorvaneCalendarWalk, ReadStopsAtTheFirstEmptyStep) {
    KorvaneTestContext t;
    t.Begin(112);
    auto ctx = t.Ctx();
    server::ExpandKorvaneRequest(ctx);
    t.Queue().erase(t.Queue().begin());  // 54 done
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(53, {0, 0xAA, 0x15, 170, 0x08, 0x30, 1})), 1);
    // The first 53 is the one just answered and still has to be dropped; the second asks for the
    // next step.
    EXPECT_EQ(t.Queue(), (Strings{"53", "53"}));
    EXPECT_EQ(t.tx.RequestParams, Strings{"1"});
    t.Queue().erase(t.Queue().begin());
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(53, {1, 0x12, 0x24, 3, 0x20, 0x00, 2})), 1);
    t.Queue().erase(t.Queue().begin());
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(53, {2, 0, 0, 0, 0, 0, 255})), 1);
    t.Queue().erase(t.Queue().begin());
    EXPECT_TRUE(t.Queue().empty());

    ASSERT_EQ(t.ups.Calendar.StepCount, 2);
    ASSERT_EQ(t.ups.Calendar.Steps.size(), 2u);
    const TUpsCalendarStepData& s = t.ups.Calendar.Steps[0];
    EXPECT_EQ(AsText(s.Item), "0");
    EXPECT_EQ(AsText(s.Month), "*");
    EXPECT_EQ(AsText(s.Day), "15");
    EXPECT_EQ(AsText(s.Weekday), "*");
    EXPECT_EQ(AsText(s.Hour), "08");
    EXPECT_EQ(AsText(s.Minute), "30");
    EXPECT_EQ(AsText(s.Action), "1");
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[1].Weekday), "3");
}

// A refusal ends the read like an empty step does. Only the answered 53 is left in the queue, and
// no step marked "&" is put into the calendar.
TEST(KorvaneCalendarWalk, RefusedFirstReadLeavesNoSteps) {
    KorvaneTestContext t;
    t.Begin(112);
    auto ctx = t.Ctx();
    server::ExpandKorvaneRequest(ctx);
    t.Queue().erase(t.Queue().begin());
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(53, {K, o})), 1);
    EXPECT_EQ(t.ups.Calendar.StepCount, 0);
    EXPECT_TRUE(t.ups.Calendar.Steps.empty());
    EXPECT_EQ(t.Queue(), Strings{"53"});
}

// The replies here never contain an empty step, so the decoder has to stop by itself once the list
// is full, by adding no further 53. The step number is cut to one byte, as it would be on the
// wire.
TEST(KorvaneCalendarWalk, ReadOfAnEndlessCalendarIsCutOff) {
    KorvaneTestContext t;
    t.Begin(112);
    auto ctx = t.Ctx();
    server::ExpandKorvaneRequest(ctx);
    t.Queue().erase(t.Queue().begin());
    int commands = 0;
    while (!t.Queue().empty() && commands < 1000) {
        ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(53, {commands & 0xFF, 1, 1, 1, 1, 1, 1})), 1);
        t.Queue().erase(t.Queue().begin());
        ++commands;
    }
    EXPECT_EQ(t.ups.Calendar.Steps.size(), server::kKorvaneMaxCalendarSteps);
    EXPECT_EQ(t.ups.Calendar.StepCount, server::kKorvaneMaxCalendarSteps);
}

// The UPS answers each 52 by echoing the step, and the decoder stores the echo, not the text that
// was sent. Every answer, a refusal included, removes the text at index 2, so the next step moves
// into its place. At the end only the "0" and the enable flag for the closing 54 are left.
TEST(KorvaneCalendarWalk, WriteEchoesBecomeStepsAndMoveToTheNextText) {
    KorvaneTestContext t;
    t.Begin(308, {"1", "0,*,*,1,8,0,1", "1,*,*,1,18,0,0", "2,*,*,1,19,0,2"});
    auto ctx = t.Ctx();
    server::ExpandKorvaneRequest(ctx);
    server::BuildKorvaneCommand(ctx);  // the first 54
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(54, {0})), 1);
    t.Queue().erase(t.Queue().begin());
    // The leading "0", the enable flag and the three steps: the answer to the first 54 has removed
    // the entry that belonged to it.
    ASSERT_EQ(t.tx.RequestParams.size(), 5u);

    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(52, {0, 0xAA, 0xAA, 1, 0x08, 0, 1})), 1);
    EXPECT_EQ(t.tx.RequestParams[2], "1,*,*,1,18,0,0");
    // A refused step is skipped, not written again in place of the next one.
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(52, {K, o})), 1);
    EXPECT_EQ(t.tx.RequestParams[2], "2,*,*,1,19,0,2");
    // The action 255 says that the UPS did not take the step. Its text is used up all the same, so
    // the write goes on.
    ASSERT_EQ(DecodeKorvaneReply(ctx, Payload(52, {2, 0xAA, 0xAA, 1, 0x19, 0, 255})), 1);
    EXPECT_EQ(t.tx.RequestParams, (Strings{"0", "1"}));

    // The echo with action 255 is kept in the list with its item number and its other values as
    // "&", but StepCount counts only the step that was accepted. The refused step has no entry at
    // all, which is why item 2 follows directly on item 0.
    ASSERT_EQ(t.ups.Calendar.Steps.size(), 2u);
    EXPECT_EQ(t.ups.Calendar.StepCount, 1);
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[0].Hour), "08");
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[1].Item), "2");
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[1].Action), "&");
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[1].Month), "&");
}

}  // namespace
}  // namespace ondalink::test
