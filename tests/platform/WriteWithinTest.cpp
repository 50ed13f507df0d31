#include "platform/WriteWithin.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace ondalink::platform {
namespace {

// A connected non-blocking pair of the given kind: a socket pair, or a pipe
// (the way a serial device is written).
struct Channel {
    UniqueFd writer;
    UniqueFd reader;
};

Channel MakeChannel(WriteKind kind) {
    int fds[2] = {-1, -1};
    if (kind == WriteKind::Socket) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        return {UniqueFd(fds[0]), UniqueFd(fds[1])};
    }
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    return {UniqueFd(fds[1]), UniqueFd(fds[0])};
}

// Everything the reader end holds, waiting for more until the writer is closed.
std::string ReadAll(int fd) {
    ::fcntl(fd, F_SETFL, 0);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 31 + i / 251);
    return text;
}

class WriteWithinTest : public ::testing::TestWithParam<WriteKind> {};

// A payload far larger than the kernel's buffer arrives whole and in order
// while a reader drains it: the wait for room resumes the write.
TEST_P(WriteWithinTest, WritesEverythingWhileTheReaderDrains) {
    Channel channel = MakeChannel(GetParam());
    const std::string payload = Pattern(4 << 20);
    std::string received;
    std::thread reader([&] { received = ReadAll(channel.reader.Get()); });
    EXPECT_EQ(WriteWithin(channel.writer.Get(), payload, 10000, GetParam()), static_cast<long>(payload.size()));
    channel.writer.Reset();
    reader.join();
    EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
}

// Nobody reads: the call gives up at its time limit with what fitted.
TEST_P(WriteWithinTest, StopsAtTheTimeLimitWithTheCountWritten) {
    Channel channel = MakeChannel(GetParam());
    const std::string payload = Pattern(4 << 20);
    const long written = WriteWithin(channel.writer.Get(), payload, 100, GetParam());
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<long>(payload.size()));
    channel.writer.Reset();
    EXPECT_EQ(ReadAll(channel.reader.Get()), payload.substr(0, static_cast<size_t>(written)));
}

TEST_P(WriteWithinTest, FailuresAreMinusErrno) {
    EXPECT_EQ(WriteWithin(-1, "x", 100, GetParam()), -EBADF);
    EXPECT_EQ(WriteWithin(-1, "", 100, GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteWithinTest, ::testing::Values(WriteKind::File, WriteKind::Socket),
                         [](const auto& info) { return info.param == WriteKind::Socket ? "Socket" : "File"; });

// A socket whose peer is gone is EPIPE, and the process gets no SIGPIPE
// (which would end this test run).
TEST(WriteWithinSocketTest, PeerGoneIsEpipeWithoutSignal) {
    Channel channel = MakeChannel(WriteKind::Socket);
    channel.reader.Reset();
    EXPECT_EQ(WriteWithin(channel.writer.Get(), "line\n", 100, WriteKind::Socket), -EPIPE);
}

}  // namespace
}  // namespace ondalink::platform
