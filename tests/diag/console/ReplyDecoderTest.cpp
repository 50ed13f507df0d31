/*
 * Feeds sample reply lines to DecodeReply and compares the display texts found afterwards in
 * TUpsData, having first checked the formatters for such texts on their own. The table-driven
 * reply cases each start with a new TUpsData and so do not depend on one another. Later tests send
 * several replies into one TUpsData, because a schedule transfer, the text tables and the alarm
 * lines build on what earlier replies left there, and the order of those calls matters. The last
 * two tests hold the monitor's own lists of fields and item counts against the protocol's reply
 * table, so that a change on one side alone fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Constants.h"
#include "diag/console/ReplyDecoder.h"
#include "diag/console/ValueFormat.h"
#include "tests/diag/console/ConsoleTestSupport.h"

namespace ondalink::console {
namespace {

// ---- Formatters ---------------------------------------------------------

struct FormatCase {
    // Must be unique within the table. The blanks in it are not valid in a gtest name, so
    // test::CaseName() has to turn it into one.
    const char* name;
    // A callable instead of a finished text: the formatters take different parameters, and the
    // call runs inside the test body, where a failure is reported under the case's name.
    std::function<std::string()> format;
    // Compared byte for byte, so the blank that ends a duration belongs to the text. Durations use
    // years of 365 days and months of 30: 31622461 s less 31536000 is 86461, less one day is 61,
    // thus "1 year 1 day 1 minute 1 second ". The zero hours in the middle are skipped there,
    // while 5184000 s (60 days) writes its closing zeros down to the seconds.
    std::string expected;
};

// The scaled formatters take whole numbers as text: "2305" tenths become 230.5, "2300" drops its
// decimal, and "-5" must keep its sign although its whole part is 0. "1.5" is no whole number and
// "99999999999" does not fit 32 bits, so both give "Unknown" instead of a wrong value.
class Formatters : public testing::TestWithParam<FormatCase> {};

TEST_P(Formatters, WriteTheDisplayText) {
    EXPECT_EQ(GetParam().format(), GetParam().expected);
}

// "&" and "@" are words that stand in place of a number and give "Not available" and "Overrange".
// Formatters differ in how they treat "&": DurationText calls it "Unknown", DurationFieldText "Not
// available". The clock takes year, month, day, hour, minute, second and weekday; without a year
// and weekday it still shows the time. Weekdays count from 0, so 1 is Monday, 6 is Saturday and 7
// is out of range.
INSTANTIATE_TEST_SUITE_P(
    Texts, Formatters,
    testing::Values(
        FormatCase{"value not available", [] { return ValueText("&", "V"); }, "Not available"},
        FormatCase{"value overrange", [] { return ValueText("@", "V"); }, "Overrange"},
        FormatCase{"value with unit", [] { return ValueText("230", "V"); }, "230 V"},
        FormatCase{"value without unit", [] { return ValueText("abc"); }, "abc"},
        FormatCase{"tenths with a decimal", [] { return TenthsText("2305", "V"); }, "230.5 V"},
        FormatCase{"tenths without trailing zero", [] { return TenthsText("2300", "V"); }, "230 V"},
        FormatCase{"negative tenths", [] { return TenthsText("-5", "A"); }, "-0.5 A"},
        FormatCase{"tenths of a word", [] { return TenthsText("&", "V"); }, "Not available"},
        FormatCase{"tenths of no number", [] { return TenthsText("1.5", "V"); }, "Unknown"},
        FormatCase{"tenths too large for 32 bits", [] { return TenthsText("99999999999", "V"); }, "Unknown"},
        FormatCase{"hundredths", [] { return HundredthsText("5001", "Hz"); }, "50.01 Hz"},
        FormatCase{"hundredths one decimal", [] { return HundredthsText("2350", "V"); }, "23.5 V"},
        FormatCase{"hundredths small", [] { return HundredthsText("7", "A"); }, "0.07 A"},
        FormatCase{"duration 59 s", [] { return DurationText("59", false); }, "59 seconds "},
        FormatCase{"duration 1 s", [] { return DurationText("1", false); }, "1 second "},
        FormatCase{"duration 60 s", [] { return DurationText("60", false); }, "1 minute 0 seconds "},
        FormatCase{"duration 3600 s", [] { return DurationText("3600", false); }, "1 hour 0 minutes 0 seconds "},
        FormatCase{"duration 0 s", [] { return DurationText("0", false); }, "0 seconds "},
        FormatCase{"duration 600 s", [] { return DurationText("600", false); }, "10 minutes 0 seconds "},
        FormatCase{"duration in minutes", [] { return DurationText("90", true); }, "1 hour 30 minutes 0 seconds "},
        FormatCase{"duration of a year and a day", [] { return DurationText("31622461", false); },
                   "1 year 1 day 1 minute 1 second "},
        FormatCase{"duration of months", [] { return DurationText("5184000", false); },
                   "2 months 0 days 0 hours 0 minutes 0 seconds "},
        FormatCase{"negative duration", [] { return DurationText("-1", false); }, ""},
        FormatCase{"duration of no number", [] { return DurationText("&", false); }, "Unknown"},
        FormatCase{"duration field word", [] { return DurationFieldText("&", true); }, "Not available"},
        FormatCase{"yes", [] { return YesNoText("1"); }, "Yes"}, FormatCase{"no", [] { return YesNoText("0"); }, "No"},
        FormatCase{"yes no unknown", [] { return YesNoText("2"); }, "Unknown"},
        FormatCase{"yes no word", [] { return YesNoText("@"); }, "Overrange"},
        FormatCase{"executed", [] { return ExecutedText("1"); }, "Executed"},
        FormatCase{"not executed", [] { return ExecutedText("0"); }, "Not executed"},
        FormatCase{"time limit none", [] { return TimeLimitText("0"); }, "Not limited"},
        FormatCase{"time limit", [] { return TimeLimitText("120"); }, "2 minutes 0 seconds "},
        FormatCase{"frequency 60", [] { return FrequencySelectorText("1"); }, "60 Hz"},
        FormatCase{"stabiliser 240", [] { return StabiliserLevelText("3"); }, "240 V"},
        FormatCase{"dip speed low", [] { return DipSpeedText("3"); }, "Low"},
        FormatCase{"thresholds automatic", [] { return ThresholdsModeText("1"); }, "Automatic"},
        FormatCase{"input three phase", [] { return PhaseConfigText("1", true); }, "Three Phase"},
        FormatCase{"output three phase", [] { return PhaseConfigText("1", false); }, "Three Phase (120\xC2\xB0)"},
        FormatCase{"three single phases", [] { return PhaseConfigText("2", false); }, "Three Single Phases"},
        FormatCase{"on", [] { return OnOffText("1"); }, "On"},
        FormatCase{"contact open", [] { return ContactText("1"); }, "Normally Opened"},
        FormatCase{"contact closed", [] { return ContactText("0"); }, "Normally Closed"},
        FormatCase{"min charge na", [] { return MinChargeText("&"); }, "Not available"},
        FormatCase{"min charge disabled", [] { return MinChargeText("0"); }, "Disabled"},
        FormatCase{"min charge", [] { return MinChargeText("80"); }, "80 %"},
        FormatCase{"weekday", [] { return std::string(WeekdayName(1)); }, "Monday"},
        FormatCase{"weekday out of range", [] { return std::string(WeekdayName(7)); }, "Invalid parameter"},
        FormatCase{"list name", [] { return std::string(EventListName("2")); }, "WARNING"},
        FormatCase{"list name unknown", [] { return std::string(EventListName("9")); }, "UNKNOWN"},
        FormatCase{"clock complete", [] { return UpsClockText("26", "3", "14", "10", "05", "09", "6"); },
                   "10:05:09 14/3/26 (Saturday)"},
        FormatCase{"clock time only", [] { return UpsClockText("&", "3", "14", "10", "05", "09", "&"); }, "10:05:09 "},
        FormatCase{"clock nothing", [] { return UpsClockText("&", "&", "&", "&", "&", "&", "&"); }, "Not available"}),
    test::CaseName());

// ---- Whole replies --------------------------------------------------------

struct ReplyCase {
    const char* name;
    // The whole framed line: "<|", the code, its items separated by "|", then "|>". Without the
    // frame or with a negative code nothing is decoded and the result is NotComplete.
    std::string line;
    DecodeResult result;
    // Picks the texts to compare. Several fields are joined with "/" so that one case covers them
    // together, and an empty field stays visible as nothing between or after the slashes.
    std::function<std::string(const TUpsData&)> read;
    std::string expected;
};

class Replies : public testing::TestWithParam<ReplyCase> {};

// The texts are read whatever the result is, so the cases also fix what a short or failed reply
// leaves behind. A 101 with one field too few leaves the state empty, whereas a 100 with an
// unreadable family has already stored its first seven fields.
TEST_P(Replies, StoreTheirTexts) {
    TUpsData values;
    const DecodeOutcome outcome = DecodeReply(GetParam().line, values);
    EXPECT_EQ(outcome.result, GetParam().result);
    EXPECT_EQ(GetParam().read(values), GetParam().expected);
}

// Shared by the "main" cases, each of which reads another field of it: 0 is "Mains", 1 is
// "Overload", 455 tenths are 45.5 %, 35 is the temperature, 600 s are 10 minutes, 1000 tenths are
// 100 %, and the last 0 is "Done".
const std::string kMain101 = "<|101|0|1|455|35|600|1000|0|>";

// Some codes change how the rest is read. Reply 151 with status 1 means the module is not present,
// so its zeros are not shown as values. Reply 402 starting with 1 is "already running", and only
// after a 0 is the second item a percentage. In reply 400 the single item is a percentage except
// for 0, "Ok", and 255, a battery to replace. The weekday in the clock text comes from its own
// item and is not worked out from the date: 2/1/26 is shown as Sunday because the item is 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, Replies,
    testing::Values(
        ReplyCase{"main state", kMain101, DecodeResult::Complete, [](const TUpsData& d) { return d.main.upsState; },
                  "Mains"},
        ReplyCase{"main anomaly", kMain101, DecodeResult::Complete, [](const TUpsData& d) { return d.main.anomaly; },
                  "Overload"},
        ReplyCase{"main load", kMain101, DecodeResult::Complete, [](const TUpsData& d) { return d.main.load[0]; },
                  "45.5 %"},
        ReplyCase{"main temperature", kMain101, DecodeResult::Complete,
                  [](const TUpsData& d) { return d.main.internalTemperature; },
                  "35 \xC2\xB0"
                  "C"},
        ReplyCase{"main autonomy", kMain101, DecodeResult::Complete,
                  [](const TUpsData& d) { return d.main.autonomyTime; }, "10 minutes 0 seconds "},
        ReplyCase{"main capacity", kMain101, DecodeResult::Complete,
                  [](const TUpsData& d) { return d.main.batteryCapacity; }, "100 %"},
        ReplyCase{"main calibration", kMain101, DecodeResult::Complete,
                  [](const TUpsData& d) { return d.main.calibrationState; }, "Done"},
        ReplyCase{"main with a field fewer", "<|101|0|1|455|35|600|1000|>", DecodeResult::NotComplete,
                  [](const TUpsData& d) { return d.main.upsState; }, ""},
        ReplyCase{"main state & is unknown", "<|101|&|&|&|&|&|&|@|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // A state of "&" is "Unknown" here and not "Not available", since it is
                      // looked up as a code and not formatted as a measured value.
                      return d.main.upsState + "/" + d.main.autonomyTime + "/" + d.main.calibrationState;
                  },
                  "Unknown/Unknown/Never executed or must be repeated"},
        ReplyCase{
            "modular state off", "<|131|5|0|100|200|300|30|60|10|500|>", DecodeResult::Complete,
            [](const TUpsData& d) { return d.main.upsState + "/" + d.main.load[2] + "/" + d.main.autonomyReserveTime; },
            "UPS is OFF/30 %/10 minutes 0 seconds "},
        ReplyCase{"identity", "<|100|Model X|Family|1|800|1000|1.2|SN1|Pirnet.so|2|Office||>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // The apparent power is stored as text with its unit, the active power and
                      // the family as numbers. The line ends in "||>" because the challenge is
                      // empty; it still counts as an item, and the expected text therefore ends
                      // with a slash. A family above 255 is held at 255, as the case with 259
                      // shows, and does not wrap around to 3.
                      return d.info.modelName + "/" + d.info.apparentNominalPower + "/" +
                             std::to_string(d.info.activeNominalPower) + "/" + std::to_string(d.info.familyCode) + "/" +
                             d.info.location + "/" + d.info.passwordChallenge;
                  },
                  "Model X/1000 VA/800/2/Office/"},
        ReplyCase{"identity with a challenge", "<|100|M|F|&|&|1000|&|&|x|0|L|abc123|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // "&" can be kept as words in a text field such as the module count, but a
                      // number has no room for it, so the active power becomes 0.
                      return d.info.passwordChallenge + "/" + d.info.moduleCount + "/" +
                             std::to_string(d.info.activeNominalPower);
                  },
                  "abc123/Not available/0"},
        ReplyCase{"identity with a bad family keeps fields 1 to 7", "<|100|M|F|1|800|1000|1.2|SN1|x|z|L||>",
                  DecodeResult::Failed, [](const TUpsData& d) { return d.info.serialNumber + "/" + d.info.location; },
                  "SN1/"},
        ReplyCase{"identity family beyond a byte", "<|100|M|F|1|800|1000|1.2|SN1|x|259|L||>", DecodeResult::Complete,
                  [](const TUpsData& d) { return std::to_string(d.info.familyCode); }, "255"},
        ReplyCase{"battery charger status", "<|134|2750|10|2|90|-150|&|1|&|1|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // Scales differ within one reply: 2750 and -150 are hundredths (27.5 V, -1.5
                      // A), 90 is tenths (9 Ah). The sixth item is the charger status, with 0 for
                      // standby and 2 for running; the eighth is the minimum charge, where 0 means
                      // disabled.
                      return d.battery.batteryVoltage + "/" + d.battery.batteryBoxCapacity + "/" +
                             d.battery.batteryCurrent + "/" + d.battery.chargerStatus + "/" +
                             d.battery.minChargeForRestart;
                  },
                  "27.5 V/9 Ah/-1.5 A/Not available/Not available"},
        ReplyCase{"charger standby", "<|134|1|1|1|1|1|0|1|0|1|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.battery.chargerStatus + "/" + d.battery.minChargeForRestart; },
                  "Standby/Disabled"},
        ReplyCase{"charger running", "<|134|1|1|1|1|1|2|1|80|1|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.battery.chargerStatus + "/" + d.battery.minChargeForRestart; },
                  "Running/80 %"},
        ReplyCase{"faulty none", "<|108|0|0|1|2|3|4|380|380|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.faultyType + "/" + d.hardware.negativeBus; },
                  "None/-380 V"},
        ReplyCase{"faulty type three", "<|108|1|3|1|2|3|4|&|&|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.faultyType + "/" + d.hardware.negativeBus; },
                  std::string(ModuleFaultNames[3]) + "/Not available"},
        ReplyCase{"faulty type 18", "<|108|1|18|1|2|3|4|&|&|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.faultyType; }, "???"},
        ReplyCase{"faulty type not a number", "<|108|1|x|1|2|3|4|&|&|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.faultyType; }, "???"},
        ReplyCase{"events none", "<|109|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return std::to_string(d.events.eventLines.size()); }, "0"},
        ReplyCase{"events unknown code without date", "<|109|2|&,&,40|01/02/26,10:30,6|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return JoinStrings(d.events.eventLines, '#'); },
                  "- Unknown#- 01/02/26 10:30  Long Overload"},
        ReplyCase{"buzzer result", "<|303|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.buzzerState; }, "Mute"},
        ReplyCase{"buzzer state", "<|110|1|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.buzzerState; }, "Yes"},
        ReplyCase{"clock", "<|111|26|1|2|3|4|5|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.hardware.upsClock; }, "3:4:5 2/1/26 (Sunday)"},
        ReplyCase{"modular hardware", "<|138|0|1|2|2|2|1|0|1|1|0|1|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // Input and output configuration do not share their texts: code 1 on the
                      // output side adds the phase angle, which the input side leaves out.
                      return d.hardware.inputConfiguration + "/" + d.hardware.outputConfiguration + "/" +
                             d.hardware.outputState[1] + "/" + d.hardware.contactOverload;
                  },
                  "Single Phase/Three Phase (120\xC2\xB0)/Off/Normally Closed"},
        ReplyCase{"output three phase", "<|132|230|231|232|1|2|3|4|5|6|10|20|30|11|21|31|5000|5001|4999|1|2|0|0|1|1|>",
                  DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // The first 18 items come in threes, one quantity for the three phases
                      // before the next quantity. The third voltage is 232, the second current is
                      // 2 and the third frequency is 4999 hundredths, or 49.99 Hz. Reading
                      // different phases catches an index that mixes up phase and quantity.
                      return d.output.phase[2].voltage + "/" + d.output.phase[1].current + "/" +
                             d.output.phase[2].frequency + "/" + d.output.bypassDipSpeed;
                  },
                  "232 V/2 A/49.99 Hz/Normal"},
        ReplyCase{"input three phase", "<|133|230|231|232|1|2|3|4|5|6|10|20|30|11|21|31|5000|5001|4999|1|0|1|1|>",
                  DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // Besides the input phases, this reply fills the nominal frequency and its
                      // autoselect in the output section, so decoding it changes more than
                      // d.input.
                      return d.input.phase[1].apparentPower + "/" + d.output.nominalFrequency + "/" +
                             d.output.frequencyAutoselect;
                  },
                  "5 VA/60 Hz/Yes"},
        ReplyCase{"battery single", "<|106|274|230|210|0|1|0|600|1|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // The threshold is in tenths, 230 giving 23 V. Both times are limits in
                      // seconds, for which 0 means "Not limited" and not a duration of nothing.
                      return d.battery.reserveThreshold + "/" + d.battery.maxTimeOnBattery + "/" +
                             d.battery.maxTimeAfterReserve;
                  },
                  "23 V/Not limited/10 minutes 0 seconds "},
        ReplyCase{"modular event reset", "<|313|1|1|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.events.eventListResetResult; },
                  "Events List \"CRITICAL\": Executed"},
        ReplyCase{"battery test ok", "<|400|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "Ok"},
        ReplyCase{"battery test replace", "<|400|255|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "battery must be replaced !"},
        ReplyCase{"battery test percent", "<|400|85|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "85 %"},
        ReplyCase{"modular test too short", "<|402|0|>", DecodeResult::NotComplete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "Not available"},
        ReplyCase{"modular test running", "<|402|1|&|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "Test is already running"},
        ReplyCase{"modular test result", "<|402|0|92|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.test.batteryTestResult; }, "92 %"},
        ReplyCase{"shutdown executed", "<|309|1|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.serverShutdownResult; }, "Executed"},
        ReplyCase{"module not present", "<|151|2|1|0|0|0|0|0|0|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.module.id + "/" + d.module.status + "/" + d.module.main.workMode; },
                  "2/1/Not available"},
        ReplyCase{"module info", "<|150|0|0|1|3000|3300|150|1.0|2.0|SN|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.module.info.installedPhase + "/" + d.module.info.chargerCurrent; },
                  "\"S\" or \"L2\"/1.5 A"},
        ReplyCase{"module hardware", "<|155|1|0|540|1|250|400|400|45|&|80|>", DecodeResult::Complete,
                  [](const TUpsData& d) {
                      // The reply carries the negative bus as a plain 400 and the decoder adds the
                      // sign, as it does for reply 108; "&" there stays a word without a sign.
                      // "Running" has another code than in reply 134, where it is 2: no item of
                      // this line is 2, so the two lookups cannot be exchanged.
                      return d.module.hardware.chargerStatus + "/" + d.module.hardware.negativeBus + "/" +
                             d.module.hardware.boosterHeatSink + "/" + d.module.hardware.fanSpeed;
                  },
                  "Running/-400 V/Not available/80 %"},
        ReplyCase{"upload verdict", "<|203|1|>", DecodeResult::Complete,
                  [](const TUpsData& d) { return d.scheduler.uploadVerdict; }, "Yes"},
        ReplyCase{"never decoded", "<|104|1|2|>", DecodeResult::NotComplete,
                  [](const TUpsData&) { return std::string(); }, ""},
        ReplyCase{"unframed", "101|0|1", DecodeResult::NotComplete, [](const TUpsData& d) { return d.main.upsState; },
                  ""},
        ReplyCase{"negative code", "<|-101|0|>", DecodeResult::NotComplete,
                  [](const TUpsData&) { return std::string(); }, ""}),
    test::CaseName());

TEST(ReplyDecoder, AutonomyTestEndsWithANotice) {
    TUpsData values;
    // State 4 ends the test, and its second item is the new autonomy in seconds: 3600 becomes "1
    // hour 0 minutes 0 seconds ", with the closing blank carried into the notice. The state itself
    // is stored as the raw code.
    const auto outcome = DecodeReply("<|401|4|3600|>", values);
    EXPECT_EQ(outcome.result, DecodeResult::Complete);
    EXPECT_EQ(outcome.notice, "Autonomy Test successfully completed - new autonomy: 1 hour 0 minutes 0 seconds ");
    EXPECT_EQ(values.test.autonomyTestState, "4");
    // A refused start is no notice. Its text goes into the values, and "&" as the autonomy does
    // not make the reply fail.
    const auto refused = DecodeReply("<|401|0|&|>", values);
    EXPECT_FALSE(refused.notice);
    EXPECT_EQ(values.test.autonomyTestMessage, "Autonomy Test impossible to run");
}

TEST(ReplyDecoder, NoticesNeverCompleteAWait) {
    TUpsData values;
    // Codes 500 and 501 can arrive while a command waits for its own reply. If they counted as
    // Complete, that wait would end with values that had not been filled yet.
    const auto lost = DecodeReply("<|500|>", values);
    EXPECT_EQ(lost.result, DecodeResult::NotComplete);
    EXPECT_EQ(lost.notice, "Communication lost with ups");
    EXPECT_EQ(lost.upsPresent, false);
    const auto back = DecodeReply("<|501|>", values);
    EXPECT_EQ(back.result, DecodeResult::NotComplete);
    EXPECT_EQ(back.upsPresent, true);
    EXPECT_EQ(DecodeReply("<|502|>", values).notice, "Unknown command");
}

TEST(ReplyDecoder, ScheduleTransferCompletesWithItsEndLine) {
    TUpsData values;
    // An entry from an earlier transfer, to show that the announcing line empties the list before
    // new entries come in.
    values.scheduler.scheduleEntries = {"old"};
    // With a single item, 2 is the number of entries to come. The same 2 followed by more items,
    // as two lines further down, is the number of an entry.
    EXPECT_EQ(DecodeReply("<|202|2|>", values).result, DecodeResult::NotComplete);
    EXPECT_TRUE(values.scheduler.scheduleEntries.empty());
    // The entry number is dropped and the other items are joined again with "|", so the list keeps
    // the fields as they were sent.
    EXPECT_EQ(DecodeReply("<|202|1|SR|D|0|79200|0|21600|>", values).result, DecodeResult::NotComplete);
    EXPECT_EQ(DecodeReply("<|202|2|BT|W|1|3600|-1|-1|>", values).result, DecodeResult::NotComplete);
    // Only the "@" line completes the transfer. Having received both announced entries is not
    // enough, so the line before it still gives NotComplete.
    EXPECT_EQ(DecodeReply("<|202|@|>", values).result, DecodeResult::Complete);
    EXPECT_EQ(values.scheduler.scheduleEntries, (StringList{"SR|D|0|79200|0|21600", "BT|W|1|3600|-1|-1"}));
    // With no entries announced there is no end line to wait for: the reply completes at once and
    // leaves an empty list.
    EXPECT_EQ(DecodeReply("<|202|0|>", values).result, DecodeResult::Complete);
    EXPECT_TRUE(values.scheduler.scheduleEntries.empty());
}

TEST(ReplyDecoder, TextTablesNeedEveryAnnouncedEntry) {
    TUpsData values;
    // The count is followed by as many "code,text" items. They are kept in the order sent, and the
    // alarm reply further down looks its texts up in this table, so it has to be loaded first.
    EXPECT_EQ(DecodeReply("<|136|2|1,Overload|7,Fan fault|>", values).result, DecodeResult::Complete);
    ASSERT_EQ(values.alarmTexts.entries.size(), 2u);
    EXPECT_EQ(values.alarmTexts.entries[1].description, "Fan fault");
    // A huge count with nothing behind it allocates nothing and keeps the table.
    EXPECT_EQ(DecodeReply("<|136|2000000000|1,x|>", values).result, DecodeResult::Failed);
    // An item without a comma cannot be split into code and text and fails the reply. The two
    // entries from before are still there afterwards, so a bad table does not replace a good one.
    EXPECT_EQ(DecodeReply("<|136|1|no comma|>", values).result, DecodeResult::Failed);
    EXPECT_EQ(values.alarmTexts.entries.size(), 2u);
    // Later tables with count 0 keep what the start-up fetched.
    EXPECT_EQ(DecodeReply("<|136|0|>", values).result, DecodeResult::Complete);
    EXPECT_EQ(values.alarmTexts.entries.size(), 2u);

    // Each item is a module and an alarm code. Code 7 is found in the table as "Fan fault"; code 9
    // is not, and its line is still listed, with nothing after "Alarm: ", so that the alarm itself
    // is not lost.
    EXPECT_EQ(DecodeReply("<|137|2|3,7|4,9|>", values).result, DecodeResult::Complete);
    EXPECT_EQ(values.alarms.alarmLines,
              (StringList{" Module ID: 3  -  Alarm: Fan fault", " Module ID: 4  -  Alarm: "}));
    // "37" has no comma to part module from alarm, so the reply fails instead of guessing a split.
    EXPECT_EQ(DecodeReply("<|137|1|37|>", values).result, DecodeResult::Failed);

    // The event texts come before the events, because the lines below are built with the text when
    // reply 139 is decoded: code 12 becomes "Mains lost".
    EXPECT_EQ(DecodeReply("<|140|1|12,Mains lost|>", values).result, DecodeResult::Complete);
    // The first item is the list the events belong to, the second their count, and each event is
    // date, time and code.
    EXPECT_EQ(DecodeReply("<|139|1|1|01/02/26,10:00,12|>", values).result, DecodeResult::Complete);
    EXPECT_EQ(values.events.eventLines, (StringList{" 01/02/26 10:00 - Mains lost"}));
    EXPECT_EQ(values.events.selectedList, "1");
    // An event needs three parts; two fail the reply.
    EXPECT_EQ(DecodeReply("<|139|0|1|only,two|>", values).result, DecodeResult::Failed);
}

TEST(ReplyDecoder, AlarmLinesStayBoundedAcrossReplies) {
    TUpsData values;
    // The announced 1000 has to match the number of items the loop adds, since a reply that lacks
    // announced entries fails.
    std::string line = "<|137|1000";
    for (int i = 0; i < 1000; ++i) line += "|1,7";
    line += "|>";
    // Six replies offer 6000 lines in all. The check on the size therefore holds only while
    // kMaxListLines is at most 6000; a higher limit needs more rounds. Reaching the limit is no
    // error, and each reply still completes.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(DecodeReply(line, values).result, DecodeResult::Complete);
    }
    EXPECT_EQ(values.alarms.alarmLines.size(), kMaxListLines);
}

TEST(MonitorValues, ClearingKeepsFamilyTablesAndAlarmLines) {
    TUpsData values;
    // Gives a value to both the fields that must survive and those that must go; one left at its
    // default could not show the difference.
    values.info.familyCode = 4;
    values.info.modelName = "M";
    values.info.activeNominalPower = 800;
    values.alarmTexts.entries = {{"1", "x"}};
    values.alarms.alarmLines = {"line"};
    values.events.eventLines = {"e"};
    values.scheduler.scheduleEntries = {"s"};
    values.module.id = "2";
    ClearMonitorValues(values);
    // The family, the alarm texts and the alarm lines survive. The texts have to, because a later
    // table reply with count 0 relies on those already loaded, and without them new alarms would
    // be listed with no description.
    EXPECT_EQ(values.info.familyCode, 4);
    EXPECT_EQ(values.info.modelName, "");
    EXPECT_EQ(values.info.activeNominalPower, 0);
    EXPECT_EQ(values.alarmTexts.entries.size(), 1u);
    EXPECT_EQ(values.alarms.alarmLines.size(), 1u);
    // Events and schedule entries are emptied, unlike the alarm lines above, although all three
    // are lists of lines.
    EXPECT_TRUE(values.events.eventLines.empty());
    EXPECT_TRUE(values.scheduler.scheduleEntries.empty());
    EXPECT_EQ(values.module.id, "");
}

// ---- Against the protocol's reply table ----------------------------------

TEST(ReplyDecoder, DecidesWhatToDoWithEveryFieldOfEveryReply) {
    // UnattachedReplyFields returns the places in the protocol's table that
    // MonitorAttachesReplyField does not claim. ADD_FAILURE does not stop the loop, so one run
    // names them all. A field added to the protocol fails here until the monitor either reads it
    // or passes it by on purpose.
    for (const protocol::ReplyFieldPlace& place : protocol::UnattachedReplyFields(MonitorAttachesReplyField)) {
        ADD_FAILURE() << "reply " << place.Code << " field " << place.Index << ": the monitor neither reads it "
                      << "nor passes it by";
    }
}

TEST(ReplyDecoder, ExpectsTheItemCountOfTheServersReplies) {
    for (const MonitorReplyShape& shape : MonitorReplyShapes()) {
        const protocol::ReplyFields* row = protocol::FindReplyFields(shape.code);
        // Stops the test, because the row is dereferenced right below.
        ASSERT_NE(row, nullptr) << "the server never replies with " << shape.code;
        // The monitor counts the code as an item and the protocol's row does not. Reply 101, for
        // example, has 7 fields and so 8 items.
        const std::size_t sent = row->Fields.size() + 1;  // the code first
        // A shape marked atLeast gives the fewest items the monitor needs, so the server may send
        // more. Without the mark the count has to match exactly, and that is possible only for a
        // reply that has no list of items, whose length would vary with its content.
        if (shape.atLeast) {
            EXPECT_LE(shape.items, sent) << "reply " << shape.code;
        } else {
            EXPECT_EQ(shape.items, sent) << "reply " << shape.code;
            EXPECT_FALSE(row->HasItems()) << "reply " << shape.code;
        }
    }
}

}  // namespace
}  // namespace ondalink::console
