/*
 * Turns a split event-list reply into display lines: the count field decides between a single
 * value word and the event fields, which are then parsed one by one.
 */
#include "diag/plugin/EventLines.h"

#include <optional>

#include "common/Constants.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {

std::vector<std::string> BuildEventLines(const StringList& items, const ValueWords& words) {
    using protocol::MsgEventList, protocol::ReplyItemIndex;
    constexpr size_t kCount = ReplyItemIndex(MsgEventList, "Count");
    constexpr size_t kFirstEvent = ReplyItemIndex(MsgEventList, "Event");
    const std::string count = items.size() > kCount ? items[kCount] : std::string();
    std::optional<int64_t> number = TryParseInt64(count);
    if (!number) return {FormatMissingValue(count, words)};
    // The count is only a gate; the number of lines comes from the fields present, up to the
    // limit.
    if (*number < 1) return {words.none};
    std::vector<std::string> lines;
    // Bounded by items.size(), so a count larger than the reply reads nothing past its end.
    const size_t last = std::min(items.size(), kFirstEvent + kMaxEventLines);
    for (size_t i = kFirstEvent; i < last; ++i) {
        StringList parts;
        SplitStringByChar(items[i], ',', parts, true);
        if (parts.size() != 3) continue;
        std::optional<int32_t> code = TryParseInt32(parts[2]);
        if (!code || *code < 1 || *code > 39) continue;
        std::string line(EventCodeText(*code));
        // Time goes in front first and date second, which yields date, time, text.
        if (parts[1] != kFieldNotAvailable) line = parts[1] + " " + line;
        if (parts[0] != kFieldNotAvailable) line = parts[0] + " " + line;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ondalink::plugin
