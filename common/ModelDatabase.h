#pragma once

// The model database bin/upsdb.ups: one scrambled line per UPS model, 39
// fields separated by "|". The UPS server reads the line of its configured
// model at start; the configuration program keeps the whole file and applies
// the chosen model's capabilities to its pages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"

namespace ondalink {

// Error numbers of the model readers (texts in the language file's ERRORS
// section under the number).
inline constexpr int kErrNoUpsModel = 100003;     // no model configured
inline constexpr int kErrModelDatabase = 100007;  // file, line or field unusable

// Field numbers of a model line.
enum ModelField : int {
    kModelName = 0,
    kModelFamilyText = 1,
    kModelPluginLibrary = 2,
    kModelFamilyCode = 3,
    kModelProtocolType = 4,
    kModelSerialOffered = 5,
    kModelSerialParameters = 6,
    kModelDeviceServerOffered = 7,
    kModelUsbOffered = 8,
    kModelUsbIds = 9,
    kModelActivePower = 10,
    kModelApparentPower = 11,
    kModelModuleCount = 12,
    kModelRechargeHours = 13,
    kModelExtraIdentification = 14,
    kModelUpsOffMode = 15,
    kModelUpsOffDelayMin = 16,
    kModelUpsOffDelayMax = 17,
    kModelUpsOnMode = 18,
    kModelUpsOnDelayMin = 19,
    kModelUpsOnDelayMax = 20,
    kModelUpsOnDelayStep = 21,
    kModelSmartAutonomy = 22,
    kModelCalibration = 23,
    kModelDefaultEventsSection = 24,
    kModelReplyTimeout = 25,
    kModelBatteryTestReplyTimeout = 26,
    kModelFirstLoggable = 27,  // 27..38: VinR VinS VinT VoutR VoutS VoutT PoutR PoutS PoutT Vbatt BattChg AutTime
    kModelLastLoggable = 38,
};
inline constexpr int kModelFieldCount = 39;
inline constexpr int kLoggableItemCount = kModelLastLoggable - kModelFirstLoggable + 1;

// The file of the model database under an installation folder ending in '/'.
std::string ModelDatabasePath(std::string_view installPath);

// A boolean field: "0"/"1", any other number (non-zero is true), or "True"/
// "False" in any letter case. Nothing for any other text.
std::optional<bool> ParseModelBool(std::string_view text);

// One unscrambled line cut into its fields (each trimmed; a blank last field
// is dropped, so such a line counts 38 fields and is refused).
class ModelLine {
public:
    // The fields of line, or nothing unless it splits into exactly 39 fields.
    static std::optional<ModelLine> Parse(std::string_view line);

    // Field index (0..38) as it stands in the line.
    const std::string& Field(int index) const { return fields_.at(static_cast<size_t>(index)); }
    // Field index as a decimal integer; nothing when it is not one.
    std::optional<int32_t> Integer(int index) const;
    // Field index by the boolean rule of ParseModelBool.
    std::optional<bool> Boolean(int index) const;
    // Field 9: "vendor,product" pairs separated by ";", in order; empty for an
    // empty field. Nothing when a pair lacks an item or an item is not an
    // integer.
    std::optional<std::vector<TUsbId>> UsbIds() const;
    // Fields 25 and 26 (seconds) in milliseconds; nothing when the field is
    // not an integer or gives a negative or over-long interval.
    std::optional<uint32_t> TimeoutMs(int index) const;

private:
    explicit ModelLine(StringList fields) : fields_(std::move(fields)) {}
    StringList fields_;
};

// What the configuration program may offer for the current model.
struct ModelCapabilities {
    bool SerialOffered = false;        // field 5
    bool DeviceServerOffered = false;  // field 7: "DIGI"
    bool UsbOffered = false;           // field 8: "USB"
    uint8_t UpsOffMode = 0;            // 0 none, 1 optional, 2 always
    uint16_t UpsOffDelayMin = 0;       // seconds
    uint16_t UpsOffDelayMax = 0;
    uint8_t UpsOnMode = 0;  // 0 none, 1 optional, 2 always, 3 optional, on delay above off delay
    uint16_t UpsOnDelayMin = 0;
    uint16_t UpsOnDelayMax = 0;
    uint16_t UpsOnDelayStep = 0;
    bool SmartAutonomyOffered = false;
    bool CalibrationOffered = false;
    std::string DefaultEventsSection;  // section of bin/defevent.evn
    // Fields 27..38 in their order (VinR, VinS, VinT, VoutR, ...).
    std::array<bool, kLoggableItemCount> LoggableItems{};
};

// The configuration program's copy of the database: the unscrambled lines in
// file order.
using TUpsDatabase = StringList;

// Reads the whole database file into database (emptied first). 0, or the I/O
// error code of the read (2 for a missing file).
int LoadModelDatabase(const std::string& fileName, TUpsDatabase& database);

// Field 0 of every line, in file order, whatever the line's field count.
StringList ModelNames(const TUpsDatabase& database);

// Applies line index of database to the settings and the capabilities. With
// newModel (the user has just chosen it) the first ten data items are
// switched on first, then the model name and the recharge time are taken
// from the line. 0, or 100007 when the line has not 39 fields (nothing taken
// beyond the data items) or a field does not convert (the values taken
// before that field stay). An index outside the database gives 100007.
int ApplyUpsModel(int index, const TUpsDatabase& database, bool newModel, TSetupData& setup,
                  ModelCapabilities& capabilities);

}  // namespace ondalink
