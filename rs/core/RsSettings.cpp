#include "rs/core/RsSettings.h"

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

// The values after ListenPort, each with its default when missing, except
// ScriptShutdown: a server must not fall back to a script nobody chose.
void ReadAliveAndScripts(TRsSetupData& d, platform::Registry& reg) {
    const auto key = kRsSystemKey;
    TRsAliveCheck& a = d.AliveCheck;
    a.AliveEnabled = ReadRegBool(key, "AliveEnabled", false, false, reg);
    a.AliveFrequency = ReadRegInteger(key, "AliveFrequency", 1800, false, reg);
    a.AliveRetries = static_cast<uint8_t>(ReadRegInteger(key, "AliveRetries", 3, false, reg));
    a.AlivePort = static_cast<uint16_t>(ReadRegInteger(key, "AlivePort", 65000, false, reg));
    a.AliveTimeOut = ReadRegInteger(key, "AliveTimeOut", 5, false, reg);
    a.AliveDelay = static_cast<uint16_t>(ReadRegInteger(key, "AliveDelay", 1, false, reg));
    a.AliveExecute = ReadRegString(key, "AliveExecute", "", false, reg);
    d.ScriptShutdown = ReadRegString(key, "ScriptShutdown", "", false, reg);
    d.ScriptCustom_1 = ReadRegString(key, "ScriptCustom_1", "", false, reg);
    d.ScriptCustom_2 = ReadRegString(key, "ScriptCustom_2", "", false, reg);
    d.ScriptCustom_3 = ReadRegString(key, "ScriptCustom_3", "", false, reg);
    d.LogEnabled = ReadRegBool(key, "LogEnabled", true, false, reg);
    d.LogMaxSize = ReadRegInteger(key, "LogMaxSize", 10000000, false, reg);
    d.MsLogEnabled = ReadRegBool(key, "MsLogEnabled", false, false, reg);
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
    d.ListenPort = static_cast<uint16_t>(ReadRegInteger(key, "ListenPort", 0, false, reg));
    if (d.ListenPort == 0) {
        return false;
    }
    ReadAliveAndScripts(d, reg);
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

void SaveRsSettings(const TRsSetupData& data, platform::Registry& reg) {
    using platform::RegChange;
    using platform::RegValue;
    const auto key = kRsSystemKey;
    // One write of the whole key: a save refused part-way (a full disk, a
    // lock not obtained) must not leave the old addresses deleted and the new
    // ones missing, which would make the server refuse every UPS server.
    std::vector<RegChange> changes;
    auto text = [&changes](const char* name, const std::string& value) {
        changes.push_back(RegChange::Set(name, RegValue::String(value)));
    };
    auto number = [&changes](const char* name, int64_t value) {
        changes.push_back(RegChange::Set(name, RegValue::Dword(static_cast<uint32_t>(value))));
    };
    const int oldCount = ReadRegInteger(key, "AdrCount", 0, false, reg) & 0xFFFF;
    for (int i = 0; i < oldCount; ++i) {
        changes.push_back(RegChange::Delete(AdrName(i)));
    }
    number("AdrCount", static_cast<int32_t>(data.AddressList.size()));
    for (size_t i = 0; i < data.AddressList.size(); ++i) {
        changes.push_back(RegChange::Set(AdrName(static_cast<int>(i)), RegValue::String(data.AddressList[i])));
    }
    const TRsAliveCheck& a = data.AliveCheck;
    number("ListenPort", data.ListenPort);
    number("AliveEnabled", a.AliveEnabled ? 1 : 0);
    number("AliveFrequency", a.AliveFrequency);
    number("AliveRetries", a.AliveRetries);
    text("AliveExecute", a.AliveExecute);
    number("AlivePort", a.AlivePort);
    number("AliveTimeOut", a.AliveTimeOut);
    number("AliveDelay", a.AliveDelay);
    text("ScriptShutdown", data.ScriptShutdown);
    text("ScriptCustom_1", data.ScriptCustom_1);
    text("ScriptCustom_2", data.ScriptCustom_2);
    text("ScriptCustom_3", data.ScriptCustom_3);
    number("LogEnabled", data.LogEnabled ? 1 : 0);
    number("LogMaxSize", data.LogMaxSize);
    number("MsLogEnabled", data.MsLogEnabled ? 1 : 0);
    reg.WriteBatch(key, changes);
}

void FreeRsSettings(TRsSetupData& data) {
    data.AddressList.clear();
}

}  // namespace ondalink::rs
