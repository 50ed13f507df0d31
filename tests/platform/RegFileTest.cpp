/*
 * Tests the reading, editing and writing of registry export text in memory, with no file on disk.
 * Parse fills a RegFile with keys and their values, static helpers set, find and remove values
 * inside a key, and Format writes everything back as text. The tests compare that text and the
 * parsed values, covering exact round trips, input from other writers, damaged lines, rejected
 * files and lookups that ignore case.
 */
#include <gtest/gtest.h>

#include "platform/RegFile.h"

namespace ondalink::platform {
namespace {

// A failed parse is recorded with its message but does not stop the test, so the caller goes on
// with whatever the file then holds.
RegFile ParseOk(std::string_view text) {
    RegFile file;
    std::string error;
    EXPECT_TRUE(RegFile::Parse(text, &file, &error)) << error;
    return file;
}

// Gives nothing both for a missing key and for a missing value. An empty name asks for the key's
// default value, written as @ in the text.
std::optional<RegValue> ValueOf(const RegFile& file, std::string_view key, std::string_view name) {
    const RegFile::Key* k = file.FindKey(key);
    if (!k) return std::nullopt;
    const RegFile::Value* v = RegFile::FindValue(*k, name);
    if (!v) return std::nullopt;
    return v->value;
}

TEST(RegFileTest, RoundTripKeepsEveryKindEscapeAndCase) {
    RegFile file;
    // The leading backslash is not part of the stored path, as the check after parsing back shows.
    RegFile::Key& globals = file.AddKey("\\Software\\Korvane\\Ondalink\\Globals");
    RegFile::SetValue(globals, "InstallPath", RegValue::String("C:\\Program Files\\Ondalink\\"));
    RegFile::SetValue(globals, "Quote \"q\" \\", RegValue::String("say \"hi\"\r\nnext"));
    RegFile::SetValue(globals, "", RegValue::String("default"));
    RegFile::SetValue(globals, "Count", RegValue::Dword(10));
    RegFile::SetValue(globals, "Max", RegValue::Dword(0xFFFFFFFFu));
    RegFile::SetValue(globals, "Blob", RegValue::Binary({0x00, 0x7f, 0xff}));
    RegFile::SetValue(globals, "Empty", RegValue::Binary({}));
    // Replaces the value 10 set above. The entry keeps its place and the spelling "Count", and 11
    // is written as dword:0000000b.
    RegFile::SetValue(globals, "count", RegValue::Dword(11));  // same value, other case
    // Copied before another key is added, so the comparison does not depend on the globals
    // reference staying valid after that.
    const std::vector<RegFile::Value> written = globals.values;
    file.AddKey("SYSTEM\\CurrentControlSet\\Services\\QorVarrow");

    const std::string text = file.Format();
    // Line breaks inside a string are written as the escapes \r and \n, so each value stays on one
    // line. Numbers get eight lower-case hex digits, and empty binary data leaves nothing after
    // "hex:".
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Korvane\\Ondalink\\Globals]\r\n"
              "\"InstallPath\"=\"C:\\\\Program Files\\\\Ondalink\\\\\"\r\n"
              "\"Quote \\\"q\\\" \\\\\"=\"say \\\"hi\\\"\\r\\nnext\"\r\n"
              "@=\"default\"\r\n"
              "\"Count\"=dword:0000000b\r\n"
              "\"Max\"=dword:ffffffff\r\n"
              "\"Blob\"=hex:00,7f,ff\r\n"
              "\"Empty\"=hex:\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QorVarrow]\r\n\r\n");

    RegFile back = ParseOk(text);
    ASSERT_EQ(back.Keys().size(), 2u);
    EXPECT_EQ(back.Keys()[0].path, "Software\\Korvane\\Ondalink\\Globals");
    const auto& values = back.Keys()[0].values;
    // Stops the test on a different count, since the loop indexes both lists by the same position.
    ASSERT_EQ(values.size(), written.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, written[i].name);
        EXPECT_EQ(values[i].value, written[i].value) << values[i].name;
    }
    EXPECT_EQ(back.Format(), text);
}

TEST(RegFileTest, ReadsWhatOtherWritersProduce) {
    // LF and lone CR line ends, a byte order mark, blanks around '=', short
    // dwords, upper-case hex, continued hex data, a repeated value (last wins).
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
        "[hkey_local_machine\\Software\\A]\r"
        "\"S\" = \"x\"\n"
        "\"D\"=dword:A\n"
        "\"H\"=hex:01,02,\\\n"
        "  0A,ff\n"
        "\"S\"=\"y\"\n";
    RegFile file = ParseOk(text);
    EXPECT_EQ(ValueOf(file, "software\\a", "s"), RegValue::String("y"));
    EXPECT_EQ(ValueOf(file, "Software\\A", "D"), RegValue::Dword(10));
    EXPECT_EQ(ValueOf(file, "Software\\A", "H"), RegValue::Binary({1, 2, 10, 255}));
    // Text that is empty or blank parses to no keys and needs no header, unlike text with content
    // in it.
    EXPECT_TRUE(ParseOk("").Keys().empty());
    EXPECT_TRUE(ParseOk("\r\n \r\n").Keys().empty());
}

TEST(RegFileTest, IndentedLinesOfAHandEditedFileKeepTheirKey) {
    // Blanks before a key or value line, as an editor may leave them: every
    // value stays in the key it is written under.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
        "\"InA\"=\"a\"\r\n"
        "  [HKEY_LOCAL_MACHINE\\Software\\B]\r\n"
        "\t\"InB\"=dword:00000002\r\n"
        "  @=\"default of B\"\r\n";
    RegFile file = ParseOk(text);
    EXPECT_EQ(ValueOf(file, "Software\\A", "InA"), RegValue::String("a"));
    // If the indented key line were skipped, the values below it would land in A.
    EXPECT_FALSE(ValueOf(file, "Software\\A", "InB").has_value());
    EXPECT_EQ(ValueOf(file, "Software\\B", "InB"), RegValue::Dword(2));
    EXPECT_EQ(ValueOf(file, "Software\\B", ""), RegValue::String("default of B"));
}

TEST(RegFileTest, OtherKindsAreKeptAndEverythingElseSkipped) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\"Orphan\"=\"before any key\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
        "; a comment\r\n"
        "\"Expand\"=hex(2):25,00,00,00\r\n"
        "\"Broken\"=\"no end\r\n"
        "\"BadEscape\"=\"a\\qb\"\r\n"
        "\"Long\"=dword:123456789\r\n"
        "garbage line\r\n"
        "\"Good\"=dword:00000001\r\n"
        "[HKEY_CURRENT_USER\\Software\\B]\r\n"
        "\"Foreign\"=\"x\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\C]\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\D\r\n"
        "\"Unclosed\"=\"x\"\r\n";
    RegFile file = ParseOk(text);
    ASSERT_EQ(file.Keys().size(), 1u);
    const RegFile::Key& a = file.Keys()[0];
    // Only "Good" is a readable value. The four other lines, Expand, Broken, BadEscape and Long,
    // have a name but a value that cannot be read: another kind, no closing quote, an unknown
    // escape and nine hex digits where eight fit. They are kept as raw text for Format.
    ASSERT_EQ(a.values.size(), 1u);
    EXPECT_EQ(a.values[0].name, "Good");
    ASSERT_EQ(a.otherLines.size(), 4u);
    EXPECT_EQ(a.otherLines[0].text, "\"Expand\"=hex(2):25,00,00,00");
    // A kept raw line is not offered as a value.
    EXPECT_FALSE(ValueOf(file, "Software\\A", "Expand").has_value());

    const std::string again = file.Format();
    EXPECT_NE(again.find("\"Expand\"=hex(2):25,00,00,00\r\n"), std::string::npos);
    // Comments, values before the first key and keys of another root are not kept, so they are
    // lost when the file is written again.
    EXPECT_EQ(again.find("comment"), std::string::npos);
    EXPECT_EQ(again.find("Foreign"), std::string::npos);
    EXPECT_EQ(again.find("Orphan"), std::string::npos);

    // Writing or deleting such a value replaces the kept line.
    RegFile::SetValue(const_cast<RegFile::Key&>(a), "expand", RegValue::String("now a string"));
    // Raw lines are matched by name without regard to case, just like parsed values.
    EXPECT_TRUE(RegFile::RemoveValue(const_cast<RegFile::Key&>(a), "broken"));
    const std::string written = file.Format();
    EXPECT_EQ(written.find("hex(2)"), std::string::npos);
    EXPECT_EQ(written.find("Broken"), std::string::npos);
    EXPECT_NE(written.find("\"expand\"=\"now a string\""), std::string::npos);
}

TEST(RegFileTest, RejectsFilesThatAreNotRegistryFiles) {
    struct Case {
        // A std::string and not a char pointer, because two cases contain NUL bytes. The last one
        // passes its length of 8, as the text would otherwise end at the first NUL.
        std::string text;
        std::string error;
    } cases[] = {
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", "line 1: missing header"},
        {"\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", "line 3: missing header"},
        {std::string("Windows Registry Editor Version 5.00\r\n\"a\"=\"b") + '\0' + "c\"", "NUL"},
        {std::string("\xFF\xFEW\0i\0n\0", 8), "NUL"},
    };
    for (const Case& c : cases) {
        RegFile file;
        std::string error;
        EXPECT_FALSE(RegFile::Parse(c.text, &file, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(RegFileTest, KeyTreesAndValuesAreFoundWithoutRegardToCase) {
    RegFile file;
    file.AddKey("A\\B");
    file.AddKey("A\\B\\C");
    file.AddKey("A\\BC");
    // Finds the existing A\B despite the other case, so the number of keys stays at three.
    RegFile::SetValue(file.AddKey("a\\b"), "V", RegValue::Dword(1));
    EXPECT_EQ(file.Keys().size(), 3u);
    EXPECT_EQ(file.FindKey("A\\B")->values.size(), 1u);
    // A trailing backslash makes no difference. The match ends at a path separator: A\B and A\B\C
    // go, while A\BC merely begins with the same letters and stays.
    EXPECT_TRUE(file.RemoveKeyTree("a\\B\\"));
    ASSERT_EQ(file.Keys().size(), 1u);
    EXPECT_EQ(file.Keys()[0].path, "A\\BC");
    EXPECT_NE(file.FindKey("a\\bc"), nullptr);
    // Nothing is left under that path, so a second removal reports false.
    EXPECT_FALSE(file.RemoveKeyTree("A\\B"));
}

}  // namespace
}  // namespace ondalink::platform
