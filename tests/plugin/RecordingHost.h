#pragma once

// A host that records what the plug-in sends, answers questions as told and
// runs on a tick count the test sets; and a window that records its calls.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diag/plugin/PluginHost.h"

namespace ondalink::plugin::test {

struct SentMessage {
    std::string text;
    CopyDataKind kind;
    // Not owned. It may dangle once the window is gone, so compare it but do not follow it after
    // that.
    const PluginWindow* sender;
};

struct Notice {
    NoticeIcon icon;
    std::string text;
    bool wait;
};

class RecordingHost : public PluginHost {
public:
    void SendToHost(std::string_view text, CopyDataKind kind, const PluginWindow* sender) override {
        // Copies the text, because a string_view may refer to a buffer that ends with the call.
        sent.push_back({std::string(text), kind, sender});
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        // The same answer goes to each question until the test changes it.
        return answer;
    }
    void ShowNotice(NoticeIcon icon, const std::string& text, bool wait) override {
        notices.push_back({icon, text, wait});
    }
    PluginWindow* ActivePluginWindow() override { return active; }
    uint32_t TickCount() override { return now; }

    // The texts of the requests queued, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        for (const SentMessage& m : sent) {
            if (m.kind == CopyDataKind::QueueRequest) lines.push_back(m.text);
        }
        return lines;
    }
    // Item-state messages as "kind:payload".
    std::vector<std::string> ItemStates() const {
        // The payload is appended unchanged, so a checked message with text "5" becomes
        // "checked:5". Messages of other kinds are left out.
        std::vector<std::string> states;
        for (const SentMessage& m : sent) {
            if (m.kind == CopyDataKind::SetItemEnabled) states.push_back("enabled:" + m.text);
            if (m.kind == CopyDataKind::SetItemChecked) states.push_back("checked:" + m.text);
        }
        return states;
    }

    std::vector<SentMessage> sent;
    std::vector<std::string> questions;
    std::vector<Notice> notices;
    bool answer = true;
    // Null, meaning no active plug-in window, until the test sets one.
    PluginWindow* active = nullptr;
    // Stands still unless the test moves it, so time-outs run out only on demand.
    uint32_t now = 100000;
};

class RecordingWindow : public PluginWindow {
public:
    explicit RecordingWindow(bool dataWindow = true) : dataWindow_(dataWindow) {}
    void Tick() override {
        // Counted before the throw, so a failed tick shows up in the count too.
        ++ticks;
        if (throwOnTick) throw std::runtime_error("tick failed");
    }
    void RequestData() override {
        // Likewise counts the request even when it then throws.
        ++requests;
        if (throwOnRequest) throw std::runtime_error("request failed");
    }
    void SetToolsItemState(int tag, bool value, ItemStateMode mode) override {
        itemStates.push_back({tag, value, mode});
    }
    bool IsDataWindow() const override { return dataWindow_; }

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
