#pragma once

// The weekly schedule of the UPS server (data/sch_data.dat): shutdowns with
// the UPS switched off and on again, battery tests and autonomy tests, run
// once, daily or weekly. The entry lines and their checks are the
// protocol's (common/protocol/ScheduleEntries.h).
//
// Every call runs under the server lock: in the main thread, or in a
// client's thread for an upload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/protocol/ScheduleEntries.h"
#include "platform/Clock.h"
#include "server/core/ScheduleHook.h"

namespace ondalink::server {

// The entry of a valid line (flags false); nothing for an invalid one.
std::optional<TScheduleRecord> ParseScheduleRecord(std::string_view line);
// The file line of an entry: the six fields joined by "|".
std::string ScheduleRecordLine(const TScheduleRecord& entry);

// What the schedule check does to the server.
class SchedulerHost {
public:
    virtual ~SchedulerHost() = default;
    // Seconds of warning before a scheduled shutdown (SrvDownWarningTime).
    virtual int32_t WarningSeconds() const = 0;
    // A scheduled shutdown is due within the warning time (event 11 follows).
    virtual void ScheduleWarningDue() = 0;
    // The shutdown of the entry at index is due now (event 10 follows).
    virtual void ScheduleShutdownDue(int32_t index) = 0;
    // Queues the battery test (400) as the server's own request.
    virtual void QueueBatteryTest() = 0;
    // Asks for the start of the autonomy test through the request checks of
    // a client's 401, without a connection.
    virtual void StartAutonomyTest() = 0;
};

class Scheduler final : public ScheduleHook {
public:
    // filePath: the schedule file; clock and host outlive the scheduler.
    Scheduler(std::string filePath, platform::Clock& clock, SchedulerHost& host);

    // Also true while a load that failed waits to be tried again.
    bool HasEntries() const override { return !entries_.empty() || retryLoad_; }
    // The 30 s check: reload at a change of the date (after the entries
    // still due on the old day have run), then the warnings and the due
    // entries in file order.
    void CheckSchedule() override;
    // Remembers today's weekday, LoadSchedule, SaveSchedule (not when the
    // file could not be read whole: it is left as it is).
    void ReloadSchedule() override;
    void Clear() override {
        entries_.clear();
        dueShutdown_.reset();
        retryLoad_ = false;
    }
    // The entry at index; for the index of the last shutdown that fell due,
    // that shutdown's entry as it was then, whatever reloads came since.
    std::optional<TScheduleRecord> Entry(int32_t index) const override;

    // Fills the entries from the file: invalid lines are skipped, one-time
    // entries already past dropped, daily and weekly entries whose time has
    // passed today marked done. A missing file is an empty schedule.
    void LoadSchedule();
    // Writes the entries back, or deletes the file when there are none.
    // False when the file could not be written or deleted.
    bool SaveSchedule();

    const std::vector<TScheduleRecord>& Entries() const { return entries_; }
    const std::string& FilePath() const { return filePath_; }

private:
    // The local time as seconds since 30/12/1899 00:00 (no time zone).
    struct Moment {
        int64_t Day = 0;  // day number
        int32_t SecondOfDay = 0;
        int Weekday = 0;  // 0 Sunday
        int64_t Absolute() const { return Day * 86400 + SecondOfDay; }
    };
    Moment Now() const;
    // LoadSchedule and ReloadSchedule with the entries judged as of asOf:
    // daily and weekly entries whose time of day is before it are done.
    // False when the file is there but could not be read whole.
    bool LoadScheduleAsOf(const Moment& asOf);
    void ReloadScheduleAsOf(const Moment& asOf);
    // One pass over the entries. onOldDay: the pass that closes the day of
    // the last load: daily and weekly entries judged at its very end, on its
    // weekday. False when a shutdown became due (the pass stopped there).
    bool RunDueEntries(const Moment& now, bool onOldDay);

    std::string filePath_;
    platform::Clock& clock_;
    SchedulerHost& host_;
    std::vector<TScheduleRecord> entries_;
    int loadedWeekday_ = -1;
    int64_t loadedDay_ = 0;
    int64_t lastCheckWall_ = 0;  // wall seconds of the last check, 0 before the first
    bool retryLoad_ = false;     // the last reload could not read the file: the next check tries again
    // The last shutdown that fell due: its index and its entry. The shutdown
    // reads it at a later evaluation, after checks or uploads may have
    // reloaded the entries.
    struct DueShutdown {
        int32_t Index = 0;
        TScheduleRecord Entry;
    };
    std::optional<DueShutdown> dueShutdown_;
};

}  // namespace ondalink::server
