#pragma once

// What the plug-in does with each place of the protocol's reply table.

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {

// True when a window, a tool or a tool dialog reads the place, or when the
// plug-in passes it by on purpose (a field the host shows, or one of the
// modular family, whose own library shows it). A test checks that no place
// of the table is left without a decision.
bool PluginAttachesReplyField(const protocol::ReplyFieldPlace& place);

}  // namespace ondalink::plugin
