#pragma once

// Where the plug-in's texts come from: the language file's sections TESKAL
// (shared with the host) and UPSCUSTOM (the family's own). Tests give a
// table; the library reads the file it located at load.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diag/plugin/DllUtils.h"

namespace ondalink::plugin {

class PluginTexts {
public:
    virtual ~PluginTexts() = default;

    // The value of key in section, or nothing when the file, the section or
    // the key is missing (a key present with an empty value gives "").
    virtual std::optional<std::string> Find(std::string_view section, std::string_view key) const = 0;
    // True when the language file exists: windows build their popup menus
    // only then.
    virtual bool HasLanguageFile() const = 0;

    std::string Teskal(std::string_view key, std::string_view defaultText) const;
    std::string Custom(std::string_view key, std::string_view defaultText) const;
    // The four value words, each "???" when missing.
    ValueWords Words() const;
};

// The texts of one language file, read anew at every call (a file the
// launcher rewrites is seen at once).
class LangFileTexts final : public PluginTexts {
public:
    explicit LangFileTexts(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> Find(std::string_view section, std::string_view key) const override;
    bool HasLanguageFile() const override;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Texts from a table, keyed "SECTION/key"; for tests.
class TableTexts final : public PluginTexts {
public:
    TableTexts() = default;
    explicit TableTexts(std::map<std::string, std::string> entries) : entries_(std::move(entries)) {}
    std::optional<std::string> Find(std::string_view section, std::string_view key) const override;
    bool HasLanguageFile() const override { return !entries_.empty(); }
    void Set(std::string_view section, std::string_view key, std::string value);

private:
    std::map<std::string, std::string> entries_;
};

}  // namespace ondalink::plugin
