/*
 * Turns the text steps of a UPS calendar into grid rows and back. Load decodes each step text into
 * a row, the setters change rows in place, and BuildSteps encodes them again for the write.
 * Numbers that cannot be read become -1 on the way in, and a row lacking a number its type needs
 * goes out as the empty step. StepValueText only formats a row for display and changes nothing.
 */
#include "diag/plugin/setup/StepCodec.h"

namespace ondalink::plugin {

namespace {

// The range is checked on the 64-bit value before narrowing, so a huge number cannot wrap into
// range; "*" yields -1 like other non-numbers.
int ItemInRange(std::string_view text, int min, int max) {
    std::optional<int64_t> v = TryParseInt64(text);
    return v && *v >= min && *v <= max ? static_cast<int>(*v) : -1;
}

// Keeps the last two characters: 7 becomes "007" and then "07", 31 becomes "0031" and then "31". A
// negative would keep its sign, so callers check first.
std::string TwoDigits(int n) {
    std::string text = "00" + std::to_string(n);
    return text.substr(text.size() - 2);
}

// Zero counts as missing for month and day, but is a real value for hour, minute and weekday
// (Sunday).
bool TypeHasItsNumbers(int type, const ProgrStep& s) {
    if (s.Hour < 0 || s.Minute < 0) return false;
    switch (type) {
        case 1:
            return s.Month > 0 && s.Day > 0;
        case 2:
            return true;
        case 3:
            return s.Weekday >= 0;
        case 4:
            return s.Day > 0;
        default:
            return false;
    }
}

}  // namespace

int StepTypeOf(std::string_view month, std::string_view day, std::string_view weekday) {
    if (month != "*") return day != "*" && weekday == "*" ? 1 : 0;
    if (day != "*") return 4;
    if (weekday != "*") return 3;
    return 2;
}

ProgrRow DecodeStep(std::string_view text, int index) {
    if (Trim(text).empty()) return {};
    StringList pieces;
    SplitStringByChar(text, ',', pieces, true);
    // The leading index must match the row asked for, so a step out of place is not shown in
    // another row.
    if (pieces.size() != 7 || TryParseInt64(pieces[0]) != index) return {};
    const int action = ItemInRange(pieces[6], 1, 4);
    if (action < 0) return {};
    ProgrRow row;
    row.Action = action;
    row.Step = {ItemInRange(pieces[1], 1, 12), ItemInRange(pieces[2], 1, 31), ItemInRange(pieces[3], 0, 6),
                ItemInRange(pieces[4], 0, 23), ItemInRange(pieces[5], 0, 59)};
    // The type comes from the raw items, not the parsed numbers: month "13" with day "05" still
    // gives type 1 with Month -1, which EncodeStep then writes as the empty step.
    row.Type = StepTypeOf(pieces[1], pieces[2], pieces[3]);
    return row;
}

std::string EmptyStep(int index) {
    return std::to_string(index) + ",*,*,*,00,00,0";
}

std::string EncodeStep(int index, const ProgrRow& row) {
    const ProgrStep& s = row.Step;
    if (row.Action < 1 || row.Action > 4 || !TypeHasItsNumbers(row.Type, s)) return EmptyStep(index);
    std::string middle;
    // No default is needed, as TypeHasItsNumbers has refused other types. Index 4, type 3, weekday
    // 1, 7:05 and action 2 give "4,*,*,1,07,05,2".
    switch (row.Type) {
        case 1:
            middle = TwoDigits(s.Month) + "," + TwoDigits(s.Day) + ",*";
            break;
        case 2:
            middle = "*,*,*";
            break;
        case 3:
            middle = "*,*," + std::to_string(s.Weekday);
            break;
        case 4:
            middle = "*," + TwoDigits(s.Day) + ",*";
            break;
    }
    return std::to_string(index) + "," + middle + "," + TwoDigits(s.Hour) + "," + TwoDigits(s.Minute) + "," +
           std::to_string(row.Action);
}

std::string StepValueText(const ProgrStep& step, int type, const StepTexts& texts) {
    if (step.Hour < 0 || step.Hour > 23 || step.Minute < 0 || step.Minute > 59) return {};
    const std::string time = std::to_string(step.Hour) + texts.TimeSeparator + TwoDigits(step.Minute);
    switch (type) {
        case 1:
            // This check must precede the Months lookup, whose index is Month - 1.
            if (step.Month < 1 || step.Day < 1 || !IsValidDate(texts.Year, step.Month, step.Day)) return {};
            return TwoDigits(step.Day) + " " + texts.Months[step.Month - 1] + " - " + time;
        case 2:
            return texts.AtTime + " - " + time;
        case 3:
            if (step.Weekday < 0 || step.Weekday > 6) return {};
            return texts.Days[step.Weekday] + " - " + time;
        case 4:
            if (step.Day == -1) return {};
            return texts.Every + " " + std::to_string(step.Day) + " - " + time;
        default:
            return {};
    }
}

bool ProgrammingGrid::Load(const TProgrData& data) {
    rows_.clear();
    std::optional<int> count = ProgrammingCount(data.Count);
    if (!count) return false;
    rows_.resize(*count);
    // Both bounds matter: a count of 3 with two steps leaves the third row empty, and steps beyond
    // the count are ignored.
    for (int i = 0; i < *count && i < static_cast<int>(data.Steps.size()); ++i) rows_[i] = DecodeStep(data.Steps[i], i);
    return true;
}

void ProgrammingGrid::SetAction(int i, int action) {
    ProgrRow& row = rows_.at(i);
    row.Action = action >= 0 && action < kStepActionCount ? action : 0;
    // Step keeps its numbers, but with type 0 StepValueText returns the empty text and EncodeStep
    // the empty step.
    if (row.Action == 0) row.Type = 0;
}

void ProgrammingGrid::SetType(int i, int type) {
    rows_.at(i).Type = type >= 0 && type < kStepTypeCount ? type : 0;
}

void ProgrammingGrid::SetStep(int i, const ProgrStep& step) {
    rows_.at(i).Step = step;
}

int ProgrammingGrid::ProgrammedCount() const {
    int count = 0;
    for (const ProgrRow& row : rows_)
        if (!row.Step.IsEmpty() && row.Action != 0 && row.Type != 0) ++count;
    return count;
}

StringList ProgrammingGrid::BuildSteps() const {
    StringList steps;
    steps.reserve(rows_.size());
    for (int i = 0; i < RowCount(); ++i) steps.push_back(EncodeStep(i, rows_[i]));
    return steps;
}

}  // namespace ondalink::plugin
