#pragma once

// A window of the plug-in as the library's tick sees it: a data window or
// the running tool dialog. The same window as the host sees it is a
// pluginapi::PluginWindow; the library never hands this side to the host.

#include "diag/plugin/ToolHost.h"

namespace ondalink::plugin {

class TickedWindow {
public:
    virtual ~TickedWindow() = default;

    // Called on every host tick.
    virtual void Tick() = 0;
    // Sends the window's data request (at most one outstanding).
    virtual void RequestData() = 0;
    // In the window's popup, the Tools sub-item with that tag gets the state.
    virtual void SetToolsItemState(int tag, bool value, ItemStateMode mode) = 0;
    // True for the data windows that the host shows as MDI children; false for
    // the modal tool dialogs.
    virtual bool IsDataWindow() const = 0;
};

}  // namespace ondalink::plugin
