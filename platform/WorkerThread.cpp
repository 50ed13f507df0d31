#include "platform/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ondalink::platform {

WorkerThread::WorkerThread(std::function<void(std::stop_token)> body)
    : done_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::jthread([done = done_, body = std::move(body)](std::stop_token st) {
        body(st);
        done->store(true);
    });
}

WorkerThread::~WorkerThread() {
    RequestStop();
    Join();
    if (thread_.joinable()) {
        // Only reached when the thread destroys its own handle: detaching is
        // the one way out that does not abort the process.
        thread_.detach();
    }
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        RequestStop();
        Join();
        thread_ = std::move(other.thread_);
        done_ = std::move(other.done_);
    }
    return *this;
}

void WorkerThread::RequestStop() {
    if (thread_.joinable()) {
        thread_.request_stop();
    }
}

bool WorkerThread::Finished() const {
    return !thread_.joinable() || (done_ && done_->load());
}

void WorkerThread::Join() {
    if (thread_.joinable() && !IsCurrentThread()) {
        thread_.join();
    }
}

bool WorkerThread::IsCurrentThread() const {
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void RetiredThreads::Retire(WorkerThread t) {
    t.RequestStop();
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

bool PauseUnlessStopped(std::stop_token st, int64_t ms) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, st, std::chrono::milliseconds(ms), [] { return false; });
    return !st.stop_requested();
}

}  // namespace ondalink::platform
