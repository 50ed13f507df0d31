#pragma once

// The two timers of the server's main thread, as the core sees them: the
// 1 s main tick and the 100 ms command tick. The headless loop and the tray
// front-end each implement it.

namespace ondalink::server {

inline constexpr int kMainTickMs = 1000;
inline constexpr int kCommandTickMs = 100;

class TimerControl {
public:
    virtual ~TimerControl() = default;
    // Starts (the first tick one interval later) or stops a timer. Main thread only.
    virtual void SetMainTimerEnabled(bool enabled) = 0;
    virtual void SetCommandTimerEnabled(bool enabled) = 0;
    // Asks for a command tick as soon as the main thread is free, without
    // waiting for the interval (a request was queued, or a reply completed a
    // transaction); nothing while the command timer is stopped. Any thread;
    // never blocks.
    virtual void KickCommandTick() = 0;
};

}  // namespace ondalink::server
