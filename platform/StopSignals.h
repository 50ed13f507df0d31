#pragma once

#include "platform/UniqueFd.h"

namespace ondalink::platform {

// SIGTERM (the service stop) and SIGINT (Ctrl-C), taken as data rather than
// by handlers: blocks both in the calling thread, and so in every thread it
// starts afterwards (call it at the start of main, before any thread
// exists), and returns a signalfd that reads them; invalid when signalfd
// fails. Children started through SpawnProcess get a clean mask.
// nonBlocking: reads of the descriptor return at once when nothing waits.
UniqueFd BlockStopSignals(bool nonBlocking = false);

// Reads every stop signal waiting on a non-blocking descriptor of
// BlockStopSignals; true when there was at least one.
bool TakeStopSignals(int signalFd);

// Writes to a closed pipe or connection fail (EPIPE) instead of ending the
// process with SIGPIPE.
void IgnoreBrokenPipes();

}  // namespace ondalink::platform
