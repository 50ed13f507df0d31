// libFuzzer harness: the block of a schedule upload (request 203) as it
// arrives after its request line, through the decoder and on to what the
// server does with a schedule it accepted: each entry read as the scheduler
// reads its file, written back and read again, and the restart of a
// scheduled shutdown planned from it.
//
// The first input byte chooses whether the rest is the block as on the wire
// (scrambled lines) or clear lines that the harness scrambles first, so that
// the entry checks behind the scrambler are reached with any text; the next
// four bytes give the moment the restart is planned at.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/ScheduleEntries.h"
#include "server/core/LocalShutdown.h"
#include "server/schedule/Scheduler.h"

namespace {

using namespace ondalink;

// The clear lines of the input (split at LF) as an upload block would carry them.
std::string ScrambledBlock(std::string_view clear) {
    StringList lines;
    size_t start = 0;
    while (start <= clear.size()) {
        const size_t lf = clear.find('\n', start);
        const size_t end = lf == std::string_view::npos ? clear.size() : lf;
        lines.emplace_back(clear.substr(start, end - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return protocol::BuildScheduleUpload(lines);
}

void CheckAcceptedEntry(const std::string& entry, int64_t now, int32_t offDelay) {
    // The schedule file keeps one entry a line.
    if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
    const std::optional<server::TScheduleRecord> record = server::ParseScheduleRecord(entry);
    if (!record) __builtin_trap();
    // What the scheduler writes back reads as the same entry.
    const std::optional<server::TScheduleRecord> again =
        server::ParseScheduleRecord(server::ScheduleRecordLine(*record));
    if (!again || server::ScheduleRecordLine(*again) != server::ScheduleRecordLine(*record)) __builtin_trap();
    if (const std::optional<server::RestartPlan> plan = server::PlanScheduledRestart(*record, now, offDelay)) {
        if (plan->DelaySeconds < 1) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Local times without the machine's zone, so that a finding reproduces.
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool clear = (data[0] & 1) != 0;
    const int32_t offDelay = static_cast<int32_t>(data[0] >> 1) * 10;
    // Any moment from 1970 to about 2106.
    const int64_t now =
        static_cast<int64_t>(static_cast<uint32_t>(data[1]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
                             static_cast<uint32_t>(data[3]) << 8 | data[4]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string block = clear ? ScrambledBlock(rest) : std::string(rest);

    StringList entries;
    if (!protocol::ParseScheduleUpload(block, entries)) return 0;
    if (entries.size() > protocol::kMaxScheduleEntries) __builtin_trap();
    for (const std::string& entry : entries) CheckAcceptedEntry(entry, now, offDelay);

    // The client's side builds the block from the entries: it decodes to them.
    StringList decoded;
    if (!protocol::ParseScheduleUpload(protocol::BuildScheduleUpload(entries), decoded) || decoded != entries) {
        __builtin_trap();
    }
    return 0;
}
