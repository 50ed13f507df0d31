/*
 * Checks the typed registry helpers against a FileRegistry in a temporary folder that is new for
 * each test. Readers return the stored value or the caller's default and, when asked, write that
 * default back; writers pass a store's errors on to the caller. ReadOnlyRegistry wraps the same
 * store to show what happens when writes are refused, and a corrupted file shows the same for
 * failed reads. The last test leaves out the registry argument and so reaches the machine's own
 * store.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/RegUtils.h"
#include "platform/FileRegistry.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;
using platform::RegistryError;
using platform::RegValue;

constexpr std::string_view kKey = "Software\\Korvane\\Ondalink\\Teskal";
// Lies below kKey, whose creation in SetUp does not create this one.
constexpr std::string_view kMissingKey = "Software\\Korvane\\Ondalink\\Teskal\\Missing";

// A store that refuses every write, as the machine's store does for a user
// without write rights (and without an overlay).
class ReadOnlyRegistry final : public platform::Registry {
public:
    // Keeps a reference and no copy, so the wrapped registry must outlive this object, and later
    // writes to it are visible here.
    explicit ReadOnlyRegistry(platform::Registry& inner) : inner_(inner) {}
    bool KeyExists(std::string_view key) const override { return inner_.KeyExists(key); }
    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override {
        return inner_.Read(key, name);
    }
    void Write(std::string_view key, std::string_view, const RegValue&) override {
        throw RegistryError("write refused: " + std::string(key));
    }
    // Refusals come in two forms: creating or deleting a key answers false, while changing values
    // throws. Helpers that work on this store have to cope with both.
    bool CreateKey(std::string_view) override { return false; }
    bool DeleteValue(std::string_view, std::string_view) override { throw RegistryError("refused"); }
    void WriteBatch(std::string_view key, const std::vector<platform::RegChange>&) override {
        throw RegistryError("write refused: " + std::string(key));
    }
    bool DeleteKey(std::string_view) override { return false; }
    std::vector<std::string> ValueNames(std::string_view key) const override { return inner_.ValueNames(key); }
    std::vector<std::string> SubKeys(std::string_view key) const override { return inner_.SubKeys(key); }

private:
    platform::Registry& inner_;
};

class RegUtilsTest : public testing::Test {
protected:
    // Readers write a default back only under a key that exists, so without this the write-back
    // tests would find nothing stored.
    void SetUp() override { reg_.CreateKey(kKey); }
    // Declared before reg_, whose path is taken from it; destroyed after it.
    test::TempDir tmp_{"regutils"};
    platform::FileRegistry reg_{tmp_.File("registry")};
};

TEST_F(RegUtilsTest, ReadersGiveTheDefaultAndWriteItBackOnlyUnderAnExistingKey) {
    EXPECT_EQ(ReadRegInteger(kKey, "Port", 5769, true, reg_), 5769);
    EXPECT_EQ(reg_.Read(kKey, "Port"), RegValue::Dword(5769));
    EXPECT_EQ(ReadRegString(kKey, "Host", "127.0.0.1", true, reg_), "127.0.0.1");
    EXPECT_EQ(reg_.Read(kKey, "Host"), RegValue::String("127.0.0.1"));
    EXPECT_TRUE(ReadRegBool(kKey, "Flag", true, true, reg_));
    EXPECT_EQ(reg_.Read(kKey, "Flag"), RegValue::Dword(1));
    EXPECT_EQ(ReadRegInteger(kKey, "Negative", -5, true, reg_), -5);
    // Negative integers are stored as two's complement: 2^32 - 5 = 0xFFFFFFFB.
    EXPECT_EQ(reg_.Read(kKey, "Negative"), RegValue::Dword(0xFFFFFFFBu));

    // The fourth argument asks for the write-back; with false the default is returned and the
    // store stays as it was.
    EXPECT_EQ(ReadRegString(kKey, "NoWrite", "d", false, reg_), "d");
    EXPECT_FALSE(reg_.Read(kKey, "NoWrite").has_value());

    // Under a missing key nothing is created.
    EXPECT_EQ(ReadRegInteger(kMissingKey, "Port", 7, true, reg_), 7);
    EXPECT_EQ(ReadRegString(kMissingKey, "S", "x", true, reg_), "x");
    EXPECT_FALSE(ReadRegBool(kMissingKey, "B", false, true, reg_));
    EXPECT_FALSE(reg_.KeyExists(kMissingKey));

    // Stored values win over defaults.
    EXPECT_EQ(ReadRegInteger(kKey, "Port", 1, true, reg_), 5769);
    EXPECT_EQ(ReadRegString(kKey, "Host", "other", false, reg_), "127.0.0.1");
}

TEST_F(RegUtilsTest, BooleansAndIntegersAreDwords) {
    // A dword reads as true for anything but zero, and as an integer its bits are taken as signed:
    // 0xFFFFFFFF is -1 and 0x80000000 is INT32_MIN.
    struct Case {
        uint32_t stored;
        bool asBool;
        int32_t asInt;
    } cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 2}, {0xFFFFFFFFu, true, -1}, {0x80000000u, true, INT32_MIN}};
    for (const Case& c : cases) {
        reg_.Write(kKey, "V", RegValue::Dword(c.stored));
        // The default is the opposite of the expected answer, so a reader that wrongly fell back
        // to it would fail. The 42 below does the same, as no case expects it.
        EXPECT_EQ(ReadRegBool(kKey, "V", !c.asBool, false, reg_), c.asBool) << c.stored;
        EXPECT_EQ(ReadRegInteger(kKey, "V", 42, false, reg_), c.asInt) << c.stored;
    }
    WriteRegBool(kKey, "B", true, reg_);
    EXPECT_EQ(reg_.Read(kKey, "B"), RegValue::Dword(1));
    WriteRegBool(kKey, "B", false, reg_);
    EXPECT_EQ(reg_.Read(kKey, "B"), RegValue::Dword(0));
    WriteRegInteger(kKey, "I", INT32_MIN, reg_);
    EXPECT_EQ(ReadRegInteger(kKey, "I", 0, false, reg_), INT32_MIN);
    // An explicit write creates the key and the levels above it, unlike the write-back of a
    // reader, which leaves a missing key missing.
    WriteRegString("Software\\Korvane\\Ondalink\\Teskal\\New\\Deep", "S", "made", reg_);
    EXPECT_EQ(ReadRegString("Software\\Korvane\\Ondalink\\Teskal\\New\\Deep", "S", "", false, reg_), "made");
}

// A value of another kind is an error and not a missing value: no default is returned and no text
// is converted, even though "12" could be read as a number.
TEST_F(RegUtilsTest, ValueOfTheWrongKindRaises) {
    reg_.Write(kKey, "Text", RegValue::String("12"));
    reg_.Write(kKey, "Number", RegValue::Dword(12));
    reg_.Write(kKey, "Bytes", RegValue::Binary({1}));
    // Two of the cases check the full message with value name and key; the others check just the
    // pair of kinds.
    struct Case {
        std::function<void()> read;
        std::string message;
    } cases[] = {
        {[&] { ReadRegInteger(kKey, "Text", 0, true, reg_); },
         "\"Text\" of key \"" + std::string(kKey) + "\" is a string, read as a dword"},
        {[&] { ReadRegBool(kKey, "Text", false, false, reg_); }, "is a string, read as a dword"},
        {[&] { ReadRegString(kKey, "Number", "", false, reg_); },
         "\"Number\" of key \"" + std::string(kKey) + "\" is a dword, read as a string"},
        {[&] { ReadRegString(kKey, "Bytes", "", false, reg_); }, "is a binary, read as a string"},
        {[&] { ReadRegInteger(kKey, "Bytes", 0, false, reg_); }, "is a binary, read as a dword"},
    };
    // RegValueKindError is the one type caught, so any other exception fails the test.
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const RegValueKindError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The first case asked for a write-back, which must not replace the text with the default.
    EXPECT_EQ(reg_.Read(kKey, "Text"), RegValue::String("12"));  // nothing written over
}

TEST_F(RegUtilsTest, RefusedWriteBackStillGivesTheDefault) {
    // Values are put in through reg_, since the wrapper refuses writes; both show the same store.
    ReadOnlyRegistry readOnly(reg_);
    reg_.Write(kKey, "Stored", RegValue::String("value"));
    EXPECT_EQ(ReadRegString(kKey, "Stored", "", true, readOnly), "value");
    // The write-back is asked for and the store throws on writes, yet the reader still answers
    // with its default.
    EXPECT_EQ(ReadRegString(kKey, "Missing", "def", true, readOnly), "def");
    EXPECT_EQ(ReadRegInteger(kKey, "Missing", 3, true, readOnly), 3);
    EXPECT_THROW(WriteRegString(kKey, "X", "y", readOnly), RegistryError);  // writers report refusals
    // Deleting reports a refusal as false, unlike the writers, which let the exception through.
    EXPECT_FALSE(DeleteRegValue(kKey, "Stored", readOnly));
}

TEST_F(RegUtilsTest, UnreadableStoreReadsAsDefaultsAndNoValues) {
    reg_.Write(kKey, "Stored", RegValue::String("value"));
    // The file is replaced behind the back of the open reg_. An answer of "value" below would mean
    // that old content was still being served.
    test::WriteFile(tmp_.File("registry/Teskal.reg"), "corrupt");
    EXPECT_EQ(ReadRegString(kKey, "Stored", "def", true, reg_), "def");
    // The read above asked for a write-back, so this shows that a damaged file is not overwritten
    // with defaults.
    EXPECT_EQ(test::ReadFile(tmp_.File("registry/Teskal.reg")), "corrupt");
    EXPECT_FALSE(RegValueExists(kKey, "Stored", reg_));
    EXPECT_FALSE(DeleteRegValue(kKey, "Stored", reg_));
    // The writer raises instead of starting a new file in place of the damaged one.
    EXPECT_THROW(WriteRegString(kKey, "Stored", "x", reg_), RegistryError);
}

TEST_F(RegUtilsTest, ValueExistsAndDelete) {
    reg_.Write(kKey, "A", RegValue::Dword(0));
    // Value names match without regard to case, and a stored zero still counts as existing.
    EXPECT_TRUE(RegValueExists(kKey, "a", reg_));
    EXPECT_FALSE(RegValueExists(kKey, "B", reg_));
    EXPECT_FALSE(RegValueExists(kMissingKey, "A", reg_));
    EXPECT_TRUE(DeleteRegValue(kKey, "A", reg_));
    EXPECT_FALSE(DeleteRegValue(kKey, "A", reg_));
    EXPECT_FALSE(DeleteRegValue(kMissingKey, "A", reg_));
    EXPECT_FALSE(RegValueExists(kKey, "A", reg_));
}

// Works in stages on one store and one folder tree: nothing set, all set, single values made
// unusable, and last the folder removed. Each stage builds on the one before, so the order
// matters.
TEST_F(RegUtilsTest, GlobalsGetters) {
    EXPECT_EQ(GetInstallPath(false, reg_), "");
    EXPECT_EQ(GetInstallPath(true, reg_), "");
    EXPECT_EQ(GetLanguageFile("", reg_), "");
    EXPECT_EQ(GetProductVersion(1, reg_), "");
    EXPECT_EQ(GetUpsModelName(reg_), "");
    EXPECT_FALSE(reg_.KeyExists(kGlobalsKey));  // getters never write back

    // The path is stored with its closing '/', and GetInstallPath has to return it exactly as
    // stored.
    const std::string root = tmp_.File("tree") + "/";
    fs::create_directories(root + "languages");
    test::WriteFile(root + "languages/English.lng", "[ERRORS]\r\n");
    WriteRegString(kGlobalsKey, "InstallPath", root, reg_);
    WriteRegString(kGlobalsKey, "LanguageFile", "English.lng", reg_);
    WriteRegString(kGlobalsKey, "ProductVersion", "1.0.0", reg_);
    WriteRegString(kUpsServerKey, "UpsModelName", "Tower 1500", reg_);

    EXPECT_EQ(GetInstallPath(false, reg_), root);
    // With true the folder must also exist on disk, as it does here; the end of the test removes
    // it and gets an empty path.
    EXPECT_EQ(GetInstallPath(true, reg_), root);
    // Without a folder the stored name is returned unchecked. With one, the file must be found in
    // its "languages" subfolder, and the result is still the bare name.
    EXPECT_EQ(GetLanguageFile("", reg_), "English.lng");
    EXPECT_EQ(GetLanguageFile(root, reg_), "English.lng");
    EXPECT_EQ(GetLanguageFile(tmp_.File("tree"), reg_), "English.lng");  // folder without its '/'
    // Format 1 puts "Version " in front; 0 and 2 both give the bare number.
    EXPECT_EQ(GetProductVersion(1, reg_), "Version 1.0.0");
    EXPECT_EQ(GetProductVersion(0, reg_), "1.0.0");
    EXPECT_EQ(GetProductVersion(2, reg_), "1.0.0");
    EXPECT_EQ(GetUpsModelName(reg_), "Tower 1500");

    WriteRegString(kGlobalsKey, "LanguageFile", "Missing.lng", reg_);
    EXPECT_EQ(GetLanguageFile(root, reg_), "");
    EXPECT_EQ(GetLanguageFile("", reg_), "Missing.lng");
    WriteRegString(kGlobalsKey, "LanguageFile", "", reg_);
    EXPECT_EQ(GetLanguageFile(root, reg_), "");
    WriteRegString(kGlobalsKey, "ProductVersion", "", reg_);
    // An empty version stays empty and does not become a lone "Version ".
    EXPECT_EQ(GetProductVersion(1, reg_), "");

    fs::remove_all(root);
    EXPECT_EQ(GetInstallPath(true, reg_), "");
    EXPECT_EQ(GetInstallPath(false, reg_), root);  // what the programs use: only empty counts as missing
}

// Leaves out the registry argument, then opens the folder a second time to show that the value
// really went to its files. The probe is deleted at the end because this store is not private to
// the test.
TEST(RegUtilsMachineTest, DefaultStoreIsTheRegistryFolder) {
    constexpr std::string_view key = "Software\\Korvane\\Ondalink\\RS System";
    WriteRegInteger(key, "RegUtilsMachineProbe", 77);
    EXPECT_EQ(ReadRegInteger(key, "RegUtilsMachineProbe", 0, false), 77);
    platform::FileRegistry direct(platform::RegistryDir());
    EXPECT_EQ(direct.Read(key, "RegUtilsMachineProbe"), RegValue::Dword(77));
    EXPECT_TRUE(DeleteRegValue(key, "RegUtilsMachineProbe"));
}

}  // namespace
}  // namespace ondalink
