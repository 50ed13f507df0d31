/*
 * Tests the command-line sender at two levels: its switch parser alone, and whole runs against a
 * small local server. RunSender collects the lines a run prints and WithoutBanner strips the
 * heading, so tests compare the complete dialogue. FakeRsServer greets with ok, with a refusal or
 * not at all, and keeps the unscrambled command line it receives. The sender waits for that
 * greeting before it sends anything, so the greeting decides which path a run takes.
 */
#include "rs/stobart/RsSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "common/DeCrypt.h"
#include "common/protocol/RsProtocol.h"
#include "platform/TcpLineReader.h"
#include "platform/TcpServer.h"
#include "tests/rs/RsTestSupport.h"

namespace ondalink::rs {
namespace {

TEST(RsSenderArgs, SwitchesAndTheirChecks) {
    // Switch letters match in either case and values are trimmed. Port 6005 and time-out 5 are the
    // defaults. For a repeated -a the last one wins, but among -c switches the lowest number wins
    // in either order: 1 then 3 gives custom 1, and 3 then 2 gives custom 2. A message ends with
    // its own argument, so a separate "world" is dropped.
    struct Case {
        std::vector<std::string> args;
        std::string address;
        int port;
        int timeout;
        int command;
        std::string message;
    } cases[] = {
        {{"-a:pc1", "-s"}, "pc1", 6005, 5, protocol::RsCmdShutdown, ""},
        {{"-A: pc1 ", "-S"}, "pc1", 6005, 5, protocol::RsCmdShutdown, ""},
        {{"-a:pc1", "-m:Hello", "world"}, "pc1", 6005, 5, protocol::RsCmdMessage, "Hello"},
        {{"-a:pc1", "-m:Hello world"}, "pc1", 6005, 5, protocol::RsCmdMessage, "Hello world"},
        {{"-a:pc1", "-c:1", "-c:3"}, "pc1", 6005, 5, protocol::RsCmdCustom1, ""},
        {{"-a:pc1", "-c:3", "-c:2"}, "pc1", 6005, 5, protocol::RsCmdCustom2, ""},
        {{"-a:pc1", "-P:1024", "-t:99", "-C:3"}, "pc1", 1024, 99, protocol::RsCmdCustom3, ""},
        {{"-a:pc1", "-p:65535", "-t:1", "-s"}, "pc1", 65535, 1, protocol::RsCmdShutdown, ""},
        {{"-a:old", "-a:new", "-s"}, "new", 6005, 5, protocol::RsCmdShutdown, ""},
        {{"-a:pc1", "-s", "-x:whatever"}, "pc1", 6005, 5, protocol::RsCmdShutdown, ""},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no value from an earlier parse can stand in for a
        // default.
        SenderArgs a;
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_TRUE(ParseSenderArgs(c.args, a)) << label;
        EXPECT_EQ(a.address, c.address) << label;
        EXPECT_EQ(a.port, c.port) << label;
        EXPECT_EQ(a.timeoutSeconds, c.timeout) << label;
        EXPECT_EQ(a.command, c.command) << label;
        EXPECT_EQ(a.message, c.message) << label;
    }
    // Each list must be rejected as a whole. The numbers sit just outside the limits, 65536 for
    // the port and 0 and 100 for the time-out, and "-c:12" shows that the entire value is
    // compared, not its first digit.
    const std::vector<std::string> usage[] = {
        {},
        {"-a:pc1", "-s", "-c:2"},  // two command kinds
        {"-a:pc1", "-p:80", "-s"},
        {"-a:pc1", "-p:65536", "-s"},
        {"-a:pc1", "-p:x", "-s"},
        {"-a:pc1", "-t:0", "-s"},
        {"-a:pc1", "-t:100", "-s"},
        {"-a:pc1", "-s", "-?"},
        {"-a:", "-s"},
        {"-s"},
        {"-a:pc1"},
        {"-a:pc1", "-m:"},
        {"-a:pc1", "-c:4"},
        {"-a:pc1", "-c:12"},
    };
    for (const auto& args : usage) {
        SenderArgs a;
        EXPECT_FALSE(ParseSenderArgs(args, a)) << ::testing::PrintToString(args);
    }
}

TEST(RsSenderArgs, MatchSwitchKeepsTheValueAsTyped) {
    std::string value = "old";
    // The blanks at both ends go, while the case and the inner blank of the value stay.
    EXPECT_TRUE(MatchSwitch("-m:  Hello World ", "-M:", value));
    EXPECT_EQ(value, "Hello World");
    EXPECT_FALSE(MatchSwitch("-x:1", "-M:", value));
    // A switch that does not match still clears the value, so a caller must not expect the old
    // content to survive.
    EXPECT_EQ(value, "");
}

// A remote-shutdown server that greets as told and records the line it gets.
class FakeRsServer {
public:
    enum class Greeting { Ok, Ko, None };

    explicit FakeRsServer(Greeting greeting) : greeting_(greeting) {
        platform::TcpServer::Options options;
        options.address = "127.0.0.1";
        int err = 0;
        // The handler uses this object from the server's side, so the server starts only in the
        // constructor body, when the other members exist.
        server_ = platform::TcpServer::Start(
            options, [this](platform::TcpConnection& c) { Serve(c); }, &err);
        if (!server_) throw std::runtime_error("fake RS server: cannot listen");
    }
    std::string Port() const { return std::to_string(server_->Port()); }
    std::vector<std::string> Lines() const {
        // Serve adds lines while the test reads them, so a copy is made under the lock and handed
        // out.
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void Serve(platform::TcpConnection& c) {
        platform::TcpLineReader reader(c.Socket());
        std::string line;
        if (greeting_ == Greeting::None) {
            // Keeps the connection open without a greeting. The read returns when the sender
            // disconnects, or after ten seconds at the latest.
            reader.ReadLine(line, 10000);  // until the sender gives up
            return;
        }
        platform::SendLine(c.Socket(), protocol::RsGreeting(greeting_ == Greeting::Ok), 1000);
        // A sender that disconnects without a command gives another status, and nothing is
        // recorded.
        if (reader.ReadLine(line, 5000) == platform::LineStatus::Line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(UnscrambleText(line));
        }
    }

    Greeting greeting_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    // Declared last and so destroyed first, while the mutex and the lines that its handler uses
    // still exist.
    std::unique_ptr<platform::TcpServer> server_;
};

std::vector<std::string> RunSender(const std::vector<std::string>& args) {
    std::vector<std::string> lines;
    RunRsSender(args, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// Removes the four heading lines, after checking the version line among them, so that tests state
// only what follows.
std::vector<std::string> WithoutBanner(std::vector<std::string> lines) {
    EXPECT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "RS Sender - version 1.0.3.5");
    lines.erase(lines.begin(), lines.begin() + 4);
    return lines;
}

TEST(RsSender, SendsEachCommandKindAfterAnOkGreeting) {
    FakeRsServer server(FakeRsServer::Greeting::Ok);
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"-s"}, "<|3|0|>"},   {{"-m:Hello world"}, "<|3|1|Hello world|>"},
        {{"-c:1"}, "<|3|2|>"}, {{"-c:2"}, "<|3|3|>"},
        {{"-c:3"}, "<|3|4|>"},
    };
    // Index of the line that the current run should add. The server keeps its lines over all
    // cases, and each run adds one.
    size_t sent = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-a:127.0.0.1", "-p:" + server.Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(WithoutBanner(RunSender(args)),
                  (std::vector<std::string>{"- Try to connect to 127.0.0.1 ...", "- Connected to 127.0.0.1",
                                            "- Try to send command...", "- Command sent properly.",
                                            "- Disconnected from 127.0.0.1"}));
        // The sender can finish before the server has stored the line, so the test waits for the
        // list to grow before it reads the new entry.
        ASSERT_TRUE(test::WaitUntil([&] { return server.Lines().size() > sent; })) << c.line;
        EXPECT_EQ(server.Lines()[sent++], c.line);
    }
}

TEST(RsSender, RefusingServerGetsNoCommand) {
    FakeRsServer server(FakeRsServer::Greeting::Ko);
    EXPECT_EQ(WithoutBanner(RunSender({"-a:127.0.0.1", "-p:" + server.Port(), "-s"})),
              (std::vector<std::string>{"- Try to connect to 127.0.0.1 ...",
                                        "- ERROR: this computer is not allowed to send command to 127.0.0.1",
                                        "- Disconnected from 127.0.0.1"}));
    EXPECT_TRUE(server.Lines().empty());
}

TEST(RsSender, SilentServerTimesOutWithTheConnectionTimeOut) {
    FakeRsServer server(FakeRsServer::Greeting::None);
    const auto start = std::chrono::steady_clock::now();
    auto lines = WithoutBanner(RunSender({"-a:127.0.0.1", "-p:" + server.Port(), "-t:1", "-s"}));
    // Three seconds lies between the requested time-out of 1 and the default of 5, so a run that
    // ignored -t would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(lines, (std::vector<std::string>{"- Try to connect to 127.0.0.1 ...",
                                               "- ERROR: Host not found or timeout connection.",
                                               "- Disconnected from 127.0.0.1"}));
}

TEST(RsSender, RefusedConnectionShowsTheSystemError) {
    // Nothing listens on this port. As no connection came about, the dialogue ends with the error
    // and has no "Disconnected" line.
    const std::string port = std::to_string(test::FreePort());
    EXPECT_EQ(
        WithoutBanner(RunSender({"-a:127.0.0.1", "-p:" + port, "-s"})),
        (std::vector<std::string>{"- Try to connect to 127.0.0.1 ...", "- ERROR: Connection refused (code: 111)"}));
}

TEST(RsSender, BadSwitchesShowTheUsage) {
    // -s and -c:2 are two kinds of command, which the parser rejects, so the usage is shown and no
    // connection is tried.
    auto lines = WithoutBanner(RunSender({"-a:127.0.0.1", "-s", "-c:2"}));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Usage:");
    EXPECT_EQ(lines[1], "  stobart -a:<address> [-p:<port>] [-t:<time>]");
    // The limits printed here are the ones the parser tests check, so a change to the port range
    // has to be made in both places.
    EXPECT_EQ(lines[7], "                    (default = 6005; min = 1024; max = 65535).");
    EXPECT_EQ(lines[12], "                    includes blank spaces, put it in inverted commas \" \".");
    EXPECT_EQ(lines[16], "");
}

}  // namespace
}  // namespace ondalink::rs
