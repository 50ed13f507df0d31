#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace ondalink::platform {

// A thread with a stop request, joined by its owner. Finished() tells
// whether the body has returned, so an owner can join retired threads
// without blocking.
class WorkerThread {
public:
    WorkerThread() = default;
    // Starts body at once; body should return soon after its stop token is set.
    explicit WorkerThread(std::function<void(std::stop_token)> body);
    // Requests the stop and joins (unless called from the thread itself).
    ~WorkerThread();
    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread& operator=(WorkerThread&& other) noexcept;

    bool Running() const { return thread_.joinable(); }
    void RequestStop();
    // True once the body returned (or no thread was started).
    bool Finished() const;
    // Waits for the body; a call from the thread itself does nothing.
    void Join();
    // True when the caller runs inside this thread.
    bool IsCurrentThread() const;

private:
    std::shared_ptr<std::atomic<bool>> done_;
    std::jthread thread_;
};

// A worker's pause of ms milliseconds that its stop request cuts short. False
// when the stop was requested (before or during the pause).
bool PauseUnlessStopped(std::stop_token st, int64_t ms);

// Threads whose owner stopped them where it must not wait (for instance
// while its caller holds a lock the thread's callback needs). They are
// joined once finished, and at the latest when the holder goes away, which
// must therefore happen outside such locks.
class RetiredThreads {
public:
    ~RetiredThreads() { JoinAll(); }
    // Requests the stop of t and keeps it for a later join.
    void Retire(WorkerThread t);
    // Joins the retired threads that have finished; never blocks.
    void ReapFinished();
    // Joins every retired thread (those that are the caller itself are kept).
    void JoinAll();
    size_t Count() const { return threads_.size(); }

private:
    std::vector<WorkerThread> threads_;
};

}  // namespace ondalink::platform
