#pragma once

// The client side of the alive check: asks each configured UPS server on its
// alive port whether it is alive.

#include <cstdint>

#include "common/GlobalUtils.h"
#include "platform/Clock.h"
#include "rs/core/RsSettings.h"

namespace ondalink::rs {

// Appends "ok" (alive) or "KO" to results and, when attemptsList is given,
// the attempts in decimal to it.
void AddAliveResult(bool alive, int attempts, StringList& results, StringList* attemptsList);

// Asks each address in order: up to `attempts` connections (at least one),
// each allowed timing.AliveTimeOut seconds, with a pause of timing.AliveDelay
// seconds on the clock after every failed one; once connected, sends
// AliveRequest and waits at most timing.AliveTimeOut seconds for a reply
// line (a time-out of 0 or below counts as 5 s). Empties results first and
// appends "ok" or "KO" per address; the attempts list (when given) is only
// appended to. Never raises: any error of an address gives "KO" for it. Blocks the caller for up to
// (AliveTimeOut + AliveDelay) x attempts seconds per unreachable address.
void CheckServersAlive(const StringList& addresses, uint16_t port, uint8_t attempts, StringList& results,
                       StringList* attemptsList, const TRsAliveCheck& timing,
                       platform::Clock& clock = platform::Clock::System());

}  // namespace ondalink::rs
