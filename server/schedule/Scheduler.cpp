#include "server/schedule/Scheduler.h"

#include <cerrno>
#include <cstdio>

#include "platform/ReplaceFile.h"

namespace ondalink::server {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The check closes the old day only when it follows the previous check
// closely; after a long pause (a suspended machine, a clock set forward) the
// entries of the old day are not run late.
constexpr int64_t kCatchUpLimitSeconds = 90;

}  // namespace

std::optional<TScheduleRecord> ParseScheduleRecord(std::string_view line) {
    StringList f;
    protocol::ScheduleEntryNumbers n;
    if (!protocol::SplitScheduleEntry(line, f, n)) return std::nullopt;
    TScheduleRecord entry;
    entry.Kind = f[0];
    entry.Repetition = f[1];
    // The numbers are kept in their canonical form, so the file written back
    // reads as the checks read it.
    entry.Day = std::to_string(n.Day);
    entry.Time = std::to_string(n.Time);
    entry.RestartDay = std::to_string(n.RestartDay);
    entry.RestartTime = std::to_string(n.RestartTime);
    return entry;
}

std::string ScheduleRecordLine(const TScheduleRecord& e) {
    return JoinStrings({e.Kind, e.Repetition, e.Day, e.Time, e.RestartDay, e.RestartTime}, '|');
}

Scheduler::Scheduler(std::string filePath, platform::Clock& clock, SchedulerHost& host)
    : filePath_(std::move(filePath)), clock_(clock), host_(host) {}

Scheduler::Moment Scheduler::Now() const {
    platform::LocalTime t = clock_.LocalNow();
    return Moment{protocol::DayNumber(t.year, t.month, t.day), t.SecondsOfDay(), t.weekday};
}

std::optional<TScheduleRecord> Scheduler::Entry(int32_t index) const {
    if (dueShutdown_ && dueShutdown_->Index == index) return dueShutdown_->Entry;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return std::nullopt;
    return entries_[static_cast<size_t>(index)];
}

void Scheduler::LoadSchedule() {
    LoadScheduleAsOf(Now());
}

bool Scheduler::LoadScheduleAsOf(const Moment& now) {
    entries_.clear();
    const int error = ReadTextLines(filePath_, kMaxTextLineBytes, [&](std::string&& line) {
        if (entries_.size() >= protocol::kMaxScheduleEntries) return false;
        std::optional<TScheduleRecord> entry = ParseScheduleRecord(line);
        if (!entry) return true;
        const int64_t day = *TryParseInt64(entry->Day);
        const int64_t time = *TryParseInt64(entry->Time);
        if (entry->Repetition == "O") {
            if (now.Absolute() > day * kSecondsPerDay + time) return true;
        } else if (entry->Repetition == "D") {
            entry->Done = now.SecondOfDay > time;
        } else if (now.Weekday >= day) {
            entry->Done = now.SecondOfDay > time;
        }
        entries_.push_back(std::move(*entry));
        return true;
    });
    return error == 0 || error == ENOENT;
}

bool Scheduler::SaveSchedule() {
    if (entries_.empty()) {
        return std::remove(filePath_.c_str()) == 0 || errno == ENOENT;
    }
    std::string content;
    for (const TScheduleRecord& entry : entries_) {
        content += ScheduleRecordLine(entry);
        content += "\r\n";
    }
    return platform::ReplaceFile(filePath_, content, 0644);
}

void Scheduler::ReloadSchedule() {
    ReloadScheduleAsOf(Now());
}

void Scheduler::ReloadScheduleAsOf(const Moment& asOf) {
    loadedWeekday_ = asOf.Weekday;
    loadedDay_ = asOf.Day;
    // A file that could not be read whole is not written back: what was not
    // read would be lost from it (or the whole file deleted).
    retryLoad_ = !LoadScheduleAsOf(asOf);
    if (!retryLoad_) SaveSchedule();
}

bool Scheduler::RunDueEntries(const Moment& now, bool onOldDay) {
    // Daily and weekly entries go by the time of day and the weekday; the
    // pass that closes the old day judges them at its end.
    const int32_t secondOfDay = onOldDay ? static_cast<int32_t>(kSecondsPerDay) : now.SecondOfDay;
    const int weekday = onOldDay ? loadedWeekday_ : now.Weekday;
    // One-time entries go by their moment: the closing pass runs those due
    // by the old day's end and leaves the new day's to the pass after the
    // reload.
    const int64_t absolute = onOldDay ? (loadedDay_ + 1) * kSecondsPerDay : now.Absolute();
    const int64_t warning = host_.WarningSeconds();
    for (size_t i = 0; i < entries_.size(); ++i) {
        TScheduleRecord& entry = entries_[i];
        if (entry.Done) continue;
        const int64_t day = TryParseInt64(entry.Day).value_or(-1);
        const int64_t time = TryParseInt64(entry.Time).value_or(0);
        // A warning time before midnight is negative: it counts as passed.
        const int64_t warningTime = time - warning;
        bool due = false;
        bool warningDue = false;
        if (entry.Repetition == "O") {
            due = absolute > day * kSecondsPerDay + time;
            warningDue = absolute > day * kSecondsPerDay + warningTime;
        } else if (entry.Repetition == "D" || weekday == day) {
            due = secondOfDay > time;
            warningDue = secondOfDay > warningTime;
        }
        if (warningDue && entry.Kind == "SR" && !entry.WarningDone) {
            host_.ScheduleWarningDue();
            entry.WarningDone = true;
        }
        if (!due) continue;
        entry.Done = true;
        if (entry.Kind == "BT") {
            host_.QueueBatteryTest();
        } else if (entry.Kind == "AT") {
            host_.StartAutonomyTest();
        } else {
            dueShutdown_ = DueShutdown{static_cast<int32_t>(i), entry};
            host_.ScheduleShutdownDue(static_cast<int32_t>(i));
            return false;
        }
    }
    return true;
}

void Scheduler::CheckSchedule() {
    const Moment now = Now();
    const int64_t wall = clock_.WallSeconds();
    const bool closeOldDay =
        lastCheckWall_ != 0 && wall - lastCheckWall_ <= kCatchUpLimitSeconds && now.Day == loadedDay_ + 1;
    lastCheckWall_ = wall;
    // A new date, not only a new weekday: after a week asleep (or a clock
    // set a week ahead) the entries done on the old date are due again.
    if (now.Day != loadedDay_ || retryLoad_) {
        // Entries due in the last seconds of the old day would be marked
        // undone by the reload: run them first. A shutdown found there keeps
        // the loaded entries until the next check, so that its index still
        // names its entry when the shutdown reads it.
        if (closeOldDay && !RunDueEntries(now, true)) return;
        // Once the old day is closed, no moment of the new day has been
        // checked yet, also when the reload was put off by a shutdown found
        // while closing: the new day's entries are judged from its start,
        // so those whose time has come since midnight run now.
        ReloadScheduleAsOf(closeOldDay ? Moment{now.Day, 0, now.Weekday} : now);
    }
    RunDueEntries(now, false);
}

}  // namespace ondalink::server
