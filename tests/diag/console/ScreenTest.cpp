/*
 * Drives a Screen through pipes: a test types input, calls a prompt or list, and compares the
 * exact bytes written. Output() hands over what was written since the previous call, so each
 * comparison starts where the last one ended. Input may be typed before the call that reads it, as
 * it waits in the pipe. The two broadcast tests add threads, one held in a prompt and one showing
 * a notice, and check which of them gets the next ENTER.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "diag/console/Screen.h"
#include "tests/diag/console/ConsoleTestSupport.h"

namespace ondalink::console {
namespace {

class ScreenTest : public testing::Test {
protected:
    Screen& screen() { return pipe_.screen(); }
    void Type(std::string_view text) { pipe_.Type(text); }
    std::string Output() { return pipe_.Output(); }

    test::PipeConsole pipe_;
};

TEST_F(ScreenTest, LineHelpersWriteTheirExactText) {
    screen().WriteInfo("Hello");
    screen().WriteError("Bad thing");
    screen().WriteTitle("UPS MAIN DATA READ");
    screen().WriteMenuTitle("MAIN MENU");
    EXPECT_EQ(Output(),
              " Hello\n"
              "\a\n ERROR !  Bad thing\n\n"
              "\n\nUPS MAIN DATA READ\n------------------\n"
              "******** MAIN MENU ********\n");
}

// With bounds 1 and 12, 13 is refused and the prompt is written again before 7 is taken. An empty
// answer gives no value instead of an error. With kNoBound on both sides -5 passes, yet text that
// is no number still gets the range message, showing the bounds as -1.
TEST_F(ScreenTest, AskNumberRepeatsWithTheRangeErrorAndStopsOnEmpty) {
    Type("13\n7\n");
    EXPECT_EQ(screen().AskNumber("Month: ", 1, 12), 7);
    EXPECT_EQ(Output(), "Month: \a\n ERROR !  Number invalid or out of range (1 - 12) !\n\nMonth: ");
    Type("\n");
    EXPECT_EQ(screen().AskNumber("Month: ", 1, 12), std::nullopt);
    Type("x\n-5\n");
    EXPECT_EQ(screen().AskNumber("Year: ", kNoBound, kNoBound), -5);
    EXPECT_NE(Output().find("(-1 - -1)"), std::string::npos);
}

// The value is in ten-thousandths, so 12,5 becomes 125000 and 1.23456 becomes 12345.6, rounded to
// 12346. The typed text must end in an accepted or an empty answer, since each refused one makes
// AskDecimal read again.
struct DecimalCase {
    const char* typed;
    std::optional<int64_t> value;
    int errors;
};

class AskDecimalCases : public ScreenTest, public testing::WithParamInterface<DecimalCase> {};

TEST_P(AskDecimalCases, AcceptCommaOrPoint) {
    Type(GetParam().typed);
    EXPECT_EQ(screen().AskDecimal("Reserve Threshold [V]: "), GetParam().value);
    const std::string output = Output();
    int errors = 0;
    // Counting the messages shows how many answers were refused, which the returned value alone
    // cannot tell.
    for (auto at = output.find("Number invalid !"); at != std::string::npos;
         at = output.find("Number invalid !", at + 1)) {
        ++errors;
    }
    EXPECT_EQ(errors, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(Answers, AskDecimalCases,
                         testing::Values(DecimalCase{"12,5\n", 125000, 0}, DecimalCase{"12.5\n", 125000, 0},
                                         DecimalCase{"11\n", 110000, 0}, DecimalCase{",5\n\n", std::nullopt, 1},
                                         DecimalCase{"1,2,3\n1.23456\n", 12346, 1},
                                         DecimalCase{"abc\n.\n0.5\n", 5000, 2}, DecimalCase{"\n", std::nullopt, 0}));

// Halves go to the even neighbour: 0.00005 is 0.5 units and gives 0, 0.00015 is 1.5 and gives 2.
// Any further digit breaks the tie, so 0.000051 gives 1. The fifteen-digit number is refused
// although its scaled value would fit in 64 bits.
TEST(DecimalParsing, RoundsBeyondFourDecimalsHalfToEven) {
    EXPECT_EQ(ParseDecimal("0.00005"), 0);
    EXPECT_EQ(ParseDecimal("0.00015"), 2);
    EXPECT_EQ(ParseDecimal("0.000051"), 1);
    EXPECT_EQ(ParseDecimal("-2.5"), -25000);
    EXPECT_EQ(ParseDecimal("123456789012345"), std::nullopt);
}

// The first string is the title and the result counts from 0 after it, so answer 2 returns 1. A
// bad answer gives a beep without an error text, and the whole menu is written again.
TEST_F(ScreenTest, MenuShowsNumberedEntriesAndBeepsOnBadAnswers) {
    Type("0\n4\nx\n2\n");
    EXPECT_EQ(screen().ShowMenu({"TEST MENU", "One", "Two", "Three"}, "Selection: ", ""), 1);
    const std::string menu =
        "\n\n\n******** TEST MENU ********\n\n"
        " 1 - One\n 2 - Two\n 3 - Three\n\nSelection: ";
    EXPECT_EQ(Output(), menu + "\a" + menu + "\a" + menu + "\a" + menu);
}

// The last argument is the answer that leaves the menu, matched without regard to case. When it is
// empty, an empty answer leaves; when it is Q, an empty answer counts as a bad one and beeps.
TEST_F(ScreenTest, EmptyAnswerLeavesASubmenuButNotTheMainMenu) {
    Type("\n");
    EXPECT_EQ(screen().ShowMenu({"SUB", "One"}, "Sel: ", ""), kMenuExit);
    Type("\nq\n");
    EXPECT_EQ(screen().ShowMenu({"MAIN", "One"}, "Sel: ", "Q"), kMenuExit);
    EXPECT_NE(Output().find('\a'), std::string::npos);
}

// Ten entries make the numbers one column wider, so 1 gets an extra space in front. The empty
// title writes no heading line.
TEST_F(ScreenTest, MenuNumbersAreRightAligned) {
    StringList entries{""};
    for (int i = 1; i <= 10; ++i) entries.push_back(fmt::format("E{}", i));
    Type("10\n");
    EXPECT_EQ(screen().ShowMenu(entries, "S: ", ""), 9);
    const std::string output = Output();
    EXPECT_EQ(output.substr(0, 15), "\n\n\n  1 - E1\n  2");
    EXPECT_NE(output.find(" 10 - E10\n"), std::string::npos);
}

TEST_F(ScreenTest, LongListsPageBeforeEveryFifteenthLine) {
    StringList list{"EVENTS"};
    for (int i = 1; i <= 40; ++i) list.push_back(fmt::format("line {}", i));
    Type("\n\n");
    screen().WriteLines(list, true);
    const std::string output = Output();
    EXPECT_NE(output.find("line 14\n\n< more >\nline 15\n"), std::string::npos);
    EXPECT_NE(output.find("line 29\n\n< more >\nline 30\n"), std::string::npos);
    EXPECT_EQ(output.find("line 44"), std::string::npos);
}

// The key is taken without an ENTER and in lower case too. R ends the prompt line with a line
// feed, ENTER does not, so the next screen's text follows directly.
TEST_F(ScreenTest, RefreshScreenReturnsTrueOnlyForR) {
    Type("r");
    EXPECT_TRUE(screen().ShowScreen({"T", "a"}, true, false));
    EXPECT_EQ(Output(), "\n\nT\n-\na\n\n< Press \"R\" to refresh or \"ENTER\" to continue > \n");
    Type("\r");
    EXPECT_FALSE(screen().ShowScreen({"T", "a"}, true, false));
    Type("\r");
    EXPECT_FALSE(screen().ShowScreen({"", "a"}, false, false));
    EXPECT_EQ(Output(),
              "\n\nT\n-\na\n\n< Press \"R\" to refresh or \"ENTER\" to continue > "
              "a\n\n< Press \"ENTER\" to continue >");
}

// The end of input must differ from an empty answer: a main menu that took it for one would beep
// and redraw without end.
TEST_F(ScreenTest, PromptsRaiseWhenTheInputEnds) {
    pipe_.Close();
    EXPECT_THROW(screen().ReadAnswer("x", false), InputClosed);
    EXPECT_THROW(screen().AskKey("x", false), InputClosed);
}

TEST_F(ScreenTest, BroadcastWaitsForEnterAndShowsTheInterruptedPromptAgain) {
    std::optional<std::string> answer;
    std::thread main([&] { answer = screen().ReadAnswer("Selection: ", false); });
    while (Output().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread notice([&] { screen().ShowBroadcast("Communication lost with ups"); });
    std::string shown;
    // Each call to Output() empties the pipe, so the pieces are gathered here. ENTER is typed only
    // once the notice's prompt is out.
    while (shown.find("continue >") == std::string::npos) {
        shown += Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Type("\n");
    notice.join();
    Type("2\n");
    main.join();
    shown += Output();
    EXPECT_EQ(shown,
              "\n\n*** Broadcast message from UPS Server ***\n"
              " Communication lost with ups\n\n\n< Press \"ENTER\" to continue >Selection: ");
    EXPECT_EQ(answer, "2");
}

TEST_F(ScreenTest, EnterTypedOnceTheNoticeShowsIsTheNoticesEvenBeforeItsPrompt) {
    // The terminal takes the notice's text and then no more for a while, so
    // an ENTER typed on seeing the text arrives before the notice's own
    // prompt is written: it must still answer the notice, not the prompt the
    // notice interrupted.
    const auto capacity = pipe_.OutputOfOnePage();
    if (!capacity) {
        GTEST_SKIP() << "the output pipe cannot be sized";
    }
    std::optional<std::string> answer;
    std::thread main([&] { answer = screen().ReadAnswer("Selection: ", false); });
    while (Output().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = "\n\n*** Broadcast message from UPS Server ***\n Communication restored with ups\n";
    // Leaves room for exactly the notice's text, so the write of its prompt has to wait until the
    // test reads.
    const bool filled = pipe_.FillOutputUpTo(*capacity, text.size());
    if (!filled) {
        // The prompt's thread must get an answer and be joined before the test returns, as
        // destroying a joinable thread ends the program.
        Type("q\r");
        main.join();
        FAIL() << "the output pipe could not be filled";
    }
    std::atomic<bool> noticeDone{false};
    std::thread notice([&] {
        screen().ShowBroadcast("Communication restored with ups");
        noticeDone = true;
    });
    while (pipe_.UnreadOutput() < *capacity) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Type("\r");
    while (pipe_.UnreadInput() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Time for the interrupted prompt's reader to take the byte as its own
    // if it may (the fault shown here); the notice's answer never depends on
    // this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string shown;
    // Only a notice left without its ENTER takes the whole 5 s.
    for (int i = 0; i < 500 && !noticeDone; ++i) {
        // Reading the pipe makes room, which lets the notice write its prompt and finish.
        shown += Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Kept before the extra ENTER below, because after the join the flag would be true in either
    // case.
    const bool noticeTookTheEnter = noticeDone;
    if (!noticeTookTheEnter) {
        Type("\r");
    }
    notice.join();
    Type("2\r");
    main.join();
    shown += Output();
    EXPECT_TRUE(noticeTookTheEnter);
    EXPECT_EQ(answer, "2");
    // Drops the filler dots that came ahead of the notice.
    EXPECT_EQ(shown.substr(shown.find_first_not_of('.')), text + "\n\n< Press \"ENTER\" to continue >Selection: ");
}

}  // namespace
}  // namespace ondalink::console
