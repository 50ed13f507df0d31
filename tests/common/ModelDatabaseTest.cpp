// The shipped model database: the build tool scrambles install/upsdb.txt
// into the staged bin/upsdb.ups, which every reader loads with
// LoadScrambledList.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

// The model lines of a readable source: comments and blank lines left out.
StringList SourceModelLines(const std::string& file) {
    // Lines are kept untrimmed, as the comparison with the unscrambled file is exact.
    StringList lines;
    // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
    // value. After a read error the caller gets whatever lines came before it.
    EXPECT_EQ(ReadTextLines(file, kMaxTextLineBytes,
                            [&](std::string&& line) {
                                // The blank test comes first, so front() is never called on an
                                // empty line. Only a '#' in the first column marks a comment.
                                if (!Trim(line).empty() && line.front() != '#') {
                                    lines.push_back(std::move(line));
                                }
                                return true;
                            }),
              0)
        << file;
    return lines;
}

// Runs the build tool; its exit code (128 + n when signal n ended it).
int RunScrambleLines(const std::string& source, const std::string& output) {
    // Without an exit code the result is -1, which none of the tests expects.
    return test::RunProgram({ONDALINK_SCRAMBLE_LINES, source, output}).exitCode.value_or(-1);
}

class ModelDatabaseTest : public testing::Test {
protected:
    const std::string staged_ = ONDALINK_UPSDB_STAGED;
    const std::string source_ = ONDALINK_UPSDB_SOURCE;
};

TEST_F(ModelDatabaseTest, StagedFileUnscramblesToTheSourceLines) {
    const StringList expected = SourceModelLines(source_);
    // Two empty lists would compare equal below, so a source without models has to stop the test
    // here.
    ASSERT_FALSE(expected.empty());
    StringList models;
    ASSERT_EQ(LoadScrambledList(models, staged_), 0);
    EXPECT_EQ(models, expected);
}

TEST_F(ModelDatabaseTest, StagedFileHoldsHexLinesEndedByCrLf) {
    const std::string raw = test::ReadFile(staged_);
    ASSERT_GE(raw.size(), 2u);
    // The end is checked on the raw text because the split below takes the line ends away.
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    StringList lines;
    SplitString("\r\n", raw, lines, true);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty());
        // The length is even because each byte is written as two hex digits; lower-case digits are
        // refused too.
        EXPECT_EQ(line.size() % 2, 0u);
        EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
    }
}

// Every model has the 39 fields the readers demand, a unique name, and the
// samples cover every protocol type and every link kind.
TEST_F(ModelDatabaseTest, SampleModelsAreCompleteAndCoverEveryProtocolAndLink) {
    StringList models;
    ASSERT_EQ(LoadScrambledList(models, staged_), 0);
    std::set<int64_t> protocolTypes;
    bool serial = false, deviceServer = false, usb = false;
    for (std::size_t i = 0; i < models.size(); ++i) {
        StringList fields;
        SplitString("|", models[i], fields, true);
        // Fatal on purpose: the checks below index fields up to 26 and would run past a shorter
        // list.
        ASSERT_EQ(fields.size(), 39u) << models[i];
        // The lookup gives one index for a name, so two models with the same name could not both
        // match their own position.
        EXPECT_EQ(FindListKey(models, fields[0]), static_cast<int>(i)) << fields[0];
        const auto type = TryParseInt64(fields[4]);
        ASSERT_TRUE(type.has_value()) << models[i];
        protocolTypes.insert(*type);
        // These fields must be whole numbers from 0 to 65535; a blank, a word or a negative value
        // stops the test and names the model and field.
        for (int f : {13, 15, 16, 17, 18, 19, 20, 21, 25, 26}) {
            const auto value = TryParseInt64(fields[f]);
            ASSERT_TRUE(value && *value >= 0 && *value <= 65535) << fields[0] << " field " << f;
        }
        serial |= fields[5] == "1";
        deviceServer |= fields[7] == "1";
        // The identifier list is checked only for models that offer USB. It holds pairs split by
        // ';', each with two numbers split by ',', and at least one pair is needed.
        if (fields[8] == "1") {
            usb = true;
            StringList pairs;
            SplitString(";", fields[9], pairs, true);
            ASSERT_FALSE(pairs.empty()) << fields[0];
            for (const std::string& pair : pairs) {
                StringList ids;
                SplitString(",", pair, ids, true);
                ASSERT_EQ(ids.size(), 2u) << pair;
                EXPECT_TRUE(TryParseInt32(ids[0]) && TryParseInt32(ids[1])) << pair;
            }
        }
    }
    // Sets are compared whole, so a type outside 0 to 7 fails just as a missing one does. A new
    // protocol type needs a sample model and an entry here.
    EXPECT_EQ(protocolTypes, (std::set<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(serial && deviceServer && usb);
}

TEST(ScrambleLinesToolTest, SkipsCommentsAndBlankLinesWhateverTheLineEnds) {
    test::TempDir dir;
    // The source mixes CR LF, LF, a lone CR and a last line with no end. A '#' after the start of
    // a line is plain text, so the second model keeps it.
    test::WriteFile(dir.File("src.txt"), "# comment\r\nfirst|1\r\n\r\n  \nsecond # not a comment\rthird");
    ASSERT_EQ(RunScrambleLines(dir.File("src.txt"), dir.File("out.ups")), 0);
    // Each output line ends in CR LF, the last one included, whatever ended it in the source.
    EXPECT_EQ(test::ReadFile(dir.File("out.ups")), ScrambleText("first|1") + "\r\n" +
                                                       ScrambleText("second # not a comment") + "\r\n" +
                                                       ScrambleText("third") + "\r\n");
}

TEST(ScrambleLinesToolTest, MissingSourceFailsAndWritesNothing) {
    test::TempDir dir;
    // The tool reports a missing source by exit code 1, and the output must hold no partial list.
    EXPECT_EQ(RunScrambleLines(dir.File("none.txt"), dir.File("out.ups")), 1);
    EXPECT_TRUE(test::ReadFile(dir.File("out.ups")).empty());
}

}  // namespace
}  // namespace ondalink
