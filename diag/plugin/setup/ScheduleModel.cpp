/*
 * Turns schedule entries between comma-joined text, tree wording and request lines, and keeps the
 * list those texts live in. A transfer runs as StartTransfer, then TakeLine per line until it
 * returns true, then TransferComplete; whether the list is empty is what tells TakeLine if it is
 * at the count or at an entry. Entries from the server and from Add share one eight-item layout,
 * so viewing, checking and saving split them the same way and skip the first two items.
 */
#include "diag/plugin/setup/ScheduleModel.h"

#include <algorithm>

#include "common/protocol/DiagReplyFields.h"
#include "diag/plugin/setup/ProtocolChecks.h"

namespace ondalink::plugin {

namespace {

int IndexOf(std::string_view code, const std::array<std::string_view, 3>& codes) {
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code) return static_cast<int>(i);
    return -1;
}

// Split at "," keeping every item, also empty ones at the end.
StringList Items(std::string_view entry) {
    // An entry of n commas gives n + 1 trimmed items, so ",,SR,O" becomes "", "", "SR", "O". The
    // empty leading items of a locally added entry must survive, since readers address the items
    // by position.
    StringList items;
    size_t start = 0;
    while (true) {
        size_t comma = entry.find(',', start);
        items.push_back(Trim(entry.substr(start, comma == std::string_view::npos ? entry.npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

std::string DatePart(int repetition, const std::string& day, const std::string& time, const ScheduleTexts& t) {
    auto timeText = [&]() -> std::string {
        std::optional<int64_t> s = TryParseInt64(time);
        return s && *s >= 0 && *s < 86400 && t.Time ? t.Time(static_cast<int>(*s)) : "???";
    };
    switch (repetition) {
        case 0: {
            std::optional<int64_t> d = TryParseInt64(day);
            const std::string date = d && t.Date ? t.Date(*d) : "???";
            return t.AtDate + " " + date + " " + t.AtTime + " " + timeText();
        }
        case 1:
            return t.AtTime + " " + timeText();
        default: {
            std::optional<int64_t> d = TryParseInt64(day);
            // The range test guards the index into the seven day names.
            const std::string weekday = d && *d >= 0 && *d <= 6 ? t.Days[*d] : "???";
            return t.Every + " " + weekday + " " + t.AtTime + " " + timeText();
        }
    }
}

}  // namespace

std::optional<ScheduleEntryView> ViewEntry(std::string_view entry) {
    StringList items = Items(entry);
    if (items.size() < 8) return std::nullopt;
    const int kind = IndexOf(items[2], kScheduleKinds);
    const int repetition = IndexOf(items[3], kScheduleRepetitions);
    if (kind < 0 || repetition < 0) return std::nullopt;
    // The numbers stay text here; EntryText decides later whether each can be shown.
    return ScheduleEntryView{kind, repetition, items[4], items[5], items[6], items[7]};
}

std::string EntryText(const ScheduleEntryView& e, const ScheduleTexts& t) {
    std::string text = t.Frequency[e.Repetition] + " -> " + DatePart(e.Repetition, e.Day, e.Time, t);
    // A restore part belongs to kind 0 alone, and a restore time of "-1" is the mark Add writes
    // for none.
    if (e.Kind == 0 && e.RestoreTime != "-1")
        text += "  [" + t.Restore + " " + DatePart(e.Repetition, e.RestoreDay, e.RestoreTime, t) + "]";
    return text;
}

bool RestoreIsAfterStart(const NewEntry& e) {
    if (e.Kind != 0 || !e.Restore) return true;
    switch (e.Repetition) {
        case 0:
            // Both moments become seconds since day 0: day 100 at 82800 is 8722800, day 101 at
            // 3600 is 8730000, so that restore passes. An equal moment fails.
            return e.Day * 86400 + e.Time < e.RestoreDay * 86400 + e.RestoreTime;
        case 1:
            return e.Time != e.RestoreTime;
        default:
            // A week repeats, so no moment is later than another and any difference in day or time
            // passes.
            return e.Day != e.RestoreDay || e.Time != e.RestoreTime;
    }
}

bool IsSendableEntry(std::string_view entry) {
    StringList items = Items(entry);
    if (items.size() < 8) return false;
    // The check covers the fields from kind onwards, joined by "|" where the entry has ",".
    StringList fields(items.begin() + 2, items.end());
    return IsValidScheduleRecord(JoinStrings(fields, '|'));
}

void ScheduleModel::StartTransfer() {
    // TakeLine takes an empty list as "the count comes next", so leftovers here would make it read
    // the count as a line index.
    entries_.clear();
}

bool ScheduleModel::TakeLine(const StringList& items) {
    // The count first, then a line index per line, then "@".
    constexpr size_t kValue = protocol::ReplyItemIndex(protocol::MsgScheduleFile, "Value");
    const std::string_view field = items.size() > kValue ? std::string_view(items[kValue]) : std::string_view();
    if (entries_.empty()) {
        std::optional<int64_t> n = TryParseInt64(field);
        if (!n || *n > static_cast<int64_t>(kMaxScheduleEntries)) {
            entries_.clear();
            return true;
        }
        if (*n == 0) return true;
        // The empty placeholders fix the size and move TakeLine on to the entry phase; lines may
        // then arrive in any order.
        if (*n > 0) entries_.assign(*n, std::string());
        return false;
    }
    if (field == "@") return true;
    std::optional<int64_t> i = TryParseInt64(field);
    if (!i) return true;
    // Line indexes start at 1: with three entries, index 3 fills the last place and index 4 is
    // ignored. The whole line is kept, code and index included.
    if (*i >= 1 && *i <= static_cast<int64_t>(entries_.size())) entries_[*i - 1] = JoinStrings(items, ',');
    return false;
}

void ScheduleModel::TransferComplete() {
    waiting_ = false;
    modified_ = false;
}

AddResult ScheduleModel::Add(const NewEntry& e) {
    if (!RestoreIsAfterStart(e)) return AddResult::WrongRestore;
    if (entries_.size() >= kMaxScheduleEntries) return AddResult::Full;
    const bool restore = e.Kind == 0 && e.Restore;
    // A daily shutdown at 79200 restored at 21600 becomes ",,SR,D,0,79200,0,21600"; without a
    // restore it ends in "-1,-1". The at() calls throw for a kind or repetition outside the
    // tables.
    const std::string entry = ",," + std::string(kScheduleKinds.at(e.Kind)) + "," +
                              std::string(kScheduleRepetitions.at(e.Repetition)) + "," + std::to_string(e.Day) + "," +
                              std::to_string(e.Time) + "," + (restore ? std::to_string(e.RestoreDay) : "-1") + "," +
                              (restore ? std::to_string(e.RestoreTime) : "-1");
    if (!IsSendableEntry(entry)) return AddResult::Invalid;
    entries_.push_back(entry);
    modified_ = true;
    return AddResult::Added;
}

void ScheduleModel::Delete(const std::vector<int>& indexes) {
    bool any = false;
    for (int i : indexes) {
        if (i < 0 || i >= static_cast<int>(entries_.size())) continue;
        // Marking first and erasing afterwards keeps the remaining indexes valid while the loop
        // runs, and lets an index occur twice. The erase takes out every empty text, placeholders
        // no line has filled among them.
        entries_[i].clear();
        any = true;
    }
    if (!any) return;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), std::string()), entries_.end());
    modified_ = true;
}

std::string ScheduleModel::SaveLine() const {
    StringList items{"203"};
    for (const std::string& entry : entries_) {
        if (!IsSendableEntry(entry)) continue;
        StringList all = Items(entry);
        // The two leading items are local to the list and are cut off before sending.
        items.push_back(JoinStrings(StringList(all.begin() + 2, all.end()), ','));
    }
    if (items.size() == 1) items.push_back("0");
    return FrameList(items);
}

}  // namespace ondalink::plugin
