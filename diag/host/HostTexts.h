#pragma once

// Where the host's texts come from: section TESKAL of the language file for
// its own texts, section UPSCUSTOM for the few it shares with the plug-in.
// A missing file or key gives the default (the empty text without one).

#include <map>
#include <string>
#include <string_view>

namespace ondalink::host {

class HostTexts {
public:
    virtual ~HostTexts() = default;
    // The text of key in section TESKAL, or fallback.
    virtual std::string Host(std::string_view key, std::string_view fallback = {}) const = 0;
    // The text of key in section UPSCUSTOM, or fallback.
    virtual std::string Custom(std::string_view key, std::string_view fallback = {}) const = 0;
    // The "Unknown" text, "???" without one.
    std::string Unknown() const { return Host("Unknown", "???"); }
};

// Texts read from a language file (path given; it may be missing).
class LangFileTexts final : public HostTexts {
public:
    explicit LangFileTexts(std::string path) : path_(std::move(path)) {}
    std::string Host(std::string_view key, std::string_view fallback = {}) const override;
    std::string Custom(std::string_view key, std::string_view fallback = {}) const override;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Texts held in memory, for tests: "TESKAL/key" and "UPSCUSTOM/key" entries.
class MapTexts final : public HostTexts {
public:
    std::map<std::string, std::string, std::less<>> entries;
    std::string Host(std::string_view key, std::string_view fallback = {}) const override;
    std::string Custom(std::string_view key, std::string_view fallback = {}) const override;
};

}  // namespace ondalink::host
