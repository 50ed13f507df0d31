// The bound of the requests one peer address may have waiting for the UPS,
// as the request handler keeps it: a request past it is held in its
// connection's thread until one of the address's requests leaves the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "server/services/DiagRequestHandler.h"
#include "tests/server/CoreRig.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::server {
namespace {

// A connection the handler may hold in another thread: nothing is sent to
// it on the queued road; its pauses report whether it has ended.
struct HeldClient : DiagClient {
    explicit HeldClient(std::string s) : source(std::move(s)), peer(AddressOfSource(source)) {}
    std::string source;
    std::string peer;
    PasswordGate gate;
    std::atomic<bool> ended{false};
    std::atomic<int> pauses{0};

    const std::string& Source() const override { return source; }
    const std::string& PeerAddress() const override { return peer; }
    PasswordGate& Gate() override { return gate; }
    bool SendReplyLine(const std::string&, bool) override { return true; }
    bool ReadBlock(std::string&, size_t) override { return false; }
    void Drop() override { ended = true; }
    bool Pause(int64_t) override {
        ++pauses;
        return !ended;
    }
};

class AddressBoundTest : public test::CoreRig {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(RunUntil([&] { return Count(2) == 1; }, 5000));
        handler = std::make_unique<DiagRequestHandler>(Core());
        // The address fills its bound with requests nobody takes: the
        // command tick is not played from here on.
        std::lock_guard lock(Core().Lock());
        for (size_t i = 0; i < kMaxQueuedPerAddress; ++i) {
            ASSERT_TRUE(Core().QueueIpCommand("10.0.0.7#" + std::to_string(i + 1), "<|106|>", false));
        }
    }
    bool Queued(const std::string& entry) {
        std::lock_guard lock(Core().Lock());
        for (const std::string& e : Core().Queue().Entries()) {
            if (e == entry) return true;
        }
        return false;
    }

    std::unique_ptr<DiagRequestHandler> handler;
};

TEST_F(AddressBoundTest, ARequestPastItsAddressBoundWaitsForRoomWhileOtherHostsGoOn) {
    HeldClient another("10.0.0.7#99");
    std::atomic<bool> handled{false};
    std::thread held([&] {
        EXPECT_TRUE(handler->HandleClientRequest("<|103|>", &another, false));
        handled = true;
    });
    // Another host is not held.
    HeldClient other("10.0.0.8#1");
    EXPECT_TRUE(handler->HandleClientRequest("<|103|>", &other, false));
    EXPECT_TRUE(Queued("10.0.0.8#1|<|103|>"));
    // The host's new connection is: its request is not queued while the bound
    // is full (it would have been at once), and it keeps waiting through
    // more than one slice of its wait.
    EXPECT_TRUE(test::WaitUntil([&] { return another.pauses >= 2; }, 10000));
    EXPECT_FALSE(handled);
    EXPECT_FALSE(Queued("10.0.0.7#99|<|103|>"));
    {
        std::lock_guard lock(Core().Lock());
        EXPECT_EQ(Core().Queue().CountOfAddress("10.0.0.7"), kMaxQueuedPerAddress);
    }
    // One of the host's requests leaves the queue: the held one goes in.
    Core().DropRequestsOf("10.0.0.7#1");
    held.join();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(Queued("10.0.0.7#99|<|103|>"));
}

TEST_F(AddressBoundTest, AHeldRequestWhoseConnectionEndsIsNotQueued) {
    HeldClient gone("10.0.0.7#99");
    std::thread held([&] { EXPECT_TRUE(handler->HandleClientRequest("<|103|>", &gone, false)); });
    EXPECT_TRUE(test::WaitUntil([&] { return gone.pauses >= 1; }, 10000));
    gone.ended = true;
    held.join();
    EXPECT_FALSE(Queued("10.0.0.7#99|<|103|>"));
    // The server's own requests are never held back.
    EXPECT_TRUE(handler->HandleClientRequest("<|103|>", nullptr, false));
    EXPECT_TRUE(Queued("@|<|103|>"));
}

}  // namespace
}  // namespace ondalink::server
