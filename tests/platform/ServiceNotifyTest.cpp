/*
 * Checks that the ready message reaches a Unix datagram socket named by NOTIFY_SOCKET, and that
 * the call returns false when nobody can be told. The listener is bound before the message is
 * sent, and the datagram then waits in its queue until Receive takes it, so one thread is enough.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/ServiceNotify.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

// A bound datagram socket standing in for the service manager's end.
class NotifyListener {
public:
    // `name` as NOTIFY_SOCKET gives it: a path, or '@' for an abstract name.
    explicit NotifyListener(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, name.data(), name.size());
        if (name[0] == '@') addr.sun_path[0] = '\0';
        // A path counts its closing NUL, but in an abstract name each byte within the length
        // belongs to the name. So "/ab" adds 4 to the offset and "@ab" adds 3.
        socklen_t length = offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0;
        // Receive gives up after 2 s and returns an empty string, so a lost message fails the test
        // instead of hanging it.
        timeval timeout{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NotifyListener() { ::close(fd_); }

    bool bound() const { return bound_; }
    std::string Receive() {
        char buf[256];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotifyTest, SendsReadyToAPathSocket) {
    test::TempDir dir("notify");
    const std::string path = dir.File("notify.sock");
    NotifyListener listener(path);
    ASSERT_TRUE(listener.bound());
    test::ScopedEnv env("NOTIFY_SOCKET", path);
    EXPECT_TRUE(NotifyServiceReady());
    EXPECT_EQ(listener.Receive(), "READY=1");
}

TEST(ServiceNotifyTest, SendsReadyToAnAbstractSocket) {
    // The process id keeps test runs at the same time from binding the same name.
    const std::string name = "@ondalink-notify-test-" + std::to_string(::getpid());
    NotifyListener listener(name);
    ASSERT_TRUE(listener.bound());
    test::ScopedEnv env("NOTIFY_SOCKET", name);
    EXPECT_TRUE(NotifyServiceReady());
    EXPECT_EQ(listener.Receive(), "READY=1");
}

TEST(ServiceNotifyTest, NothingToTellWithoutAManager) {
    test::ScopedEnv unset("NOTIFY_SOCKET", std::nullopt);
    EXPECT_FALSE(NotifyServiceReady());
    test::TempDir dir("notify");
    test::ScopedEnv nobody("NOTIFY_SOCKET", dir.File("nobody-listens.sock"));
    EXPECT_FALSE(NotifyServiceReady());
    test::ScopedEnv relative("NOTIFY_SOCKET", "relative.sock");
    EXPECT_FALSE(NotifyServiceReady());
}

}  // namespace
}  // namespace ondalink::platform
