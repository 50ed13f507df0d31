/*
 * Carries out the console's commands that make the UPS act or change its settings. Answers are
 * collected on context.screen, turned into text fields and passed to session.SendRequest; the
 * results shown afterwards are read from session.Values(), so they reflect what the session stored
 * and not what was typed. A cancelled number or decimal question means that no write request is
 * sent, so a half-filled form never reaches the UPS. When context.Is(kModular) holds, several
 * commands use other message codes with other field lists. Fields carry no names, so their order
 * in each list must stay as it is.
 */
#include "diag/console/ActionScreens.h"

#include <fmt/format.h>

#include "common/protocol/DiagCodes.h"
#include "diag/console/DataScreens.h"
#include "diag/console/ValueFormat.h"

namespace ondalink::console {

using namespace protocol;  // NOLINT: the codes are the protocol's vocabulary

namespace {

// Shared by ServerShutdown, ResetBatteryHistory and the non-modular path of ResetEventList; a
// change of wording shows up in all three.
constexpr std::string_view kAreYouSure = "Are you sure [y/N] ? ";

// Gives plain decimal digits without padding or grouping, so month 3 is sent as "3" and not "03".
// The parameter is 64 bits wide to take thresholds in tenths as well as small menu choices.
std::string Number(int64_t value) {
    return fmt::format("{}", value);
}

using Getter = std::string (*)(const TUpsData& values);
// Pairs a label with a function instead of a finished text, so the table can be written out in the
// call while ShowResults decides which copy of the data the values come from.
struct ResultLine {
    std::string_view label;
    Getter value;
};
// Turns a member path into a lambda: GET(input.pllEnabled) returns d.input.pllEnabled as a string.
// The lambda must stay without captures, because only then does it convert to the plain function
// pointer Getter. The macro is undefined again at the end of the file.
#define GET(path) [](const TUpsData& d) -> std::string { return d.path; }

// Shows the title and the labelled results, then the ENTER prompt.
void ShowResults(MonitorContext& context, std::string_view title, std::initializer_list<ResultLine> lines) {
    // One local copy serves all the lines, so they belong to the same state of the session.
    // Callers come here only after their request has succeeded.
    const TUpsData values = context.session.Values();
    StringList list{std::string(title)};
    for (const ResultLine& line : lines) {
        list.push_back(fmt::format("{}{}", line.label, line.value(values)));
    }
    context.screen.ShowScreen(list, false, false);
}

// "1"/"0" of a yes/no question.
std::string YesNoFlag(Screen& screen, std::string_view prompt) {
    return FlagText(screen.AskYesNoLine(prompt, false));
}

}  // namespace

// Rounds the magnitude and puts the sign back last, so negative values mirror positive ones. One
// tenth is 1000 ten-thousandths, which makes the quotient the tenths and the remainder the part to
// round.
int64_t TenthsFromDecimal(int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    const int64_t magnitude = negative ? -tenThousandths : tenThousandths;
    int64_t tenths = magnitude / 1000;
    const int64_t rest = magnitude % 1000;
    // Only an exact half looks at the parity of the tenths. 12.25 arrives as 122500, giving 122
    // and a rest of 500, and stays 122 because that is even; 12.35 gives 123 and 500 and goes up
    // to 124.
    if (rest > 500 || (rest == 500 && tenths % 2 == 1)) {
        ++tenths;
    }
    return negative ? -tenths : tenths;
}

// Cuts characters off the text instead of taking a remainder, so 2005 gives "05" with its zero. A
// text of another length passes through unchanged: 26 stays "26".
std::string YearField(int year) {
    std::string text = Number(year);
    if (text.size() == 4) {
        text = text.substr(2);
    }
    return text;
}

// The waiting text goes out before the request because SendRequest holds up this function until it
// returns. After a failure no result is written, as the stored one would not belong to this test,
// but the ENTER prompt still comes.
void RunBatteryTest(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS BATTERY TEST");
    screen.Write(" Wait..... ");
    if (context.session.SendRequest(context.Is(kModular) ? MsgModularBatteryTest : MsgBatteryTest)) {
        screen.Write(fmt::format("Result: {}", context.session.Values().test.batteryTestResult));
    }
    context.WaitForEnter();
}

// Uses two requests. The first fetches the main data, because the calibration state in it decides
// whether the user is offered a start, a stop or neither; the second sends the choice as "1" for
// start or "0" for stop. A failed request or a "no" leaves without the ENTER prompt.
void RunAutonomyTest(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS AUTONOMY CALIBRATION TEST");
    if (!context.session.SendRequest(MsgMainData)) {
        return;
    }
    // The state is compared as display text, so these literals must match what is stored in
    // calibrationState letter for letter. A reworded text would fall into the last branch and show
    // the test as not available.
    const std::string state = context.session.Values().main.calibrationState;
    std::string field;
    if (state == "Never executed or must be repeated" || state == "Done") {
        if (!screen.AskYesNoLine("Start test [y/N] ? ", false)) return;
        field = "1";
    } else if (state == "in progress") {
        if (!screen.AskYesNoLine("Stop test [y/N] ? ", false)) return;
        field = "0";
    } else {
        screen.WriteInfo(fmt::format("Result: {}", kNotAvailable));
        return;
    }
    if (!context.session.SendRequest(MsgAutonomyTest, {field})) {
        return;
    }
    const TUpsData values = context.session.Values();
    // Only the states "0" and "2" have their message shown and wait for ENTER; with another state
    // the function returns at once.
    if (values.test.autonomyTestState == "0" || values.test.autonomyTestState == "2") {
        screen.WriteInfo(values.test.autonomyTestMessage);
        context.WaitForEnter();
    }
}

// Success is judged by the stored result text and not by SendRequest, whose return value only
// decides on the extra blank line. Rewording "Executed" where it is stored would make the function
// return false after a shutdown that worked.
bool ServerShutdown(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS SERVER SHUTDOWN");
    if (screen.AskYesNoLine(kAreYouSure, false)) {
        if (context.session.SendRequest(MsgServerShutdown)) {
            screen.WriteBlankLines(1);
        }
        screen.WriteInfo(context.session.Values().serverShutdownResult);
        screen.WriteBlankLines(1);
        context.WaitForEnter();
    }
    return context.session.Values().serverShutdownResult == "Executed";
}

// Close has to come after ServerShutdown, which still reads its result from the session and, once
// confirmed, waits for ENTER so that the user can read it.
bool ShutdownAndDisconnect(MonitorContext& context) {
    if (!ServerShutdown(context)) {
        return false;
    }
    // The server is going down.
    context.session.Close();
    return true;
}

// The modular form consists of yes/no questions alone and so has no point at which it is
// abandoned. The other form can be left at the stabiliser level, its first question.
void SetInputData(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS INPUT DATA SET");
    if (context.Is(kModular)) {
        const std::string pll = YesNoFlag(screen, "Enable PLL [y/N] ? ");
        const std::string extended = YesNoFlag(screen, "Extend PLL lock range [y/N] ? ");
        const std::string autoselect = YesNoFlag(screen, "Mains Frequency Autoselect [y/N] ? ");
        if (context.session.SendRequest(MsgWriteModularInputSetup, {pll, extended, autoselect})) {
            // The autoselect value is read from the output group although it is set here: on
            // modular units it travels with the input setup, while on the others SetOutputData
            // writes it.
            ShowResults(context, "UPS INPUT DATA SET",
                        {{"PLL enabled................: ", GET(input.pllEnabled)},
                         {"PLL extended lock range....: ", GET(input.pllExtendedLockRange)},
                         {"Mains Frequency Autoselect : ", GET(output.frequencyAutoselect)}});
        }
        return;
    }
    const auto level = screen.AskNumber("Stabiliser level (1=220V; 2=230V; 3=240V): ", 1, 3);
    if (!level) {
        return;
    }
    const std::string neutral = YesNoFlag(screen, "Enable Neutral Sense [y/N] ? ");
    const std::string whileRunning = YesNoFlag(screen, "Ignore Neutral Sense while running [y/N] ? ");
    const std::string pll = YesNoFlag(screen, "Enable PLL [y/N] ? ");
    const std::string extended = YesNoFlag(screen, "Extend PLL lock range [y/N] ? ");
    // The level is sent as the menu digit, not as a voltage: choosing 230V sends "2". The four
    // flags follow in the order in which they were asked.
    if (context.session.SendRequest(MsgWriteInputSetup, {Number(*level), neutral, whileRunning, pll, extended})) {
        ShowResults(context, "UPS INPUT DATA SET",
                    {{"Stabiliser level...........: ", GET(input.stabiliserLevel)},
                     {"Neutral Sense enabled......: ", GET(input.neutralSense)},
                     {"Neutral Sense while running: ", GET(input.neutralSenseWhileRunning)},
                     {"PLL enabled................: ", GET(input.pllEnabled)},
                     {"PLL extended lock range....: ", GET(input.pllExtendedLockRange)}});
    }
}

// Voltage and frequency are common to both forms, then the paths part. The dip speed has a
// different place in the two field lists: fourth, after the bypass flag, for modular units, and
// fifth, after the forced bypass flag, for the others.
void SetOutputData(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS OUTPUT DATA SET");
    constexpr std::string_view kDipSpeedPrompt = "Bypass Dip Speed [1 = fast; 2 = normal; 3 = slow]: ";
    const auto voltage = screen.AskNumber("Voltage [V]: ", 200, 250);
    if (!voltage) return;
    // The answer is a choice and is sent as such, so 60Hz goes out as "1".
    const auto frequency = screen.AskNumber("Frequency (0 = 50Hz; 1 = 60Hz): ", 0, 1);
    if (!frequency) return;
    if (context.Is(kModular)) {
        const std::string bypass = YesNoFlag(screen, "Enable Bypass [y/N] ? ");
        const auto dipSpeed = screen.AskNumber(kDipSpeedPrompt, 1, 3);
        if (!dipSpeed) return;
        const std::string startup = YesNoFlag(screen, "Bypass enabled during UPS startup [y/N] ? ");
        const std::string forced = YesNoFlag(screen, "Forced Bypass [y/N] ? ");
        const std::string offLine = YesNoFlag(screen, "OFF Line Mode [y/N] ? ");
        const std::string eps = YesNoFlag(screen, "Enable EPS mode [y/N] ? ");
        if (context.session.SendRequest(
                MsgWriteModularOutputSetup,
                {Number(*voltage), Number(*frequency), bypass, Number(*dipSpeed), startup, forced, offLine, eps})) {
            ShowResults(context, "UPS OUTPUT DATA SET",
                        {{"Voltage...................: ", GET(output.phase[0].voltage)},
                         {"Frequency.................: ", GET(output.phase[0].frequency)},
                         {"Bypass enabled............: ", GET(output.bypassEnabled)},
                         {"Bypass Dip Speed..........: ", GET(output.bypassDipSpeed)},
                         {"Turn On Load With Bypass..: ", GET(output.turnOnLoadWithBypass)},
                         {"Forced Bypass enabled.....: ", GET(output.forcedBypass)},
                         {"OFF Line Mode enabled.....: ", GET(output.offLineMode)},
                         {"EPS Mode..................: ", GET(output.epsMode)}});
        }
        return;
    }
    const std::string autoselect = YesNoFlag(screen, "Mains Frequency Autoselect [y/N] ? ");
    const std::string bypass = YesNoFlag(screen, "Enable Bypass [y/N] ? ");
    const std::string forced = YesNoFlag(screen, "Forced Bypass [y/N] ? ");
    const auto dipSpeed = screen.AskNumber(kDipSpeedPrompt, 1, 3);
    if (!dipSpeed) return;
    const std::string offLine = YesNoFlag(screen, "OFF Line Mode [y/N] ? ");
    const std::string loadWaiting = YesNoFlag(screen, "Load Waiting Mode [y/N] ? ");
    // The upper limit for the threshold is the nominal power the session already holds. No request
    // is made here to fetch it, so the unit's information has to be loaded before this screen is
    // used.
    const int nominalPower = context.session.Values().info.activeNominalPower;
    const auto threshold = screen.AskNumber("Load Waiting Threshold [W]: ", 0, nominalPower);
    if (!threshold) return;
    // Autoselect has a message of its own on these units, although it is asked along with the
    // rest. The && sends it only after the output setup has succeeded, and the results appear only
    // when both have. If the second request fails, the first has already been sent.
    if (context.session.SendRequest(MsgWriteOutputSetup,
                                    {Number(*voltage), Number(*frequency), bypass, forced, Number(*dipSpeed), offLine,
                                     loadWaiting, Number(*threshold)}) &&
        context.session.SendRequest(MsgWriteFrequencyAutoselect, {autoselect})) {
        ShowResults(context, "UPS OUTPUT DATA SET",
                    {{"Voltage...................: ", GET(output.phase[0].voltage)},
                     {"Frequency.................: ", GET(output.phase[0].frequency)},
                     {"Mains Frequency Autoselect: ", GET(output.frequencyAutoselect)},
                     {"Bypass enabled............: ", GET(output.bypassEnabled)},
                     {"Forced Bypass enabled.....: ", GET(output.forcedBypass)},
                     {"Bypass Dip Speed..........: ", GET(output.bypassDipSpeed)},
                     {"OFF Line Mode enabled.....: ", GET(output.offLineMode)},
                     {"Load Waiting Mode.........: ", GET(output.loadWaitingMode)},
                     {"Load Waiting Threshold....: ", GET(output.loadWaitingThreshold)}});
    }
}

// Modular units have no voltage thresholds in their form; they take a reserve time in minutes and
// a minimum charge instead. On the other units the first answer decides whether the two thresholds
// are asked for at all.
void SetBatteryData(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS BATTERY DATA SET");
    if (context.Is(kModular)) {
        const auto reserve = screen.AskNumber("Autonomy Reserve Time [m]: ", 0, kNoBound);
        if (!reserve) return;
        const std::string autorestart = YesNoFlag(screen, "Enable Autorestart [y/N] ? ");
        const std::string startup = YesNoFlag(screen, "UPS Startup allowed in Battery [y/N] ? ");
        const std::string charger = YesNoFlag(screen, "Charger Enabled with UPS Off [y/N] ? ");
        const auto minCharge = screen.AskNumber("Min. Charge for UPS Restart (0 = disabled) [%]: ", 0, 100);
        if (!minCharge) return;
        if (context.session.SendRequest(MsgWriteModularBatterySetup,
                                        {Number(*reserve), autorestart, startup, charger, Number(*minCharge)})) {
            ShowResults(context, "UPS BATTERY DATA SET",
                        {{"Autonomy Reserve Time..............: ", GET(main.autonomyReserveTime)},
                         {"Autorestart enabled................: ", GET(battery.autorestart)},
                         {"Startup On Battery enabled.........: ", GET(battery.startupOnBattery)},
                         {"Charger enabled with UPS Off.......: ", GET(battery.chargerWithUpsOff)},
                         {"Min. Battery Charge for UPS Restart: ", GET(battery.minChargeForRestart)}});
        }
        return;
    }
    const bool automatic = screen.AskYesNoLine("Automatic Battery Thresholds [y/N] ? ", false);
    // In automatic mode both stay 0 and are still sent, which keeps the later fields in their
    // positions.
    int64_t reserve = 0;
    int64_t exhaust = 0;
    if (!automatic) {
        const auto reserveValue = screen.AskDecimal("Reserve Threshold [V]: ");
        if (!reserveValue) return;
        const auto exhaustValue = screen.AskDecimal("Exhaust Threshold [V]: ");
        if (!exhaustValue) return;
        // AskDecimal delivers ten-thousandths of a volt and the message carries tenths. An entry
        // of 43.25 arrives as 432500 and, as a half next to an even number, is sent as "432".
        reserve = TenthsFromDecimal(*reserveValue);
        exhaust = TenthsFromDecimal(*exhaustValue);
    }
    const std::string autoTest = YesNoFlag(screen, "Automatic Battery Test at UPS startup [y/N] ? ");
    const auto onBattery = screen.AskNumber("Max Time on Battery (0 = unlimited) [s]: ", 0, kNoBound);
    if (!onBattery) return;
    const auto afterReserve = screen.AskNumber("Max Time after Reserve (0 = unlimited) [s]: ", 0, kNoBound);
    if (!afterReserve) return;
    const std::string autorestart = YesNoFlag(screen, "Enable Autorestart [y/N] ? ");
    // The automatic flag is the first question but the third field, behind the two thresholds.
    if (!context.session.SendRequest(
            MsgWriteBatterySetup, {Number(reserve), Number(exhaust), FlagText(automatic), autoTest, Number(*onBattery),
                                   Number(*afterReserve), autorestart})) {
        return;
    }
    // The list is built by hand because the threshold lines are optional, which the fixed table of
    // ShowResults cannot express. Whether they appear follows the user's answer, not the mode text
    // that came back.
    const TUpsData values = context.session.Values();
    StringList list{"UPS BATTERY DATA SET", "Thresholds mode....................: " + values.battery.thresholdsMode};
    if (!automatic) {
        list.push_back("Reserve Threshold..................: " + values.battery.reserveThreshold);
        list.push_back("Exhaust Threshold..................: " + values.battery.exhaustThreshold);
    }
    list.push_back("Auto Battery Test enabled..........: " + values.battery.autoBatteryTest);
    list.push_back("Max Time on Battery................: " + values.battery.maxTimeOnBattery);
    list.push_back("Max Time after Reserve.............: " + values.battery.maxTimeAfterReserve);
    list.push_back("Autorestart enabled................: " + values.battery.autorestart);
    screen.ShowScreen(list, false, false);
}

// Repeats until a request succeeds or the answer is empty. A wrong answer beeps and asks again,
// and a failed request also leads back to the question. The ENTER prompt follows in both ways out,
// including the empty answer.
void SetBuzzer(MonitorContext& context) {
    Screen& screen = context.screen;
    for (;;) {
        screen.WriteTitle("UPS BUZZER SETUP");
        const std::string answer = screen.ReadAnswer("Selection (1 = mute; 2 = restore): ", false);
        if (answer.empty()) {
            break;
        }
        if (answer != "1" && answer != "2") {
            screen.Beep();
            continue;
        }
        // The menu digit is not the value sent: 1 (mute) becomes "0" and 2 (restore) becomes "1".
        if (context.session.SendRequest(MsgSetBuzzer, {answer == "1" ? "0" : "1"})) {
            screen.WriteBlankLines(1);
            screen.WriteInfo(context.session.Values().hardware.buzzerState);
            break;
        }
    }
    context.WaitForEnter();
}

// Each question can end the form, so the clock is set with all seven fields or not at all.
void SetUpsClock(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS CLOCK SET");
    const auto year = screen.AskNumber("Year: ", kNoBound, kNoBound);
    if (!year) return;
    const auto month = screen.AskNumber("Month: ", 1, 12);
    if (!month) return;
    const auto day = screen.AskNumber("Day: ", 1, 31);
    if (!day) return;
    const auto weekday = screen.AskNumber("Day of the Week (0 = Sunday ... 6 = Saturday): ", 0, 6);
    if (!weekday) return;
    const auto hour = screen.AskNumber("Hour: ", 0, 23);
    if (!hour) return;
    const auto minutes = screen.AskNumber("Minutes: ", 0, 59);
    if (!minutes) return;
    const auto seconds = screen.AskNumber("Seconds: ", 0, 59);
    if (!seconds) return;
    // The weekday is asked after the day but sent last. Thursday 5 March 2026, 14:07:00 goes out
    // as 26, 3, 5, 14, 7, 0, 4.
    if (context.session.SendRequest(MsgWriteClock, {YearField(*year), Number(*month), Number(*day), Number(*hour),
                                                    Number(*minutes), Number(*seconds), Number(*weekday)})) {
        screen.ShowScreen({"UPS CLOCK SET", context.session.Values().hardware.upsClock}, false, false);
    }
}

// The order of the prompts is also the order of the fields, as the answers are sent just as the
// loop collected them.
void SetRelayContacts(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("RELAY INTERFACE CONTACTS SET");
    constexpr std::array<std::string_view, 4> kPrompts = {
        "Mains/Battery   (0 = nc;  1 = na): ", "Battery Reserve (0 = nc;  1 = na): ",
        "General Alarm   (0 = nc;  1 = na): ", "Overload        (0 = nc;  1 = na): "};
    StringList contacts;
    bool allAnswered = true;
    for (std::string_view prompt : kPrompts) {
        const auto contact = screen.AskNumber(prompt, 0, 1);
        // Unlike the other forms, this one asks the remaining questions even after one was left
        // unanswered. The flag remembers the gap, and the empty text put in its place is never
        // sent.
        allAnswered = allAnswered && contact.has_value();
        contacts.push_back(contact ? Number(*contact) : std::string());
    }
    if (allAnswered && context.session.SendRequest(MsgWriteRelayContacts, contacts)) {
        ShowResults(context, "RELAY INTERFACE CONTACTS SET",
                    {{"Mains/Battery..: ", GET(hardware.contactMainsBattery)},
                     {"Battery Reserve: ", GET(hardware.contactBatteryReserve)},
                     {"General Alarm..: ", GET(hardware.contactGeneralAlarm)},
                     {"Overload.......: ", GET(hardware.contactOverload)}});
    }
}

// A "no" returns at once, while a confirmed reset waits for ENTER even if the request failed and
// there is no result to show.
void ResetBatteryHistory(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("BATTERY HISTORY RESET");
    if (!screen.AskYesNoLine(kAreYouSure, false)) {
        return;
    }
    if (context.session.SendRequest(MsgResetBatteryHistory)) {
        screen.WriteBlankLines(1);
        screen.WriteInfo(context.session.Values().history.batteryHistoryResetResult);
        screen.WriteBlankLines(1);
    }
    context.WaitForEnter();
}

// On modular units the choice of a list takes the place of the confirmation, and giving no choice
// cancels. Both paths meet in done, so the result text and the ENTER prompt are handled once.
void ResetEventList(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("EVENTS LIST RESET");
    bool done = false;
    if (context.Is(kModular)) {
        const auto selector = AskEventListSelector(screen);
        if (!selector) return;
        done = context.session.SendRequest(MsgResetModularEventList, {Number(*selector)});
    } else {
        if (!screen.AskYesNoLine(kAreYouSure, false)) return;
        done = context.session.SendRequest(MsgResetEventList);
    }
    if (done) {
        screen.WriteBlankLines(1);
        screen.WriteInfo(context.session.Values().events.eventListResetResult);
        screen.WriteBlankLines(1);
    }
    context.WaitForEnter();
}

#undef GET

}  // namespace ondalink::console
