#pragma once

// The entries of the plug-in's Ups and Tools menus: index 1 to 11, the
// language key number (key "Ups" or "Tools" + number in UPSCUSTOM, -1 for a
// separator), the default text and whether the host asks its connection
// password first.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "diag/plugin/PluginTexts.h"
#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin {

inline constexpr int kMenuItems = 11;
inline constexpr int kSeparatorKey = -1;

struct MenuEntry {
    std::string_view defaultText;
    int keyNumber;
    bool password;
};

// The plug-in's menus are named as on the boundary: MenuTag::Ups and
// MenuTag::Tools; the host's FileCommands has no entries here.
using pluginapi::MenuTag;

// Ups menu: the data windows that CreateChild makes.
inline constexpr std::array<MenuEntry, kMenuItems> kUpsMenuTable = {{
    {"UPS Main Data", 1, false},
    {"UPS Input Data", 3, false},
    {"UPS Output Data", 4, false},
    {"Battery", 5, false},
    {"Hardware", 6, false},
    {"-", kSeparatorKey, false},
    {"Input Waveforms", 7, false},
    {"Output Waveforms", 8, false},
    {"-", kSeparatorKey, false},
    {"History", 9, false},
    {"Events", 10, false},
}};

// Tools menu: what CreateTool runs.
inline constexpr std::array<MenuEntry, kMenuItems> kToolsMenuTable = {{
    {"Scheduling", 1, true},
    {"-", kSeparatorKey, false},
    {"Buzzer On/Off", 2, false},
    {"-", kSeparatorKey, false},
    {"Battery Test", 3, true},
    {"Autonomy Test", 4, true},
    {"-", kSeparatorKey, false},
    {"Battery History Reset", 5, true},
    {"Events Reset", 6, true},
    {"-", kSeparatorKey, false},
    {"Setup", 7, true},
}};

// Ups indexes of the windows, Tools indexes of the commands.
enum UpsIndex : int {
    kUpsMain = 1,
    kUpsInput = 2,
    kUpsOutput = 3,
    kUpsBattery = 4,
    kUpsHardware = 5,
    kUpsInputWaveforms = 7,
    kUpsOutputWaveforms = 8,
    kUpsHistory = 10,
    kUpsEvents = 11,
};
enum ToolsIndex : int {
    kToolsScheduling = 1,
    kToolsBuzzer = 3,
    kToolsBatteryTest = 5,
    kToolsAutonomyTest = 6,
    kToolsHistoryReset = 8,
    kToolsEventsReset = 9,
    kToolsSetup = 11,
};

// The entry of index 1..11 of the Ups or Tools menu; nothing outside, and
// nothing for another menu.
std::optional<MenuEntry> FindMenuEntry(MenuTag menu, int index);
// The language key of an entry ("Ups3", "Tools7"); empty for a separator.
std::string MenuKey(MenuTag menu, const MenuEntry& entry);
// The text of index: "-" for a separator, otherwise the language text of its
// key with the table's default; nothing outside 1..11.
std::optional<std::string> MenuText(MenuTag menu, int index, const PluginTexts& texts);
// The password column; false outside 1..11.
bool IsPasswordRequired(MenuTag menu, int index);

// A menu text holds the caption and the hint split at the first comma.
std::string MenuCaption(std::string_view text);
std::string MenuHint(std::string_view text);

}  // namespace ondalink::plugin
