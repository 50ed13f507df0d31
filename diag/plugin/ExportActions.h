#pragma once

// What the exports do, on a given library state: create a data window for a
// Ups index, run a Tools entry. The exports call these on the library's one
// state; tests call them on their own.

#include <cstdint>

#include "diag/plugin/PluginContext.h"
#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin {

class TUpsChildForm;

// The window of a Ups index (1..5, 7, 8, 10, 11), not yet shown; nothing for
// the separators 6 and 9, 0 and above 11.
TUpsChildForm* CreateChildForm(PluginContext& context, int index);

// CreateChild: the host becomes the one in use, the window is made, put into
// the host's MDI area, entered in the window table and shown; its first
// request is on its way. Nothing for an index without window or a host of
// another interface version.
pluginapi::PluginWindow* CreateChild(PluginContext& context, pluginapi::HostApi* host,
                                     pluginapi::PluginCloseCallback onClose, int index);

// CreateTool: the host becomes the one in use, then the Tools entry runs to
// its end: a command, or a dialog shown modally until the user closes it.
// Indexes without action do nothing.
void RunTool(PluginContext& context, pluginapi::HostApi* host, int index);

}  // namespace ondalink::plugin
