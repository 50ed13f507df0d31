/*
 * Runs a one-thread wait loop that sleeps until a wake-up, the watched descriptor or the nearest
 * due timer, then serves the descriptor, posted work, main tick and command tick in that order.
 * Other threads pass requests through posted_, kicked_ and quit_ and signal wake_ to end the
 * sleep. The timers have no lock. quit_ is tested between the steps and stays set, so a later Run
 * returns at once.
 */
#include "server/program/HeadlessLoop.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>

namespace ondalink::server {

HeadlessLoop::HeadlessLoop(platform::Clock& clock) : clock_(clock) {}

void HeadlessLoop::SetTickHandlers(Work mainTick, Work commandTick) {
    mainTick_ = std::move(mainTick);
    commandTick_ = std::move(commandTick);
}

void HeadlessLoop::WatchDescriptor(int fd, Work onReadable) {
    watchedFd_ = fd;
    onWatched_ = std::move(onReadable);
}

void HeadlessLoop::SetEnabled(Timer& timer, bool enabled) {
    // Only the change from off to on starts a new period; enabling a running timer does not push
    // its tick back.
    if (enabled && !timer.enabled) timer.due = clock_.MonotonicMs() + timer.intervalMs;
    timer.enabled = enabled;
}

void HeadlessLoop::SetMainTimerEnabled(bool enabled) {
    SetEnabled(main_, enabled);
}

void HeadlessLoop::SetCommandTimerEnabled(bool enabled) {
    SetEnabled(command_, enabled);
}

void HeadlessLoop::Wake() {
    wake_.Signal();
}

void HeadlessLoop::KickCommandTick() {
    // A kick still pending has already sent its signal, so further ones need none.
    if (!kicked_.exchange(true)) Wake();
}

void HeadlessLoop::Post(Work work) {
    {
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(work));
    }
    Wake();
}

void HeadlessLoop::Quit() {
    quit_ = true;
    Wake();
}

void HeadlessLoop::RunPosted() {
    std::deque<Work> work;
    {
        std::lock_guard lock(postMutex_);
        // Taken out in one swap, so work runs without the lock and may call Post itself; what it
        // posts runs in the next round.
        work.swap(posted_);
    }
    for (Work& w : work) {
        if (quit_) return;
        w();
    }
}

// With a period of 100 and due at 1000, a handler ending at 1030 gives 1100; one ending at 1250
// gives 1350, so missed ticks are not made up.
void HeadlessLoop::RunTimer(Timer& timer, const Work& handler) {
    // Disabled while its handler runs; a handler that disables it keeps it so.
    timer.enabled = false;
    if (handler) handler();
    int64_t now = clock_.MonotonicMs();
    if (!timer.enabled) {
        timer.enabled = true;
        timer.due += timer.intervalMs;
        if (timer.due <= now) timer.due = now + timer.intervalMs;
    }
}

int64_t HeadlessLoop::CommandDue() const {
    if (!workDue_) return command_.due;
    std::optional<int64_t> work = workDue_();
    if (!work) return INT64_MAX;
    // Work due at 1400 moves a tick due at 1000 to 1400; work already due still waits for the
    // tick.
    return std::max(command_.due, *work);
}

int HeadlessLoop::TimeoutMs() const {
    if (kicked_ && command_.enabled) return 0;
    int64_t now = clock_.MonotonicMs();
    int64_t wait = 60000;
    if (main_.enabled) wait = std::min(wait, std::max<int64_t>(0, main_.due - now));
    if (command_.enabled) {
        int64_t due = CommandDue();
        if (due != INT64_MAX) wait = std::min(wait, std::max<int64_t>(0, due - now));
    }
    return static_cast<int>(wait);
}

void HeadlessLoop::Run() {
    while (!quit_) {
        const int fds[2] = {wake_.Fd(), watchedFd_};
        bool ready[2] = {false, false};
        const size_t count = watchedFd_ >= 0 ? 2 : 1;
        const platform::FdWait result =
            platform::WaitAnyReadable(std::span<const int>(fds, count), std::span<bool>(ready, count), TimeoutMs());
        if (result == platform::FdWait::Failed) return;
        // Cleared before the posted work is taken, so a Post that comes later signals anew and is
        // not missed.
        if (ready[0]) wake_.Clear();
        if (ready[1] && onWatched_) onWatched_();
        if (quit_) break;
        RunPosted();
        if (quit_) break;
        // A timer that is disabled while its tick is due (the main tick while
        // the link is lost) simply does not run.
        int64_t now = clock_.MonotonicMs();
        if (main_.enabled && now >= main_.due) RunTimer(main_, mainTick_);
        if (quit_) break;
        now = clock_.MonotonicMs();
        bool kicked = kicked_.exchange(false);
        if (command_.enabled && !kicked && now >= command_.due && CommandDue() > now) {
            // Nothing to do at this tick: keep the period, skip the work.
            command_.due += command_.intervalMs;
            if (command_.due <= now) command_.due = now + command_.intervalMs;
        } else if (command_.enabled && (kicked || now >= command_.due)) {
            // A kicked tick keeps the period of the regular ones.
            if (now < command_.due) {
                // A kick at 1030 runs the tick now and leaves the regular one at 1100.
                int64_t due = command_.due;
                command_.enabled = false;
                if (commandTick_) commandTick_();
                if (!command_.enabled) {
                    command_.enabled = true;
                    command_.due = due;
                }
            } else {
                RunTimer(command_, commandTick_);
            }
        }
    }
}

}  // namespace ondalink::server
