#pragma once

// Where the tool dialogs take their texts: the language file's UPSCUSTOM
// and TESKAL sections, always with the empty default, so a missing key or
// file gives an empty text.

#include <functional>
#include <string>
#include <string_view>

namespace ondalink::plugin {

struct LangTexts {
    std::function<std::string(std::string_view key)> Custom;
    std::function<std::string(std::string_view key)> Teskal;

    // The language file of the installation (located at every read).
    static LangTexts Installed();
    // A given language file (tests, screenshots).
    static LangTexts FromFile(const std::string& path);
};

}  // namespace ondalink::plugin
