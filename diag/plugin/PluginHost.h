#pragma once

// What the plug-in needs from the diagnostic host, without Qt: the calls
// that its library state, its tools and its windows' logic make. The library
// maps it onto the host's interface; tests give a recording fake.
//
// Every call happens on the host's user-interface thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/plugin/CopyData.h"

namespace ondalink::plugin {

class PluginWindow;

enum class NoticeIcon { Information, Warning };

class PluginHost {
public:
    virtual ~PluginHost() = default;

    // One message to the host's main window. sender is the window that
    // sends (for a request: the asking window), or nothing.
    virtual void SendToHost(std::string_view text, CopyDataKind kind, const PluginWindow* sender) = 0;
    // A yes/no question titled "Ondalink"; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // A notice: with wait a blocking box, without it one that the user closes
    // while the program goes on.
    virtual void ShowNotice(NoticeIcon icon, const std::string& text, bool wait) = 0;
    // The host's active form when it is one of the plug-in's windows, else
    // nothing.
    virtual PluginWindow* ActivePluginWindow() = 0;
    // Milliseconds of a steady 32-bit tick counter.
    virtual uint32_t TickCount() = 0;
};

// How SetToolsItemState changes an item.
enum class ItemStateMode { Enabled = 0, Checked = 1 };

// A window of the plug-in as the library's state sees it.
class PluginWindow {
public:
    virtual ~PluginWindow() = default;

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
