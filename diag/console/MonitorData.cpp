/*
 * Resets the monitor's whole record by moving the parts to be kept aside, assigning a fresh record
 * and putting them back.
 */
#include "diag/console/MonitorData.h"

#include <utility>

namespace ondalink::console {

void ClearMonitorValues(TUpsData& values) {
    const uint8_t familyCode = values.info.familyCode;
    TUpsAlarmsEventsTableData alarmTexts = std::move(values.alarmTexts);
    TUpsAlarmsEventsTableData eventTexts = std::move(values.eventTexts);
    StringList alarmLines = std::move(values.alarms.alarmLines);
    // A field added to the record is cleared here unless it is saved above.
    values = TUpsData{};
    values.info.familyCode = familyCode;
    values.alarmTexts = std::move(alarmTexts);
    values.eventTexts = std::move(eventTexts);
    values.alarms.alarmLines = std::move(alarmLines);
}

}  // namespace ondalink::console
