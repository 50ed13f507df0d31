#pragma once

// The seam to the weekly schedule (data/sch_data.dat): the 1 s tick checks
// it every 30 s while it has entries, the start loads it, the stop empties
// it, and the local shutdown reads the entry that caused a scheduled
// shutdown to compute the UPS's restart.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ondalink::server {

// The schedule file under InstallPath.
inline constexpr std::string_view kScheduleFile = "data/sch_data.dat";

// One schedule entry: the six fields of its line and the day's flags.
struct TScheduleRecord {
    std::string Kind;         // "SR" shutdown and restart, "BT" battery test, "AT" autonomy test
    std::string Repetition;   // "O" once, "D" daily, "W" weekly
    std::string Day;          // "O": day number (days since 30/12/1899); "W": weekday 0 Sunday..6
    std::string Time;         // seconds since midnight
    std::string RestartDay;   // as Day, "-1" for none
    std::string RestartTime;  // seconds since midnight, "-1" for none
    bool WarningDone = false;
    bool Done = false;
};

// Every call runs in the main thread (or a client's thread for an upload)
// under the server lock.
class ScheduleHook {
public:
    virtual ~ScheduleHook() = default;
    // True when the schedule holds entries (the tick then runs the check).
    virtual bool HasEntries() const = 0;
    // The 30 s check: may set SchedWarningDue, SchedShutdownDue and
    // SchedEntryIndex, or queue a test.
    virtual void CheckSchedule() = 0;
    // Remembers today's weekday, loads the file and writes it back.
    virtual void ReloadSchedule() = 0;
    // Empties the loaded schedule (at stop).
    virtual void Clear() = 0;
    // The entry at index; nothing when there is none.
    virtual std::optional<TScheduleRecord> Entry(int32_t index) const = 0;
};

// A schedule without entries, for a server built without the scheduler.
class EmptySchedule final : public ScheduleHook {
public:
    bool HasEntries() const override { return false; }
    void CheckSchedule() override {}
    void ReloadSchedule() override {}
    void Clear() override {}
    std::optional<TScheduleRecord> Entry(int32_t) const override { return std::nullopt; }
};

}  // namespace ondalink::server
