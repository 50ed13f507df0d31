#pragma once

// An item state as the plug-in's tests write what they saw: "10:" for an
// enabled state, "11:" for a check mark, then "<menu>|<item>|<state>" with
// true as -1 and false as 0.

#include <string>

#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin::test {

inline std::string ItemStateText(host::MenuTag menu, int item, host::ItemStateMode mode, bool state) {
    return std::string(mode == host::ItemStateMode::Enabled ? "10:" : "11:") + std::to_string(host::TagNumber(menu)) +
           "|" + std::to_string(item) + "|" + (state ? "-1" : "0");
}

}  // namespace ondalink::plugin::test
