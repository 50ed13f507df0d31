#include "diag/plugin/MenuTables.h"

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

std::optional<MenuEntry> FindMenuEntry(MenuKind kind, int index) {
    if (index < 1 || index > kMenuItems) return std::nullopt;
    const auto& table = kind == MenuKind::Ups ? kUpsMenuTable : kToolsMenuTable;
    return table[static_cast<size_t>(index - 1)];
}

std::string MenuKey(MenuKind kind, const MenuEntry& entry) {
    if (entry.keyNumber == kSeparatorKey) return {};
    return std::string(kind == MenuKind::Ups ? "Ups" : "Tools") + std::to_string(entry.keyNumber);
}

std::optional<std::string> MenuText(MenuKind kind, int index, const PluginTexts& texts) {
    std::optional<MenuEntry> entry = FindMenuEntry(kind, index);
    if (!entry) return std::nullopt;
    if (entry->keyNumber == kSeparatorKey) return std::string("-");
    return texts.Custom(MenuKey(kind, *entry), entry->defaultText);
}

bool IsPasswordRequired(MenuKind kind, int index) {
    std::optional<MenuEntry> entry = FindMenuEntry(kind, index);
    return entry && entry->password;
}

std::string MenuCaption(std::string_view text) {
    if (Trim(text).empty()) return {};
    return std::string(text.substr(0, text.find(',')));
}

std::string MenuHint(std::string_view text) {
    if (Trim(text).empty()) return {};
    const size_t comma = text.find(',');
    return comma == std::string_view::npos ? std::string() : std::string(text.substr(comma + 1));
}

}  // namespace ondalink::plugin
