/*
 * Checks the helpers that look up display texts, make temporary files and hand a file to the mail
 * program. A text lookup goes from the registry to the language file it names, then to a section
 * and key, and ends at the caller's default when a step finds nothing. Sending a mail copies the
 * file into a numbered subfolder of a private folder and starts the composer found through PATH.
 * The tests use real files in temporary folders and steer the code through environment variables
 * and an in-memory registry.
 */
#include "common/CommonUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "common/DiagTextKeys.h"
#include "common/GlobalUtils.h"
#include "common/RegUtils.h"
#include "platform/Process.h"
#include "tests/platform/ProbeRecord.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;

// An installation folder with one language file, named by a registry of the
// test's own.
class DiagTextsTest : public ::testing::Test {
protected:
    // "Shared" stands in both sections with different values, so a lookup in the wrong section is
    // noticed. "Empty" is present without a value, and of the value words only "Unknown" is there,
    // which leaves the others to their fallback.
    void SetUp() override {
        WriteRegString(kGlobalsKey, "InstallPath", dir_.path().string() + "/", *reg_);
        WriteRegString(kGlobalsKey, "LanguageFile", "Test.lng", *reg_);
        test::WriteFile(dir_.path() / "languages/Test.lng",
                        "[TESKAL]\r\nFileExit=E&xit,Close the program\r\nUnknown=Unknown\r\nEmpty=\r\n"
                        "Shared=from TESKAL\r\n[UPSCUSTOM]\r\nShared=from UPSCUSTOM\r\nUps1=Main Data\r\n");
    }

    test::TempDir dir_{"ondalink-diagtexts"};
    // Held in memory, so a test can switch the language file without changing real settings.
    std::unique_ptr<platform::Registry> reg_ = platform::MakeMemoryRegistry();
};

TEST_F(DiagTextsTest, ReadsEachSectionAndFallsBackOnTheCallersDefault) {
    struct Case {
        const char* name;
        // Both readers have the same signature, so one table can drive them and show the same key
        // giving a different text in each section.
        std::string (*read)(std::string_view, std::string_view, platform::Registry&);
        const char* key;
        const char* expected;
    } cases[] = {
        {"teskal key", GetLangText, "FileExit", "E&xit,Close the program"},
        {"key of the other section only", GetLangText, "Ups1", "default"},
        {"missing key gives the default, not the empty text", GetLangText, "NoSuchKey", "default"},
        {"present but empty value", GetLangText, "Empty", ""},
        {"same key, teskal", GetLangText, "Shared", "from TESKAL"},
        {"same key, upscustom", GetCustomLangText, "Shared", "from UPSCUSTOM"},
        {"upscustom key", GetCustomLangText, "Ups1", "Main Data"},
        {"key names ignore case", GetCustomLangText, "ups1", "Main Data"},
        {"missing upscustom key", GetCustomLangText, "FileExit", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(c.key, "default", *reg_), c.expected) << c.name;
    }
}

TEST_F(DiagTextsTest, ValueWordsFallBackOnQuestionMarks) {
    EXPECT_EQ(GetTextUnknown(*reg_), "Unknown");
    EXPECT_EQ(GetTextNone(*reg_), "???");
    EXPECT_EQ(GetTextUnavailable(*reg_), "???");
    EXPECT_EQ(GetTextOverrange(*reg_), "???");
}

// A file that cannot be found is no error for the caller: each reader gives its default, as for a
// missing key.
TEST_F(DiagTextsTest, MissingLanguageFileGivesEveryDefault) {
    WriteRegString(kGlobalsKey, "LanguageFile", "Gone.lng", *reg_);
    EXPECT_EQ(GetTextUnknown(*reg_), "???");
    EXPECT_EQ(GetLangText("FileExit", "E&xit", *reg_), "E&xit");
    EXPECT_EQ(GetCustomLangText("Ups1", "UPS Main Data", *reg_), "UPS Main Data");
}

// The new file alone changes nothing; the next read after the registry changes must follow it. A
// cached path or text would keep giving "Unknown".
TEST_F(DiagTextsTest, LanguageFileIsLocatedAgainAtEveryRead) {
    test::WriteFile(dir_.path() / "languages/Other.lng", "[TESKAL]\r\nUnknown=Sconosciuto\r\n");
    EXPECT_EQ(GetTextUnknown(*reg_), "Unknown");
    WriteRegString(kGlobalsKey, "LanguageFile", "Other.lng", *reg_);
    EXPECT_EQ(GetTextUnknown(*reg_), "Sconosciuto");
    EXPECT_EQ(DiagLanguageFile(*reg_), dir_.path().string() + "/languages/Other.lng");
}

// Every key the host and the plug-in read, and the value words, are in the
// shipped English file; the tables hold no key twice.
TEST(DiagLanguageKeysTest, EveryKeyOfTheKeyTablesIsInTheEnglishFile) {
    // ONDALINK_SOURCE_DIR must be set by whoever runs the test, since the path to the shipped file
    // is built from it.
    const std::string lng = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng";
    struct Table {
        std::string_view section;
        const std::string_view* keys;
        size_t count;
    } tables[] = {
        {kTeskalSection, kTeskalTextKeys.data(), kTeskalTextKeys.size()},
        {kUpsCustomSection, kUpsCustomTextKeys.data(), kUpsCustomTextKeys.size()},
    };
    for (const Table& table : tables) {
        std::set<std::string_view> seen;
        for (size_t i = 0; i < table.count; ++i) {
            const std::string_view key = table.keys[i];
            // The second member of the insert result is false when the key was already in the set.
            EXPECT_TRUE(seen.insert(key).second) << table.section << "/" << key << " listed twice";
            const std::optional<std::string> text = FindLangText(lng, table.section, key);
            // Has to be an ASSERT, because the next line dereferences the text.
            ASSERT_TRUE(text.has_value()) << table.section << "/" << key;
            EXPECT_FALSE(Trim(*text).empty()) << table.section << "/" << key;
        }
    }
    // Being in the table also puts the value words under the loop above, which demands a text that
    // is not blank.
    for (std::string_view key : {kKeyNone, kKeyUnknown, kKeyUnavailable, kKeyOverrange}) {
        EXPECT_TRUE(std::find(kTeskalTextKeys.begin(), kTeskalTextKeys.end(), key) != kTeskalTextKeys.end()) << key;
    }
    // Error texts are in neither table, so one of them is looked up here as a sample.
    EXPECT_FALSE(ReadLangText(lng, "ERRORS", "100008").empty());
}

// Texts with "$" marks carry one for each argument the programs fill in.
TEST(DiagLanguageKeysTest, TextsWithArgumentsCarryTheirMarks) {
    const std::string lng = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng";
    struct Case {
        std::string_view section;
        const char* key;
        int marks;
    } cases[] = {
        {kTeskalSection, "ConnectedTo", 1},
        {kTeskalSection, "Location", 1},
        {kTeskalSection, "UPSConnectedModel", 1},
        {kTeskalSection, "ShutdownMsg", 1},
        {kTeskalSection, "ShutdownErrMsg", 1},
        {kTeskalSection, "ConnectionTrying", 1},
        {kTeskalSection, "ConnectionFailedMsg", 1},
        {kTeskalSection, "ConnectionLost", 1},
        {kTeskalSection, "UPSConnectionLost", 2},
        {kTeskalSection, "UPSConnectionRestored", 2},
        {kTeskalSection, "ConnectedToMsg", 1},
        {kTeskalSection, "SendMailErrMsg", 1},
        {kTeskalSection, "UpsCalTest3", 1},
        {kTeskalSection, "UpsCalTest4", 1},
        {kUpsCustomSection, "UnknownResult", 1},
        {kUpsCustomSection, "BatteryTestResult", 1},
        {kUpsCustomSection, "SetupPTotal", 1},
        {kUpsCustomSection, "SchedulingDelMsg", 2},
        {kUpsCustomSection, "SchedulingDelAllMsg", 1},
    };
    for (const Case& c : cases) {
        const std::string text = ReadLangText(lng, c.section, c.key);
        // A mark too many would be shown as a bare "$", and one too few would drop an argument. An
        // empty text fails as well, since each row expects at least one mark.
        EXPECT_EQ(std::count(text.begin(), text.end(), '$'), c.marks) << c.section << "/" << c.key << ": " << text;
    }
}

TEST(TempFileTest, EachCallMakesAnotherEmptyPrivateFile) {
    test::TempDir tmp{"ondalink-tmpfiles"};
    // The temporary folder is taken from TMPDIR, so the files land where the test can inspect and
    // remove them.
    test::ScopedEnv env("TMPDIR", tmp.path().string());
    const std::string first = MakeTempFileName();
    const std::string second = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The first file still exists when the second is made, so the names must differ.
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(fs::path(name).parent_path(), tmp.path());
        EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "~QO");
        EXPECT_TRUE(fs::is_regular_file(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // The mask leaves only the permission bits: reading and writing for the owner, nothing for
        // group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// Failure is reported by an empty name, which callers have to check; no other folder is tried
// instead.
TEST(TempFileTest, UnwritableFolderGivesTheEmptyText) {
    test::ScopedEnv env("TMPDIR", std::string("/nonexistent-ondalink-folder"));
    EXPECT_EQ(MakeTempFileName(), "");
}

// Only the slashes are replaced, since without them the dots are just part of one file name. The
// empty name, "." and ".." would mean the folder itself or its parent, so they become
// "attachment".
TEST(MailTest, AttachmentNamesStayInsideTheirFolder) {
    struct Case {
        const char* shown;
        const char* expected;
    } cases[] = {
        {"UPS Server Log File.LOG", "UPS Server Log File.LOG"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a/b", "a_b"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailAttachmentName(c.shown), c.expected) << c.shown;
    }
    // The length is passed explicitly because a plain C string would end at the zero byte; that
    // byte is replaced like a slash.
    EXPECT_EQ(MailAttachmentName(std::string_view("x\0y", 3)), "x_y");
}

// A stub xdg-email first in PATH (the probe child, which writes down the
// argv it got and ends with ONDALINK_PROBE_EXIT).
class SendMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "bin");
        fs::copy_file(test::ProbeProgram(), dir_.path() / "bin/xdg-email");
        out_ = dir_.File("probe.out");
        file_ = dir_.File("~QOabcdef");
        test::WriteFile(file_, "line 1\r\nline 2\r\n");
    }

    // Must stay the first member: members are initialised in the order they are declared, and the
    // variables below take their paths from it.
    test::TempDir dir_{"ondalink-mail"};
    test::ScopedEnv path_{"PATH", dir_.File("bin") + ":/usr/bin:/bin"};
    test::ScopedEnv tmpdir_{"TMPDIR", dir_.path().string()};
    test::ScopedEnv probeOut_{"ONDALINK_PROBE_OUT", dir_.File("probe.out")};
    // No exit code by default; a test that needs a failing composer sets one in a scope of its
    // own.
    test::ScopedEnv probeExit_{"ONDALINK_PROBE_EXIT", std::nullopt};
    std::string out_;
    std::string file_;
};

TEST_F(SendMailTest, ComposerGetsSubjectAndTheFileUnderItsShownName) {
    // Declared outside the block so that the path can still be checked after the folder object is
    // gone.
    std::string kept;
    {
        MailAttachmentFolder folder;
        // The blanks, quotes, semicolon and $(...) would be changed or run by a shell. The record
        // must show the subject as one unchanged argument.
        const std::string subject = "Ondalink - $(touch pwned); \"log\"";
        ASSERT_TRUE(SendFileByMail(folder, file_, "UPS Server Log File.LOG", subject));
        // The composer is a separate process, so its record is waited for instead of read at once.
        auto record = test::WaitForProbeRecord(out_);
        ASSERT_TRUE(record);
        kept = folder.Path() + "/1/UPS Server Log File.LOG";
        EXPECT_EQ(record->Argv(), platform::EncodeArgv({"xdg-email", "--subject", subject, "--attach", kept}));
        // The caller deletes its own file at once; the copy stays for the mail program.
        fs::remove(file_);
        EXPECT_EQ(test::ReadFile(kept), "line 1\r\nline 2\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(kept));
    // Two steps up from the attachment, past the numbered subfolder, is the private folder itself,
    // which goes with its owner.
    EXPECT_FALSE(fs::exists(fs::path(kept).parent_path().parent_path())) << "the private folder outlived its owner";
}

TEST_F(SendMailTest, TwoMailsWithTheSameShownNameKeepBothAttachments) {
    MailAttachmentFolder folder;
    ASSERT_TRUE(SendFileByMail(folder, file_, "Events", "first"));
    // Overwriting the source between the two mails shows that the first attachment is a copy, and
    // the equal names show why each mail needs its own subfolder.
    test::WriteFile(file_, "second text");
    ASSERT_TRUE(SendFileByMail(folder, file_, "Events", "second"));
    EXPECT_EQ(test::ReadFile(folder.Path() + "/1/Events"), "line 1\r\nline 2\r\n");
    EXPECT_EQ(test::ReadFile(folder.Path() + "/2/Events"), "second text");
}

TEST_F(SendMailTest, FailureOfTheComposerOrOfTheFileGivesFalse) {
    MailAttachmentFolder folder;
    {
        // A composer that starts but ends with a code other than 0 counts as a failure.
        test::ScopedEnv exitCode("ONDALINK_PROBE_EXIT", std::string("3"));
        EXPECT_FALSE(SendFileByMail(folder, file_, "Events", "subject"));
    }
    // Outside the block above, so the cause of this failure is the missing file and not the exit
    // code.
    EXPECT_FALSE(SendFileByMail(folder, dir_.File("missing"), "Events", "subject"));
    {
        // PATH now names only a folder in which no composer was put, so there is nothing to start.
        test::ScopedEnv noComposer("PATH", dir_.File("empty-bin"));
        EXPECT_FALSE(SendFileByMail(folder, file_, "Events", "subject"));
    }
}

}  // namespace
}  // namespace ondalink
