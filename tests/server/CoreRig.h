/*
 * Lets a test drive a server core step by step: the constructor prepares files and registry
 * values, the test adjusts settings and rig fields, calls Start, then moves time with Run or
 * RunUntil. Parts hands the server factories whose fakes write into the rig's own vectors, where
 * the test reads what happened. Fields such as useFakeDriver, connectResult and diagnosticResult
 * are read when Parts or its factories run, so a change reaches only objects made afterwards. The
 * fakes point back into the rig, so the server must end before the rig's members do.
 */
#pragma once

// A whole server on a fake clock: VarrowServer started from a memory
// registry and a temp installation folder, its link a fake whose replies come
// from the simulated Megatec UPS (or the scriptable fake driver), its
// diagnostic service a recorder. Run() plays the two timers.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "server/actions/EventActions.h"
#include "server/program/VarrowServer.h"
#include "tests/server/protocols/ManagerFakes.h"
#include "tests/sim/MegatecSim.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

// Nothing fires by itself: Run reads the two flags and plays the ticks, while a kick is only
// counted and causes no tick.
struct FakeTimers : server::TimerControl {
    bool mainEnabled = false;
    bool commandEnabled = false;
    int kicks = 0;
    void SetMainTimerEnabled(bool enabled) override { mainEnabled = enabled; }
    void SetCommandTimerEnabled(bool enabled) override { commandEnabled = enabled; }
    void KickCommandTick() override { ++kicks; }
};

// Records what the core sends to clients.
struct RecordingService : server::DiagnosticService {
    // Zero means success; with another value Activate returns it and active stays false.
    int activateResult = 0;
    uint16_t port = 0;
    bool active = false;
    // Not owned, and dereferenced without a check, so it must be set before the first reply; Parts
    // does this right after making the service.
    std::vector<std::string>* sent = nullptr;
    int Activate(uint16_t p) override {
        port = p;
        active = activateResult == 0;
        return activateResult;
    }
    void Deactivate() override { active = false; }
    bool SendReplyToPeer(const std::string& source, std::string_view value, int code) override {
        sent->push_back(source + " " + std::to_string(code) + " " + std::string(value));
        return true;
    }
    // The "*" takes the place of the source, so broadcasts and single replies can be told apart in
    // one list.
    void BroadcastReply(int code, std::string_view value) override {
        sent->push_back("* " + std::to_string(code) + " " + std::string(value));
    }
    void RequestSettled(const std::string& source) override {
        sent->push_back("settled " + source);
        // A connection woken while the server lock is held would only wait
        // for it: with serverLock set, each settle looks whether another
        // thread could take the lock now.
        if (serverLock) {
            // The try needs another thread because the mutex is recursive: the calling thread
            // could lock it again even while holding it. get() waits for the answer, so the probe
            // is over before anything is recorded.
            const bool free = std::async(std::launch::async, [this] {
                                  if (!serverLock->try_lock()) return false;
                                  serverLock->unlock();
                                  return true;
                              }).get();
            if (!free) sent->push_back("settled under the lock " + source);
        }
    }
    // Null switches the lock probe off.
    std::recursive_mutex* serverLock = nullptr;
};

struct RecordingRunner : server::EventActionRunner {
    std::unique_ptr<server::EventActionRunner> inner;
    std::vector<int>* events = nullptr;
    bool RunEventActions(int event, const StringList& args, bool wanted) override {
        // Recorded before forwarding, so the list shows the order of the calls, including events
        // whose list holds no action.
        events->push_back(event);
        return inner->RunEventActions(event, args, wanted);
    }
    void Stop() override { inner->Stop(); }
};

class CoreRig : public testing::Test {
public:
    CoreRig() {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "data");
        fs::create_directories(dir.path() / "languages");
        fs::create_directories(dir.path() / "bin");
        std::string source = std::getenv("ONDALINK_SOURCE_DIR");
        std::string stage = std::getenv("ONDALINK_STAGE_DIR");
        fs::copy_file(source + "/install/languages/English.lng", dir.path() / "languages/English.lng");
        fs::copy_file(source + "/install/languages/English.msg", dir.path() / "languages/English.msg");
        fs::copy_file(stage + "/bin/upsdb.ups", dir.path() / "bin/upsdb.ups");
        WriteRegString(kGlobalsKey, "InstallPath", dir.path().string() + "/", *reg);
        WriteRegString(kGlobalsKey, "LanguageFile", "English.lng", *reg);
        WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", *reg);
        WriteRegString(kUpsServerKey, "UpsDevice", "/dev/ttyS0", *reg);
        Set("SrvPollingUps", 1);
        Set("DataRate", 5);
        Set("UpsFixedTime", 60);
        Set("EventCounter", 22);
        // Fills Event0 to Event21, matching the EventCounter of 22. Event3 becomes "3|$LOG", and
        // only Event10 gets a shutdown: "10|$LOG|$SHUTDOWN".
        for (int n = 0; n < 22; ++n) {
            std::string list = std::to_string(n) + "|$LOG";
            if (n == 10) list += "|$SHUTDOWN";
            WriteRegString(kUpsServerKey, "Event" + std::to_string(n), list, *reg);
        }
        clock.SetLocalTime({.year = 2026, .month = 3, .day = 9, .hour = 10, .minute = 0, .second = 0});
    }
    // Ends the server while the clock, registry, timers and vectors it refers to still exist.
    ~CoreRig() override { server.reset(); }

    // Writes to the registry only; a server that is already running is not told.
    void Set(const std::string& name, int32_t value) { WriteRegInteger(kUpsServerKey, name, value, *reg); }

    server::ServerParts Parts() {
        server::ServerParts parts;
        parts.MakeLink = [this](uint8_t, server::UpsLinkConfig config, server::UpsLink::Receiver receiver) {
            linkLog.responder = [this](const std::string& frame) { return Respond(frame); };
            linkLog.connectResult = connectResult;
            return std::make_unique<FakeUpsLink>(linkLog, std::move(config), std::move(receiver));
        };
        if (useFakeDriver) {
            parts.MakeDriver = [this](int32_t) {
                auto d = std::make_unique<FakeProtocolDriver>();
                d->requests = {{100, {"I"}}, {101, {"S"}}, {401, {"A"}}, {2, {"O/0"}}};
                return d;
            };
        }
        parts.MakeActionRunner = [this](server::EventActionHost& host) {
            auto r = std::make_unique<RecordingRunner>();
            // The real runner still does the work; the wrapper only notes the event numbers.
            r->inner = server::MakeEventActionRunner(host);
            r->events = &events;
            return r;
        };
        parts.MakeDiagnosticService = [this](server::ServerCore&) {
            auto s = std::make_unique<RecordingService>();
            s->activateResult = diagnosticResult;
            s->sent = &sent;
            // The plain pointer is taken before ownership passes on, so tests can still reach the
            // service as long as the server keeps it.
            service = s.get();
            return s;
        };
        parts.ShowError = [this](const std::string& text) { errors.push_back(text); };
        parts.RunScript = [this](const std::string& path) { scripts.push_back(path); };
        return parts;
    }

    // Replies of the simulated UPS (or the fake driver's "[X]" form).
    std::string Respond(const std::string& frame) {
        // Keeps overlapping calls apart, since both the simulator state and the withheld counts
        // change here.
        std::lock_guard lock(simMutex);
        if (useFakeDriver) {
            std::string name = frame.substr(1, frame.size() - 2);
            // With a count of 2 the first two requests get an empty reply and the third is
            // answered. The count then goes below zero, which still means answer.
            if (withheld.count(name) && withheld[name]-- > 0) return "";
            return "[" + name + "]";
        }
        // The simulator takes in the bytes even when it is silent; only its reply is dropped.
        std::string reply = sim.OnBytes(frame, simState);
        return simState.silent ? std::string() : reply;
    }

    bool Start() {
        server = std::make_unique<server::VarrowServer>(clock, *reg, timers, Parts());
        return server->StartServer(false, true);
    }
    // Valid only after Start, as there is no server before it.
    server::ServerCore& Core() { return server->Core(); }

    // Plays the timers for ms milliseconds of the fake clock.
    void Run(int64_t ms) {
        // Time moves in whole steps of 100 ms, so Run(250) advances 300.
        for (int64_t t = 0; t < ms; t += 100) {
            clock.AdvanceMs(100);
            elapsed_ += 100;
            // elapsed_ carries over between calls: after Run(600) twice there has been one main
            // tick, at 1000. The main tick comes before the command tick of the same step, so a
            // command timer it switches on or off takes effect at once.
            if (timers.mainEnabled && elapsed_ % 1000 == 0) Core().MainTick();
            if (timers.commandEnabled) Core().CommandTick();
        }
    }
    // Runs until pred holds (checked every 100 ms), at most ms.
    template <typename Pred>
    bool RunUntil(Pred pred, int64_t ms) {
        // The condition is tested before any time passes and once more after the last step: with
        // 300 ms it is tested at 0, 100, 200 and 300.
        for (int64_t t = 0; t < ms; t += 100) {
            if (pred()) return true;
            Run(100);
        }
        return pred();
    }

    std::string Log() const { return ReadFile(dir.path() / "data/ups_log.txt"); }
    std::string DataFile() const { return ReadFile(dir.path() / "data/ups_data.csv"); }
    int Count(int event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    std::vector<std::string> Writes() { return linkLog.Writes(); }
    int WritesOf(const std::string& frame) {
        auto w = Writes();
        return static_cast<int>(std::count(w.begin(), w.end(), frame));
    }

    TempDir dir{"core-rig"};
    platform::FakeClock clock;
    std::unique_ptr<platform::Registry> reg = platform::MakeMemoryRegistry();
    FakeTimers timers;
    FakeUpsLink::Log linkLog;
    std::mutex simMutex;
    sim::MegatecSim sim{1};
    sim::SimUpsState simState;
    bool useFakeDriver = false;
    std::map<std::string, int> withheld;  // fake driver: replies to hold back, by command
    int connectResult = 0;
    int diagnosticResult = 0;
    std::vector<int> events;
    std::vector<std::string> sent;
    std::vector<std::string> errors;
    std::vector<std::string> scripts;
    std::unique_ptr<server::VarrowServer> server;
    RecordingService* service = nullptr;  // owned by the server

private:
    int64_t elapsed_ = 0;
};

}  // namespace ondalink::test
