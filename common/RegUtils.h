#pragma once

// Typed access to the machine's settings (HKEY_LOCAL_MACHINE) and the three
// values of the Globals key that the installation writes. Each reader takes a
// default that stands in for a missing key or value; the write-default flag
// writes it back when the key exists but the value does not.
//
// Every function takes the store as its last argument, the machine's
// registry by default; tests pass their own.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace ondalink {

inline constexpr std::string_view kGlobalsKey = "Software\\Korvane\\Ondalink\\Globals";
inline constexpr std::string_view kUpsServerKey = "Software\\Korvane\\Ondalink\\UPS Server";
inline constexpr std::string_view kTeskalKey = "Software\\Korvane\\Ondalink\\Teskal";
inline constexpr std::string_view kRsSystemKey = "Software\\Korvane\\Ondalink\\RS System";

// Raised by a reader when the value exists with another kind than the one
// read (a string where an integer is read, or the reverse); the message names
// the key, the value and both kinds.
class RegValueKindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value as text; defaultValue when the key or value is missing or the key
// cannot be read. Raises RegValueKindError for a value that is no string.
// With writeDefault, a missing value under an existing key is written as
// defaultValue; a write the store refuses is ignored (reading needs no write
// rights), and a missing key is never created.
std::string ReadRegString(std::string_view key, std::string_view name, std::string_view defaultValue, bool writeDefault,
                          platform::Registry& reg = platform::MachineRegistry());
// As ReadRegString for a dword read as a boolean: true for any value but 0.
bool ReadRegBool(std::string_view key, std::string_view name, bool defaultValue, bool writeDefault,
                 platform::Registry& reg = platform::MachineRegistry());
// As ReadRegString for a dword read as a signed 32-bit integer.
int32_t ReadRegInteger(std::string_view key, std::string_view name, int32_t defaultValue, bool writeDefault,
                       platform::Registry& reg = platform::MachineRegistry());

// Writes a string value, creating the key (and its parents) when missing.
// Raises platform::RegistryError when the store refuses the write.
void WriteRegString(std::string_view key, std::string_view name, std::string_view text,
                    platform::Registry& reg = platform::MachineRegistry());
// As WriteRegString, a dword 0 or 1.
void WriteRegBool(std::string_view key, std::string_view name, bool value,
                  platform::Registry& reg = platform::MachineRegistry());
// As WriteRegString, a dword.
void WriteRegInteger(std::string_view key, std::string_view name, int32_t value,
                     platform::Registry& reg = platform::MachineRegistry());

// True when the key can be read and holds the value (of any kind); false
// otherwise, also on any error.
bool RegValueExists(std::string_view key, std::string_view name, platform::Registry& reg = platform::MachineRegistry());
// Deletes the value; true when it was deleted, false when the key or value is
// missing or on any error.
bool DeleteRegValue(std::string_view key, std::string_view name, platform::Registry& reg = platform::MachineRegistry());

// InstallPath of the Globals key (ending in '/'; empty default, never
// written back). With checkFolder, the empty text when that folder does not
// exist; the programs call it without the check and count the path as
// missing only when it is empty.
std::string GetInstallPath(bool checkFolder, platform::Registry& reg = platform::MachineRegistry());
// LanguageFile of the Globals key (empty default). With a non-empty
// installFolder, the empty text unless installFolder + "languages/" + the
// value is an existing file.
std::string GetLanguageFile(std::string_view installFolder, platform::Registry& reg = platform::MachineRegistry());
// ProductVersion of the Globals key; the empty text when missing or empty;
// mode 1 gives "Version " + the value, any other mode the value as stored.
std::string GetProductVersion(int mode, platform::Registry& reg = platform::MachineRegistry());
// UpsModelName of the "UPS Server" key (empty default).
std::string GetUpsModelName(platform::Registry& reg = platform::MachineRegistry());

}  // namespace ondalink
