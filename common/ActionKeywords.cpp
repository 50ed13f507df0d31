/*
 * Looks up action keywords and checks the stored text of an event, such as
 * "6|$LOG|$R_SHUT,host,port". CheckEventText splits at "|" into the event number and the actions,
 * then splits each action at "," and holds it against the keyword table. It stops at the first
 * fault and returns its description, with actions and parameters counted from 1.
 */
#include "common/ActionKeywords.h"

#include "common/GlobalUtils.h"

namespace ondalink {

std::optional<ActionKind> FindActionKind(std::string_view keyword) {
    for (size_t i = 0; i < kActionKeywords.size(); ++i) {
        // The row index becomes the kind, so table rows and ActionKind values must keep the same
        // order.
        if (kActionKeywords[i].keyword == keyword) return static_cast<ActionKind>(i);
    }
    return std::nullopt;
}

const ActionKeyword& ActionKeywordOf(ActionKind kind) {
    // at() throws std::out_of_range for a value outside the table.
    return kActionKeywords.at(static_cast<size_t>(kind));
}

bool IsValidActionParameter(std::string_view text) {
    return !text.empty() && text.find_first_of("|,\r\n") == std::string_view::npos;
}

std::string CheckEventText(std::string_view text) {
    StringList items;
    SplitStringByChar(text, '|', items, true);
    if (items.empty()) return "no event number";
    const std::optional<int32_t> event = TryParseInt32(items[0]);
    if (!event || *event < 0 || *event > kLastEventNumber) {
        return "event number \"" + items[0] + "\" is not 0 to " + std::to_string(kLastEventNumber);
    }
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string where = "action " + std::to_string(i);
        StringList action;
        SplitStringByChar(items[i], ',', action, true);
        if (action.empty() || action[0].empty()) return where + " is empty";
        const std::optional<ActionKind> kind = FindActionKind(action[0]);
        if (!kind) return where + ": unknown keyword \"" + action[0] + "\"";
        const int wanted = ActionKeywordOf(*kind).parameterCount;
        // The keyword itself is not a parameter: "$R_SHUT,host,port" has three parts and gives 2.
        const int given = static_cast<int>(action.size()) - 1;
        if (given != wanted) {
            return where + ": " + action[0] + " takes " + std::to_string(wanted) + " parameter" +
                   (wanted == 1 ? "" : "s") + ", not " + std::to_string(given);
        }
        for (size_t p = 1; p < action.size(); ++p) {
            if (action[p].empty()) return where + ": parameter " + std::to_string(p) + " is empty";
        }
    }
    return {};
}

}  // namespace ondalink
