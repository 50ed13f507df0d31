/*
 * Follows one battery test from its request to a result or a timeout. Start opens the wait and
 * returns the line to send, Tick advances the progress and watches the time, and Received closes
 * the wait when a matching reply comes. On Finished, result_ has already been filled through
 * ReportOfResult.
 */
#include "diag/plugin/setup/BatteryTestModel.h"

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {

BatteryTestReport ReportOfResult(std::string_view result) {
    using Expand = BatteryTestReport::Expand;
    if (result == "@") return {true, "BatteryTestImpossible", Expand::None, {}};
    if (result == "&") return {true, "BatteryTestUnav", Expand::None, {}};
    std::optional<int64_t> v = TryParseInt64(result);
    if (v && *v == 255) return {true, "BatteryTestReplace", Expand::LineBreaks, {}};
    if (v && *v == 0) return {false, "BatteryTestOk", Expand::None, {}};
    // Accepts 20, 40, 60, 80 and 100. A value such as 50 falls through to UnknownResult and is
    // shown as received.
    if (v && *v > 0 && *v <= 100 && *v % 20 == 0)
        return {false, "BatteryTestResult", Expand::Argument, std::to_string(*v)};
    return {true, "UnknownResult", Expand::Argument, std::string(result)};
}

std::string BatteryTestModel::Start(uint32_t now) {
    running_ = true;
    startedAt_ = now;
    progress_ = 0;
    return RequestLine();
}

BatteryTestModel::Event BatteryTestModel::Tick(uint32_t now) {
    if (!running_) return Event::None;
    // Progress starts over at 0 instead of reaching kProgressMax, as the length of the test is not
    // known.
    progress_ = progress_ + 1 >= kProgressMax ? 0 : progress_ + 1;
    // The unsigned difference survives a wrap of the counter: a start at 4294967290 and a now of
    // 10 give 16.
    if (now - startedAt_ > kBatteryTestTimeoutMs) {
        running_ = false;
        return Event::TimedOut;
    }
    return Event::None;
}

BatteryTestModel::Event BatteryTestModel::Received(const StringList& items) {
    using namespace protocol;  // NOLINT: the codes and field names are the protocol's
    if (items.empty()) return Event::None;
    std::optional<int32_t> code = TryParseInt32(items[0]);
    if (!code) return Event::None;
    // A missing field reads as "&": as a result it reports BatteryTestUnav, and as Running it
    // keeps the wait going.
    auto field = [&items](size_t n) { return n < items.size() ? std::string_view(items[n]) : std::string_view("&"); };
    switch (*code) {
        case 1:
        case 500:
            // A lost link also ends a wait that is not the dialog's own.
            running_ = false;
            return Event::TimedOut;
        case 400:
            // Unlike reply 402, this one is taken even when no wait is open.
            running_ = false;
            result_ = ReportOfResult(field(ReplyItemIndex(MsgBatteryTest, "Result")));
            return Event::Finished;
        case 402:
            // While the test runs the wait goes on; once it no longer runs,
            // the result follows.
            if (!running_ || field(ReplyItemIndex(MsgModularBatteryTest, "Running")) != "0") return Event::None;
            running_ = false;
            result_ = ReportOfResult(field(ReplyItemIndex(MsgModularBatteryTest, "Result")));
            return Event::Finished;
        default:
            return Event::None;
    }
}

}  // namespace ondalink::plugin
