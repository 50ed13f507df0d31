#pragma once

// The entries of the UPS server's schedule as the scheduling dialog holds
// them: one text of eight items joined by "," per entry (the transfer's code
// and line index, both empty for an entry added here, then kind, repetition,
// day, time, restore day, restore time), the 202 transfer that fills them,
// Add and Delete, and the single 203 line of a Save.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

inline constexpr std::array<std::string_view, 3> kScheduleKinds{"SR", "BT", "AT"};
inline constexpr std::array<std::string_view, 3> kScheduleRepetitions{"O", "D", "W"};

// One entry split into its items; nothing for an entry the tree does not
// show (fewer than eight items, an unknown kind or repetition).
struct ScheduleEntryView {
    int Kind = 0;        // index into kScheduleKinds
    int Repetition = 0;  // index into kScheduleRepetitions
    std::string Day, Time, RestoreDay, RestoreTime;
};
std::optional<ScheduleEntryView> ViewEntry(std::string_view entry);

// What the tree text is built from (language texts and the locale's date
// and time formats).
struct ScheduleTexts {
    std::array<std::string, 3> Frequency;  // "SchedulingFreqO", "D", "W"
    std::string AtDate, AtTime, Every, Restore;
    std::array<std::string, 7> Days;
    std::function<std::string(int64_t dayNumber)> Date;  // short date of a day number
    std::function<std::string(int seconds)> Time;        // long time of 0..86399 s
};
// The text of an entry's tree node; "???" stands for a number that cannot be
// shown.
std::string EntryText(const ScheduleEntryView& entry, const ScheduleTexts& texts);

// What the user chose for a new entry. Days are day numbers for once,
// 0 for daily, the weekday for weekly; times are seconds of the day.
struct NewEntry {
    int Kind = 0;
    int Repetition = 0;
    int64_t Day = 0;
    int Time = 0;
    bool Restore = false;
    int64_t RestoreDay = 0;
    int RestoreTime = 0;
};
// Whether a shutdown's restore comes after it: once, the restore moment is
// later; daily, the times differ; weekly on the same weekday, the times
// differ. Entries without a restore always pass.
bool RestoreIsAfterStart(const NewEntry& entry);

enum class AddResult { Added, WrongRestore, Invalid, Full };

class ScheduleModel {
public:
    // A 202 transfer is asked for: the entries are emptied.
    void StartTransfer();
    bool Waiting() const { return waiting_; }
    void SetWaiting(bool waiting) { waiting_ = waiting; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // One line of a 202 transfer (items: code, fields). True when the
    // transfer is complete. A count above the entry limit is unreadable.
    bool TakeLine(const StringList& items);
    // The transfer completed: not waiting, not modified.
    void TransferComplete();

    // Adds an entry after the checks; Modified on success.
    AddResult Add(const NewEntry& entry);
    // Removes the entries of the indexes; Modified when any was removed.
    void Delete(const std::vector<int>& indexes);

    // The request of a Save: <|203|entry|...|>, each entry's last six items
    // joined by ","; <|203|0|> for none. Entries the server would refuse
    // (never shown, so never editable) are left out.
    std::string SaveLine() const;

    const StringList& Entries() const { return entries_; }

private:
    StringList entries_;
    bool waiting_ = false;
    bool modified_ = false;
};

// The six schedule fields of an entry as the server's check reads them.
bool IsSendableEntry(std::string_view entry);

}  // namespace ondalink::plugin
