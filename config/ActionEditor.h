#pragma once

// The action editor's decisions: the parameter rows of each kind, an action
// text taken apart for editing, and the action text built from the rows with
// its checks.

#include <optional>
#include <string>
#include <vector>

namespace ondalink::config {

// The default port of the remote actions (the remote-shutdown servers').
inline constexpr const char* kDefaultRemotePort = "6005";

// What the editor shows for a kind (ACTIONS index 0..10).
struct ActionEditorPage {
    bool msLogPage = false;           // the entry-type page of "$MSLOG"
    bool gridShown = true;            // false for kinds without parameters
    std::vector<std::string> keys;    // QUENDA keys of the row captions
    std::vector<std::string> values;  // the rows' first values
    std::string noteKey;              // QUENDA key of the note, or empty
    bool browse = false;              // the program browser of "$L_SHELL"
};
ActionEditorPage EditorPageForKind(int kind);

// An action text taken apart: its kind and, for "$MSLOG", the entry type
// (-1 when it is not 0, 1 or 2), otherwise the parameter values in row order.
struct EditedAction {
    int kind = 0;
    std::vector<std::string> values;
    int msLogType = -1;
};
// Nothing for an unknown keyword: such an action is not edited.
std::optional<EditedAction> ParseActionText(const std::string& text);

// The action text of the rows, or the row to fill (from the last to the
// first: empty, holding "|", ",", CR or LF, a port that is not 1 to 65535,
// an address or mail address that is not one) or the missing entry type.
struct BuiltAction {
    std::string text;  // set when ok
    int badRow = -1;   // 0-based row to fix
    bool badMsLogType = false;
    bool Ok() const { return badRow < 0 && !badMsLogType; }
};
BuiltAction BuildActionText(int kind, const std::vector<std::string>& values, int msLogType);

}  // namespace ondalink::config
