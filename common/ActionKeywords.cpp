#include "common/ActionKeywords.h"

namespace ondalink {

std::optional<ActionKind> FindActionKind(std::string_view keyword) {
    for (size_t i = 0; i < kActionKeywords.size(); ++i) {
        if (kActionKeywords[i].keyword == keyword) return static_cast<ActionKind>(i);
    }
    return std::nullopt;
}

const ActionKeyword& ActionKeywordOf(ActionKind kind) {
    return kActionKeywords.at(static_cast<size_t>(kind));
}

}  // namespace ondalink
