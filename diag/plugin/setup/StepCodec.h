#pragma once

// The UPS's own on/off calendar: one step a field of "index,month,day,
// weekday,hour,minute,action" ("*" for an item that does not apply), decoded
// into a grid row (action, repetition type, the numbers) and encoded again
// for the write. Types: 1 yearly on a date, 2 daily, 3 weekly, 4 monthly
// on a day; 0 none. Actions 1 to 4; 0 none.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "diag/plugin/setup/SetupRecords.h"

namespace ondalink::plugin {

inline constexpr int kStepActionCount = 5;  // 0 (none) to 4
inline constexpr int kStepTypeCount = 5;

struct ProgrStep {
    int Month = -1;
    int Day = -1;
    int Weekday = -1;
    int Hour = -1;
    int Minute = -1;
    bool IsEmpty() const { return Month == -1 && Day == -1 && Weekday == -1 && Hour == -1 && Minute == -1; }
    bool operator==(const ProgrStep&) const = default;
};

// One row of the programming grid.
struct ProgrRow {
    int Action = 0;
    int Type = 0;
    ProgrStep Step;
};

// The type of the raw items month, day and weekday from their "*" pattern.
int StepTypeOf(std::string_view month, std::string_view day, std::string_view weekday);

// Step text into the row of index; a malformed text, another index or an
// action outside 1..4 gives the empty row.
ProgrRow DecodeStep(std::string_view text, int index);

// The empty step of index: "i,*,*,*,00,00,0".
std::string EmptyStep(int index);
// The step text of a row. A row without action or type, with an empty
// record, or missing a number its type needs, is written as the empty step,
// so no "-1" ever reaches the UPS.
std::string EncodeStep(int index, const ProgrRow& row);

// Texts the Value cell is built from (language texts and locale names).
struct StepTexts {
    std::string AtTime;                  // "SchedulingAtTime"
    std::string Every;                   // "SchedulingEvery"
    std::array<std::string, 7> Days;     // "SchedulingDay0".."6"
    std::array<std::string, 12> Months;  // the locale's short month names
    char TimeSeparator = ':';
    int Year = 2000;  // the year a date is checked in
};
// The Value cell of a step of type; the empty text when the numbers the
// type needs cannot be read.
std::string StepValueText(const ProgrStep& step, int type, const StepTexts& texts);

// The grid of the programming page: one row per step of the calendar.
class ProgrammingGrid {
public:
    // Rows from a calendar; false (and no rows) when the count is unreadable.
    bool Load(const TProgrData& data);
    void Clear() { rows_.clear(); }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const ProgrRow& Row(int i) const { return rows_.at(i); }

    // Editing rules: a Type cell only with an action, a Value cell only with
    // an action and a type. Setting the action to none clears type and value;
    // setting the type to none clears the value.
    bool CanEditType(int i) const { return rows_.at(i).Action != 0; }
    bool CanEditValue(int i) const { return rows_.at(i).Action != 0 && rows_.at(i).Type != 0; }
    void SetAction(int i, int action);
    void SetType(int i, int type);
    void SetStep(int i, const ProgrStep& step);

    // Rows with a record, an action and a type.
    int ProgrammedCount() const;
    // The step texts of the write, one per row.
    StringList BuildSteps() const;

private:
    std::vector<ProgrRow> rows_;
};

}  // namespace ondalink::plugin
