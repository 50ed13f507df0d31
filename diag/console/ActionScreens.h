#pragma once

// The screens that change something: battery and autonomy tests, the server
// shutdown, the UPS setup writes and the resets. Each asks its questions,
// sends its request and shows what the decoder stored from the reply.

#include <cstdint>

#include "diag/console/MonitorContext.h"

namespace ondalink::console {

void RunBatteryTest(MonitorContext& context);
void RunAutonomyTest(MonitorContext& context);
// True when the server shutdown's result text is "Executed".
bool ServerShutdown(MonitorContext& context);
// ServerShutdown, then closes the connection when it was executed; true
// when the connection was closed.
bool ShutdownAndDisconnect(MonitorContext& context);
void SetInputData(MonitorContext& context);
void SetOutputData(MonitorContext& context);
void SetBatteryData(MonitorContext& context);
void SetBuzzer(MonitorContext& context);
void SetUpsClock(MonitorContext& context);
void SetRelayContacts(MonitorContext& context);
void ResetBatteryHistory(MonitorContext& context);
void ResetEventList(MonitorContext& context);

// A decimal value in ten-thousandths rounded to the nearest tenth (halves to
// even), as a number of tenths: 12.34 gives 123.
int64_t TenthsFromDecimal(int64_t tenThousandths);
// The year as it is sent: a four-digit year loses its century (2026 -> 26).
std::string YearField(int year);

}  // namespace ondalink::console
