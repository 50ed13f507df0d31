/*
 * Turns a menu and a 1-based index into a row of the constant tables, and that row into a language
 * key, a text or a password flag. MenuText and IsPasswordRequired both go through FindMenuEntry,
 * so its range check covers them too. MenuCaption and MenuHint work on the finished text alone.
 */
#include "diag/plugin/MenuTables.h"

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

std::optional<MenuEntry> FindMenuEntry(MenuTag menu, int index) {
    if (index < 1 || index > kMenuItems) return std::nullopt;
    switch (menu) {
        case MenuTag::Ups:
            // Index and key number differ: Ups index 2 reads row 1, whose key number 3 makes the
            // key "Ups3".
            return kUpsMenuTable[static_cast<size_t>(index - 1)];
        case MenuTag::Tools:
            return kToolsMenuTable[static_cast<size_t>(index - 1)];
        case MenuTag::FileCommands:
            break;
    }
    return std::nullopt;
}

std::string MenuKey(MenuTag menu, const MenuEntry& entry) {
    if (entry.keyNumber == kSeparatorKey || menu == MenuTag::FileCommands) return {};
    return std::string(menu == MenuTag::Ups ? "Ups" : "Tools") + std::to_string(entry.keyNumber);
}

std::optional<std::string> MenuText(MenuTag menu, int index, const PluginTexts& texts) {
    std::optional<MenuEntry> entry = FindMenuEntry(menu, index);
    if (!entry) return std::nullopt;
    if (entry->keyNumber == kSeparatorKey) return std::string("-");
    return texts.Custom(MenuKey(menu, *entry), entry->defaultText);
}

bool IsPasswordRequired(MenuTag menu, int index) {
    std::optional<MenuEntry> entry = FindMenuEntry(menu, index);
    return entry && entry->password;
}

std::string MenuCaption(std::string_view text) {
    if (Trim(text).empty()) return {};
    // Without a comma find gives npos, and substr then keeps the whole text.
    return std::string(text.substr(0, text.find(',')));
}

std::string MenuHint(std::string_view text) {
    if (Trim(text).empty()) return {};
    const size_t comma = text.find(',');
    return comma == std::string_view::npos ? std::string() : std::string(text.substr(comma + 1));
}

}  // namespace ondalink::plugin
