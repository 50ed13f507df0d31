/*
 * Stands in for the plug-in's host while a dialog is tested. What a dialog sends out collects in
 * public lists in the order of the calls, and what it asks for, such as the time or an answer,
 * comes from members the test sets beforehand.
 */
#pragma once

// A host for the tool dialogs' tests: records the posted lines and the
// boxes, answers questions from a queue, and runs a clock the test moves.

#include <deque>
#include <string>
#include <vector>

#include "diag/plugin/ToolHost.h"

namespace ondalink::plugin::test {

class FakeToolHost : public ToolHost {
public:
    struct Box {
        bool Warning;
        bool Modal;
        std::string Text;
    };

    // The view is copied into a string of its own, so the record outlives the caller's buffer.
    void PostRequest(std::string_view line) override { Posted.emplace_back(line); }
    void WithdrawRequest(std::string_view line) override { Withdrawn.emplace_back(line); }
    void SetStatusText(std::string_view text) override { StatusTexts.emplace_back(text); }
    void SetItemState(MenuTag, int, ItemStateMode, bool) override { ++ItemStates; }
    void ShowWarning(std::string_view text, bool modal) override { Boxes.push_back({true, modal, std::string(text)}); }
    void ShowInfo(std::string_view text, bool modal) override { Boxes.push_back({false, modal, std::string(text)}); }
    bool AskYesNo(std::string_view text) override {
        Questions.emplace_back(text);
        // An empty queue answers Yes, so a test has to queue an answer only where it wants No.
        if (Answers.empty()) return true;
        bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowHelp(int context) override { HelpContexts.push_back(context); }
    void SetBusyCursor(bool busy) override { Busy = busy; }
    uint32_t NowMs() override { return Now; }
    TickedWindow* ActiveTickedWindow() override { return nullptr; }

    std::vector<std::string> Posted;
    std::vector<std::string> Withdrawn;
    std::vector<std::string> StatusTexts;
    int ItemStates = 0;
    std::vector<Box> Boxes;
    std::vector<std::string> Questions;
    std::deque<bool> Answers;
    std::vector<int> HelpContexts;
    bool Busy = false;
    // Milliseconds; tests add to it and then call Tick on the dialog.
    uint32_t Now = 1000;
};

}  // namespace ondalink::plugin::test
