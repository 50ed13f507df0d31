#pragma once

// Turns one unscrambled line of the server into display texts of the
// monitor's record, and tells whether the line completes the reply that a
// request waits for. The server's lines are untrusted: every item count is
// checked before an item is read, and no count from the line allocates
// before the items it announces are there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/DiagReplyFields.h"
#include "diag/console/MonitorData.h"

namespace ondalink::console {

// Most schedule entries one transfer may bring, and most alarm or event
// lines the lists keep; further ones are ignored.
inline constexpr std::size_t kMaxScheduleEntries = 4096;
inline constexpr std::size_t kMaxListLines = 4096;

enum class DecodeResult {
    Complete,     // a complete reply of a known code: ends the wait
    NotComplete,  // anything else: the wait goes on
    Failed,       // the line broke off while it was applied: the flag stays
};

struct DecodeOutcome {
    DecodeResult result = DecodeResult::NotComplete;
    // A server notice to show once the record is released.
    std::optional<std::string> notice;
    // Notices MsgCommLost and MsgCommRestored: the UPS is gone / back.
    std::optional<bool> upsPresent;
};

// Applies the line (a framed message, "<|code|field|...|>") to values.
DecodeOutcome DecodeReply(std::string_view line, TUpsData& values);

// What the monitor does with a place of the protocol's reply table: true
// when the decoder reads it or passes it by on purpose (a field only a
// windowed client shows). A test checks that no place of the table is left
// without a decision.
bool MonitorAttachesReplyField(const protocol::ReplyFieldPlace& place);

// The item count (code included) that a reply decoded by field rules must
// have, and whether more may follow; checked against the reply table.
struct MonitorReplyShape {
    int code = 0;
    std::size_t items = 0;
    bool atLeast = false;
};
std::vector<MonitorReplyShape> MonitorReplyShapes();

}  // namespace ondalink::console
