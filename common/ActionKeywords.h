#pragma once

// The keywords of an event action ("$POPUP,name" ...) with the number of
// parameters each takes. One table for the server that runs the actions, the
// configuration program's editor and the check of an events file; its order
// is the order of the language section ACTIONS (key "0" to "10").

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ondalink {

enum class ActionKind : int {
    Popup = 0,
    Log = 1,
    Shutdown = 2,
    RemoteShutdown = 3,
    RemoteMessage = 4,
    RemoteShell1 = 5,
    RemoteShell2 = 6,
    RemoteShell3 = 7,
    LocalShell = 8,
    Email = 9,
    EventLog = 10,
};

struct ActionKeyword {
    std::string_view keyword;
    int parameterCount;
};

inline constexpr std::array<ActionKeyword, 11> kActionKeywords = {{
    {"$POPUP", 1},      // computer name, "*" for all
    {"$LOG", 0},        //
    {"$SHUTDOWN", 0},   //
    {"$R_SHUT", 2},     // address, port
    {"$R_MSG", 2},      // address, port
    {"$R_SHELL_1", 2},  // address, port
    {"$R_SHELL_2", 2},  // address, port
    {"$R_SHELL_3", 2},  // address, port
    {"$L_SHELL", 1},    // program path
    {"$EMAIL", 1},      // mail address
    {"$MSLOG", 1},      // entry type 0, 1 or 2
}};

// The kind of a keyword, compared exactly (case-sensitive); nothing for any
// other text.
std::optional<ActionKind> FindActionKind(std::string_view keyword);

// The table row of a kind.
const ActionKeyword& ActionKeywordOf(ActionKind kind);

// Events are numbered 0 to 21.
inline constexpr int kLastEventNumber = 21;

// Whether a text may stand as one parameter of an action: not empty, and
// without the separators of the stored form ("|" between actions, ","
// between parameters) and without CR or LF, which end an events-file line.
bool IsValidActionParameter(std::string_view text);

// Why one action list (an Event<n> value, a line of an events file) cannot
// be used: its event number is not 0 to 21, an action is empty, its keyword
// is unknown or it has not the number of parameters its kind takes (a
// parameter that is empty counts as missing). The empty text when it is
// sound.
std::string CheckEventText(std::string_view text);

}  // namespace ondalink
