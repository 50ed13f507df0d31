#pragma once

// The state of one loaded plug-in library, without Qt: its settings, the
// table of open data windows, the tools' view of the UPS, and the two calls
// the host makes all the time, MainMsg (every server line) and MainTick
// (every 100 ms).

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/plugin/ChildTable.h"
#include "diag/plugin/PluginTexts.h"
#include "diag/plugin/TickedWindow.h"
#include "diag/plugin/UpsTools.h"
#include "platform/Registry.h"

namespace ondalink::plugin {

inline constexpr int32_t kDefaultTcpTimeout = 15000;
inline constexpr int32_t kDefaultRefreshTick = 5000;
inline constexpr uint32_t kBuzzerPollMs = 30000;
// Lines this long or longer are not a server line the host could have read.
inline constexpr size_t kMaxMainMsgLength = 4096;

struct PluginSettings {
    int32_t tcpTimeout = kDefaultTcpTimeout;    // ms a window waits for its reply
    int32_t refreshTick = kDefaultRefreshTick;  // ms between refreshes of the active window
};

// TcpTimeout and RefreshTick of the host's Teskal key, each written back with
// its default when missing and the key exists; a negative or unreadable value
// gives the default.
PluginSettings LoadPluginSettings(platform::Registry& reg = platform::MachineRegistry());

class PluginCore {
public:
    PluginCore(ToolHost& host, const PluginTexts& texts, PluginSettings settings)
        : host_(host), texts_(texts), settings_(settings), tools_(host, texts, children_) {}

    ToolHost& Host() { return host_; }
    const PluginTexts& Texts() const { return texts_; }
    const PluginSettings& Settings() const { return settings_; }
    ChildTable& Children() { return children_; }
    UpsTools& Tools() { return tools_; }

    // A data window was made for Ups index: it enters the table and the
    // refresh period starts again.
    void AddChild(int index, TickedWindow& window);
    // A data window closes: its entry is emptied when it still names it.
    void RemoveChild(int index, const TickedWindow& window);

    // Every line the host received. Lines of kMaxMainMsgLength characters or
    // more are ignored; the code picks the tool handler (101, 110 and 303,
    // 304, 305, 401); a handler's failure stays here.
    void MainMsg(std::string_view line);
    // Every host tick: the active data window is asked again every
    // RefreshTick, every window and an open tool dialog tick, and the buzzer
    // state is asked every 30 s. A window's failure stays here.
    void MainTick();

    uint32_t LastRefreshTick() const { return lastRefreshTick_; }

private:
    ToolHost& host_;
    const PluginTexts& texts_;
    PluginSettings settings_;
    ChildTable children_;
    UpsTools tools_;
    uint32_t lastRefreshTick_ = 0;
};

}  // namespace ondalink::plugin
