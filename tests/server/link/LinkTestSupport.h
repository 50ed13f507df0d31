#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/link/UpsLink.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

// Collects what a link hands to its receiver, call by call.
struct ReceivedBytes {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;
    // Runs in the link's thread after the first delivery, outside the lock.
    std::function<void()> onFirst;

    server::UpsLink::Receiver Receiver() {
        return [this](const std::string& b) {
            std::function<void()> first;
            {
                std::lock_guard lock(m);
                calls.push_back(b);
                if (calls.size() == 1) {
                    first = onFirst;
                }
                cv.notify_all();
            }
            if (first) {
                first();
            }
        };
    }
    // All bytes so far, once at least n arrived or 5 s passed.
    std::string WaitFor(size_t n) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return JoinedLocked().size() >= n; });
        return JoinedLocked();
    }
    // All bytes so far, once they end with a CR or 5 s passed.
    std::string WaitForLine() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] {
            std::string all = JoinedLocked();
            return !all.empty() && all.back() == '\r';
        });
        return JoinedLocked();
    }
    std::string Joined() {
        std::lock_guard lock(m);
        return JoinedLocked();
    }
    void Clear() {
        std::lock_guard lock(m);
        calls.clear();
    }

private:
    std::string JoinedLocked() const {
        std::string all;
        for (const auto& c : calls) {
            all += c;
        }
        return all;
    }
};

}  // namespace ondalink::test
