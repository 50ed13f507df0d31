/*
 * Checks the way from terminal bytes to console keys: a TerminalKeyDecoder turns bytes into key
 * events, and ResolveKeyEvent() turns an event into a character, an extended code or nothing. One
 * table runs the whole way from raw bytes; a second one feeds hand-made events to the last step
 * alone. The ConsoleInput tests then read keys and lines from a real Console over pipes. They
 * cover line editing, the end of the input and which of two waiting readers gets the next line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/console/KeyTable.h"
#include "diag/console/TerminalKeyDecoder.h"
#include "tests/diag/console/ConsoleTestSupport.h"

namespace ondalink::console {
namespace {

// Decodes a whole byte sequence as one burst, then as if the escape
// time-out passed; gives the keys the monitor would read.
std::vector<ConsoleKey> Decode(std::string_view bytes) {
    TerminalKeyDecoder decoder;
    std::vector<ConsoleKey> keys;
    // Skips both kinds of nothing: a byte that completes no event, and an event for which the key
    // table has no key.
    auto take = [&](std::optional<KeyEvent> event) {
        if (event) {
            if (auto key = ResolveKeyEvent(*event)) keys.push_back(*key);
        }
    };
    for (char c : bytes) take(decoder.Feed(static_cast<uint8_t>(c)));
    // Needed for input that could still go on: a lone ESC becomes the escape key here, while an
    // unfinished "ESC [ 1 ;" gives nothing.
    take(decoder.Flush());
    return keys;
}

// A key carries either a character or an extended code, and the other half is 0. F1 is {0, 59},
// the letter a is {'a', 0}.
ConsoleKey Ch(char c) {
    return ConsoleKey{c, 0};
}
ConsoleKey Ext(uint8_t code) {
    return ConsoleKey{0, code};
}

// The bytes are a std::string so that a case can hold a NUL, built with a length; from a plain
// literal the string would end before it.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::vector<ConsoleKey> keys;
};

// The cases run as Keys/TerminalSequences, so the plain TEST of the same suite name further down
// does not clash with them.
class TerminalSequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(TerminalSequences, GiveTheConsoleKeys) {
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys) << GetParam().name;
}

// In the sequences the number after the semicolon is 1 plus the modifiers, with shift 1, alt 2 and
// ctrl 4. So "1;7C" is 1 + 2 + 4, ctrl and alt with the right arrow, and gives alt's code 157.
// Some literals are split after \x1b because a hex escape takes every hex digit that follows:
// "\x1ba" would be one character. 'z' is no hex digit and needs no split.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalSequences,
    testing::Values(
        SequenceCase{"plain letter", "a", {Ch('a')}}, SequenceCase{"enter is CR", "\r", {Ch('\r')}},
        SequenceCase{"LF alone is enter", "\n", {Ch('\r')}},
        SequenceCase{"CR LF is one enter", "\r\nx", {Ch('\r'), Ch('x')}},
        SequenceCase{"DEL is backspace", "\x7f", {Ch('\b')}},
        SequenceCase{"ctrl letter keeps its control character", "\x01", {Ch('\x01')}},
        SequenceCase{"NUL is ctrl+space", std::string(1, '\0'), {Ext(3)}},
        SequenceCase{"lone ESC is escape", "\x1b", {Ch('\x1b')}}, SequenceCase{"F1 in SS3 form", "\x1bOP", {Ext(59)}},
        SequenceCase{"F1 in tilde form", "\x1b[11~", {Ext(59)}},
        SequenceCase{"F1 of the Linux console", "\x1b[[A", {Ext(59)}},
        SequenceCase{"F5 of the Linux console", "\x1b[[E", {Ext(63)}}, SequenceCase{"shift F1", "\x1b[1;2P", {Ext(84)}},
        SequenceCase{"ctrl F1", "\x1b[1;5P", {Ext(94)}}, SequenceCase{"alt F5", "\x1b[15;3~", {Ext(108)}},
        SequenceCase{"F10", "\x1b[21~", {Ext(68)}}, SequenceCase{"F12", "\x1b[24~", {Ext(134)}},
        SequenceCase{"shift F12", "\x1b[24;2~", {Ext(136)}}, SequenceCase{"up", "\x1b[A", {Ext(72)}},
        SequenceCase{"up in application mode", "\x1bOA", {Ext(72)}}, SequenceCase{"shift left", "\x1b[1;2D", {Ext(75)}},
        SequenceCase{"ctrl up", "\x1b[1;5A", {Ext(141)}}, SequenceCase{"alt down", "\x1b[1;3B", {Ext(160)}},
        SequenceCase{"ctrl alt prefers alt", "\x1b[1;7C", {Ext(157)}}, SequenceCase{"home", "\x1b[H", {Ext(71)}},
        SequenceCase{"end in tilde form", "\x1b[4~", {Ext(79)}}, SequenceCase{"page up", "\x1b[5~", {Ext(73)}},
        SequenceCase{"ctrl page down", "\x1b[6;5~", {Ext(118)}}, SequenceCase{"insert", "\x1b[2~", {Ext(82)}},
        SequenceCase{"delete", "\x1b[3~", {Ext(83)}}, SequenceCase{"alt delete", "\x1b[3;3~", {Ext(163)}},
        SequenceCase{"shift tab", "\x1b[Z", {Ext(15)}},
        SequenceCase{"alt a",
                     "\x1b"
                     "a",
                     {Ext(30)}},
        SequenceCase{"alt shift A",
                     "\x1b"
                     "A",
                     {Ext(30)}},
        SequenceCase{"alt z", "\x1bz", {Ext(44)}},
        SequenceCase{"alt 1",
                     "\x1b"
                     "1",
                     {Ext(120)}},
        SequenceCase{"alt 0",
                     "\x1b"
                     "0",
                     {Ext(129)}},
        SequenceCase{"alt minus", "\x1b-", {Ext(130)}}, SequenceCase{"alt equals", "\x1b=", {Ext(131)}},
        SequenceCase{"alt backtick", "\x1b`", {Ext(41)}}, SequenceCase{"alt enter", "\x1b\r", {Ext(166)}},
        SequenceCase{"alt backspace", "\x1b\x7f", {Ext(14)}}, SequenceCase{"alt escape", "\x1b\x1b", {Ext(1)}},
        SequenceCase{"alt with a key outside the table gives the character", "\x1b!", {Ch('!')}},
        SequenceCase{"keypad digit in application mode", "\x1bOp", {Ch('0')}},
        SequenceCase{"keypad enter in application mode", "\x1bOM", {Ch('\r')}},
        SequenceCase{"unknown tilde key is dropped", "\x1b[99~x", {Ch('x')}},
        SequenceCase{"unknown final is dropped", "\x1b[1;5Xy", {Ch('y')}},
        SequenceCase{"incomplete sequence at the time-out is dropped", "\x1b[1;", {}}),
    test::CaseName());

// The event lists its character, its key code and its modifiers; no key means that the event types
// nothing.
struct EventCase {
    const char* name;
    KeyEvent event;
    std::optional<ConsoleKey> key;
};

class KeyEvents : public testing::TestWithParam<EventCase> {};

// Goes past the decoder, so it also covers events that none of the sequences above produce, such
// as shift pressed alone.
TEST_P(KeyEvents, FollowTheKeyTable) {
    EXPECT_EQ(ResolveKeyEvent(GetParam().event), GetParam().key) << GetParam().name;
}

// A character decides before key and modifiers are looked at: 'x' with F1 and alt stays 'x'.
// Without one, the pair of key and modifier counts: A with alt gives 30, A alone gives nothing; 2
// with ctrl gives 3, but 3 with ctrl gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyEvents,
    testing::Values(EventCase{"a character wins", {'x', vk::kF1, kModAlt}, ConsoleKey{'x', 0}},
                    EventCase{"F1 without character", {0, vk::kF1, kModNone}, ConsoleKey{0, 59}},
                    EventCase{"alt A without character", {0, 'A', kModAlt}, ConsoleKey{0, 30}},
                    EventCase{"letter without modifier and character", {0, 'A', kModNone}, std::nullopt},
                    EventCase{"shift alone", {0, vk::kShift, kModShift}, std::nullopt},
                    EventCase{"ctrl alone", {0, vk::kControl, kModCtrl}, std::nullopt},
                    EventCase{"escape alone has no extended code", {0, vk::kEscape, kModNone}, std::nullopt},
                    EventCase{"ctrl tab", {0, vk::kTab, kModCtrl}, ConsoleKey{0, 148}},
                    EventCase{"ctrl 2", {0, '2', kModCtrl}, ConsoleKey{0, 3}},
                    EventCase{"ctrl 3 has none", {0, '3', kModCtrl}, std::nullopt},
                    EventCase{"shift keypad 5", {0, 101, kModShift}, ConsoleKey{0, 76}},
                    EventCase{"ctrl keypad star", {0, vk::kMultiply, kModCtrl}, ConsoleKey{0, 150}},
                    EventCase{"alt keypad slash", {0, vk::kDivide, kModAlt}, ConsoleKey{0, 164}},
                    EventCase{"alt backslash", {0, vk::kOemBackslash, kModAlt}, ConsoleKey{0, 43}},
                    EventCase{"ctrl F11", {0, 122, kModCtrl}, ConsoleKey{0, 137}}),
    test::CaseName());

// Of the 40 digits 17 are swallowed, the 16 collected and the one that finds no room; the other 23
// come out as typed characters.
TEST(TerminalSequences, OverlongSequenceIsDroppedAndTheRestIsTyped) {
    // The parameters stop being collected after 16 bytes.
    std::vector<ConsoleKey> expected(23, Ch('1'));
    // With the sequence already dropped, its final character is ordinary input too.
    expected.push_back(Ch('~'));
    EXPECT_EQ(Decode("\x1b[" + std::string(40, '1') + "~"), expected);
}

// The extended key reaches the reader as one key: the key after it is the
// next answer, not the extended key's second code.
TEST(ConsoleInput, ExtendedKeyIsReadAsOneKey) {
    test::PipeConsole pipe;
    pipe.Type("\x1bOPx");
    EXPECT_EQ(pipe.console().ReadKey(), (ConsoleKey{0, 59}));
    EXPECT_EQ(pipe.console().ReadKey(), (ConsoleKey{'x', 0}));
}

TEST(ConsoleInput, LinesAreEditedAndEndAtEitherLineEnd) {
    // DEL takes back the b, leaving "ac". CR LF ends one line, or an empty one would come before
    // "second". The up arrow inside the third line adds nothing to it.
    test::PipeConsole pipe;
    pipe.Type(
        "ab\x7f"
        "c\r\nsecond\n\x1b[Athird\r");
    EXPECT_EQ(pipe.console().ReadLine(), "ac");
    EXPECT_EQ(pipe.console().ReadLine(), "second");
    EXPECT_EQ(pipe.console().ReadLine(), "third");
}

// Text without a line end is not returned as a line when the input ends, and a later read gives
// nothing at once instead of waiting.
TEST(ConsoleInput, EndOfInputEndsEveryLaterRead) {
    test::PipeConsole pipe;
    pipe.Type("last");
    pipe.Close();
    EXPECT_EQ(pipe.console().ReadLine(), std::nullopt);
    EXPECT_TRUE(pipe.console().Closed());
    EXPECT_EQ(pipe.console().ReadKey(), std::nullopt);
}

// Each case has its own console because an ended input stays ended. Over a pipe Ctrl+C arrives as
// byte 3, not as a signal, and the text typed before it is discarded.
TEST(ConsoleInput, CtrlCAndCtrlDEndTheInput) {
    {
        test::PipeConsole pipe;
        pipe.Type("abc\x03");
        EXPECT_EQ(pipe.console().ReadLine(), std::nullopt);
    }
    {
        test::PipeConsole pipe;
        pipe.Type("\x03");
        EXPECT_EQ(pipe.console().ReadKey(), std::nullopt);
    }
    {
        test::PipeConsole pipe;
        pipe.Type("\x04");
        EXPECT_EQ(pipe.console().ReadLine(), std::nullopt);
    }
}

TEST(ConsoleInput, NoticeTakesTheNextLineBeforeAWaitingPrompt) {
    test::PipeConsole pipe;
    std::optional<std::string> promptLine;
    std::thread prompt([&] { promptLine = pipe.console().ReadLine(); });
    // Let the prompt start waiting first.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Passing true puts this reader ahead of the prompt, although the prompt has waited longer.
    std::optional<std::string> noticeLine;
    std::thread notice([&] { noticeLine = pipe.console().ReadLine(true); });
    // The notice must be waiting before ENTER is typed, or the prompt would take the empty line.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pipe.Type("\r");
    // Joined before the answer is typed, so that the notice has surely finished with the first
    // line. Both results are read after the joins.
    notice.join();
    pipe.Type("answer\r");
    prompt.join();
    EXPECT_EQ(noticeLine, "");
    EXPECT_EQ(promptLine, "answer");
}

}  // namespace
}  // namespace ondalink::console
