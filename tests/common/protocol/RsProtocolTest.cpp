/*
 * Checks the short framed lines of two small protocols: the alive request with its identity reply,
 * and the RS greeting and commands. Lines are built scrambled, so the tests unscramble them to
 * compare the clear text, and scramble their own samples before giving them to IsAliveReply and
 * IsRsGreetingOk. DecideRsCommand is the exception and takes the clear line. It turns that line
 * into an action, a log key and, depending on the action, a script number or a message.
 */
#include <gtest/gtest.h>

#include "common/DeCrypt.h"
#include "common/protocol/AliveProtocol.h"
#include "common/protocol/RsProtocol.h"

namespace ondalink::protocol {
namespace {

using Action = RsCommandDecision::Action;

// Request and reply share the code 5; only the reply carries the identity, so a peer that merely
// echoes the request does not count as alive.
TEST(AliveProtocol, RequestAndReplyLines) {
    EXPECT_EQ(UnscrambleText(AliveRequest()), "<|5|>");
    EXPECT_EQ(UnscrambleText(AliveReply()), "<|5|" + std::string(ServerIdentityText) + "|>");
    EXPECT_TRUE(IsAliveReply(AliveReply()));
}

TEST(AliveProtocol, OnlyTheExactIdentityReplyIsAlive) {
    const std::string id(ServerIdentityText);
    std::string lower = id;
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the step through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string clear;
        bool alive;
    } cases[] = {
        {"<|5|" + id + "|>", true},
        {"<|5| " + id + " |>", true},  // items are trimmed
        {"<|5|" + id + "|extra|>", false},
        {"<|6|" + id + "|>", false},
        {"<|5|" + lower + "|>", false},
        {"<|502|>", false},
        {"<|5|>", false},
        {"<|x|" + id + "|>", false},
        {"5|" + id + "|>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAliveReply(ScrambleText(c.clear)), c.alive) << c.clear;
    }
}

// The comparison is case-sensitive and exact: the accepting word is lower case, so "<|OK|>" is no
// acceptance, and neither is a line with a further item.
TEST(RsProtocol, GreetingLines) {
    EXPECT_EQ(UnscrambleText(RsGreeting(true)), "<|ok|>");
    EXPECT_EQ(UnscrambleText(RsGreeting(false)), "<|KO|>");
    struct Case {
        const char* clear;
        bool ok;
    } cases[] = {{"<|ok|>", true}, {"<|KO|>", false}, {"<|OK|>", false}, {"<|ok|x|>", false}, {"ok", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsRsGreetingOk(ScrambleText(c.clear)), c.ok) << c.clear;
    }
}

// Each line starts with 3, followed by the command's number. Without a message no third item is
// added, not even an empty one.
TEST(RsProtocol, CommandLines) {
    EXPECT_EQ(UnscrambleText(BuildRsCommandLine(RsCmdShutdown)), "<|3|0|>");
    EXPECT_EQ(UnscrambleText(BuildRsCommandLine(RsCmdCustom3)), "<|3|4|>");
    EXPECT_EQ(UnscrambleText(BuildRsCommandLine(RsCmdMessage, "Hello world")), "<|3|1|Hello world|>");
}

// The second item selects the action: 0 runs script 0, 1 shows a message, and 2 to 4 run scripts 1
// to 3, so "<|3|4|>" gives script 3. A message command needs a text that is not empty. Whatever
// cannot be read, including a number too large for an integer, ends as None with the key
// "LogUnknown".
TEST(RsProtocol, CommandDecisions) {
    struct Case {
        std::string line;
        Action action;
        std::string_view key;
        int script;
        std::string message;
    } cases[] = {
        {"<|3|0|>", Action::RunScript, "LogShutdown", 0, ""},
        {"<|3|2|>", Action::RunScript, "LogCustom_1", 1, ""},
        // The first item only has to be an integer: the number after it decides.
        {"<|9|2|>", Action::RunScript, "LogCustom_1", 1, ""},
        {"<|999|0|>", Action::RunScript, "LogShutdown", 0, ""},
        {"<|03|0|>", Action::RunScript, "LogShutdown", 0, ""},
        {"<|-3|0|>", Action::RunScript, "LogShutdown", 0, ""},
        {"<|0|1|Hi|>", Action::ShowMessage, "LogMessage", 0, "Hi"},
        {"<|9|7|>", Action::None, "LogUnknown", 0, ""},
        {"<|3.0|0|>", Action::None, "LogUnknown", 0, ""},
        {"<||0|>", Action::None, "LogUnknown", 0, ""},
        {"<|99999999999|0|>", Action::None, "LogUnknown", 0, ""},
        {"<|3|3|>", Action::RunScript, "LogCustom_2", 2, ""},
        {"<|3|4|>", Action::RunScript, "LogCustom_3", 3, ""},
        {"<|3|1|Hello|>", Action::ShowMessage, "LogMessage", 0, "Hello"},
        {"<|3|1|Line1\r\nLine2|>", Action::ShowMessage, "LogMessage", 0, "Line1\r\nLine2"},
        {"<|3|1|a|b|>", Action::ShowMessage, "LogMessage", 0, "a"},  // a "|" ends the text
        {"<|3|1||>", Action::None, "LogUnknown", 0, ""},
        {"<|3|1|>", Action::None, "LogUnknown", 0, ""},
        {"<|3|7|>", Action::None, "LogUnknown", 0, ""},
        {"<|3|-1|>", Action::None, "LogUnknown", 0, ""},
        {"3|0", Action::None, "LogUnknown", 0, ""},
        {"<|x|0|>", Action::None, "LogUnknown", 0, ""},
        {"<|3|x|>", Action::None, "LogUnknown", 0, ""},
        {"<|3|>", Action::None, "LogUnknown", 0, ""},
        {"<>", Action::None, "LogUnknown", 0, ""},
        {"", Action::None, "LogUnknown", 0, ""},
        {"<|3|99999999999|>", Action::None, "LogUnknown", 0, ""},
    };
    for (const Case& c : cases) {
        RsCommandDecision d = DecideRsCommand(c.line);
        EXPECT_EQ(d.action, c.action) << c.line;
        EXPECT_EQ(d.logKey, c.key) << c.line;
        // The script number has a meaning for RunScript only, so it is not compared for the other
        // actions.
        if (c.action == Action::RunScript) {
            EXPECT_EQ(d.script, c.script) << c.line;
        }
        // Compared for every action: scripts and unknown commands must leave the message empty.
        EXPECT_EQ(d.message, c.message) << c.line;
    }
}

}  // namespace
}  // namespace ondalink::protocol
