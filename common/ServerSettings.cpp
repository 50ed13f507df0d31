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
    explicit UpsServerValues(platform::Registry& reg) : reg_(reg) {}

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
        std::string text = Trim(String(name, def));
        std::string_view digits = text;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            return fallback;
        }
        return static_cast<float>(value);
    }

private:
    platform::Registry& reg_;
};

// Registry values and where they land. Integers that land in a narrower
// field keep their low bits.
struct IntegerValue {
    std::string_view name;
    int32_t def;
    void (*store)(TSetupData&, int32_t);
};

struct BoolValue {
    std::string_view name;
    bool def;
    void (*store)(TSetupData&, uint8_t);
};

struct StringValue {
    std::string_view name;
    bool scrambled;
    void (*store)(TSetupData&, std::string);
};

#define ONDALINK_STORE(expr, type) [](TSetupData& s, auto v) { s.expr = static_cast<type>(v); }

constexpr IntegerValue kIntegerValues[] = {
    {"UpsOffDelay", 180, ONDALINK_STORE(UpsSetup.UpsOffDelay, uint16_t)},
    {"UpsOnDelay", 60, ONDALINK_STORE(UpsSetup.UpsOnDelay, uint16_t)},
    {"UpsRechargeTime", -1, ONDALINK_STORE(UpsSetup.UpsRechargeTime, int32_t)},
    {"UpsAutonomyTime", 300, ONDALINK_STORE(UpsSetup.UpsAutonomyTime, int32_t)},
    {"UpsLinkType", 0, ONDALINK_STORE(ServerSetup.UpsLinkType, uint8_t)},
    {"SrvPollingUps", 5, ONDALINK_STORE(ServerSetup.SrvPollingUps, uint8_t)},
    {"SrvListenPort", 5769, ONDALINK_STORE(ServerSetup.SrvListenPort, uint16_t)},
    {"SrvDownTime", 180, ONDALINK_STORE(ServerSetup.SrvDownTime, int32_t)},
    {"UpsFixedTime", 300, ONDALINK_STORE(ServerSetup.UpsFixedTime, int32_t)},
    {"SrvDownWarningTime", 300, ONDALINK_STORE(ServerSetup.SrvDownWarningTime, int32_t)},
    {"SrvBroadcast", 60, ONDALINK_STORE(ServerSetup.SrvBroadcast, uint16_t)},
    {"RsAlivePort", 65000, ONDALINK_STORE(ServerSetup.RsAlivePort, uint16_t)},
    {"RsTimeoutConnection", 5, ONDALINK_STORE(ServerSetup.RsTimeoutConnection, int32_t)},
    {"LogMaxSize", 2147483647, ONDALINK_STORE(LogMaxSize, int32_t)},
    {"DataMaxSize", 2147483647, ONDALINK_STORE(DataMaxSize, int32_t)},
    {"DataRate", 300, ONDALINK_STORE(DataRate, uint16_t)},
    {"EmailPort", 25, ONDALINK_STORE(EmailSetup.EmailPort, uint16_t)},
};

constexpr BoolValue kBoolValues[] = {
    {"UpsOffEnabled", false, ONDALINK_STORE(UpsSetup.UpsOffEnabled, uint8_t)},
    {"UpsOnEnabled", false, ONDALINK_STORE(UpsSetup.UpsOnEnabled, uint8_t)},
    {"UpsSmartAutonomy", false, ONDALINK_STORE(UpsSetup.UpsSmartAutonomy, uint8_t)},
    {"SrvDownEnabled", true, ONDALINK_STORE(ServerSetup.SrvDownEnabled, uint8_t)},
    {"SrvDownFromMonitor", false, ONDALINK_STORE(ServerSetup.SrvDownFromMonitor, uint8_t)},
    {"SrvAsService", false, ONDALINK_STORE(ServerSetup.SrvAsService, uint8_t)},
    {"RsAliveEnabled", false, ONDALINK_STORE(ServerSetup.RsAliveEnabled, uint8_t)},
    {"LogEnabled", true, ONDALINK_STORE(LogEnabled, uint8_t)},
    {"DataEnabled", true, ONDALINK_STORE(DataEnabled, uint8_t)},
    // The data-file columns, in the order of the record.
    {"DataReadVinPhaseR", true, ONDALINK_STORE(DataColumns.VinR, uint8_t)},
    {"DataReadVoutPhaseR", true, ONDALINK_STORE(DataColumns.VoutR, uint8_t)},
    {"DataReadPoutPhaseR", true, ONDALINK_STORE(DataColumns.PoutR, uint8_t)},
    {"DataReadVinPhaseS", true, ONDALINK_STORE(DataColumns.VinS, uint8_t)},
    {"DataReadVoutPhaseS", true, ONDALINK_STORE(DataColumns.VoutS, uint8_t)},
    {"DataReadPoutPhaseS", true, ONDALINK_STORE(DataColumns.PoutS, uint8_t)},
    {"DataReadVinPhaseT", true, ONDALINK_STORE(DataColumns.VinT, uint8_t)},
    {"DataReadVoutPhaseT", true, ONDALINK_STORE(DataColumns.VoutT, uint8_t)},
    {"DataReadPoutPhaseT", true, ONDALINK_STORE(DataColumns.PoutT, uint8_t)},
    {"DataReadVbatt", true, ONDALINK_STORE(DataColumns.Vbatt, uint8_t)},
    {"DataReadBattChg", true, ONDALINK_STORE(DataColumns.BattChg, uint8_t)},
    {"DataReadAutTime", true, ONDALINK_STORE(DataColumns.AutTime, uint8_t)},
    {"EmailUseAuth", false, ONDALINK_STORE(EmailSetup.EmailUseAuth, uint8_t)},
};

#undef ONDALINK_STORE
#define ONDALINK_STORE(expr) [](TSetupData& s, std::string v) { s.expr = std::move(v); }

constexpr StringValue kStringValues[] = {
    {"UpsNetCardAddress", false, ONDALINK_STORE(ServerSetup.UpsNetCardAddress)},
    {"SrvLocation", false, ONDALINK_STORE(ServerSetup.SrvLocation)},
    {"SrvMainPassword", true, ONDALINK_STORE(ServerSetup.SrvMainPassword)},
    {"SrvMonitorPassword", true, ONDALINK_STORE(ServerSetup.SrvMonitorPassword)},
    {"UpsDevice", false, ONDALINK_STORE(ServerSetup.UpsDevice)},
    {"EmailSender", false, ONDALINK_STORE(EmailSetup.EmailSender)},
    {"EmailServer", false, ONDALINK_STORE(EmailSetup.EmailServer)},
    {"EmailLogin", false, ONDALINK_STORE(EmailSetup.EmailLogin)},
    {"EmailPassword", true, ONDALINK_STORE(EmailSetup.EmailPassword)},
};

#undef ONDALINK_STORE

// A value of the Globals or "UPS Server" key read by its getter; a value of
// the wrong kind reads as missing (its empty default), like every setting of
// the server.
template <typename Getter>
std::string ReadOrEmpty(Getter get) {
    try {
        return get();
    } catch (const RegValueKindError&) {
        return {};
    }
}

// The initial calibration state: "0" calibrated, "@" supported but not
// calibrated, "&" not supported.
std::string_view InitialCalibrationState(bool supported, float loadPercent) {
    if (!supported) return kCalibrationUnsupported;
    return loadPercent != -1.0f ? kCalibrationValid : kCalibrationNotValid;
}

}  // namespace

int LoadServerPaths(TSetupData& setup, platform::Registry& reg) {
    std::string installPath = ReadOrEmpty([&] { return GetInstallPath(false, reg); });
    if (installPath.empty()) return kErrInvalidSetup;
    if (installPath.back() != '/') installPath += '/';
    std::string languageFile = ReadOrEmpty([&] { return GetLanguageFile(installPath, reg); });
    if (languageFile.empty()) return kErrInvalidSetup;
    setup.InstallPath = installPath;
    setup.LanguagePath = installPath + "languages/" + languageFile;
    LoadServerSettings(setup, reg);
    return 0;
}

void LoadServerSettings(TSetupData& setup, platform::Registry& reg) {
    UpsServerValues values(reg);
    TUpsSetup& ups = setup.UpsSetup;
    ups.UpsModelName = values.String("UpsModelName", "");
    ups.ProtocolSetup.ModelType = 0;
    ups.ProtocolSetup.SerialParameters.clear();

    for (const IntegerValue& v : kIntegerValues) v.store(setup, values.Integer(v.name, v.def));
    for (const BoolValue& v : kBoolValues) v.store(setup, values.Bool(v.name, v.def) ? 1 : 0);
    for (const StringValue& v : kStringValues) {
        std::string text = values.String(v.name, "");
        v.store(setup, v.scrambled ? UnscrambleText(text) : std::move(text));
    }

    ups.UpsLoadPercent = values.Decimal("UpsLoadPercent", "-1", -1.0f);
    ups.UpsBatteryCapacity = values.Decimal("UpsBatteryCapacity", "100", 100.0f);

    ups.EventActions.clear();
    auto eventCount = static_cast<uint8_t>(values.Integer("EventCounter", 0));
    for (int n = 0; n < eventCount; ++n) {
        StringList actions;
        SplitStringByChar(values.String("Event" + std::to_string(n), ""), '|', actions, true);
        ups.EventActions.push_back(std::move(actions));
    }

    // A warning shorter than a minute would give no time to react.
    if (setup.ServerSetup.SrvDownWarningTime <= 60) setup.ServerSetup.SrvDownWarningTime = 60;

    std::string separator = values.String("DataSeparator", ",");
    setup.DataSeparator = separator.substr(0, 1);
}

bool FindEventActions(const std::vector<StringList>& lists, int highestIndex, int eventNumber, int& index) {
    index = -1;
    int last = std::min(highestIndex, static_cast<int>(lists.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const StringList& list = lists[static_cast<size_t>(i)];
        if (list.empty()) continue;
        if (TryParseInt32(list.front()).value_or(-1) == eventNumber) {
            index = i;
            return true;
        }
    }
    return false;
}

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
    info.FamilyCode = line->Field(kModelFamilyCode).substr(0, 1);
    // A modular model learns its powers from the UPS itself.
    if (info.ModelModuleCount != "-1") {
        info.NominalPowerW = line->Field(kModelActivePower);
        info.NominalPowerVA = line->Field(kModelApparentPower);
    }

    TUpsMainData& main = ups.MainData;
    main.PowerState = kPowerOnMains;
    main.PrevPowerState = kPowerOnMains;
    main.Fault = kFaultNone;
    main.PrevFault = kFaultNone;
    main.UpsOwnAutonomy = 0;
    main.ReserveTime = "&";
    main.CalibrationState = InitialCalibrationState(*calibration, u.UpsLoadPercent);
    UpdateTimeLeftEstimate(setup, ups);
    ups.Test.AutonomyTestState = kAutonomyTestIdle;

    timeouts.ModelReplyTimeoutMs = *replyTimeout;
    timeouts.BatteryTestReplyTimeoutMs = *testTimeout;
    return 0;
}

}  // namespace ondalink
