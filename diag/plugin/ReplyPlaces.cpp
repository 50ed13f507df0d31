#include "diag/plugin/ReplyPlaces.h"

#include <span>
#include <string_view>

#include "common/protocol/DiagCodes.h"
#include "diag/plugin/RowTables.h"
#include "diag/plugin/setup/SetupModel.h"

namespace ondalink::plugin {
namespace {

using namespace protocol;  // NOLINT: the codes and field names are the protocol's

struct NamedPlaces {
    int32_t code;
    std::span<const std::string_view> names;
};

// Read outside the row tables: the main window and the calibration state
// (101), the tools' replies, the event list, the waveforms and the module
// count that scales the waveform chart.
constexpr std::string_view kMainData[] = {
    "PowerState", "Fault", "Load", "InternalTemperature", "SecondsLeft", "BatteryCharge", "CalibrationState",
};
constexpr std::string_view kModuleCount[] = {"ModuleCount"};
constexpr std::string_view kSamples[] = {"Sample"};
constexpr std::string_view kEvents[] = {"Count", "Event"};
constexpr std::string_view kBuzzer[] = {"Buzzer"};
constexpr std::string_view kResult[] = {"Result"};
constexpr std::string_view kAutonomyTest[] = {"State", "AutonomyTime"};

constexpr NamedPlaces kWindowReads[] = {
    {MsgIdentification, kModuleCount}, {MsgMainData, kMainData},          {MsgOutputWaveform, kSamples},
    {MsgInputWaveform, kSamples},      {MsgEventList, kEvents},           {MsgBuzzerState, kBuzzer},
    {MsgSetBuzzer, kBuzzer},           {MsgResetBatteryHistory, kResult}, {MsgResetEventList, kResult},
    {MsgAutonomyTest, kAutonomyTest},
};

// The identification the host shows in its own panels.
constexpr std::string_view kHostIdentification[] = {
    "ModelName",     "FamilyName", "NominalPowerVA", "Firmware",          "SerialNumber",
    "PluginLibrary", "FamilyCode", "Location",       "PasswordChallenge",
};
// The relay contacts are the one group of reply 138 the setup dialog reads.
constexpr std::string_view kModularHardwareOthers[] = {
    "InputConfiguration", "OutputConfiguration", "ModulesL1",    "ModulesL2",
    "ModulesL3",          "OutputStateR",        "OutputStateS", "OutputStateT",
};

constexpr NamedPlaces kPassedByFields[] = {
    {MsgIdentification, kHostIdentification},
    {MsgModularHardwareData, kModularHardwareOthers},
};

// Whole replies passed by: the modular family's (its own library shows
// them), the host's (password proof, file transfers but the schedule's,
// the upload's verdict, the server shutdown), and the write replies of the
// output group and the calendar, which the setup dialog reads again instead.
constexpr int32_t kPassedByReplies[] = {
    MsgModuleList,
    MsgModularMainData,
    MsgModularOutputData,
    MsgModularInputData,
    MsgModularBatteryData,
    MsgModularHistoryData,
    MsgAlarmTextTable,
    MsgActiveAlarms,
    MsgModularEventList,
    MsgEventTextTable,
    MsgModuleInfo,
    MsgModuleMainData,
    MsgModuleInputData,
    MsgModuleOutputData,
    MsgModuleHistoryData,
    MsgModuleHardwareData,
    MsgPasswordProof,
    MsgLogFile,
    MsgDataFile,
    MsgScheduleUpload,
    MsgServerShutdown,
    MsgWriteModularInputSetup,
    MsgWriteModularOutputSetup,
    MsgWriteModularBatterySetup,
    MsgResetModularEventList,
    MsgWriteOutputStates,
    MsgWriteOutputSetup,
    MsgWriteCalendar,
};

bool Names(std::span<const NamedPlaces> table, const ReplyFieldPlace& place) {
    for (const NamedPlaces& row : table) {
        if (row.code != place.Code) continue;
        for (std::string_view name : row.names) {
            if (FindReplyFieldIndex(row.code, name) == place.Index) return true;
        }
    }
    return false;
}

bool RowTablesRead(const ReplyFieldPlace& place) {
    for (const RowWindowSpec* spec :
         {&InputWindowSpec(), &OutputWindowSpec(), &BatteryWindowSpec(), &HardwareWindowSpec(), &HistoryWindowSpec()}) {
        if (spec->code != place.Code) continue;
        for (const ValueRow& row : spec->rows) {
            // A row's item counts the code first; a faulty-module row reads
            // the next field too.
            const size_t index = row.field - 1;
            if (index == place.Index || (row.format == RowFormat::FaultyModule && index + 1 == place.Index)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool PluginAttachesReplyField(const ReplyFieldPlace& place) {
    for (int32_t code : kPassedByReplies) {
        if (code == place.Code) return true;
    }
    return RowTablesRead(place) || Names(kWindowReads, place) || ToolDialogsReadReplyField(place) ||
           Names(kPassedByFields, place);
}

}  // namespace ondalink::plugin
