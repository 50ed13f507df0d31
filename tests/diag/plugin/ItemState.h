#pragma once

// One item state as the plug-in set it, for the assertions of its tests.

#include <ostream>

#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin::test {

struct ItemState {
    pluginapi::MenuTag menu;
    int item;
    pluginapi::ItemStateMode mode;
    bool state;
    friend bool operator==(const ItemState&, const ItemState&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const ItemState& s) {
    return out << (s.mode == pluginapi::ItemStateMode::Enabled ? "enabled " : "checked ")
               << pluginapi::TagNumber(s.menu) << "/" << s.item << (s.state ? " on" : " off");
}

}  // namespace ondalink::plugin::test
