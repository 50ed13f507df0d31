/*
 * Loads and stores the host's settings in the registry. Reading is forgiving: a value whose read
 * throws falls back to its default. Writing the settings lets an exception through to the caller,
 * while saving the toolbar layout reports failure by its result.
 */
#include "diag/host/HostSettings.h"

#include "common/GlobalUtils.h"
#include "common/RegUtils.h"

namespace ondalink::host {

namespace {

// Catches for this one value, so a failed read costs only this setting and the others still load.
// The two readers below work alike.
bool ReadBool(platform::Registry& reg, const char* name, bool fallback) {
    try {
        return ReadRegBool(kTeskalKey, name, fallback, true, reg);
    } catch (const std::exception&) {
        return fallback;
    }
}

int32_t ReadInt(platform::Registry& reg, const char* name, int32_t fallback) {
    try {
        return ReadRegInteger(kTeskalKey, name, fallback, true, reg);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string ReadText(platform::Registry& reg, const char* name, const std::string& fallback) {
    try {
        return ReadRegString(kTeskalKey, name, fallback, true, reg);
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

HostSettings LoadHostSettings(platform::Registry& reg) {
    // The member defaults of a fresh HostSettings serve as the fallbacks, so a default is changed
    // in the struct, not here.
    HostSettings s;
    s.infoPanel = ReadBool(reg, "InfoPanel", s.infoPanel);
    s.connectionBar = ReadBool(reg, "ConnectionBar", s.connectionBar);
    s.infobar = ReadBool(reg, "Infobar", s.infobar);
    s.toolbar = ReadBool(reg, "Toolbar", s.toolbar);
    s.statusbar = ReadBool(reg, "Statusbar", s.statusbar);
    s.muteConnection = ReadBool(reg, "MuteConnection", s.muteConnection);
    s.pollTick = ReadInt(reg, "PollTick", s.pollTick);
    s.ipAddr = ReadText(reg, "IpAddr", s.ipAddr);
    s.ipPort = ReadInt(reg, "IpPort", s.ipPort);
    s.localHost = ReadBool(reg, "LocalHost", s.localHost);
    return s;
}

void SaveHostBool(platform::Registry& reg, const char* name, bool value) {
    WriteRegBool(kTeskalKey, name, value, reg);
}

void SaveConnectionSettings(platform::Registry& reg, const HostSettings& settings) {
    // Three separate writes: an exception part-way leaves the earlier values stored and the later
    // ones as they were.
    WriteRegString(kTeskalKey, "IpAddr", Trim(settings.ipAddr), reg);
    WriteRegInteger(kTeskalKey, "IpPort", settings.ipPort, reg);
    WriteRegBool(kTeskalKey, "LocalHost", settings.localHost, reg);
}

// A missing value, one of another kind and a failed read all give an empty vector, the same as an
// empty stored layout.
std::vector<uint8_t> LoadToolbarsPos(platform::Registry& reg) {
    try {
        const std::optional<platform::RegValue> value = reg.Read(kToolbarsPosKey, kToolbarsPosValue);
        if (value && value->kind == platform::RegValue::Kind::Binary) return value->binary;
    } catch (const std::exception&) {
    }
    return {};
}

bool SaveToolbarsPos(platform::Registry& reg, const std::vector<uint8_t>& state) {
    try {
        reg.Write(kToolbarsPosKey, kToolbarsPosValue, platform::RegValue::Binary(state));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ondalink::host
