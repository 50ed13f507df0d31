/*
 * Turns a Tools command into one confirmed request and later turns the reply into menu state,
 * fresh data requests and a message. Choosing a command changes no stored state: the toggles pick
 * their direction from buzzerState_ and calibrationState_, and the reply handlers alone write
 * those two. A handler splits the line with Fields, picks its values by position and passes a new
 * state both to the host's menu and to the open windows. The autonomy test reply stores a state
 * only for "&"; otherwise it requests main data, and HandleMainDataReply stores what comes back.
 */
#include "diag/plugin/UpsTools.h"

#include <optional>

#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"
#include "diag/plugin/DllUtils.h"
#include "diag/plugin/MenuTables.h"

namespace ondalink::plugin {
namespace {

using namespace ondalink::protocol;

// Folds the ASCII letters alone, so the result does not depend on the locale. The size check comes
// first because the loop indexes b by the length of a.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The fields of a framed line (item 0, the code, left out); none when the
// line is not framed.
StringList Fields(std::string_view line) {
    StringList items;
    if (!SplitMessage(line, items) || items.empty()) return {};
    // With the code gone, positions from ReplyFieldIndex fit this list: the items 303 and 1 become
    // just 1, at index 0.
    items.erase(items.begin());
    return items;
}

}  // namespace

// The number is tried first, so "2" and "-1" are true. "false" needs no test of its own: it is no
// number and differs from "true".
bool ReadReplyBool(std::string_view text) {
    if (std::optional<int64_t> value = TryParseInt64(text)) return *value != 0;
    return EqualsNoCase(text, "true");
}

namespace {

// A field read as ReadReplyBool; false when the reply is shorter.
bool FlagField(const StringList& fields, size_t index) {
    return index < fields.size() && ReadReplyBool(fields[index]);
}

}  // namespace

void UpsTools::Request(std::string_view line) {
    host_.PostRequest(line);
}

void UpsTools::ToggleBuzzer() {
    // Copied before the question, so that the question and the request agree even if a buzzer
    // reply changes buzzerState_ in the meantime.
    const bool on = buzzerState_;
    if (!host_.AskYesNo(texts_.Custom(on ? "BuzzerOffMsg" : "BuzzerOnMsg", ""))) return;
    Request(on ? "<|303|0|>" : "<|303|1|>");
}

void UpsTools::ToggleAutonomyTest() {
    // "&" means there is no test to start or stop, so the command ends without a question.
    if (calibrationState_ == kFieldNotAvailable) return;
    // A state other than "1", such as the "0" at load, leads to a start request.
    const bool running = calibrationState_ == "1";
    if (!host_.AskYesNo(ExpandLineBreaks(texts_.Custom(running ? "CalibrationOffMsg" : "CalibrationOnMsg", "")))) {
        return;
    }
    Request(running ? "<|401|0|>" : "<|401|1|>");
}

// The data is not requested here but in HandleHistoryResetReply, once the reset is confirmed.
void UpsTools::ResetBatteryHistory() {
    if (host_.AskYesNo(texts_.Custom("BattResetMsg", ""))) Request(FrameNumber(MsgResetBatteryHistory));
}

void UpsTools::ResetEvents() {
    if (host_.AskYesNo(texts_.Custom("EventsResetMsg", ""))) Request(FrameNumber(MsgResetEventList));
}

void UpsTools::HandleBuzzerReply(std::string_view line) {
    StringList fields = Fields(line);
    // The buzzer state and a buzzer write's reply carry it at one place.
    constexpr size_t kBuzzer = ReplyFieldIndex(MsgBuzzerState, "Buzzer");
    // One index serves both replies; the build stops if their layouts ever differ.
    static_assert(ReplyFieldIndex(MsgSetBuzzer, "Buzzer") == kBuzzer);
    // A line that is unframed or too short reads as buzzer off.
    buzzerState_ = FlagField(fields, kBuzzer);
    const bool state = buzzerState_;
    children_.ForEach([state](TickedWindow& w) { w.SetToolsItemState(kToolsBuzzer, state, ItemStateMode::Checked); });
    host_.SetItemState(MenuTag::Tools, kToolsBuzzer, ItemStateMode::Checked, state);
    // A reply counts as a poll, so a wait measured from this tick starts again after a buzzer
    // write too.
    lastBuzzerPoll_ = host_.NowMs();
}

void UpsTools::DisableAutonomyTest() {
    children_.ForEach([](TickedWindow& w) { w.SetToolsItemState(kToolsAutonomyTest, false, ItemStateMode::Enabled); });
    host_.SetItemState(MenuTag::Tools, kToolsAutonomyTest, ItemStateMode::Enabled, false);
}

void UpsTools::HandleMainDataReply(std::string_view line) {
    StringList fields = Fields(line);
    constexpr size_t kCalibration = ReplyFieldIndex(MsgMainData, "CalibrationState");
    // A reply too short to carry the field is stored as "&" and disables the item below, just like
    // a reported "&".
    calibrationState_ = fields.size() > kCalibration ? fields[kCalibration] : std::string(kFieldNotAvailable);
    // A later state other than "&" does not enable the item again: windows
    // made later take their state from CalibrationState.
    if (calibrationState_ == kFieldNotAvailable) DisableAutonomyTest();
}

void UpsTools::HandleAutonomyTestReply(std::string_view line) {
    StringList fields = Fields(line);
    // Read only when the reply carries both fields.
    constexpr size_t kState = ReplyFieldIndex(MsgAutonomyTest, "State");
    constexpr size_t kTime = ReplyFieldIndex(MsgAutonomyTest, "AutonomyTime");
    // Because the state comes before the time, the one size check below covers both fields.
    static_assert(kState < kTime);
    const bool complete = fields.size() > kTime;
    const std::string a = complete ? fields[kState] : std::string(kFieldNotAvailable);
    const std::string b = complete ? fields[kTime] : std::string(kFieldNotAvailable);
    // Both a reported "&" and an incomplete reply end here, without a message and without a
    // request for main data.
    if (a == kFieldNotAvailable) {
        calibrationState_ = std::string(kFieldNotAvailable);
        DisableAutonomyTest();
        return;
    }
    // Text that is no number only brings the warning. A number outside 0 to 4, such as 7, brings
    // the same warning from the default branch, but main data has been requested by then.
    std::optional<int64_t> result = TryParseInt64(a);
    if (!result) {
        host_.ShowWarning(ExpandText(texts_.Custom("UnknownResult", ""), a), false);
        return;
    }
    // The windows and CalibrationState follow the new test state.
    Request(FrameNumber(MsgMainData));
    switch (*result) {
        case 0:
            host_.ShowWarning(texts_.Teskal("UpsCalTest0", ""), false);
            break;
        case 1:
        case 2:
            host_.ShowInfo(texts_.Teskal("UpsCalTest" + a, ""), false);
            break;
        case 3:
        case 4: {
            // "&": the test ended before any time on battery and measured
            // nothing; the server keeps the autonomy it had learned before.
            std::optional<int64_t> autonomy = TryParseInt64(b);
            const std::string measured = autonomy                  ? FormatDuration(*autonomy)
                                         : b == kFieldNotAvailable ? texts_.Teskal("Unknown", "???")
                                                                   : "???";
            host_.ShowInfo(ExpandText(texts_.Teskal("UpsCalTest" + a, ""), measured), false);
            break;
        }
        default:
            host_.ShowWarning(ExpandText(texts_.Custom("UnknownResult", ""), a), false);
    }
}

// FlagField gives false for a missing result, so a cut-off reply is reported as a failed reset and
// no data is requested again.
void UpsTools::HandleHistoryResetReply(std::string_view line) {
    StringList fields = Fields(line);
    if (FlagField(fields, ReplyFieldIndex(MsgResetBatteryHistory, "Result"))) {
        Request(FrameNumber(MsgHistoryData));
        Request(FrameNumber(MsgBatteryData));
        host_.ShowInfo(texts_.Custom("SuccessResult", ""), false);
    } else {
        host_.ShowWarning(texts_.Custom("BattResetErrMsg", ""), true);
    }
}

void UpsTools::HandleEventsResetReply(std::string_view line) {
    StringList fields = Fields(line);
    if (FlagField(fields, ReplyFieldIndex(MsgResetEventList, "Result"))) {
        Request(FrameNumber(MsgEventList));
        host_.ShowInfo(texts_.Custom("SuccessResult", ""), false);
    } else {
        host_.ShowWarning(texts_.Custom("EventsResetErrMsg", ""), true);
    }
}

}  // namespace ondalink::plugin
