/*
 * Stands in for the host and the window so that code driven by ticks can be tested without a user
 * interface. Calls append to public lists or counters, which a test reads afterwards, while public
 * fields set beforehand decide the answers, the active window, the time and whether a window
 * throws. Nothing here clears the records, so a test that reuses an object must do so itself.
 */
#pragma once

// A host that records what the plug-in sends, answers questions as told and
// runs on a tick count the test sets; and a window that records its calls.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diag/plugin/TickedWindow.h"
#include "diag/plugin/ToolHost.h"
#include "tests/diag/plugin/ItemState.h"

namespace ondalink::plugin::test {

// How a notice was asked for.
enum class NoticeIcon { Information, Warning };

// The wait field holds the modal argument of the call.
struct Notice {
    NoticeIcon icon;
    std::string text;
    bool wait;
};

class RecordingHost : public ToolHost {
public:
    // Texts arrive as views and are copied into strings, so the records stay valid after the
    // caller's buffer is gone.
    void PostRequest(std::string_view line) override { requests.emplace_back(line); }
    void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    void SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) override {
        itemStates.push_back({menu, item, mode, state});
    }
    bool AskYesNo(std::string_view text) override {
        questions.emplace_back(text);
        return answer;
    }
    void ShowWarning(std::string_view text, bool modal) override {
        notices.push_back({NoticeIcon::Warning, std::string(text), modal});
    }
    void ShowInfo(std::string_view text, bool modal) override {
        notices.push_back({NoticeIcon::Information, std::string(text), modal});
    }
    // Help and busy-cursor calls leave no trace, so NothingSent cannot notice them. It does not
    // look at questions or notices either.
    void ShowHelp(int) override {}
    void SetBusyCursor(bool) override {}
    TickedWindow* ActiveTickedWindow() override { return active; }
    uint32_t NowMs() override { return now; }

    // The texts of the requests queued, in order.
    std::vector<std::string> Requests() const { return requests; }
    std::vector<ItemState> ItemStates() const { return itemStates; }
    // Nothing at all reached the host.
    bool NothingSent() const { return requests.empty() && statusTexts.empty() && itemStates.empty(); }

    std::vector<std::string> requests;
    std::vector<std::string> statusTexts;
    std::vector<ItemState> itemStates;
    std::vector<std::string> questions;
    std::vector<Notice> notices;
    bool answer = true;
    // Not owned: the test must keep the window alive while it is set here. Null means no active
    // window.
    TickedWindow* active = nullptr;
    uint32_t now = 100000;
};

class RecordingWindow : public TickedWindow {
public:
    explicit RecordingWindow(bool dataWindow = true) : dataWindow_(dataWindow) {}
    void Tick() override {
        // Counted before the throw, so failed calls are included; RequestData does the same.
        ++ticks;
        if (throwOnTick) throw std::runtime_error("tick failed");
    }
    void RequestData() override {
        ++requests;
        if (throwOnRequest) throw std::runtime_error("request failed");
    }
    void SetToolsItemState(int tag, bool value, ItemStateMode mode) override {
        itemStates.push_back({tag, value, mode});
    }
    bool IsDataWindow() const override { return dataWindow_; }

    // Inside this class the name hides the namespace's ItemState, which also records the menu.
    // SetToolsItemState receives no menu.
    struct ItemState {
        int tag;
        bool value;
        ItemStateMode mode;
    };
    int ticks = 0;
    int requests = 0;
    bool throwOnTick = false;
    bool throwOnRequest = false;
    std::vector<ItemState> itemStates;

private:
    bool dataWindow_;
};

}  // namespace ondalink::plugin::test
