/*
 * Keeps the completion time of each named exchange and tells from it whether a read can be
 * answered without asking the UPS again.
 */
#include "server/core/ExchangeRecords.h"

#include "server/core/ServerData.h"

namespace ondalink::server {

void ExchangeRecords::Completed(std::string_view exchange, int64_t nowMs) {
    changing_ = false;
    if (exchange.empty()) {
        ForgetAll();
        return;
    }
    completedMs_[std::string(exchange)] = nowMs;
}

bool ExchangeRecords::Answers(std::string_view source, std::string_view exchange, int64_t nowMs,
                              int64_t periodMs) const {
    // With a period of 1000 and a completion at 5000, a read at 5999 is answered from the record
    // and one at 6000 is not.
    if (changing_ || source == kInternalSource || exchange.empty()) return false;
    auto it = completedMs_.find(std::string(exchange));
    // A clock that went back (it should not: monotonic) proves nothing.
    return it != completedMs_.end() && nowMs >= it->second && nowMs - it->second < periodMs;
}

}  // namespace ondalink::server
