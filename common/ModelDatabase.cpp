/*
 * Reads the UPS model list and copies one model's line into the program's settings and
 * capabilities. The lines stay plain text in memory and are cut into fields anew when a model is
 * applied, so a malformed line matters only when it is chosen. A line's position is its identity:
 * the names are listed in the same order, and the index of a name selects the line to apply. Field
 * conversions report failure as an empty optional, which the applying step turns into one error
 * number.
 */
#include "common/ModelDatabase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/DeCrypt.h"

namespace ondalink {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for the full length of a. The casts
    // matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A decimal number with '.' as separator (an integer is one too).
std::optional<double> ParseDecimal(std::string_view text) {
    // from_chars does not accept a leading "+", so it is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The whole text must be consumed: in fixed format "1e3" stops at the "e" and is refused.
    // from_chars also reads "inf" and "nan", which the last test rejects.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The data-item flags of the settings in the order of fields 27..38.
std::array<uint8_t*, kLoggableItemCount> DataItemsInFieldOrder(TDataColumns& c) {
    // Position i belongs to field 27 + i, so Vbatt at 9 is field 36; a changed order would switch
    // the wrong columns. The pointers lead into c itself, so writing through them changes the
    // caller's settings.
    return {&c.VinR,  &c.VinS,  &c.VinT,  &c.VoutR, &c.VoutS,   &c.VoutT,
            &c.PoutR, &c.PoutS, &c.PoutT, &c.Vbatt, &c.BattChg, &c.AutTime};
}

}  // namespace

std::string ModelDatabasePath(std::string_view installPath) {
    return std::string(installPath) + "bin/upsdb.ups";
}

std::optional<bool> ParseModelBool(std::string_view text) {
    if (EqualsNoCase(text, "true")) return true;
    if (EqualsNoCase(text, "false")) return false;
    // Any non-zero number is true: "-1" and "0.5" give true, "0.0" gives false.
    if (auto number = ParseDecimal(text)) return *number != 0;
    return std::nullopt;
}

std::optional<ModelLine> ModelLine::Parse(std::string_view line) {
    StringList fields;
    SplitString("|", line, fields, true);
    // This is the only way to get a ModelLine, so Field can rely on 39 fields; its at() throws for
    // an index outside 0..38. A closing "|" after a filled last field adds no piece and is
    // accepted.
    if (fields.size() != kModelFieldCount) return std::nullopt;
    return ModelLine(std::move(fields));
}

std::optional<int32_t> ModelLine::Integer(int index) const {
    return TryParseInt32(Field(index));
}

std::optional<bool> ModelLine::Boolean(int index) const {
    return ParseModelBool(Field(index));
}

std::optional<std::vector<TUsbId>> ModelLine::UsbIds() const {
    std::vector<TUsbId> ids;
    StringList pairs;
    SplitStringByChar(Field(kModelUsbIds), ';', pairs, true);
    for (const std::string& pair : pairs) {
        StringList items;
        SplitStringByChar(pair, ',', items, true);
        // An empty pair between two ";" has no items and makes the whole field fail, while a ";"
        // at the end is harmless because SplitStringByChar drops the blank last piece. Items after
        // the second are ignored.
        if (items.size() < 2) return std::nullopt;
        auto vendor = TryParseInt32(items[0]);
        auto product = TryParseInt32(items[1]);
        if (!vendor || !product) return std::nullopt;
        ids.push_back({*vendor, *product});
    }
    return ids;
}

std::optional<uint32_t> ModelLine::TimeoutMs(int index) const {
    auto seconds = Integer(index);
    if (!seconds || *seconds < 0) return std::nullopt;
    // Multiplied in 64 bits so that the limit can be tested before narrowing: 4294967 seconds
    // still fit, 4294968 give 4294968000 ms and are refused.
    int64_t ms = int64_t{*seconds} * 1000;
    if (ms > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(ms);
}

int LoadModelDatabase(const std::string& fileName, TUpsDatabase& database) {
    return LoadScrambledList(database, fileName);
}

StringList ModelNames(const TUpsDatabase& database) {
    StringList names;
    names.reserve(database.size());
    for (const std::string& line : database) {
        StringList fields;
        SplitStringByChar(line, '|', fields, true);
        // A blank line yields an empty name instead of being skipped, so positions here stay equal
        // to the line indexes ApplyUpsModel takes.
        names.push_back(fields.empty() ? std::string() : fields.front());
    }
    return names;
}

// Values are written straight into setup and capabilities as the fields are read, with no
// rollback. A caller that needs all or nothing must pass copies and keep them only on 0.
int ApplyUpsModel(int index, const TUpsDatabase& database, bool newModel, TSetupData& setup,
                  ModelCapabilities& capabilities) {
    auto items = DataItemsInFieldOrder(setup.DataColumns);
    if (newModel) {
        // A new model starts with every measurable column on; battery charge
        // and autonomy time keep what the user chose.
        for (int i = 0; i < 10; ++i) *items[static_cast<size_t>(i)] = 1;
    }
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= database.size()) return kErrModelDatabase;
    auto line = ModelLine::Parse(database[static_cast<size_t>(index)]);
    if (!line) return kErrModelDatabase;

    // For a model already configured, the stored name and recharge time are left alone; the
    // protocol type and the capabilities below are taken from the line in both cases.
    if (newModel) {
        setup.UpsSetup.UpsModelName = line->Field(kModelName);
        auto hours = line->Integer(kModelRechargeHours);
        if (!hours) return kErrModelDatabase;
        // The field is in hours, the setting in seconds: 8 hours are stored as 28800.
        setup.UpsSetup.UpsRechargeTime = static_cast<int32_t>(int64_t{*hours} * 3600);
    }

    auto type = line->Integer(kModelProtocolType);
    if (!type) return kErrModelDatabase;
    setup.UpsSetup.ProtocolSetup.ModelType = *type;

    // Fields 15..21, in order; 16-bit fields keep their low bits.
    struct LimitField {
        int field;
        void (*store)(ModelCapabilities&, int32_t);
    };
    static constexpr LimitField kLimits[] = {
        {kModelUpsOffMode, [](ModelCapabilities& c, int32_t v) { c.UpsOffMode = static_cast<uint8_t>(v); }},
        {kModelUpsOffDelayMin, [](ModelCapabilities& c, int32_t v) { c.UpsOffDelayMin = static_cast<uint16_t>(v); }},
        {kModelUpsOffDelayMax, [](ModelCapabilities& c, int32_t v) { c.UpsOffDelayMax = static_cast<uint16_t>(v); }},
        {kModelUpsOnMode, [](ModelCapabilities& c, int32_t v) { c.UpsOnMode = static_cast<uint8_t>(v); }},
        {kModelUpsOnDelayMin, [](ModelCapabilities& c, int32_t v) { c.UpsOnDelayMin = static_cast<uint16_t>(v); }},
        {kModelUpsOnDelayMax, [](ModelCapabilities& c, int32_t v) { c.UpsOnDelayMax = static_cast<uint16_t>(v); }},
        {kModelUpsOnDelayStep, [](ModelCapabilities& c, int32_t v) { c.UpsOnDelayStep = static_cast<uint16_t>(v); }},
    };
    // The casts in the table do not check ranges: a delay of 65537 is stored as 1, and a mode,
    // held in 8 bits, turns 256 into 0.
    for (const LimitField& limit : kLimits) {
        auto value = line->Integer(limit.field);
        if (!value) return kErrModelDatabase;
        limit.store(capabilities, *value);
    }

    struct FlagField {
        int field;
        bool ModelCapabilities::*flag;
    };
    static constexpr FlagField kFlags[] = {
        {kModelDeviceServerOffered, &ModelCapabilities::DeviceServerOffered},
        {kModelSerialOffered, &ModelCapabilities::SerialOffered},
        {kModelUsbOffered, &ModelCapabilities::UsbOffered},
        {kModelCalibration, &ModelCapabilities::CalibrationOffered},
        {kModelSmartAutonomy, &ModelCapabilities::SmartAutonomyOffered},
    };
    // Unlike the numeric limits, these fields also accept "True" and "False". The first one that
    // does not convert ends the call, and the flags after it keep their previous values.
    for (const FlagField& f : kFlags) {
        auto value = line->Boolean(f.field);
        if (!value) return kErrModelDatabase;
        capabilities.*f.flag = *value;
    }
    capabilities.DefaultEventsSection = line->Field(kModelDefaultEventsSection);

    // Runs after the columns were switched on for a new model, so its first ten end up on exactly
    // where the model can log them. If a field fails here, the later columns keep the state they
    // had before this loop.
    for (int i = 0; i < kLoggableItemCount; ++i) {
        auto loggable = line->Boolean(kModelFirstLoggable + i);
        if (!loggable) return kErrModelDatabase;
        capabilities.LoggableItems[static_cast<size_t>(i)] = *loggable;
        // A column the model cannot log is switched off; one it can log
        // keeps the stored choice.
        if (!*loggable) *items[static_cast<size_t>(i)] = 0;
    }
    return 0;
}

}  // namespace ondalink
