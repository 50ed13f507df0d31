/*
 * Looks a key up in one of two fixed sections, in a language file or in the in-memory map, both
 * under one rule: an empty text counts as missing and gives the fallback.
 */
#include "diag/host/HostTexts.h"

#include "common/GlobalUtils.h"

namespace ondalink::host {

namespace {

std::string OrFallback(std::string text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
}

std::string Lookup(const MapTexts& texts, std::string_view section, std::string_view key, std::string_view fallback) {
    const std::string name = std::string(section) + "/" + std::string(key);
    auto it = texts.entries.find(name);
    return it == texts.entries.end() ? std::string(fallback) : OrFallback(it->second, fallback);
}

}  // namespace

std::string LangFileTexts::Host(std::string_view key, std::string_view fallback) const {
    return OrFallback(ReadLangText(path_, "TESKAL", key), fallback);
}

std::string LangFileTexts::Custom(std::string_view key, std::string_view fallback) const {
    return OrFallback(ReadLangText(path_, "UPSCUSTOM", key), fallback);
}

std::string MapTexts::Host(std::string_view key, std::string_view fallback) const {
    return Lookup(*this, "TESKAL", key, fallback);
}

std::string MapTexts::Custom(std::string_view key, std::string_view fallback) const {
    return Lookup(*this, "UPSCUSTOM", key, fallback);
}

}  // namespace ondalink::host
