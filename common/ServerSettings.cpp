/*
 * Moves the UPS server's settings between the registry and the TSetupData record by means of one
 * table, kRows, whose rows carry a value name, a default and the functions that store and fetch
 * the field. Loading walks the table through UpsServerValues, and saving walks the same table to
 * build registry changes, so a row serves both directions. LoadServerPaths fills the paths and
 * then the settings. LoadUpsModel comes after it, because it needs the install path and the load
 * percentage found there, and adds the configured model's data from the model database.
 */
#include "common/ServerSettings.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/BatteryEstimate.h"
#include "common/DeCrypt.h"
#include "common/ModelDatabase.h"
#include "common/RegUtils.h"

namespace ondalink {
namespace {

// The values of the "UPS Server" key. The readers raise on a value of the
// wrong kind; the server treats it as missing and takes the default without
// a message.
class UpsServerValues {
public:
    // Only a reference is kept, so the registry must outlive this reader. LoadServerSettings makes
    // one on its stack for each load.
    explicit UpsServerValues(platform::Registry& reg) : reg_(reg) {}

    // Only RegValueKindError becomes the default; an exception of an unrelated type still reaches
    // the caller.
    std::string String(std::string_view name, std::string_view def) const {
        try {
            return ReadRegString(kUpsServerKey, name, def, false, reg_);
        } catch (const RegValueKindError&) {
            return std::string(def);
        }
    }

    int32_t Integer(std::string_view name, int32_t def) const {
        try {
            return ReadRegInteger(kUpsServerKey, name, def, false, reg_);
        } catch (const RegValueKindError&) {
            return def;
        }
    }

    bool Bool(std::string_view name, bool def) const {
        try {
            return ReadRegBool(kUpsServerKey, name, def, false, reg_);
        } catch (const RegValueKindError&) {
            return def;
        }
    }

    // A string holding a decimal number in the fixed format ('.' separator,
    // no thousands separator); fallback when the text is not one.
    float Decimal(std::string_view name, std::string_view def, float fallback) const {
        // The default is text and takes the same road as a stored value: a missing
        // UpsBatteryCapacity gives "100", which parses to 100. The separate fallback serves stored
        // text that fails to parse.
        std::string text = Trim(String(name, def));
        std::string_view digits = text;
        // from_chars accepts a leading '-' but not a '+', so "+87.5" would fail without this.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
        // The whole text must be consumed. For "87,5" parsing stops at the comma and for "1e3" at
        // the 'e', since the fixed format takes no exponent; both give the fallback. from_chars
        // also accepts "inf" and "nan", which the isfinite test turns away.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            return fallback;
        }
        return static_cast<float>(value);
    }

private:
    platform::Registry& reg_;
};

// Where a value lands in the record and where its save takes it from.
// Integers that land in a narrower field keep their low bits.
#define ONDALINK_NUMBER(expr, type)                                  \
    [](TSetupData& s, int32_t v) { s.expr = static_cast<type>(v); }, \
        [](const TSetupData& s) { return static_cast<int64_t>(s.expr); }
// Any nonzero field fetches as true, so a save writes 1 for it whatever number the field held.
#define ONDALINK_FLAG(expr) \
    [](TSetupData& s, bool v) { s.expr = v ? 1 : 0; }, [](const TSetupData& s) { return s.expr != 0; }
#define ONDALINK_TEXT(expr) \
    [](TSetupData& s, std::string v) { s.expr = std::move(v); }, [](const TSetupData& s) { return s.expr; }
#define ONDALINK_DECIMAL(expr) [](TSetupData& s, float v) { s.expr = v; }, [](const TSetupData& s) { return s.expr; }

// The lambdas capture nothing and so convert to the plain function pointers of the rows, which
// lets the table be constexpr. The bool after the default means learned in a NumberSetting but
// scrambled in a TextSetting. Narrow fields cut what they are given: a stored SrvListenPort of
// 70000 lands as 70000 - 65536 = 4464, a SrvPollingUps of 261 as 5, and a later save writes the
// cut number. Moving a row changes the order of the saved changes.
constexpr ServerSettingRow kRows[] = {
    TextSetting{"UpsModelName", "", false, ONDALINK_TEXT(UpsSetup.UpsModelName)},
    NumberSetting{"UpsRechargeTime", -1, false, ONDALINK_NUMBER(UpsSetup.UpsRechargeTime, int32_t)},
    TextSetting{"SrvLocation", "", false, ONDALINK_TEXT(ServerSetup.SrvLocation)},
    TextSetting{"UpsDevice", "", false, ONDALINK_TEXT(ServerSetup.UpsDevice)},
    TextSetting{"UpsNetCardAddress", "", false, ONDALINK_TEXT(ServerSetup.UpsNetCardAddress)},
    NumberSetting{"SrvListenPort", 5769, false, ONDALINK_NUMBER(ServerSetup.SrvListenPort, uint16_t)},
    NumberSetting{"SrvBroadcast", 60, false, ONDALINK_NUMBER(ServerSetup.SrvBroadcast, uint16_t)},
    TextSetting{"SrvMainPassword", "", true, ONDALINK_TEXT(ServerSetup.SrvMainPassword)},
    TextSetting{"SrvMonitorPassword", "", true, ONDALINK_TEXT(ServerSetup.SrvMonitorPassword)},
    FlagSetting{"SrvAsService", false, ONDALINK_FLAG(ServerSetup.SrvAsService)},
    FlagSetting{"SrvDownEnabled", true, ONDALINK_FLAG(ServerSetup.SrvDownEnabled)},
    FlagSetting{"UpsSmartAutonomy", false, ONDALINK_FLAG(UpsSetup.UpsSmartAutonomy)},
    FlagSetting{"SrvDownFromMonitor", false, ONDALINK_FLAG(ServerSetup.SrvDownFromMonitor)},
    FlagSetting{"UpsOffEnabled", false, ONDALINK_FLAG(UpsSetup.UpsOffEnabled)},
    NumberSetting{"UpsOffDelay", 180, false, ONDALINK_NUMBER(UpsSetup.UpsOffDelay, uint16_t)},
    FlagSetting{"UpsOnEnabled", false, ONDALINK_FLAG(UpsSetup.UpsOnEnabled)},
    NumberSetting{"UpsOnDelay", 60, false, ONDALINK_NUMBER(UpsSetup.UpsOnDelay, uint16_t)},
    FlagSetting{"LogEnabled", true, ONDALINK_FLAG(LogEnabled)},
    NumberSetting{"LogMaxSize", 2147483647, false, ONDALINK_NUMBER(LogMaxSize, int32_t)},
    FlagSetting{"DataEnabled", true, ONDALINK_FLAG(DataEnabled)},
    NumberSetting{"DataMaxSize", 2147483647, false, ONDALINK_NUMBER(DataMaxSize, int32_t)},
    NumberSetting{"DataRate", 300, false, ONDALINK_NUMBER(DataRate, uint16_t)},
    TextSetting{"EmailSender", "", false, ONDALINK_TEXT(EmailSetup.EmailSender)},
    TextSetting{"EmailServer", "", false, ONDALINK_TEXT(EmailSetup.EmailServer)},
    NumberSetting{"EmailPort", 25, false, ONDALINK_NUMBER(EmailSetup.EmailPort, uint16_t)},
    FlagSetting{"EmailUseAuth", false, ONDALINK_FLAG(EmailSetup.EmailUseAuth)},
    TextSetting{"EmailLogin", "", false, ONDALINK_TEXT(EmailSetup.EmailLogin)},
    TextSetting{"EmailPassword", "", true, ONDALINK_TEXT(EmailSetup.EmailPassword)},
    NumberSetting{"SrvDownWarningTime", 300, false, ONDALINK_NUMBER(ServerSetup.SrvDownWarningTime, int32_t)},
    NumberSetting{"SrvPollingUps", 5, false, ONDALINK_NUMBER(ServerSetup.SrvPollingUps, uint8_t)},
    FlagSetting{"RsAliveEnabled", false, ONDALINK_FLAG(ServerSetup.RsAliveEnabled)},
    NumberSetting{"RsAlivePort", 65000, false, ONDALINK_NUMBER(ServerSetup.RsAlivePort, uint16_t)},
    NumberSetting{"RsTimeoutConnection", 5, false, ONDALINK_NUMBER(ServerSetup.RsTimeoutConnection, int32_t)},
    // What the server learns of the UPS.
    NumberSetting{"UpsAutonomyTime", 300, true, ONDALINK_NUMBER(UpsSetup.UpsAutonomyTime, int32_t)},
    DecimalSetting{"UpsLoadPercent", "-1", -1.0f, ONDALINK_DECIMAL(UpsSetup.UpsLoadPercent)},
    DecimalSetting{"UpsBatteryCapacity", "100", 100.0f, ONDALINK_DECIMAL(UpsSetup.UpsBatteryCapacity)},
    NumberSetting{"UpsFixedTime", 300, false, ONDALINK_NUMBER(ServerSetup.UpsFixedTime, int32_t)},
    NumberSetting{"SrvDownTime", 180, false, ONDALINK_NUMBER(ServerSetup.SrvDownTime, int32_t)},
    NumberSetting{"UpsLinkType", 0, false, ONDALINK_NUMBER(ServerSetup.UpsLinkType, uint8_t)},
    // One character at most, however long the stored text.
    TextSetting{"DataSeparator", ",", false, [](TSetupData& s, std::string v) { s.DataSeparator = v.substr(0, 1); },
                [](const TSetupData& s) { return s.DataSeparator.substr(0, 1); }},
    // The data-file columns, in the order of the data dialog.
    FlagSetting{"DataReadVinPhaseR", true, ONDALINK_FLAG(DataColumns.VinR)},
    FlagSetting{"DataReadVinPhaseS", true, ONDALINK_FLAG(DataColumns.VinS)},
    FlagSetting{"DataReadVinPhaseT", true, ONDALINK_FLAG(DataColumns.VinT)},
    FlagSetting{"DataReadVoutPhaseR", true, ONDALINK_FLAG(DataColumns.VoutR)},
    FlagSetting{"DataReadVoutPhaseS", true, ONDALINK_FLAG(DataColumns.VoutS)},
    FlagSetting{"DataReadVoutPhaseT", true, ONDALINK_FLAG(DataColumns.VoutT)},
    FlagSetting{"DataReadPoutPhaseR", true, ONDALINK_FLAG(DataColumns.PoutR)},
    FlagSetting{"DataReadPoutPhaseS", true, ONDALINK_FLAG(DataColumns.PoutS)},
    FlagSetting{"DataReadPoutPhaseT", true, ONDALINK_FLAG(DataColumns.PoutT)},
    FlagSetting{"DataReadVbatt", true, ONDALINK_FLAG(DataColumns.Vbatt)},
    FlagSetting{"DataReadBattChg", true, ONDALINK_FLAG(DataColumns.BattChg)},
    FlagSetting{"DataReadAutTime", true, ONDALINK_FLAG(DataColumns.AutTime)},
};

#undef ONDALINK_NUMBER
#undef ONDALINK_FLAG
#undef ONDALINK_TEXT
#undef ONDALINK_DECIMAL

// Joins the call operators of several lambdas in one object, so that std::visit picks the lambda
// by the row's type. Where each lambda names its type, a new kind of row does not compile until it
// gets a lambda of its own.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out: clang 14 does not deduce an aggregate's arguments.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void LoadRow(const ServerSettingRow& row, TSetupData& setup, const UpsServerValues& values) {
    std::visit(Overloaded{
                   [&](const NumberSetting& r) { r.store(setup, values.Integer(r.name, r.def)); },
                   [&](const FlagSetting& r) { r.store(setup, values.Bool(r.name, r.def)); },
                   [&](const TextSetting& r) {
                       // The default of a scrambled row passes through UnscrambleText as well, so
                       // it has to be written in scrambled form.
                       std::string text = values.String(r.name, r.def);
                       r.store(setup, r.scrambled ? UnscrambleText(text) : std::move(text));
                   },
                   [&](const DecimalSetting& r) { r.store(setup, values.Decimal(r.name, r.def, r.fallback)); },
               },
               row);
}

// A value of the Globals or "UPS Server" key read by its getter; a value of
// the wrong kind reads as missing (its empty default), like every setting of
// the server.
template <typename Getter>
std::string ReadOrEmpty(Getter get) {
    // The getter is passed in uncalled so that it runs inside this try block; a value read by the
    // caller beforehand would throw past it.
    try {
        return get();
    } catch (const RegValueKindError&) {
        return {};
    }
}

// The initial calibration state: "0" calibrated, "@" supported but not
// calibrated, "&" not supported.
std::string_view InitialCalibrationState(bool supported, float loadPercent) {
    // -1 is both the default and the fallback of UpsLoadPercent, so it marks a load not yet
    // learned. It is exact in a float, which makes the plain comparison reliable: a supported
    // model with a load of 42 starts as valid, one with -1 as not valid.
    if (!supported) return kCalibrationUnsupported;
    return loadPercent != -1.0f ? kCalibrationValid : kCalibrationNotValid;
}

}  // namespace

int LoadServerPaths(TSetupData& setup, platform::Registry& reg) {
    std::string installPath = ReadOrEmpty([&] { return GetInstallPath(false, reg); });
    if (installPath.empty()) return kErrInvalidSetup;
    // The slash must be there before the path goes to GetLanguageFile and into the joins below:
    // "/opt/ups" with the language file "en.lng" gives "/opt/ups/languages/en.lng".
    if (installPath.back() != '/') installPath += '/';
    std::string languageFile = ReadOrEmpty([&] { return GetLanguageFile(installPath, reg); });
    if (languageFile.empty()) return kErrInvalidSetup;
    // The record is first written here, after both checks, so a failed call leaves it as it was.
    setup.InstallPath = installPath;
    setup.LanguagePath = installPath + "languages/" + languageFile;
    LoadServerSettings(setup, reg);
    return 0;
}

void LoadServerSettings(TSetupData& setup, platform::Registry& reg) {
    UpsServerValues values(reg);
    TUpsSetup& ups = setup.UpsSetup;
    // No row of the table covers these two fields; LoadUpsModel fills them. Loading the settings
    // again therefore drops the model's protocol data until LoadUpsModel runs again.
    ups.ProtocolSetup.ModelType = 0;
    ups.ProtocolSetup.SerialParameters.clear();
    // The rows must be loaded before the minimum at the end of this function is applied, since it
    // corrects what they stored: a SrvDownWarningTime of 30 becomes 60.
    for (const ServerSettingRow& row : kRows) LoadRow(row, setup, values);

    // Without the clear, a second load would append its lists behind the old ones.
    ups.EventActions.clear();
    // The count keeps its low 8 bits, so at most 255 lists are read: a stored 258 reads 2 of them,
    // and -1 reads 255.
    auto eventCount = static_cast<uint8_t>(values.Integer("EventCounter", 0));
    for (int n = 0; n < eventCount; ++n) {
        // A list is added even when its Event<n> value is missing, which keeps position n in
        // EventActions equal to the number in the value's name.
        StringList actions;
        SplitStringByChar(values.String("Event" + std::to_string(n), ""), '|', actions, true);
        ups.EventActions.push_back(std::move(actions));
    }

    // A warning shorter than a minute would give no time to react.
    if (setup.ServerSetup.SrvDownWarningTime <= 60) setup.ServerSetup.SrvDownWarningTime = 60;
}

// The span points into the constant table, so it stays valid for the whole run of the program.
std::span<const ServerSettingRow> ServerSettingRows() {
    return kRows;
}

std::string_view SettingName(const ServerSettingRow& row) {
    // The generic lambda serves all row types, so each of them must have a member called name. The
    // view refers to a string literal and does not depend on the row's lifetime.
    return std::visit([](const auto& r) { return r.name; }, row);
}

platform::RegValue SavedSetting(const ServerSettingRow& row, const TSetupData& setup) {
    using platform::RegValue;
    // Negative numbers are saved as the matching unsigned dword: an UpsRechargeTime of -1 becomes
    // 4294967295. Decimals lose their fraction, with halves rounded away from zero, so 87.5 is
    // saved as "88" and 87.4 as "87"; the -1 of an unknown load stays "-1".
    return std::visit(
        Overloaded{
            [&](const NumberSetting& r) { return RegValue::Dword(static_cast<uint32_t>(r.fetch(setup))); },
            [&](const FlagSetting& r) { return RegValue::Dword(r.fetch(setup) ? 1 : 0); },
            [&](const TextSetting& r) {
                // fetch returns a copy, so scrambling it for the registry leaves the record's text
                // in clear.
                std::string text = r.fetch(setup);
                return RegValue::String(r.scrambled ? ScrambleText(text) : std::move(text));
            },
            // Saved as the whole number the configuration shows.
            [&](const DecimalSetting& r) { return RegValue::String(std::to_string(std::lround(r.fetch(setup)))); },
        },
        row);
}

bool IsLearnedSetting(const ServerSettingRow& row) {
    // The two lambdas that name their type are preferred to the generic one, which answers for
    // flags and texts. A new kind of row would also land there and count as not learned, with no
    // compile error to point it out.
    return std::visit(Overloaded{
                          [](const NumberSetting& r) { return r.learned; },
                          [](const DecimalSetting&) { return true; },
                          [](const auto&) { return false; },
                      },
                      row);
}

std::vector<platform::RegChange> ServerSettingChanges(const TSetupData& setup, bool withLearned) {
    std::vector<platform::RegChange> changes;
    for (const ServerSettingRow& row : kRows) {
        // Skipped rows yield no change at all, so a batch without them does not overwrite the
        // learned values in the registry.
        if (IsLearnedSetting(row) && !withLearned) continue;
        changes.push_back(platform::RegChange::Set(std::string(SettingName(row)), SavedSetting(row, setup)));
    }
    return changes;
}

bool FindEventActions(const std::vector<StringList>& lists, int highestIndex, int eventNumber, int& index) {
    index = -1;
    // Limits the search to lists that exist: a highestIndex of 5 with three lists gives 2. The
    // size is made an int before the subtraction, so no lists give -1 and the loop does not run,
    // where an unsigned 0 - 1 would wrap.
    int last = std::min(highestIndex, static_cast<int>(lists.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const StringList& list = lists[static_cast<size_t>(i)];
        // An empty list has no item 0, and front() on it would be undefined.
        if (list.empty()) continue;
        // The first match wins when several lists carry the same number. Searching for -1 also
        // finds a list whose item 0 is not an integer.
        if (TryParseInt32(list.front()).value_or(-1) == eventNumber) {
            index = i;
            return true;
        }
    }
    return false;
}

// Each error return comes before the first write to the caller's records, so a failed load leaves
// setup, ups and timeouts unchanged. Keep new checks above the assignments to preserve this.
// InstallPath and UpsLoadPercent must already be loaded in setup.
int LoadUpsModel(TSetupData& setup, TUpsData& ups, TModelReplyTimeouts& timeouts, platform::Registry& reg) {
    std::string modelName = ReadOrEmpty([&] { return GetUpsModelName(reg); });
    if (modelName.empty()) return kErrNoUpsModel;

    TUpsDatabase database;
    if (LoadModelDatabase(ModelDatabasePath(setup.InstallPath), database) != 0) return kErrModelDatabase;
    int index = FindListKey(database, modelName);
    if (index < 0) return kErrModelDatabase;
    auto line = ModelLine::Parse(database[static_cast<size_t>(index)]);
    if (!line) return kErrModelDatabase;

    auto type = line->Integer(kModelProtocolType);
    auto usbIds = line->UsbIds();
    auto calibration = line->Boolean(kModelCalibration);
    auto replyTimeout = line->TimeoutMs(kModelReplyTimeout);
    auto testTimeout = line->TimeoutMs(kModelBatteryTestReplyTimeout);
    // This tests whether each conversion gave a result, not the result itself: a calibration field
    // that converts to false passes. The values are dereferenced below, so the test has to cover
    // all five.
    if (!type || !usbIds || !calibration || !replyTimeout || !testTimeout) return kErrModelDatabase;

    TUpsSetup& u = setup.UpsSetup;
    u.UpsModelName = line->Field(kModelName);
    u.ProtocolSetup.ModelType = *type;
    u.ProtocolSetup.SerialParameters = line->Field(kModelSerialParameters);
    u.UsbIds = std::move(*usbIds);

    TUpsInfoData& info = ups.Info;
    info.FamilyName = line->Field(kModelFamilyText);
    info.ModelModuleCount = line->Field(kModelModuleCount);
    info.PluginLibrary = line->Field(kModelPluginLibrary);
    // At most one character is kept; substr from position 0 is also valid on an empty field and
    // gives an empty code.
    info.FamilyCode = line->Field(kModelFamilyCode).substr(0, 1);
    // A modular model learns its powers from the UPS itself.
    if (info.ModelModuleCount != "-1") {
        // When the module count is "-1" both powers keep what ups already held, also when a model
        // is loaded over an earlier one.
        info.NominalPowerW = line->Field(kModelActivePower);
        info.NominalPowerVA = line->Field(kModelApparentPower);
    }

    // Current and previous values start out equal, so the load itself does not leave a change of
    // power state or fault in the record.
    TUpsMainData& main = ups.MainData;
    main.PowerState = kPowerOnMains;
    main.PrevPowerState = kPowerOnMains;
    main.Fault = kFaultNone;
    main.PrevFault = kFaultNone;
    main.UpsOwnAutonomy = 0;
    main.ReserveTime = "&";
    // Uses the load percentage from the registry, not from the model's line, so the settings must
    // have been loaded first.
    main.CalibrationState = InitialCalibrationState(*calibration, u.UpsLoadPercent);
    // The estimate is given both records, so it stays below the assignments that fill them with
    // the model's data.
    UpdateTimeLeftEstimate(setup, ups);
    ups.Test.AutonomyTestState = kAutonomyTestIdle;

    timeouts.ModelReplyTimeoutMs = *replyTimeout;
    timeouts.BatteryTestReplyTimeoutMs = *testTimeout;
    return 0;
}

}  // namespace ondalink
