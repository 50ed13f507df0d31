#pragma once

// The screens that read the UPS: the data screens of the whole UPS (info,
// main, input, output, battery, hardware, history, events, alarms) and the
// module screens of a modular UPS. Each sends its requests, then prints the
// texts the decoder stored, as labelled lines described by tables.

#include <string_view>

#include "common/protocol/DiagCodes.h"
#include "diag/console/MonitorContext.h"

namespace ondalink::console {

void ShowInfoData(MonitorContext& context);
void ShowMainData(MonitorContext& context);
void ShowInputData(MonitorContext& context);
void ShowOutputData(MonitorContext& context);
void ShowBatteryData(MonitorContext& context);
void ShowHardwareData(MonitorContext& context);
void ShowHistoryData(MonitorContext& context);
void ShowEventList(MonitorContext& context);
void ShowModularEventList(MonitorContext& context);
void ShowAlarmList(MonitorContext& context);
// One module screen (MsgModuleInfo to MsgModuleHardwareData); refresh is
// offered for every one but MsgModuleInfo, and for that one only with
// several modules.
void RunModuleScreen(MonitorContext& context, protocol::DiagMessage code, std::string_view title);
// The event list selector 0..3; nothing when the answer is empty.
std::optional<int> AskEventListSelector(Screen& screen);

// The lines of a data screen for a family, built from the record (the
// title first). Exposed for tests.
StringList MainDataLines(const TUpsData& values);
StringList InputDataLines(const TUpsData& values);
StringList OutputDataLines(const TUpsData& values);
StringList ModuleLines(protocol::DiagMessage code, std::string_view title, const TUpsData& values);

}  // namespace ondalink::console
