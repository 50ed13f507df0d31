// The serial port's monitoring thread on a pty: a request/reply exchange
// where the reply arrives while the callback that wrote the request runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "tests/support/PtyPair.h"

namespace ondalink::platform {
namespace {

TEST(SerialMonitorTest, BytesArrivingDuringTheCallbackAreHandedOver) {
    test::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);

    std::mutex m;
    std::condition_variable cv;
    std::string received;
    int calls = 0;
    ASSERT_EQ(port.StartMonitor([&](int waiting, bool) {
        std::string chunk(static_cast<size_t>(waiting), '\0');
        long n = port.Read(chunk.data(), chunk.size());
        chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
        int call = 0;
        {
            std::lock_guard lock(m);
            received += chunk;
            call = ++calls;
        }
        if (call == 1) {
            // The peer answers at once, longer than what was read.
            pty.Write("a longer reply");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        cv.notify_all();
    }),
              0);
    pty.Write("req");

    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return received == "reqa longer reply"; }))
        << "received: " << received;
    lock.unlock();
    port.Close();
}

}  // namespace
}  // namespace ondalink::platform
