/*
 * Runs a ServerSession against a fake server over a local connection, with its messages going to a
 * piped console. The server answers by message code, with a fixed reply or a handler; SendRequest
 * waits for a line, and the tests then read what was parsed from Values(). Lines also arrive with
 * no request under way, so presence changes are polled for. Each session is local to its test and
 * is gone before the fixture's server and console.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "diag/console/ServerSession.h"
#include "platform/Clock.h"
#include "tests/diag/console/ConsoleTestSupport.h"
#include "tests/support/FakeDiagServer.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::console {
namespace {

class ServerSessionTest : public testing::Test {
protected:
    ondalink::test::FakeDiagServer server_;
    test::PipeConsole pipe_;
};

// Request 110 gets no reply of its own; the broadcast 303 sent by the handler ends the wait, and
// its 0 sets the buzzer to Mute.
TEST_F(ServerSessionTest, AnyCompleteLineEndsTheWaitAndNoticesSwitchThePresence) {
    server_.SetReply(100, {"<|100|M|F|1|800|1000|1|S|x|1|L||>"});
    // Another client's buzzer setting reaches this client instead of a reply.
    server_.SetHandler(110, [&](const StringList&) -> StringList {
        server_.Broadcast("<|303|0|>");
        return {};
    });
    ServerSession session(pipe_.screen(), platform::Clock::System());
    ASSERT_TRUE(session.Open("127.0.0.1", server_.Port()));
    ASSERT_TRUE(session.SendRequest(protocol::MsgIdentification));
    session.SetUpsPresent(true);
    EXPECT_TRUE(session.SendRequest(protocol::MsgBuzzerState));
    EXPECT_EQ(session.Values().hardware.buzzerState, "Mute");

    // A notice waits for ENTER before it returns, so the keys are put in ahead of the two
    // broadcasts.
    pipe_.Type("\r\r");
    server_.Broadcast("<|500|>");
    ASSERT_TRUE(ondalink::test::WaitUntil([&] { return !session.IsUpsPresent(); }, 5000));
    server_.Broadcast("<|501|>");
    ASSERT_TRUE(ondalink::test::WaitUntil([&] { return session.IsUpsPresent(); }, 5000));
    EXPECT_TRUE(ondalink::test::WaitUntil(
        [&] { return pipe_.Output().find("Communication restored with ups") != std::string::npos; }, 5000));
}

// The fake clock only adds up the sleeps, so the 400 polls of 100 ms, 40 seconds in all, take no
// such real time. The server still received the request: the timeout concerns the reply alone.
TEST_F(ServerSessionTest, RequestWithoutReplyTimesOutAfterFourHundredPolls) {
    platform::FakeClock clock;
    ServerSession session(pipe_.screen(), clock);
    ASSERT_TRUE(session.Open("127.0.0.1", server_.Port()));
    EXPECT_FALSE(session.SendRequest(protocol::MsgMainData));
    EXPECT_EQ(clock.SleptMs(), 400 * 100);
    EXPECT_EQ(pipe_.Output(), "\a\n ERROR !  Communication timeout with server module !\n\n");
    EXPECT_TRUE(server_.WaitForRequest(101));
}

TEST_F(ServerSessionTest, RequestOnAClosedSessionFailsWithTheSendError) {
    ServerSession session(pipe_.screen(), platform::Clock::System());
    EXPECT_FALSE(session.SendRequest(protocol::MsgMainData));
    EXPECT_EQ(pipe_.Output(), "\a\n ERROR !  Error while sending request to server !\n\n");
}

TEST_F(ServerSessionTest, RequestLinesAreFramedWithTheirFields) {
    server_.SetReply(139, {"<|139|2|0|>"});
    ServerSession session(pipe_.screen(), platform::Clock::System());
    ASSERT_TRUE(session.Open("localhost", server_.Port()));
    EXPECT_TRUE(session.SendRequest(protocol::MsgModularEventList, {"2"}));
    // The result is false although the line does go out, as the server's list shows.
    EXPECT_FALSE(session.SendRequest(protocol::MsgMainData, {}, false));
    // The last call got no reply to prove arrival, so the list is read only after the server has
    // seen 101.
    ASSERT_TRUE(server_.WaitForRequest(101));
    EXPECT_EQ(server_.Requests(), (StringList{"<|139|2|>", "<|101|>"}));
}

// The 40000 characters must not count as the line that ends the wait; the state has to come from
// the valid line after them.
TEST_F(ServerSessionTest, OverlongLinesAreSkippedAndTheNextLineIsRead) {
    server_.SetHandler(101, [](const StringList&) -> StringList {
        return {std::string(40000, 'A'), "<|101|0|0|100|30|60|900|0|>"};
    });
    ServerSession session(pipe_.screen(), platform::Clock::System());
    ASSERT_TRUE(session.Open("127.0.0.1", server_.Port()));
    EXPECT_TRUE(session.SendRequest(protocol::MsgMainData));
    EXPECT_EQ(session.Values().main.upsState, "Mains");
}

// Each control byte is replaced by one question mark and the printable rest stays, so ESC followed
// by [2J becomes ?[2J. The replacement is already in the stored values, not just in what is
// printed.
TEST_F(ServerSessionTest, ControlCharactersOfTheServerNeverReachTheTerminal) {
    // An escape sequence would retitle, recolour or rewrite the user's
    // terminal; a carriage return would overwrite what the screen shows.
    server_.SetReply(100, {"<|100|M\x1b]0;owned\x07|F|1|800|1000|1\x1b[2J|S\rX|x|1|B\xc3\xbcro\x7f||>"});
    ServerSession session(pipe_.screen(), platform::Clock::System());
    ASSERT_TRUE(session.Open("127.0.0.1", server_.Port()));
    ASSERT_TRUE(session.SendRequest(protocol::MsgIdentification));
    const TUpsInfoData info = session.Values().info;
    EXPECT_EQ(info.modelName, "M?]0;owned?");
    EXPECT_EQ(info.firmware, "1?[2J");
    EXPECT_EQ(info.serialNumber, "S?X");
    EXPECT_EQ(info.location, "B\xc3\xbcro?");  // the bytes of UTF-8 text stay
}

}  // namespace
}  // namespace ondalink::console
