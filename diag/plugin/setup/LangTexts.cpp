/*
 * Supplies the dialogs' text lookups as a pair of functions, bound either to the installed
 * language or to one given file.
 */
#include "diag/plugin/setup/LangTexts.h"

#include "common/CommonUtils.h"
#include "common/GlobalUtils.h"

namespace ondalink::plugin {

LangTexts LangTexts::Installed() {
    return {[](std::string_view key) { return GetCustomLangText(key, ""); },
            [](std::string_view key) { return GetLangText(key, ""); }};
}

LangTexts LangTexts::FromFile(const std::string& path) {
    // Both lambdas copy the path, since they outlive the caller's string.
    return {[path](std::string_view key) { return ReadLangText(path, "UPSCUSTOM", key); },
            [path](std::string_view key) { return ReadLangText(path, "TESKAL", key); }};
}

}  // namespace ondalink::plugin
