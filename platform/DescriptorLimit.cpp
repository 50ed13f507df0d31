/*
 * Raises the soft RLIMIT_NOFILE within the hard limit, working on plain integers in which
 * "unlimited" is the largest value and so compares correctly.
 */
#include "platform/DescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace ondalink::platform {

namespace {

uint64_t FromRlim(rlim_t value) {
    return value == RLIM_INFINITY ? kUnlimitedDescriptors : static_cast<uint64_t>(value);
}

rlim_t ToRlim(uint64_t value) {
    return value == kUnlimitedDescriptors ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

}  // namespace

uint64_t RaisedSoftLimit(uint64_t soft, uint64_t hard, uint64_t wanted) {
    if (soft >= wanted) return soft;
    // Soft 1024, hard 4096 and wanted 8192 give 4096.
    return std::max(soft, std::min(wanted, hard));
}

int RaiseDescriptorLimit(uint64_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return errno;
    const uint64_t soft = FromRlim(limit.rlim_cur);
    const uint64_t raised = RaisedSoftLimit(soft, FromRlim(limit.rlim_max), wanted);
    if (raised == soft) return 0;
    // Only the soft value changes; raising it up to the hard one needs no privilege.
    limit.rlim_cur = ToRlim(raised);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
}

}  // namespace ondalink::platform
