#pragma once

// The messages between the diagnostic host and the plug-in's windows. On
// Linux each is a direct call carrying its kind and a text; the kinds keep
// their numbers so that both sides can be read against one table.

#include <cstdint>
#include <string>

namespace ondalink::plugin {

enum class CopyDataKind : int32_t {
    ReplyLine = 1,        // host -> windows: one server line, framed
    Disconnected = 2,     // host -> open tool dialog: the connection ended
    SaveToFile = 5,       // host -> active text window: full path to write
    Print = 6,            // host -> active text window
    SendMail = 7,         // host -> active text window
    SetItemEnabled = 10,  // plug-in -> host: "<menu tag>|<item tag>|<bool>"
    SetItemChecked = 11,  // plug-in -> host: the same, for the check mark
    StatusText = 14,      // plug-in -> host: a hint for the status bar
    QueueRequest = 15,    // plug-in -> host: one framed request line
};

// Menu tags of the item-state messages: the host's Tools menu (item tag =
// the Tools index) and its group of file commands (item tag 200 as well).
inline constexpr int kToolsMenuTag = 400;
inline constexpr int kUpsMenuTag = 300;
inline constexpr int kFileCommandsTag = 200;

// The payload of SetItemEnabled / SetItemChecked: three fields joined by "|",
// not framed; true is written "-1", false "0".
inline std::string ItemStatePayload(int menuTag, int itemTag, bool state) {
    return std::to_string(menuTag) + "|" + std::to_string(itemTag) + "|" + (state ? "-1" : "0");
}

}  // namespace ondalink::plugin
