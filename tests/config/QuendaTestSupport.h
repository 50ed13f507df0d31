#pragma once

// What the window tests of the configuration program share: a staged tree
// with settings, a server control that records, and message boxes answered
// from a script.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "config/QuendaCore.h"
#include "tests/support/StagedTree.h"

namespace ondalink::config::test {

// Records every box; answers from the queue, else the box's harmless answer.
class ScriptedUi final : public DesktopUi {
public:
    struct Box {
        std::string text;
        unsigned flags;
    };
    std::vector<Box> boxes;
    std::deque<int> answers;
    std::vector<int> helpContexts;

    int ShowMessageBox(const std::string& text, const std::string&, unsigned flags) override {
        boxes.push_back({text, flags});
        if (answers.empty()) return DefaultMessageBoxAnswer(flags);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void SetCursor(int) override {}
    void ShowHelp(const std::string&, int context) override { helpContexts.push_back(context); }
    void Beep() override {}
};

// Installs a ScriptedUi for the life of the object.
class ScopedUi {
public:
    ScopedUi() : ui_(std::make_shared<ScriptedUi>()) { DesktopUiHook::Instance().Install(ui_); }
    ~ScopedUi() { DesktopUiHook::Instance().Install(nullptr); }
    ScriptedUi& operator*() { return *ui_; }
    ScriptedUi* operator->() { return ui_.get(); }

private:
    std::shared_ptr<ScriptedUi> ui_;
};

class RecordingServer final : public ServerControl {
public:
    bool running = false;
    bool serviceInstalled = false;
    std::vector<std::string> calls;
    bool IsUpsServerRunning() override { return running; }
    bool ServiceExists() override { return serviceInstalled; }
    void StopUpsServer(bool asService) override { calls.push_back(asService ? "StopService" : "CloseWindow"); }
    bool SetServerAutostart(bool on) override {
        calls.push_back(on ? "InstallService" : "RemoveService");
        return true;
    }
    bool RestartUpsServer(bool asService) override {
        calls.push_back(asService ? "StartService" : "RunVarrow");
        return true;
    }
};

// A staged tree whose "UPS Server" key names a model and a device.
inline void ConfigureTree(ondalink::test::StagedTree& tree, const std::string& model, const std::string& device) {
    WriteRegString(kUpsServerKey, "UpsModelName", model, tree.Registry());
    WriteRegString(kUpsServerKey, "UpsDevice", device, tree.Registry());
}

}  // namespace ondalink::config::test
