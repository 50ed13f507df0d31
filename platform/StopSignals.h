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

}  // namespace ondalink::platform
