#pragma once

// The setup groups of a UPS as the diagnostic protocol carries them: every
// value is the text of a reply field ("&" for a value the UPS did not give),
// and the small decisions that move one field into one control and back,
// kept free of any toolkit so they can be checked by tables.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {

inline constexpr std::string_view kUnknownField = "&";

// Most programming steps a calendar may hold; a reply that counts more is
// unreadable, so no server line can make the dialog allocate without bound.
inline constexpr int kMaxProgrSteps = 255;

// The seven setup groups; the number is also the Tag of the page that shows
// the group (the output page shows the frequency autoselect too).
enum SetupSlot : int {
    SlotInput = 0,
    SlotOutput = 1,
    SlotBattery = 2,
    SlotClock = 3,
    SlotProgramming = 4,
    SlotFrequencyAutoselect = 5,
    SlotHardware = 6,
};
inline constexpr int kSetupSlotCount = 7;

struct SlotInfo {
    int ReadCode;
    int WriteCode;
    int HelpContext;
};
// By slot number.
inline constexpr std::array<SlotInfo, kSetupSlotCount> kSlotInfo{{
    {103, 300, 3010},
    {102, 301, 3020},
    {106, 302, 3030},
    {111, 307, 3040},
    {112, 308, 3050},
    {113, 306, 3020},
    {138, 314, 3060},
}};

// The slot a read or write reply code belongs to; -1 for another code.
int SlotOfReadCode(int code);
int SlotOfWriteCode(int code);

// Every record lists its fields in protocol order through Fields(), so
// parsing, framing and comparing are one loop each; kReplyNames names, in
// the same order, the reply fields the values are read from (a group's read
// and write replies name them alike).
struct TInputData {
    static constexpr std::array<std::string_view, 5> kReplyNames = {
        "StabiliserLevel", "NeutralSense", "NeutralSenseRunning", "Pll", "PllExtendedLockRange"};
    std::string StabiliserLevel{kUnknownField}, NeutralSense{kUnknownField}, NeutralSenseRunning{kUnknownField},
        Pll{kUnknownField}, PllExtendedLockRange{kUnknownField};
    std::array<std::string*, 5> Fields() {
        return {&StabiliserLevel, &NeutralSense, &NeutralSenseRunning, &Pll, &PllExtendedLockRange};
    }
};

struct TOutputData {
    // The nominal voltage is what the output reply calls its voltage.
    static constexpr std::array<std::string_view, 8> kReplyNames = {
        "Voltage", "Frequency", "Bypass", "ForcedBypass", "DipSpeed", "OffLine", "LoadWaiting", "LoadWaitingThreshold"};
    std::string NominalVoltage{kUnknownField}, Frequency{kUnknownField}, Bypass{kUnknownField},
        ForcedBypass{kUnknownField}, DipSpeed{kUnknownField}, OffLine{kUnknownField}, LoadWaiting{kUnknownField},
        LoadWaitingThreshold{kUnknownField};
    std::array<std::string*, 8> Fields() {
        return {&NominalVoltage, &Frequency, &Bypass,      &ForcedBypass,
                &DipSpeed,       &OffLine,   &LoadWaiting, &LoadWaitingThreshold};
    }
};

struct TBatteryData {
    static constexpr std::array<std::string_view, 7> kReplyNames = {
        "ReserveThreshold", "ExhaustThreshold",    "ThresholdsMode", "AutoBatteryTest",
        "MaxTimeOnBattery", "MaxTimeAfterReserve", "Autorestart"};
    std::string ReserveThreshold{kUnknownField}, ExhaustThreshold{kUnknownField}, ThresholdsMode{kUnknownField},
        AutoBatteryTest{kUnknownField}, MaxTimeOnBattery{kUnknownField}, MaxTimeAfterReserve{kUnknownField},
        Autorestart{kUnknownField};
    std::array<std::string*, 7> Fields() {
        return {&ReserveThreshold, &ExhaustThreshold,    &ThresholdsMode, &AutoBatteryTest,
                &MaxTimeOnBattery, &MaxTimeAfterReserve, &Autorestart};
    }
};

struct THardwareData {
    static constexpr std::array<std::string_view, 4> kReplyNames = {"RelayMainsBattery", "RelayBatteryReserve",
                                                                    "RelayGeneralAlarm", "RelayOverload"};
    std::string RelayMainsBattery{kUnknownField}, RelayBatteryReserve{kUnknownField}, RelayGeneralAlarm{kUnknownField},
        RelayOverload{kUnknownField};
    std::array<std::string*, 4> Fields() {
        return {&RelayMainsBattery, &RelayBatteryReserve, &RelayGeneralAlarm, &RelayOverload};
    }
};

struct TClockData {
    static constexpr std::array<std::string_view, 7> kReplyNames = {"Year",   "Month",  "Day",    "Hour",
                                                                    "Minute", "Second", "Weekday"};
    std::string Year{kUnknownField}, Month{kUnknownField}, Day{kUnknownField}, Hour{kUnknownField},
        Minute{kUnknownField}, Second{kUnknownField}, Weekday{kUnknownField};
    std::array<std::string*, 7> Fields() { return {&Year, &Month, &Day, &Hour, &Minute, &Second, &Weekday}; }
};

struct TProgrData {
    std::string Enabled{kUnknownField};
    std::string Count{kUnknownField};
    StringList Steps;
};

// Texts() of a record as a list, for the const records.
template <typename Record>
StringList RecordTexts(const Record& record) {
    StringList texts;
    for (std::string* field : const_cast<Record&>(record).Fields()) texts.push_back(*field);
    return texts;
}

// Sets the record's fields from texts in order (missing texts leave fields).
template <typename Record>
void SetRecordTexts(Record& record, const StringList& texts) {
    size_t i = 0;
    for (std::string* field : record.Fields()) {
        if (i < texts.size()) *field = texts[i];
        ++i;
    }
}

// A reply field whose trimmed text is "&" leaves target as it was; any other
// is stored as received, so a value once read survives a later "&".
void StoreField(std::string& target, std::string_view field);

// Field n of a split reply (item 0 is the code); "&" when the reply is
// shorter, so a short line keeps the values read before.
std::string_view ReplyField(const StringList& reply, size_t n);

// The items of reply code (item 0 is the code) that carry the record's
// fields, found by the record's kReplyNames; a name the reply does not have
// stops the compilation.
template <typename Record>
consteval auto RecordItems(int32_t code) {
    std::array<size_t, Record::kReplyNames.size()> items{};
    for (size_t i = 0; i < items.size(); ++i) items[i] = protocol::ReplyItemIndex(code, Record::kReplyNames[i]);
    return items;
}

// Stores the reply's items into the record's fields in order.
template <typename Record, size_t N>
void StoreFields(Record& record, const StringList& reply, const std::array<size_t, N>& items) {
    static_assert(N == Record::kReplyNames.size());
    size_t i = 0;
    for (std::string* field : record.Fields()) StoreField(*field, ReplyField(reply, items[i++]));
}

// The programming reply (112): flag, count and the steps by their index.
// A count that is not an integer 0..kMaxProgrSteps leaves Steps empty.
void ParseCalendarReply(TProgrData& data, const StringList& reply);

// The number of steps of a calendar when its count is readable.
std::optional<int> ProgrammingCount(std::string_view count);

// ---- One field into one control and back --------------------------------

// What a control shows after a field was moved into it; Ok is the result
// the family uses to enable the control's label.
struct CheckView {
    bool Checked = false;
    bool Enabled = false;
    bool Ok = true;
};
CheckView CheckFromField(std::string_view text);
// "1" when the box is enabled and checked, else "0".
std::string CheckToField(bool enabled, bool checked);

// The item to select in a list of item texts for field text: -1 for no
// selection ("&" or not an integer), else the exact item or the nearest.
int ComboIndexFromField(const StringList& items, std::string_view text);
// For an integer v without an exact item: the last item, or of the first
// item above v and the one before it the nearer (the lower on a tie).
int NearestItem(const StringList& items, int64_t v);

// An edit: Text is set only when HasText (a negative value keeps the text).
struct EditView {
    bool Enabled = false;
    bool Ok = true;
    bool HasText = false;
    std::string Text;
};
EditView EditFromField(std::string_view text);

// A duration shown as unlimited (0) or as a time of day in seconds. A value
// of a day or more cannot be shown as a time of day and counts as not a
// number, as does a negative one.
struct DurationView {
    bool Changes = false;  // false: the controls stay as they were
    bool Unlimited = false;
    int Seconds = 0;
    bool Ok = true;
};
DurationView DurationFromField(std::string_view text);
// "0" for unlimited, else the seconds when limited is checked, "&" otherwise.
std::string DurationToField(bool unlimitedChecked, bool limitedChecked, int seconds);

// Battery thresholds: mode "1" automatic, "0" fixed, values in tenths.
struct ThresholdsView {
    bool Changes = false;
    bool Automatic = false;
    double Reserve = 0;  // volts
    double Exhaust = 0;
    bool Ok = true;
};
ThresholdsView ThresholdsFromFields(std::string_view mode, std::string_view reserve, std::string_view exhaust);

// A date: year (below 2000 gets 2000 added), month, day.
struct DateView {
    bool Enabled = false;
    bool Ok = true;
    bool Valid = false;  // false: show today
    int Year = 0, Month = 0, Day = 0;
};
DateView DateFromFields(std::string_view year, std::string_view month, std::string_view day);
bool IsValidDate(int year, int month, int day);
// 0 Sunday .. 6 Saturday.
int WeekdayOf(int year, int month, int day);

struct TimeView {
    bool Enabled = false;
    bool Ok = true;
    bool Valid = false;
    int Hour = 0, Minute = 0, Second = 0;
};
TimeView TimeFromFields(std::string_view hour, std::string_view minute, std::string_view second);

}  // namespace ondalink::plugin
