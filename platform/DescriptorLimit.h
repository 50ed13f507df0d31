#pragma once

// How many descriptors this process may hold open. A service that serves
// many connections at once raises its own soft limit toward the hard one,
// so that a full service does not starve the rest of the process.

#include <cstdint>

namespace ondalink::platform {

// A limit the system does not bound.
inline constexpr uint64_t kUnlimitedDescriptors = UINT64_MAX;

// The soft limit under which wanted descriptors fit: soft itself when they
// already do, else wanted, but never past hard. Never lower than soft.
uint64_t RaisedSoftLimit(uint64_t soft, uint64_t hard, uint64_t wanted);

// Raises this process's soft limit of open descriptors toward wanted, as
// RaisedSoftLimit says; never lowers it. 0, or the errno of the read or of
// the change that failed.
int RaiseDescriptorLimit(uint64_t wanted);

}  // namespace ondalink::platform
