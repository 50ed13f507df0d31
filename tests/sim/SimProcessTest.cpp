// The simulator as later tests use it: a child process behind SimProcess.
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/SerialPort.h"
#include "platform/Socket.h"
#include "platform/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {
namespace {

using namespace std::chrono_literals;

// Reads from a serial port until want bytes came or the time is up.
std::string ReadPort(platform::SerialPort& port, size_t want, int timeoutMs = 3000) {
    // The result can be shorter than want when time runs out, and longer when one read brings
    // more. Errors are treated like "nothing yet", so a broken port shows up as a short result
    // after the full wait.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
        char buf[256];
        long n = port.Read(buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    return out;
}

std::string ReadSocket(platform::TcpSocket& s, size_t want, int timeoutMs = 3000) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
        s.WaitReadable(50);
        char buf[256];
        long n = s.Receive(buf, sizeof buf);
        if (n > 0) {
            // Unlike ReadPort this stops early: 0 means nothing yet, while any other result that
            // is not data ends the loop. A dropped connection thus returns at once with what had
            // come.
            out.append(buf, static_cast<size_t>(n));
        } else if (n != 0) {
            break;
        }
    }
    return out;
}

// One run of the program and what it must leave behind. The name becomes part of the test's name,
// so it must be unique and made of letters and digits.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // a piece of stdout, or nullptr for none
    const char* err;  // a piece of stderr, or nullptr for none
};

class SimCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// A null out or err is a check too: that stream must stay empty. Help therefore may not write to
// stderr, nor an error to stdout.
TEST_P(SimCommandLine, HelpAndUsageErrors) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> argv{SimProcess::ExecutablePath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(argv, ChildOptions{}, 10000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Output();
    if (c.out) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }
    if (c.err) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
}

// The cases cover both exits of the option loop, help with 0 and usage errors with 2, and the
// protocol check that follows it.
INSTANTIATE_TEST_SUITE_P(
    Options, SimCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, "--protocol NAME", nullptr},
        CommandLineCase{"ShortHelp", {"-h"}, 0, "Usage: ups-sim", nullptr},
        CommandLineCase{"HelpAfterOtherOptions", {"--protocol", "korvane", "--help"}, 0, "--transport KIND", nullptr},
        CommandLineCase{"UnknownOption", {"--bogus"}, 2, nullptr, "ups-sim: unknown option"},
        CommandLineCase{"MissingValue", {"--port"}, 2, nullptr, "missing value after an option"},
        CommandLineCase{"UnknownProtocol", {"--protocol", "x", "--no-stdin"}, 2, nullptr, "unknown protocol"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimProcess, PtyEchoIsRecordedAndAnswered) {
    SimProcess sim;
    ASSERT_FALSE(sim.PtyPath().empty());
    platform::SerialPort port;
    ASSERT_EQ(port.Open(sim.PtyPath()), 0);
    ASSERT_EQ(port.Write("Q1\r", 1000), 3);
    EXPECT_EQ(ReadPort(port, 3), "Q1\r");
    // The record is written by another process, so the test waits for it. The three bytes may
    // arrive in more than one chunk, which is why the text is compared as a whole and just the
    // kind is taken from the first chunk.
    ASSERT_TRUE(sim.WaitForBytes(3));
    auto chunks = sim.Chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0].kind, "rx");
    EXPECT_EQ(sim.ReceivedBytes(), "Q1\r");
    EXPECT_EQ(sim.Stop(), 0);
}

// Each fault is switched off before the next begins, so every check sees one of them alone.
// Splitting stays on to the end.
TEST(SimProcess, InjectedFaultsShapeTheReplies) {
    SimProcess sim;
    platform::SerialPort port;
    ASSERT_EQ(port.Open(sim.PtyPath()), 0);

    sim.Ok("silence on");
    port.Write("lost", 1000);
    // Seeing the four bytes in the record proves they arrived, so the empty read after it shows
    // silence and not a slow start.
    ASSERT_TRUE(sim.WaitForBytes(4));
    EXPECT_EQ(ReadPort(port, 1, 300), "");
    sim.Ok("silence off");

    sim.Ok("noise on");
    port.Write("ab", 1000);
    // Three noise bytes and the two echoed ones make 5. The literal is in two parts because
    // "\x7Fab" would be read as one long hex number.
    EXPECT_EQ(ReadPort(port, 5),
              "\xFF\xFE\x7F"
              "ab");
    sim.Ok("noise off");

    sim.Ok("split on");
    port.Write("abcd", 1000);
    // Asking for two bytes returns as soon as the first half is there, and the second call waits
    // through the pause for the rest.
    EXPECT_EQ(ReadPort(port, 2), "ab");
    EXPECT_EQ(ReadPort(port, 2), "cd") << "the second half follows after a pause";
    // Splitting is still on, but bytes from "send" do not go through the reply path, so they
    // arrive as "AB".
    EXPECT_EQ(sim.Ok("send 41 42"), "ok");
    EXPECT_EQ(ReadPort(port, 2), "AB");
}

// Tells apart a word nobody knows and a known command with a missing number, then shows that an
// accepted command really changed the state.
TEST(SimProcess, UnknownCommandsAreRefusedWithAReason) {
    SimProcess sim;
    EXPECT_EQ(sim.Command("dance"), "error unknown command dance");
    EXPECT_EQ(sim.Command("battery"), "error battery takes a number from 0 to 100");
    EXPECT_EQ(sim.Command("mains off"), "ok");
    EXPECT_EQ(sim.Command("get mains"), "ok off");
}

// The signal is read from a descriptor and ends the loop in the normal way, so the code is 0. A
// process killed by the signal would have no such exit code.
TEST(SimProcess, EndsCleanlyOnSigterm) {
    SimProcess sim;
    EXPECT_EQ(sim.Kill(SIGTERM), 0);
}

// The child ends with a usage error before it prints its first line, and the constructor reports
// that by throwing.
TEST(SimProcess, UnknownProtocolDoesNotStart) {
    SimProcessOptions o;
    o.protocol = "nonesuch";
    EXPECT_THROW(SimProcess{o}, std::runtime_error);
}

TEST(SimProcess, DeviceServerOnLoopbackCanBeSwitchedOffAndOn) {
    SimProcessOptions o;
    o.transport = "tcp";
    SimProcess sim(o);
    ASSERT_NE(sim.Port(), 0);
    int err = 0;
    auto s = platform::TcpSocket::Connect("127.0.0.1", sim.Port(), 2000, err);
    ASSERT_TRUE(s.Valid()) << err;
    ASSERT_EQ(s.Send("I\r", 1000), 2);
    EXPECT_EQ(ReadSocket(s, 2), "I\r");
    // The echo just received shows that the client was accepted, so the count is settled when it
    // is asked for.
    EXPECT_EQ(sim.Ok("clients"), "ok 1");

    sim.Ok("server off");
    // An open but quiet connection would give "" too, only later. The refused connect that follows
    // shows that the listener has gone as well.
    EXPECT_EQ(ReadSocket(s, 1, 1000), "") << "the connection was dropped";
    auto refused = platform::TcpSocket::Connect("127.0.0.1", sim.Port(), 2000, err);
    EXPECT_FALSE(refused.Valid());
    EXPECT_EQ(err, ECONNREFUSED);

    sim.Ok("server on");
    // Uses the port from the start again: the simulator remembers it and must not pick a new one
    // when it comes back.
    auto again = platform::TcpSocket::Connect("127.0.0.1", sim.Port(), 2000, err);
    ASSERT_TRUE(again.Valid()) << err;
    again.Send("x", 1000);
    EXPECT_EQ(ReadSocket(again, 1), "x");
}

TEST(SimProcess, MegatecPersonalityAnswersStatus) {
    SimProcessOptions o;
    o.protocol = "megatec1";
    SimProcess sim(o);
    platform::SerialPort port;
    ASSERT_EQ(port.Open(sim.PtyPath()), 0);
    port.Write("Q1\r", 1000);
    std::string reply = ReadPort(port, 46);
    // Guards the next two checks, as reply[0] and back() need at least one byte. They test the
    // frame of the answer and not its values, so a change of the default state does not break
    // them.
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], '(');
    EXPECT_EQ(reply.back(), '\r');
}

}  // namespace
}  // namespace ondalink::test

namespace ondalink::test {
namespace {

// A line-based client of the simulator's control socket.
class ControlClient {
public:
    explicit ControlClient(const std::string& path) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Tries for up to a second until the connect succeeds. The constructor reports no failure,
        // so a missing connection shows up in the checks on the first command.
        WaitUntil([&] { return connect(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0; }, 1000);
    }
    std::string Command(const std::string& line) {
        std::string l = line + "\n";
        if (write(fd_.Get(), l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
            return "";
        }
        std::string reply;
        char c = 0;
        pollfd p{fd_.Get(), POLLIN, 0};
        // Reads byte by byte so that nothing after the newline is taken, which leaves the next
        // reply whole. The 3 seconds count for each byte. On a timeout or a closed socket the part
        // read so far is returned.
        while (poll(&p, 1, 3000) > 0 && read(fd_.Get(), &c, 1) == 1 && c != '\n') {
            reply += c;
        }
        return reply;
    }

private:
    platform::UniqueFd fd_;
};

// Sets the battery through the control socket and reads it back through both inputs, so a separate
// state for either would fail the last check.
TEST(SimProcess, ControlSocketTakesTheSameCommands) {
    TempDir dir("sim-control");
    const std::string path = dir.File("control.sock");
    SimProcessOptions o;
    o.extraArgs = {"--control", path};
    SimProcess sim(o);
    ControlClient control(path);
    EXPECT_EQ(control.Command("battery 42"), "ok");
    EXPECT_EQ(control.Command("get battery"), "ok 42");
    EXPECT_EQ(control.Command("fly"), "error unknown command fly");
    EXPECT_EQ(sim.Command("get battery"), "ok 42") << "one state for both inputs";
}

// Closing stdin counts as a normal end, like "quit": the loop stops and the exit code is 0.
TEST(SimProcess, EndsCleanlyAtTheEndOfItsInput) {
    SimProcess sim;
    EXPECT_EQ(sim.CloseInput(), 0);
}

}  // namespace
}  // namespace ondalink::test
