#include "rs/core/RsSettings.h"

#include <span>
#include <vector>

#include <fmt/format.h>

#include "common/RegUtils.h"

namespace ondalink::rs {
namespace {

std::string AdrName(int index) {
    return fmt::format("Adr{}", index);
}

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out: clang 14 does not deduce an aggregate's arguments.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Where a value lands in the record and where its save takes it from.
// Integers that land in a narrower field keep their low bits.
#define ONDALINK_NUMBER(expr, type)                                    \
    [](TRsSetupData& d, int32_t v) { d.expr = static_cast<type>(v); }, \
        [](const TRsSetupData& d) { return static_cast<int64_t>(d.expr); }
#define ONDALINK_FLAG(expr) [](TRsSetupData& d, bool v) { d.expr = v; }, [](const TRsSetupData& d) { return d.expr; }
#define ONDALINK_TEXT(expr) \
    [](TRsSetupData& d, std::string v) { d.expr = std::move(v); }, [](const TRsSetupData& d) { return d.expr; }

// ListenPort first: the strict load stops at a missing one. Each other
// value reads as its default when missing, except ScriptShutdown: a server
// must not fall back to a script nobody chose.
constexpr RsSettingRow kRows[] = {
    RsNumberSetting{"ListenPort", 0, ONDALINK_NUMBER(ListenPort, uint16_t)},
    RsFlagSetting{"AliveEnabled", false, ONDALINK_FLAG(AliveCheck.AliveEnabled)},
    RsNumberSetting{"AliveFrequency", 1800, ONDALINK_NUMBER(AliveCheck.AliveFrequency, int32_t)},
    RsNumberSetting{"AliveRetries", 3, ONDALINK_NUMBER(AliveCheck.AliveRetries, uint8_t)},
    RsTextSetting{"AliveExecute", ONDALINK_TEXT(AliveCheck.AliveExecute)},
    RsNumberSetting{"AlivePort", 65000, ONDALINK_NUMBER(AliveCheck.AlivePort, uint16_t)},
    RsNumberSetting{"AliveTimeOut", 5, ONDALINK_NUMBER(AliveCheck.AliveTimeOut, int32_t)},
    RsNumberSetting{"AliveDelay", 1, ONDALINK_NUMBER(AliveCheck.AliveDelay, uint16_t)},
    RsTextSetting{"ScriptShutdown", ONDALINK_TEXT(ScriptShutdown)},
    RsTextSetting{"ScriptCustom_1", ONDALINK_TEXT(ScriptCustom_1)},
    RsTextSetting{"ScriptCustom_2", ONDALINK_TEXT(ScriptCustom_2)},
    RsTextSetting{"ScriptCustom_3", ONDALINK_TEXT(ScriptCustom_3)},
    RsFlagSetting{"LogEnabled", true, ONDALINK_FLAG(LogEnabled)},
    RsNumberSetting{"LogMaxSize", 10000000, ONDALINK_NUMBER(LogMaxSize, int32_t)},
    RsFlagSetting{"MsLogEnabled", false, ONDALINK_FLAG(MsLogEnabled)},
};

#undef ONDALINK_NUMBER
#undef ONDALINK_FLAG
#undef ONDALINK_TEXT

// Raises on a value of the wrong kind or a store that cannot be read.
void LoadRow(const RsSettingRow& row, TRsSetupData& d, platform::Registry& reg) {
    const auto key = kRsSystemKey;
    std::visit(Overloaded{
                   [&](const RsNumberSetting& r) { r.store(d, ReadRegInteger(key, r.name, r.def, false, reg)); },
                   [&](const RsFlagSetting& r) { r.store(d, ReadRegBool(key, r.name, r.def, false, reg)); },
                   [&](const RsTextSetting& r) { r.store(d, ReadRegString(key, r.name, "", false, reg)); },
               },
               row);
}

bool LoadStrict(TRsSetupData& d, platform::Registry& reg) {
    const auto key = kRsSystemKey;
    const int count = ReadRegInteger(key, "AdrCount", 0, false, reg) & 0xFFFF;
    if (count == 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        std::string address = ReadRegString(key, AdrName(i), "", false, reg);
        if (!address.empty()) {
            d.AddressList.push_back(std::move(address));
        }
    }
    const std::span<const RsSettingRow> rows = kRows;
    LoadRow(rows.front(), d, reg);
    if (d.ListenPort == 0) {
        return false;
    }
    for (const RsSettingRow& row : rows.subspan(1)) {
        LoadRow(row, d, reg);
    }
    return !d.ScriptShutdown.empty();
}

}  // namespace

bool LoadRsSettings(TRsSetupData& data, int mode, platform::Registry& reg) {
    // A value of the wrong kind or a store that cannot be read is a broken
    // setup like a missing value: the servers must not start on guesses.
    try {
        data.InstallPath = WithTrailingSlash(GetInstallPath(false, reg));
        const std::string language = data.InstallPath.empty() ? "" : GetLanguageFile(data.InstallPath, reg);
        if (data.InstallPath.empty() || language.empty()) {
            return false;
        }
        data.LanguageFile = data.InstallPath + "languages/" + language;
        data.AddressList.clear();
        if (mode == kRsLoadDefaults) {
            LoadRsDefaults(data);
            return true;
        }
        return LoadStrict(data, reg);
    } catch (const std::exception&) {
        return false;
    }
}

void LoadRsDefaults(TRsSetupData& data) {
    data.ListenPort = kRsDefaultListenPort;
    data.AliveCheck.AliveEnabled = false;
    data.AliveCheck.AliveFrequency = 1800;
    data.AliveCheck.AliveRetries = 3;
    data.AliveCheck.AlivePort = 65000;
    data.AliveCheck.AliveTimeOut = 5;
    data.AliveCheck.AliveDelay = 1;
    data.AliveCheck.AliveExecute.clear();
    data.ScriptShutdown = data.InstallPath + "script/system/rsdown.sh";
    data.ScriptCustom_1.clear();
    data.ScriptCustom_2.clear();
    data.ScriptCustom_3.clear();
    data.LogEnabled = true;
    data.LogMaxSize = 10000000;
}

std::span<const RsSettingRow> RsSettingRows() {
    return kRows;
}

std::string_view RsSettingName(const RsSettingRow& row) {
    return std::visit([](const auto& r) { return r.name; }, row);
}

platform::RegValue SavedRsSetting(const RsSettingRow& row, const TRsSetupData& data) {
    using platform::RegValue;
    return std::visit(
        Overloaded{
            [&](const RsNumberSetting& r) { return RegValue::Dword(static_cast<uint32_t>(r.fetch(data))); },
            [&](const RsFlagSetting& r) { return RegValue::Dword(r.fetch(data) ? 1 : 0); },
            [&](const RsTextSetting& r) { return RegValue::String(r.fetch(data)); },
        },
        row);
}

void SaveRsSettings(const TRsSetupData& data, platform::Registry& reg) {
    using platform::RegChange;
    using platform::RegValue;
    const auto key = kRsSystemKey;
    // One write of the whole key: a save refused part-way (a full disk, a
    // lock not obtained) must not leave the old addresses deleted and the new
    // ones missing, which would make the server refuse every UPS server.
    std::vector<RegChange> changes;
    // Only the addresses past the new end go: one set again keeps its place
    // in the file, so a save that changes nothing leaves it as it was.
    const int oldCount = ReadRegInteger(key, "AdrCount", 0, false, reg) & 0xFFFF;
    for (int i = static_cast<int>(data.AddressList.size()); i < oldCount; ++i) {
        changes.push_back(RegChange::Delete(AdrName(i)));
    }
    changes.push_back(RegChange::Set("AdrCount", RegValue::Dword(static_cast<uint32_t>(data.AddressList.size()))));
    for (size_t i = 0; i < data.AddressList.size(); ++i) {
        changes.push_back(RegChange::Set(AdrName(static_cast<int>(i)), RegValue::String(data.AddressList[i])));
    }
    for (const RsSettingRow& row : kRows) {
        changes.push_back(RegChange::Set(std::string(RsSettingName(row)), SavedRsSetting(row, data)));
    }
    reg.WriteBatch(key, changes);
}

void FreeRsSettings(TRsSetupData& data) {
    data.AddressList.clear();
}

}  // namespace ondalink::rs
