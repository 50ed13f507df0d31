/*
 * Reads and writes typed settings in a registry store, and builds the installation's path,
 * language, version and model lookups on top of them. The typed readers share ReadTyped, which
 * returns a value only when its kind matches; otherwise the reader supplies its default. Readers
 * absorb store errors but raise on a kind mismatch, writers let store errors through, and the
 * existence and delete helpers turn every exception into false.
 */
#include "common/RegUtils.h"

#include <filesystem>
#include <optional>

#include "platform/RegistryPath.h"

namespace ondalink {
namespace {

using platform::RegValue;

const char* KindName(RegValue::Kind kind) {
    switch (kind) {
        case RegValue::Kind::String:
            return "string";
        case RegValue::Kind::Dword:
            return "dword";
        case RegValue::Kind::Binary:
            return "binary";
    }
    return "unknown";
}

// The stored value of the wanted kind; nothing when the key or value is
// missing or the key cannot be read, after writing the default back when
// asked. A value of another kind raises.
std::optional<RegValue> ReadTyped(std::string_view key, std::string_view name, RegValue::Kind kind,
                                  const RegValue& defaultValue, bool writeDefault, platform::Registry& reg) {
    std::optional<RegValue> value;
    try {
        // Leaving here for a missing key also skips the write further down, so reading with
        // writeDefault cannot create a key.
        if (!reg.KeyExists(key)) return std::nullopt;
        value = reg.Read(key, name);
    } catch (const platform::RegistryError&) {
        return std::nullopt;  // a key that cannot be opened reads as the default
    }
    if (value) {
        // A value of the wrong kind raises before the default is considered, so it is never
        // overwritten by one.
        if (value->kind != kind) {
            throw RegValueKindError("registry value \"" + std::string(name) + "\" of key \"" +
                                    platform::NormalizeKeyPath(key) + "\" is a " + KindName(value->kind) +
                                    ", read as a " + KindName(kind));
        }
        return value;
    }
    if (writeDefault) {
        try {
            reg.Write(key, name, defaultValue);
        } catch (const platform::RegistryError&) {
            // A reader without write rights still gets its default.
        }
    }
    // Nothing is returned even after a successful write. The caller then uses its own default, so
    // the answer is the same whether or not the store took it.
    return std::nullopt;
}

std::string WithTrailingSlash(std::string_view folder) {
    std::string out(folder);
    // An empty folder stays empty; adding a slash would turn it into the file system root.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    return out;
}

}  // namespace

std::string ReadRegString(std::string_view key, std::string_view name, std::string_view defaultValue, bool writeDefault,
                          platform::Registry& reg) {
    // The default is built once because it serves twice, as the value to write back and as the
    // fallback text.
    RegValue def = RegValue::String(std::string(defaultValue));
    auto v = ReadTyped(key, name, RegValue::Kind::String, def, writeDefault, reg);
    return v ? v->text : def.text;
}

bool ReadRegBool(std::string_view key, std::string_view name, bool defaultValue, bool writeDefault,
                 platform::Registry& reg) {
    auto v = ReadTyped(key, name, RegValue::Kind::Dword, RegValue::Dword(defaultValue ? 1 : 0), writeDefault, reg);
    // Any stored number other than 0 reads as true, so 2 does too, although WriteRegBool stores
    // only 0 or 1.
    return v ? v->dword != 0 : defaultValue;
}

int32_t ReadRegInteger(std::string_view key, std::string_view name, int32_t defaultValue, bool writeDefault,
                       platform::Registry& reg) {
    auto v = ReadTyped(key, name, RegValue::Kind::Dword, RegValue::Dword(static_cast<uint32_t>(defaultValue)),
                       writeDefault, reg);
    // The cast undoes the one made when storing: -1 is held as 4294967295 and comes back as -1.
    return v ? static_cast<int32_t>(v->dword) : defaultValue;
}

void WriteRegString(std::string_view key, std::string_view name, std::string_view text, platform::Registry& reg) {
    reg.Write(key, name, RegValue::String(std::string(text)));
}

void WriteRegBool(std::string_view key, std::string_view name, bool value, platform::Registry& reg) {
    reg.Write(key, name, RegValue::Dword(value ? 1 : 0));
}

void WriteRegInteger(std::string_view key, std::string_view name, int32_t value, platform::Registry& reg) {
    reg.Write(key, name, RegValue::Dword(static_cast<uint32_t>(value)));
}

bool RegValueExists(std::string_view key, std::string_view name, platform::Registry& reg) {
    try {
        // The value is read without a kind check, so one that a typed reader would reject still
        // counts as existing.
        return reg.Read(key, name).has_value();
    } catch (...) {
        return false;
    }
}

bool DeleteRegValue(std::string_view key, std::string_view name, platform::Registry& reg) {
    try {
        return reg.DeleteValue(key, name);
    } catch (...) {
        return false;
    }
}

std::string GetInstallPath(bool checkFolder, platform::Registry& reg) {
    std::string path = ReadRegString(kGlobalsKey, "InstallPath", "", false, reg);
    if (checkFolder && !path.empty()) {
        std::error_code ec;
        // The error code form does not throw, so a folder that cannot be examined counts as
        // missing.
        if (!std::filesystem::is_directory(path, ec)) return {};
    }
    return path;
}

std::string GetLanguageFile(std::string_view installFolder, platform::Registry& reg) {
    std::string file = ReadRegString(kGlobalsKey, "LanguageFile", "", false, reg);
    // Without a folder there is nothing to check against, and the stored name is returned as it
    // is.
    if (installFolder.empty() || file.empty()) return file;
    std::error_code ec;
    // The separator is added only when absent, so "/opt/suite" and "/opt/suite/" both lead to
    // "/opt/suite/languages/". The result is still the bare file name, not this joined path.
    if (!std::filesystem::is_regular_file(WithTrailingSlash(installFolder) + "languages/" + file, ec)) return {};
    return file;
}

std::string GetProductVersion(int mode, platform::Registry& reg) {
    std::string version = ReadRegString(kGlobalsKey, "ProductVersion", "", false, reg);
    // The empty test comes first so that mode 1 does not return the prefix with no number after
    // it.
    if (version.empty() || mode != 1) return version;
    return "Version " + version;
}

std::string GetUpsModelName(platform::Registry& reg) {
    return ReadRegString(kUpsServerKey, "UpsModelName", "", false, reg);
}

}  // namespace ondalink
