#pragma once

// The monitor's run: the banner, the connection dialogue, and the menu tree
// of the connected UPS family.

#include "diag/console/MonitorContext.h"
#include "platform/Clock.h"

namespace ondalink::console {

inline constexpr uint16_t kDefaultServerPort = 5769;

// The whole interactive run; returns when the user quits (Q, or the end of
// the input).
void RunMonitor(Screen& screen, platform::Clock& clock);

// Address and port prompts, connect and identification; false only when the
// user cancelled with Q.
bool AskAndConnect(MonitorContext& context);
void ToggleServerConnection(MonitorContext& context);
void MainMenu(MonitorContext& context);

// True when the connection may use the protected menus: no password is set,
// it was proved already, or the user proves it now (request MsgPasswordProof). The typed
// password is wiped once the proof is computed.
bool EnsureMonitorPassword(MonitorContext& context);

}  // namespace ondalink::console
