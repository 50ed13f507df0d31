#pragma once

// The UPS server's settings loader, shared with the configuration program:
// the installation paths of the Globals key, the values of the "UPS Server"
// key and the configured model's line of the model database.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Registry.h"

namespace ondalink {

inline constexpr int kErrInvalidSetup = 100000;  // InstallPath or LanguageFile missing

// Reply time-outs of the configured model (fields 25 and 26), kept by the
// server's run-time state and read by the protocol drivers. 32 bits: time-outs
// above 65 s must not wrap.
struct TModelReplyTimeouts {
    uint32_t ModelReplyTimeoutMs = 10000;
    uint32_t BatteryTestReplyTimeoutMs = 10000;
};

// The rows of the "UPS Server" key: each value's name, its default (what a
// missing value or one of the wrong kind reads as) and the field of the record
// it is read into and saved from. The server reads them; the configuration
// program saves them.
struct NumberSetting {  // a dword
    std::string_view name;
    int32_t def;
    bool learned;  // learned by the server of the UPS
    void (*store)(TSetupData&, int32_t);
    int64_t (*fetch)(const TSetupData&);
};
struct FlagSetting {  // a dword, 1 or 0
    std::string_view name;
    bool def;
    void (*store)(TSetupData&, bool);
    bool (*fetch)(const TSetupData&);
};
struct TextSetting {  // a string; scrambled: kept scrambled, held in clear
    std::string_view name;
    std::string_view def;
    bool scrambled;
    void (*store)(TSetupData&, std::string);
    std::string (*fetch)(const TSetupData&);
};
struct DecimalSetting {  // a string holding a decimal number; learned by the server
    std::string_view name;
    std::string_view def;
    float fallback;  // what a text that is not a number reads as
    void (*store)(TSetupData&, float);
    float (*fetch)(const TSetupData&);
};
using ServerSettingRow = std::variant<NumberSetting, FlagSetting, TextSetting, DecimalSetting>;

// Every row, in the order the configuration program saves them. The event
// lists (EventCounter, Event<n>) are not among them.
std::span<const ServerSettingRow> ServerSettingRows();
std::string_view SettingName(const ServerSettingRow& row);
// True for the values the server learns of the UPS (UpsAutonomyTime,
// UpsLoadPercent, UpsBatteryCapacity).
bool IsLearnedSetting(const ServerSettingRow& row);
// The value the row saves for setup: numbers as dwords (low 32 bits), flags
// as 1 or 0, scrambled texts scrambled, decimals as the nearest whole number.
platform::RegValue SavedSetting(const ServerSettingRow& row, const TSetupData& setup);
// One change a row in the order of the rows, the learned values only when
// withLearned: the "UPS Server" values of one save batch.
std::vector<platform::RegChange> ServerSettingChanges(const TSetupData& setup, bool withLearned);

// Fills InstallPath (ending in '/') and LanguagePath, then runs
// LoadServerSettings. 0, or 100000 when InstallPath is empty or LanguageFile
// is empty or not a file in languages/ under it (the record is then left
// without settings). A value of the wrong kind counts as missing.
int LoadServerPaths(TSetupData& setup, platform::Registry& reg = platform::MachineRegistry());

// Fills every registry-backed field of setup from the "UPS Server" key. A
// missing key or value, or a value of the wrong kind, reads as its default;
// nothing is written. The scrambled passwords are stored in clear in the
// record (never log them).
void LoadServerSettings(TSetupData& setup, platform::Registry& reg = platform::MachineRegistry());

// The index of the first list of lists[0..highestIndex] whose item 0 reads as
// eventNumber (an item 0 that is not an integer counts as -1); true and that
// index, or false and -1.
bool FindEventActions(const std::vector<StringList>& lists, int highestIndex, int eventNumber, int& index);

// Loads the configured model (UpsModelName read again from the registry) from
// InstallPath + "bin/upsdb.ups": fills the model fields of setup, the
// identification and initial states of ups and the model's reply time-outs,
// then runs the time-left estimate. 0; 100003 when no model is configured
// (also a UpsModelName of the wrong kind);
// 100007 when the file cannot be read, the model is not in it, its line has
// not 39 fields, or a field the server converts (4, 9, 23, 25, 26) is not a
// number.
int LoadUpsModel(TSetupData& setup, TUpsData& ups, TModelReplyTimeouts& timeouts,
                 platform::Registry& reg = platform::MachineRegistry());

}  // namespace ondalink
