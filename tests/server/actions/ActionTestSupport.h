#pragma once

// Helpers of the event-action tests: a host with its records, a language
// folder and a recorded server log; a platform and a remote-shutdown sender
// that record what the actions ask for instead of doing it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/NTEventLogger.h"
#include "platform/Clock.h"
#include "server/actions/EventActions.h"
#include "server/actions/RsClient.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

// An EventActionHost over plain records: InstallPath and the language files
// (English.lng, English.msg) in a temp folder, a fake clock at 05/03/2026
// 14:07:09, log lines kept in memory.
class FakeActionHost final : public server::EventActionHost, public server::LogLineSink {
public:
    FakeActionHost();

    // Writes the language files: lng holds the sections of English.lng,
    // msg those of English.msg (LF line ends are fine).
    void WriteLanguage(const std::string& lng, const std::string& msg);
    // Replaces the action lists by one list per value ("6|$POPUP|$LOG").
    void SetActionLists(const std::vector<std::string>& values);

    TSetupData& Setup() override { return setup_; }
    TUpsData& Ups() override { return ups_; }
    server::TServerData& State() override { return state_; }
    platform::Clock& Clock() override { return clock_; }
    server::LogLineSink& Log() override { return *this; }
    bool AppendLogLine(std::string_view text) override;
    // Takes serverLock (the stand-in of the server lock), then appends.
    void WriteLogLine(std::string_view text) override;
    const std::string& SchedulerPrefix() const override { return schedulerPrefix_; }
    int32_t TimeToShutdown() const override { return timeToShutdown; }
    void ShutdownLocalComputer(bool scheduled, bool upsOnEnabled) override {
        shutdowns.push_back(scheduled);
        upsOnAtShutdowns.push_back(upsOnEnabled);
    }
    TNTEventLog* EventLog() override { return eventLog; }
    bool ServiceMode() const override { return false; }

    std::vector<std::string> LogLines() const;

    int32_t timeToShutdown = 150;
    std::vector<bool> shutdowns;         // the scheduled flag of each local shutdown
    std::vector<bool> upsOnAtShutdowns;  // and the UpsOnEnabled it was given
    TNTEventLog* eventLog = nullptr;
    std::recursive_mutex serverLock;

private:
    TempDir dir_{"actions"};
    TSetupData setup_;
    TUpsData ups_;
    server::TServerData state_;
    platform::FakeClock clock_;
    std::string schedulerPrefix_ = "[Scheduler] ";
    mutable std::mutex mutex_;
    std::vector<std::string> logLines_;
};

// One program start asked of the platform.
struct Launch {
    enum class Road { ConsoleSession, Own };
    Road road;
    std::vector<std::string> argv;
    bool operator==(const Launch&) const = default;
};

class RecordingPlatform final : public server::ActionPlatform {
public:
    bool IsWinNT() const override { return nt; }
    bool IsVistaOrLater() const override { return vista; }
    std::string ComputerName() const override { return "PC-07"; }
    bool IsMessengerRunning() override { return messenger; }
    void SendNetMessage(const std::string& recipient, const std::string& sender, const std::string& text) override {
        netMessages.push_back({recipient, sender, text});
    }
    bool IsConsoleUserLoggedOn() override { return consoleUser; }
    bool RunInConsoleSession(const std::vector<std::string>& argv) override {
        launches.push_back({Launch::Road::ConsoleSession, argv});
        return true;
    }
    bool RunProcess(const std::vector<std::string>& argv) override {
        launches.push_back({Launch::Road::Own, argv});
        return true;
    }

    bool nt = true;
    bool vista = true;
    bool messenger = false;
    bool consoleUser = true;
    std::vector<Launch> launches;
    std::vector<std::vector<std::string>> netMessages;
};

class RecordingRsSender final : public server::RsCommandSender {
public:
    struct Call {
        std::string address;
        std::string port;
        std::optional<std::string> text;
        int command;
        bool operator==(const Call&) const = default;
    };
    // Each command stays outstanding until Complete (or, with
    // completeAtOnce, ends at once).
    server::RsTicket SendRsCommand(const std::string& address, const std::string& port,
                                   const std::optional<std::string>& text, int command) override {
        calls.push_back({address, port, text, command});
        if (completeAtOnce) return server::kNoRsTicket;
        outstanding.push_back(calls.size());
        return calls.size();
    }
    void AfterCommands(const std::vector<server::RsTicket>& tickets, std::function<void()> then) override {
        if (Outstanding(tickets).empty()) {
            then();
        } else {
            afters.push_back({tickets, std::move(then)});
        }
    }
    std::vector<server::RsTicket> Outstanding(const std::vector<server::RsTicket>& tickets) const override {
        std::vector<server::RsTicket> result;
        for (server::RsTicket t : tickets) {
            if (std::find(outstanding.begin(), outstanding.end(), t) != outstanding.end()) result.push_back(t);
        }
        return result;
    }
    // The command of calls[index] has ended: runs what waited only for it.
    void Complete(size_t index) {
        std::erase(outstanding, static_cast<server::RsTicket>(index + 1));
        for (auto it = afters.begin(); it != afters.end();) {
            if (Outstanding(it->first).empty()) {
                auto then = std::move(it->second);
                it = afters.erase(it);
                then();
            } else {
                ++it;
            }
        }
    }

    bool completeAtOnce = true;
    std::vector<Call> calls;
    std::vector<server::RsTicket> outstanding;
    std::vector<std::pair<std::vector<server::RsTicket>, std::function<void()>>> afters;
};

}  // namespace ondalink::test
