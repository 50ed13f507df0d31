#pragma once

// The server's main thread without a desktop: one wait loop that plays the
// 1 s main tick and the 100 ms command tick, runs work posted from other
// threads, and watches a signal descriptor. Timers are disabled while their
// handler runs and keep their period (a late tick does not make the next one
// early twice).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/Clock.h"
#include "platform/SocketWait.h"
#include "server/core/TimerControl.h"

namespace ondalink::server {

class HeadlessLoop final : public TimerControl {
public:
    using Work = std::function<void()>;

    // Throws std::system_error when its wake-up descriptor cannot be made.
    explicit HeadlessLoop(platform::Clock& clock = platform::Clock::System());
    ~HeadlessLoop() override = default;
    HeadlessLoop(const HeadlessLoop&) = delete;
    HeadlessLoop& operator=(const HeadlessLoop&) = delete;

    // The tick handlers; set before Run.
    void SetTickHandlers(Work mainTick, Work commandTick);
    // When set: the monotonic time by which the command tick has work (now
    // or earlier: at once; nothing: only a kick or the main tick brings
    // work). Ticks that would find nothing to do are not run, so an idle
    // server wakes about once a second instead of eleven times.
    void SetCommandWorkDue(std::function<std::optional<int64_t>()> workDue) { workDue_ = std::move(workDue); }
    // A descriptor to watch (a signalfd) and what to run when it is readable;
    // the handler must consume what made it readable.
    void WatchDescriptor(int fd, Work onReadable);

    void SetMainTimerEnabled(bool enabled) override;
    void SetCommandTimerEnabled(bool enabled) override;
    void KickCommandTick() override;

    // Runs work in the loop's thread, in order. Any thread.
    void Post(Work work);
    // Runs until Quit; returns at once when Quit was called before.
    void Run();
    // Ends Run after the work under way. Any thread.
    void Quit();

private:
    struct Timer {
        bool enabled = false;
        int64_t due = 0;
        int intervalMs = 0;
    };
    void SetEnabled(Timer& timer, bool enabled);
    void Wake();
    void RunPosted();
    void RunTimer(Timer& timer, const Work& handler);
    int TimeoutMs() const;
    // When the command timer's next tick is worth running.
    int64_t CommandDue() const;

    platform::Clock& clock_;
    platform::WakeEvent wake_;
    Work mainTick_;
    Work commandTick_;
    int watchedFd_ = -1;
    Work onWatched_;
    std::function<std::optional<int64_t>()> workDue_;
    Timer main_{false, 0, kMainTickMs};
    Timer command_{false, 0, kCommandTickMs};
    std::atomic<bool> kicked_{false};
    std::atomic<bool> quit_{false};
    std::mutex postMutex_;
    std::deque<Work> posted_;
};

}  // namespace ondalink::server
