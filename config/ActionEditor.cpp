/*
 * Decides what the action editor shows for a kind of action and converts between an action's text
 * and the editor's rows. EditorPageForKind is the common table: parsing takes its default values
 * from it and building takes its row count, so a kind's rows are defined once. Kinds travel as
 * plain integers that index the keyword table and convert to ActionKind.
 */
#include "config/ActionEditor.h"

#include "common/ActionKeywords.h"
#include "common/GlobalUtils.h"
#include "config/QuendaCore.h"

namespace ondalink::config {
namespace {

bool IsRemote(ActionKind kind) {
    return kind == ActionKind::RemoteShutdown || kind == ActionKind::RemoteMessage ||
           kind == ActionKind::RemoteShell1 || kind == ActionKind::RemoteShell2 || kind == ActionKind::RemoteShell3;
}

// The general parameter check applies to every kind before the kind's own rule. A remote action
// has its host in row 0 and its port in the row after it; a popup also accepts "*" in place of a
// host name.
bool RowIsValid(ActionKind kind, size_t row, const std::string& value) {
    if (!IsValidActionParameter(value)) return false;
    if (IsRemote(kind)) {
        if (row == 0) return IsValidHostName(value);
        const std::optional<int32_t> port = TryParseInt32(value);
        return port && *port >= 1 && *port <= 65535;
    }
    if (kind == ActionKind::Email) return IsValidMailAddress(value);
    if (kind == ActionKind::Popup) return value == "*" || IsValidHostName(value);
    return true;
}

}  // namespace

ActionEditorPage EditorPageForKind(int kind) {
    ActionEditorPage page;
    switch (static_cast<ActionKind>(kind)) {
        case ActionKind::Popup:
            page.keys = {"PcName"};
            page.values = {""};
            page.noteKey = "DomainMessageNote";
            break;
        case ActionKind::Log:
        case ActionKind::Shutdown:
            page.gridShown = false;
            break;
        case ActionKind::LocalShell:
            page.keys = {"ScriptName"};
            page.values = {""};
            page.browse = true;
            break;
        case ActionKind::Email:
            page.keys = {"MailAddress"};
            page.values = {""};
            break;
        case ActionKind::EventLog:
            page.msLogPage = true;
            page.gridShown = false;
            page.noteKey = "MsLogNote";
            break;
        default:
            // The five remote kinds share one page; a number that matches no kind falls through to
            // a page without a grid.
            if (IsRemote(static_cast<ActionKind>(kind))) {
                page.keys = {"PcAddress", "RemotePort"};
                page.values = {"", kDefaultRemotePort};
            } else {
                page.gridShown = false;
            }
            break;
    }
    return page;
}

std::optional<EditedAction> ParseActionText(const std::string& text) {
    StringList items;
    SplitStringByChar(text, ',', items, true);
    if (items.empty()) return std::nullopt;
    const std::optional<ActionKind> kind = FindActionKind(items[0]);
    if (!kind) return std::nullopt;
    EditedAction edited;
    edited.kind = static_cast<int>(*kind);
    if (*kind == ActionKind::EventLog) {
        const std::optional<int32_t> type = items.size() > 1 ? TryParseInt32(items[1]) : std::nullopt;
        // A missing, unreadable or out-of-range type becomes -1, which BuildActionText refuses
        // until a type is chosen.
        edited.msLogType = type && *type >= 0 && *type <= 2 ? *type : -1;
        return edited;
    }
    edited.values = EditorPageForKind(edited.kind).values;
    // Item 0 is the keyword, so row i reads item i + 1. Rows without an item keep their default,
    // so a remote action written without a port opens with 6005; surplus items are dropped.
    for (size_t i = 0; i < edited.values.size() && i + 1 < items.size(); ++i) edited.values[i] = items[i + 1];
    return edited;
}

BuiltAction BuildActionText(int kind, const std::vector<std::string>& values, int msLogType) {
    BuiltAction built;
    if (kind < 0 || kind >= static_cast<int>(kActionKeywords.size())) {
        built.badMsLogType = true;
        return built;
    }
    const ActionKind k = static_cast<ActionKind>(kind);
    StringList items{std::string(kActionKeywords[static_cast<size_t>(kind)].keyword)};
    if (k == ActionKind::EventLog) {
        if (msLogType < 0 || msLogType > 2) {
            built.badMsLogType = true;
            return built;
        }
        items.push_back(std::to_string(msLogType));
    } else {
        const size_t rows = EditorPageForKind(kind).keys.size();
        // The decrement sits in the condition because r is unsigned: two rows are tested as 1,
        // then 0, and no rows skip the loop.
        for (size_t r = rows; r-- > 0;) {
            const std::string value = r < values.size() ? Trim(values[r]) : std::string();
            if (!RowIsValid(k, r, value)) {
                built.badRow = static_cast<int>(r);
                return built;
            }
        }
        // This indexes values without a bounds test, so it relies on the loop above having refused
        // the empty text that it checks for a missing row.
        for (size_t r = 0; r < rows; ++r) items.push_back(Trim(values[r]));
    }
    built.text = JoinStrings(items, ',');
    return built;
}

}  // namespace ondalink::config
