/*
 * Resets the record's list tables to a consistent empty state, leaving ReadIndex, Selector and
 * ResetResult as they were.
 */
#include "common/UpsData.h"

namespace ondalink {

void EmptyTable(TPantorAlarmsEventsTableData& table) {
    table.Count = "0";
    table.Entries.clear();
}

void EmptyTable(TPantorEventsList& table) {
    table.Count = "0";
    table.List.clear();
}

void EmptyTable(TUpsEventListData& table) {
    table.Count = "0";
    table.List.clear();
}

}  // namespace ondalink
