/*
 * Searches the constant reply table by code and lists the field places that a caller's predicate
 * does not claim.
 */
#include "common/protocol/DiagReplyFields.h"

#include <algorithm>

namespace ondalink::protocol {

std::span<const ReplyFields> ReplyFieldTable() {
    return detail::kTable;
}

const ReplyFields* FindReplyFields(int32_t code) {
    // The table is in code order.
    auto it = std::lower_bound(std::begin(detail::kTable), std::end(detail::kTable), code,
                               [](const ReplyFields& row, int32_t c) { return row.Code < c; });
    // The search stops at the first row not below code, so a gap in the codes lands on a later row
    // and must yield nullptr.
    return it != std::end(detail::kTable) && it->Code == code ? &*it : nullptr;
}

std::vector<ReplyFieldPlace> UnattachedReplyFields(const std::function<bool(const ReplyFieldPlace&)>& attached) {
    std::vector<ReplyFieldPlace> missing;
    for (const ReplyFields& row : detail::kTable) {
        // Items count as one extra place: MsgEventList has one field plus items, so places 0 and 1
        // are asked.
        const size_t places = row.Fields.size() + (row.HasItems() ? 1 : 0);
        for (size_t i = 0; i < places; ++i) {
            const ReplyFieldPlace place{row.Code, i};
            if (!attached(place)) missing.push_back(place);
        }
    }
    return missing;
}

}  // namespace ondalink::protocol
