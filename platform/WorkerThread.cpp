/*
 * Runs a callable on a pthread whose stack size the caller can choose, with a cooperative stop
 * request and a join. Start puts the callable, stop source and done flag in a Shared block that
 * both the owner and the new thread hold a reference to, so it outlives whichever lets go first.
 * Retired threads wait in a vector and are joined once their done flag is set, which spares the
 * retiring caller the wait.
 */
#include "platform/WorkerThread.h"

#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace ondalink::platform {

struct WorkerThread::Shared {
    std::function<void(std::stop_token)> body;
    std::stop_source stop;
    std::atomic<bool> done{false};
};

namespace {

// The attributes of a new thread, released with it.
class ThreadAttributes {
public:
    ThreadAttributes() { error_ = ::pthread_attr_init(&attr_); }
    ~ThreadAttributes() {
        if (error_ == 0) ::pthread_attr_destroy(&attr_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    // 0 or the errno of the failure.
    int Error() const { return error_; }
    int SetStack(std::size_t bytes) {
        if (bytes == 0) return 0;
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
        bytes = std::max<std::size_t>(bytes, PTHREAD_STACK_MIN);
        // Rounded up to whole pages, since pthread_attr_setstacksize may refuse other sizes: with
        // 4096-byte pages, 100000 becomes 25 pages, 102400 bytes.
        bytes = (bytes + pageBytes - 1) / pageBytes * pageBytes;
        return ::pthread_attr_setstacksize(&attr_, bytes);
    }
    pthread_attr_t* Get() { return &attr_; }

private:
    pthread_attr_t attr_{};
    int error_ = 0;
};

}  // namespace

void* WorkerThread::Run(void* arg) {
    // Takes over the reference the starter handed it.
    auto* handed = static_cast<std::shared_ptr<Shared>*>(arg);
    std::shared_ptr<Shared> shared = std::move(*handed);
    delete handed;
    // Like std::thread: an exception that leaves the body ends the process.
    [&]() noexcept { shared->body(shared->stop.get_token()); }();
    // Destroys the body's captures on this thread before done is set; an owner that sees
    // Finished() can rely on them being gone, even while its own reference keeps Shared alive.
    shared->body = nullptr;
    shared->done.store(true);
    return nullptr;
}

WorkerThread::WorkerThread(std::function<void(std::stop_token)> body, ThreadOptions options) {
    const int error = Start(std::move(body), options);
    if (error != 0) throw std::system_error(error, std::generic_category(), "thread start");
}

WorkerThread WorkerThread::TryStart(std::function<void(std::stop_token)> body, ThreadOptions options, int* error) {
    WorkerThread thread;
    const int failed = thread.Start(std::move(body), options);
    if (error) *error = failed;
    return thread;
}

int WorkerThread::Start(std::function<void(std::stop_token)> body, ThreadOptions options) {
    ThreadAttributes attributes;
    if (attributes.Error() != 0) return attributes.Error();
    if (int error = attributes.SetStack(options.stackBytes); error != 0) return error;
    auto shared = std::make_shared<Shared>();
    shared->body = std::move(body);
    // pthread_create passes a single raw pointer, so the new thread's reference travels in a heap
    // object. Run deletes it after a successful start; after a refused one no thread exists to do
    // so, and Start must.
    auto* handed = new std::shared_ptr<Shared>(shared);
    pthread_t handle{};
    const int error = ::pthread_create(&handle, attributes.Get(), &WorkerThread::Run, handed);
    if (error != 0) {
        delete handed;
        return error;
    }
    // Set only after success, so a refused start leaves the object not Running(). The new thread
    // may already be in its body here, which is why Run works from Shared and never from this
    // object.
    shared_ = std::move(shared);
    handle_ = handle;
    joinable_ = true;
    return 0;
}

WorkerThread::~WorkerThread() {
    // The stop comes before the join, which would otherwise wait for a body nobody told to end.
    // Join leaves joinable_ set only on the thread itself, and Release then detaches it.
    RequestStop();
    Join();
    Release();
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : shared_(std::move(other.shared_)), handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // The old thread is ended before its handle is overwritten, so the assignment blocks until
        // that body returns.
        RequestStop();
        Join();
        Release();
        shared_ = std::move(other.shared_);
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

void WorkerThread::Release() {
    if (joinable_) {
        // Only reached when the thread lets go of its own handle: detaching
        // is the one way out that does not abort the process.
        ::pthread_detach(handle_);
        joinable_ = false;
    }
}

void WorkerThread::RequestStop() {
    if (joinable_ && shared_) {
        shared_->stop.request_stop();
    }
}

bool WorkerThread::Finished() const {
    return !joinable_ || (shared_ && shared_->done.load());
}

void WorkerThread::Join() {
    // A thread cannot wait for its own end. Clearing joinable_ afterwards makes a second Join
    // harmless, as a handle may be joined only once.
    if (joinable_ && !IsCurrentThread()) {
        ::pthread_join(handle_, nullptr);
        joinable_ = false;
    }
}

bool WorkerThread::IsCurrentThread() const {
    return joinable_ && ::pthread_equal(handle_, ::pthread_self()) != 0;
}

void RetiredThreads::Retire(WorkerThread t) {
    t.RequestStop();
    // Running() stays true for a body that has returned but was not joined; such a thread is added
    // too and joined by the reap below.
    if (t.Running()) {
        threads_.push_back(std::move(t));
    }
    ReapFinished();
}

void RetiredThreads::ReapFinished() {
    std::erase_if(threads_, [](WorkerThread& t) {
        if (!t.Finished()) {
            return false;
        }
        // done is set at the end of Run, so this join waits only for the thread's exit.
        t.Join();
        return true;
    });
}

void RetiredThreads::JoinAll() {
    std::erase_if(threads_, [](WorkerThread& t) {
        if (t.IsCurrentThread()) {
            return false;
        }
        t.Join();
        return true;
    });
}

bool LimitThreadArenas(int count) {
    return ::mallopt(M_ARENA_MAX, count) == 1;
}

bool PauseUnlessStopped(std::stop_token st, int64_t ms) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is constantly false, so a spurious wakeup does not end the pause; only the
    // timeout or the stop token does.
    cv.wait_for(lock, st, std::chrono::milliseconds(ms), [] { return false; });
    return !st.stop_requested();
}

}  // namespace ondalink::platform
