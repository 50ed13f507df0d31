/*
 * Looks up texts by section and key and falls back to the caller's default. Teskal, Custom and
 * Words all rest on the virtual Find, so a language file and an in-memory table differ only in how
 * they answer it.
 */
#include "diag/plugin/PluginTexts.h"

#include <sys/stat.h>

#include "common/DiagTextKeys.h"
#include "common/GlobalUtils.h"

namespace ondalink::plugin {

std::string PluginTexts::Teskal(std::string_view key, std::string_view defaultText) const {
    // Only a missing key takes the default; a key with an empty value gives an empty text.
    std::optional<std::string> text = Find(kTeskalSection, key);
    return text ? std::move(*text) : std::string(defaultText);
}

std::string PluginTexts::Custom(std::string_view key, std::string_view defaultText) const {
    std::optional<std::string> text = Find(kUpsCustomSection, key);
    return text ? std::move(*text) : std::string(defaultText);
}

ValueWords PluginTexts::Words() const {
    return ValueWords{Teskal(kKeyNone, "???"), Teskal(kKeyUnknown, "???"), Teskal(kKeyUnavailable, "???"),
                      Teskal(kKeyOverrange, "???")};
}

std::optional<std::string> LangFileTexts::Find(std::string_view section, std::string_view key) const {
    return FindLangText(path_, section, key);
}

bool LangFileTexts::HasLanguageFile() const {
    struct stat info {};
    // A directory at that path does not count as a language file.
    return ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> TableTexts::Find(std::string_view section, std::string_view key) const {
    // The joined key must be built as in Set, for example "UPSCUSTOM/Ups3".
    auto it = entries_.find(std::string(section) + "/" + std::string(key));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void TableTexts::Set(std::string_view section, std::string_view key, std::string value) {
    entries_[std::string(section) + "/" + std::string(key)] = std::move(value);
}

}  // namespace ondalink::plugin
