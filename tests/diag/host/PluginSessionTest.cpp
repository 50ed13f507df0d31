// The plug-in session against the stub plug-in in a custom folder, without a
// window: the name the server gives, the entries, the password flags, the
// default child, a command that holds the library, and the end of a view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/host/PluginSession.h"
#include "tests/support/TempDir.h"

namespace ondalink::host {
namespace {

namespace fs = std::filesystem;

// Runs one plug-in session per test against a real library file copied into a temporary folder. A
// test names the library with Start, which loads it, then asks the session for menu entries,
// password flags and the default child, or passes it messages and ticks, and ends the view with
// End. The unload callback counts into the fixture, so a test can see that the library was really
// let go. A refused Start leaves every query with an empty or false answer.
class PluginSessionTest : public testing::Test {
protected:
    // The members are built before this body runs, so the session receives its folder path before
    // the folder exists; tests call Start only afterwards, when the library is in place.
    PluginSessionTest() {
        fs::create_directories(tree.File("custom"));
        fs::copy_file(ONDALINK_STUB_PLUGIN, tree.File("custom/StubPlugin.so"));
        fs::permissions(tree.File("custom/StubPlugin.so"), fs::perms(0755));
    }

    test::TempDir tree{"plugin-session"};
    int unloads = 0;
    // Declared last because its initialiser reads tree and its callback writes unloads. It is also
    // destroyed first, while the folder and the counter still exist.
    PluginSession session{tree.File("custom") + "/", [this] { ++unloads; }};
};

std::vector<std::string> Texts(const std::vector<PluginMenuEntry>& entries) {
    std::vector<std::string> texts;
    for (const PluginMenuEntry& entry : entries) texts.push_back(std::to_string(entry.index) + ":" + entry.text);
    return texts;
}

TEST_F(PluginSessionTest, StartsWithTheNamedLibraryAndReadsItsEntries) {
    std::string why;
    ASSERT_TRUE(session.Start("StubPlugin.so", why).has_value()) << why;
    EXPECT_TRUE(session.Library().Loaded());
    // Index 0 has no text and is left out; separators stay.
    EXPECT_EQ(Texts(session.Entries(pluginapi::MenuTag::Ups)),
              (std::vector<std::string>{"1:Main Data,The main values", "2:-", "3:&Events"}));
    EXPECT_EQ(Texts(session.Entries(pluginapi::MenuTag::Tools)),
              (std::vector<std::string>{"1:Tool Dialog", "2:Buzzer On/Off"}));
    // The stub answers -1 for Ups item 3 and Tools item 1 and 0 for the others, so a negative
    // answer has to count as yes.
    EXPECT_FALSE(session.PasswordRequired(pluginapi::MenuTag::Ups, 1));
    EXPECT_TRUE(session.PasswordRequired(pluginapi::MenuTag::Ups, 3));
    EXPECT_TRUE(session.PasswordRequired(pluginapi::MenuTag::Tools, 1));
    EXPECT_FALSE(session.PasswordRequired(pluginapi::MenuTag::Tools, 2));
    EXPECT_EQ(session.DefaultChild(), 1);
    EXPECT_EQ(session.Library().RunningCalls(), 0);
}

TEST_F(PluginSessionTest, ANameOutsideTheCustomFolderLoadsNothing) {
    std::string why;
    EXPECT_FALSE(session.Start("../StubPlugin.so", why).has_value());
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(session.Library().Loaded());
    EXPECT_TRUE(session.Entries(pluginapi::MenuTag::Ups).empty());
    EXPECT_FALSE(session.DefaultChild().has_value());
    EXPECT_FALSE(session.PasswordRequired(pluginapi::MenuTag::Tools, 1));
    // The second way to name a library has to keep the same rule: the setter reports nothing, so
    // the refusal shows in Load.
    session.SetLibraryFile("../StubPlugin.so");
    EXPECT_FALSE(session.Load());
}

TEST_F(PluginSessionTest, TheEndOfAViewFreesTheLibrary) {
    std::string why;
    ASSERT_TRUE(session.Start("StubPlugin.so", why).has_value()) << why;
    session.MainMsg("<|101|>");
    session.Tick();
    EXPECT_TRUE(session.End());
    EXPECT_FALSE(session.Library().Loaded());
    EXPECT_EQ(unloads, 1);
    // Nothing named any more: the tick loads nothing.
    session.Tick();
    EXPECT_FALSE(session.Library().Loaded());
}

TEST_F(PluginSessionTest, ACommandKeepsTheLibraryBelowIt) {
    std::string why;
    ASSERT_TRUE(session.Start("StubPlugin.so", why).has_value()) << why;
    {
        // The guard counts as running code for as long as it lives, so the inner braces decide
        // when the library may go.
        const PluginSession::Command command(session);
        EXPECT_TRUE(session.CodeRunning());
        EXPECT_FALSE(session.End());
        EXPECT_TRUE(session.Library().Loaded());
    }
    EXPECT_FALSE(session.CodeRunning());
    EXPECT_TRUE(session.Library().Loaded());
    // The End refused inside the block is not made up for when the guard goes; the library stays
    // loaded until End is called again.
    EXPECT_TRUE(session.End());
    EXPECT_FALSE(session.Library().Loaded());
}

}  // namespace
}  // namespace ondalink::host
