#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::platform {

// A registry value: the three kinds the suite stores.
struct RegValue {
    enum class Kind { String, Dword, Binary };

    Kind kind = Kind::String;
    std::string text;             // Kind::String
    uint32_t dword = 0;           // Kind::Dword
    std::vector<uint8_t> binary;  // Kind::Binary

    static RegValue String(std::string s) { return {Kind::String, std::move(s), 0, {}}; }
    static RegValue Dword(uint32_t v) { return {Kind::Dword, {}, v, {}}; }
    static RegValue Binary(std::vector<uint8_t> b) { return {Kind::Binary, {}, 0, std::move(b)}; }
    bool operator==(const RegValue&) const = default;
};

// One change of a batch write: the value to set, or, without one, the value
// to delete (a missing value is no error).
struct RegChange {
    std::string name;
    std::optional<RegValue> value;

    static RegChange Set(std::string n, RegValue v) { return {std::move(n), std::move(v)}; }
    static RegChange Delete(std::string n) { return {std::move(n), std::nullopt}; }
};

// Raised when a write is refused after the key was opened (no rights, disk
// full, a lock that cannot be taken). The message names the key and value.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine-wide settings store (HKEY_LOCAL_MACHINE). Key paths are
// backslash-separated below HKLM ("Software\Korvane\Ondalink\Globals"); a
// leading backslash is ignored; key and value names compare without regard
// to case and keep the case they were created with.
//
// Readers never create anything and never need write rights; they raise
// RegistryError when the store itself cannot be read (a file without read
// rights, a corrupt file). Writers create missing keys (with their parents)
// and raise RegistryError when the store refuses the write.
class Registry {
public:
    virtual ~Registry() = default;

    virtual bool KeyExists(std::string_view key) const = 0;
    // The value, or nothing when the key or the value is missing.
    virtual std::optional<RegValue> Read(std::string_view key, std::string_view name) const = 0;
    // Writes one value, creating the key when missing.
    virtual void Write(std::string_view key, std::string_view name, const RegValue& value) = 0;
    // Creates the key (and its parents); true when it exists afterwards.
    virtual bool CreateKey(std::string_view key) = 0;
    // Deletes one value; false when the key or value is missing or the store refuses.
    virtual bool DeleteValue(std::string_view key, std::string_view name) = 0;
    // Deletes a key with its values and subkeys; false when it was missing.
    virtual bool DeleteKey(std::string_view key) = 0;
    // Applies every change to the values of one key, in order, as one write:
    // a reader or another writer sees all of them or none, and writes of other
    // values of the key made meanwhile by other processes are kept. Creates
    // the key when missing. Raises RegistryError when the store refuses; then
    // nothing has changed.
    virtual void WriteBatch(std::string_view key, const std::vector<RegChange>& changes) = 0;
    // Names of the values of a key (empty when the key is missing).
    virtual std::vector<std::string> ValueNames(std::string_view key) const = 0;
    // Names of the direct subkeys of a key (empty when the key is missing).
    virtual std::vector<std::string> SubKeys(std::string_view key) const = 0;
};

// A registry held in memory, for unit tests of code that takes a Registry&.
std::unique_ptr<Registry> MakeMemoryRegistry();

// The machine's registry (HKEY_LOCAL_MACHINE) as this process sees it: the
// store directory named by ONDALINK_REGISTRY_DIR, by default
// /var/lib/ondalink/registry. The one process-wide registry object; every
// free helper of the common units (ReadRegString...) goes through it.
Registry& MachineRegistry();

}  // namespace ondalink::platform
