#pragma once

// The host's settings under its registry key: each value is read at start
// with its default, and a value missing under an existing key is written
// back with that default. The toolbar layout lives in the subkey
// ToolbarsPos as one binary value (the window's saved state).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace ondalink::host {

inline constexpr const char* kToolbarsPosKey = "Software\\Korvane\\Ondalink\\Teskal\\ToolbarsPos";
inline constexpr const char* kToolbarsPosValue = "State";
inline constexpr int kDefaultPort = 5769;

struct HostSettings {
    bool infoPanel = true;
    bool connectionBar = true;
    bool infobar = true;
    bool toolbar = true;
    bool statusbar = true;
    bool muteConnection = false;
    int32_t pollTick = 10000;  // ms between identification polls
    std::string ipAddr;
    int32_t ipPort = kDefaultPort;
    bool localHost = false;
};

// Reads every value with its default (written back when the key exists and
// the value does not). A value of the wrong kind counts as missing.
HostSettings LoadHostSettings(platform::Registry& reg);
// Writes one boolean of the key (the Show items, the options dialog).
void SaveHostBool(platform::Registry& reg, const char* name, bool value);
// Writes IpAddr (trimmed), IpPort and LocalHost after a successful connect.
void SaveConnectionSettings(platform::Registry& reg, const HostSettings& settings);

// The saved toolbar layout; empty when none is stored.
std::vector<uint8_t> LoadToolbarsPos(platform::Registry& reg);
// Stores the toolbar layout; false when the store refuses.
bool SaveToolbarsPos(platform::Registry& reg, const std::vector<uint8_t>& state);

}  // namespace ondalink::host
