/*
 * Sends server lines to the tool handlers by their message code and drives the timed work of the
 * open windows. MainTick picks the active window once, asks it for data when the refresh period is
 * over, ticks the windows of the table and then a tool dialog, and last polls the buzzer. Each
 * window call and the poll's request has its own try block, so one failure does not stop the steps
 * after it.
 */
#include "diag/plugin/PluginCore.h"

#include <exception>

#include "common/GlobalUtils.h"
#include "common/RegUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/plugin/RequestTracker.h"

namespace ondalink::plugin {
namespace {

int32_t ReadPositive(std::string_view name, int32_t defaultValue, platform::Registry& reg) {
    try {
        const int32_t value = ReadRegInteger(kTeskalKey, name, defaultValue, true, reg);
        // Zero is accepted: as RefreshTick it makes the active data window ask at every tick.
        return value < 0 ? defaultValue : value;
    } catch (const std::exception&) {
        return defaultValue;
    }
}

uint32_t Magnitude(int32_t value) {
    // Negating as unsigned avoids the signed overflow of the lowest value: -2147483648 gives
    // 2147483648.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

}  // namespace

PluginSettings LoadPluginSettings(platform::Registry& reg) {
    return {ReadPositive("TcpTimeout", kDefaultTcpTimeout, reg), ReadPositive("RefreshTick", kDefaultRefreshTick, reg)};
}

void PluginCore::AddChild(int index, TickedWindow& window) {
    children_.Set(index, &window);
    // With a period of 5000, a window added at tick 1000 is not refreshed before tick 6000.
    lastRefreshTick_ = host_.NowMs();
}

void PluginCore::RemoveChild(int index, const TickedWindow& window) {
    children_.Remove(index, &window);
}

void PluginCore::MainMsg(std::string_view line) {
    if (line.size() >= kMaxMainMsgLength || line.empty()) return;
    try {
        using namespace ondalink::protocol;
        switch (GetMessageCode(line)) {
            case MsgMainData:
                tools_.HandleMainDataReply(line);
                break;
            case MsgBuzzerState:
            case MsgSetBuzzer:
                tools_.HandleBuzzerReply(line);
                break;
            case MsgResetBatteryHistory:
                tools_.HandleHistoryResetReply(line);
                break;
            case MsgResetEventList:
                tools_.HandleEventsResetReply(line);
                break;
            case MsgAutonomyTest:
                tools_.HandleAutonomyTestReply(line);
                break;
            default:
                break;
        }
    } catch (...) {
        // A reply the handlers cannot take must not reach the host.
    }
}

void PluginCore::MainTick() {
    TickedWindow* active = nullptr;
    try {
        active = host_.ActiveTickedWindow();
    } catch (...) {
        active = nullptr;
    }
    const uint32_t now = host_.NowMs();
    if (active != nullptr && active->IsDataWindow()) {
        if (TicksBetween(lastRefreshTick_, now) >= Magnitude(settings_.refreshTick)) {
            try {
                active->RequestData();
            } catch (...) {
            }
            // Set even when the request threw, so a failing window is tried again only after a
            // full period.
            lastRefreshTick_ = now;
        }
    } else {
        // Without an active data window the period keeps restarting, so a window that becomes
        // active later waits a full period for its refresh.
        lastRefreshTick_ = now;
    }
    for (int i = 1; i <= kMenuItems; ++i) {
        // Read the entry anew each time: a window's tick may close it.
        if (TickedWindow* window = children_.At(i)) {
            try {
                window->Tick();
            } catch (...) {
            }
        }
    }
    // Tool dialogs are ticked here; the check keeps an active data window, already ticked through
    // the table, from getting a second tick.
    if (active != nullptr && !active->IsDataWindow()) {
        try {
            active->Tick();
        } catch (...) {
        }
    }
    // The comparison is strict: at exactly 30000 ms nothing is sent yet.
    if (TicksBetween(tools_.LastBuzzerPoll(), now) > kBuzzerPollMs) {
        try {
            host_.PostRequest(FrameNumber(protocol::MsgBuzzerState));
        } catch (...) {
        }
        tools_.SetLastBuzzerPoll(now);
    }
}

}  // namespace ondalink::plugin
