/*
 * Turns a help command into a target and the target into an existing page file, and finds which
 * control F1 should take its help from. Mapping touches no files; only the page lookup does, and
 * it falls back to the index page when the wanted one is missing.
 */
#include "diag/host/HostHelp.h"

#include <filesystem>

namespace ondalink::host {

HelpTarget MapHelpCommand(int command, int context, const std::string& keyword) {
    switch (command) {
        case kHelpContext:
        case kHelpContextPopup:
            return {HelpTarget::Kind::Topic, context, {}};
        case kHelpQuit:
            return {};
        case kHelpKey:
            // substr with a length past the end takes what is there, so a short or empty keyword
            // passes unchanged.
            return {HelpTarget::Kind::Index, 0, keyword.substr(0, 255)};
        case kHelpPartialKey:
            return {HelpTarget::Kind::Search, 0, {}};
        default:
            return {HelpTarget::Kind::Contents, 0, {}};
    }
}

std::optional<std::string> HelpPage(const std::string& helpFolder, const HelpTarget& target) {
    namespace fs = std::filesystem;
    // The error_code overload reports a failed check as false instead of throwing, so an
    // unreadable folder counts as a missing page.
    auto existing = [&](const std::string& name) -> std::optional<std::string> {
        std::error_code ec;
        const fs::path path = fs::path(helpFolder) / name;
        if (fs::is_regular_file(path, ec)) return path.string();
        return std::nullopt;
    };
    std::optional<std::string> page;
    switch (target.kind) {
        case HelpTarget::Kind::None:
            return std::nullopt;
        case HelpTarget::Kind::Topic:
            page = existing(std::to_string(target.context) + ".html");
            break;
        case HelpTarget::Kind::Index:
            page = existing("keywords.html");
            break;
        case HelpTarget::Kind::Search:
            page = existing("search.html");
            break;
        case HelpTarget::Kind::Contents:
            break;
    }
    return page ? page : existing("index.html");
}

std::optional<std::size_t> FindHelpSource(const std::vector<HelpSource>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].context != 0 || !chain[i].keyword.empty()) return i;
    }
    return std::nullopt;
}

}  // namespace ondalink::host
