#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace ondalink::platform {

// How a WorkerThread is started.
struct ThreadOptions {
    // The thread's stack; 0 takes the system's default (the process's stack
    // limit, often 8 MiB of address space a thread). Raised to the
    // system's least when smaller.
    std::size_t stackBytes = 0;
};

// A thread with a stop request, joined by its owner. Finished() tells
// whether the body has returned, so an owner can join retired threads
// without blocking.
class WorkerThread {
public:
    WorkerThread() = default;
    // Starts body at once; body should return soon after its stop token is
    // set. Throws std::system_error when the system refuses the thread.
    explicit WorkerThread(std::function<void(std::stop_token)> body, ThreadOptions options = {});
    // Starts body like the constructor; when the system refuses the thread
    // (no memory, a limit on threads) returns one that is not Running(),
    // with *error the errno, instead of throwing. body is then not run.
    static WorkerThread TryStart(std::function<void(std::stop_token)> body, ThreadOptions options, int* error);
    // Requests the stop and joins (unless called from the thread itself).
    ~WorkerThread();
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Running() const { return joinable_; }
    void RequestStop();
    // True once the body returned (or no thread was started).
    bool Finished() const;
    // Waits for the body; a call from the thread itself does nothing.
    void Join();
    // True when the caller runs inside this thread.
    bool IsCurrentThread() const;

private:
    struct Shared;
    // The body of every thread; arg is a heap copy of its Shared pointer.
    static void* Run(void* arg);
    // 0 or the errno of a refused start.
    int Start(std::function<void(std::stop_token)> body, ThreadOptions options);
    // Detaches a thread still joinable (only its own handle can be).
    void Release();

    std::shared_ptr<Shared> shared_;
    pthread_t handle_{};
    bool joinable_ = false;
};

// Caps the allocator's arenas for the threads of this process at count. By
// default each thread that allocates may get an arena of its own, up to
// eight per core, and each takes 64 MiB of address space: a server with a
// thousand connection threads would reserve gigabytes it never uses and
// meet a limit on its address space long before its stacks do. False when
// the allocator refused the setting.
bool LimitThreadArenas(int count);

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
