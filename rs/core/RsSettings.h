#pragma once

// The settings of the remote-shutdown programs: every value of the registry
// key "Software\Korvane\Ondalink\RS System", its strict loader (the servers),
// its defaults and its saver (the configuration program).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/GlobalUtils.h"
#include "platform/Registry.h"

namespace ondalink::rs {

// The alive check of the UPS servers.
struct TRsAliveCheck {
    bool AliveEnabled = false;
    int32_t AliveFrequency = 0;  // seconds between checks
    uint8_t AliveRetries = 0;    // connection attempts per address
    uint16_t AlivePort = 0;      // the UPS servers' alive port
    int32_t AliveTimeOut = 0;    // seconds allowed for one connection attempt
    uint16_t AliveDelay = 0;     // seconds of pause after a failed attempt
    std::string AliveExecute;    // program run when an address fails
};

struct TRsSetupData {
    std::string InstallPath;   // ends in '/'
    std::string LanguageFile;  // InstallPath + "languages/" + the LanguageFile value
    uint16_t ListenPort = 0;
    StringList AddressList;  // UPS servers allowed to send commands, in order
    TRsAliveCheck AliveCheck;
    std::string ScriptShutdown;
    std::string ScriptCustom_1;
    std::string ScriptCustom_2;
    std::string ScriptCustom_3;
    bool LogEnabled = false;
    int32_t LogMaxSize = 0;  // bytes at which data/rs_log.txt starts again
    bool MsLogEnabled = false;
};

// The rows of the "RS System" key after the address list: each value's name,
// its default when missing and the field of the record it is read into and
// saved from.
struct RsNumberSetting {  // a dword
    std::string_view name;
    int32_t def;
    void (*store)(TRsSetupData&, int32_t);
    int64_t (*fetch)(const TRsSetupData&);
};
struct RsFlagSetting {  // a dword, 1 or 0
    std::string_view name;
    bool def;
    void (*store)(TRsSetupData&, bool);
    bool (*fetch)(const TRsSetupData&);
};
struct RsTextSetting {  // a string, empty when missing
    std::string_view name;
    void (*store)(TRsSetupData&, std::string);
    std::string (*fetch)(const TRsSetupData&);
};
using RsSettingRow = std::variant<RsNumberSetting, RsFlagSetting, RsTextSetting>;

// Every row, in the order of the save.
std::span<const RsSettingRow> RsSettingRows();
std::string_view RsSettingName(const RsSettingRow& row);
// The value the row saves for data: numbers as dwords (low 32 bits), flags
// as 1 or 0, texts as they are.
platform::RegValue SavedRsSetting(const RsSettingRow& row, const TRsSetupData& data);

// Load modes of LoadRsSettings.
inline constexpr int kRsLoadStrict = 0;
inline constexpr int kRsLoadDefaults = 1;

inline constexpr uint16_t kRsDefaultListenPort = 6005;

// Reads InstallPath and LanguageFile of the Globals key (the language file
// must exist under languages/); false when either is missing. Mode 1 then
// takes LoadRsDefaults; mode 0 reads every value strictly: false when
// AdrCount is 0, ListenPort missing or 0, or ScriptShutdown missing or
// empty, and also when a value has the wrong kind or the store cannot be
// read. Nothing is written. A failed load leaves the record partly filled.
bool LoadRsSettings(TRsSetupData& data, int mode, platform::Registry& reg = platform::MachineRegistry());
// The defaults: port 6005, alive check off every 1800 s with 3 attempts on
// port 65000, 5 s time-out and 1 s pause, ScriptShutdown InstallPath +
// "script/system/rsdown.sh", log on at 10000000 bytes. The address list and
// MsLogEnabled are left as they are.
void LoadRsDefaults(TRsSetupData& data);
// Writes the record as one batch of the key: the old Adr<n> values are
// deleted first, then AdrCount, the addresses and the rows (the key is
// created when missing). Raises platform::RegistryError when the store
// refuses; then nothing was written.
void SaveRsSettings(const TRsSetupData& data, platform::Registry& reg = platform::MachineRegistry());
// Empties the address list.
void FreeRsSettings(TRsSetupData& data);

}  // namespace ondalink::rs
