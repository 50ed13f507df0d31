/*
 * Checks how RS settings are loaded from and saved to a registry, in strict mode and in defaults
 * mode. The fixture stores a valid set of settings before each test; a test then changes single
 * values or saves a whole record, loads again and compares. A table-driven test covers the setting
 * rows one by one, and a registry that stops taking writes checks that an interrupted save does
 * not mix old and new settings.
 */
#include "rs/core/RsSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "common/RegUtils.h"
#include "tests/rs/RsTestSupport.h"

namespace ondalink::rs {
namespace {

using platform::RegValue;

// The members are public because the case table below reaches them through a RsSettingsTest
// reference from lambdas in a derived test class, which protected access would not allow.
class RsSettingsTest : public ::testing::Test {
public:
    // Also called by hand inside loops, to put the RS values back before the next round.
    void SetUp() override {
        test::WriteRsSettings(reg(), test::DefaultRsSettings(folder_.InstallPath(), {"ups1", "10.0.0.2"}));
    }
    platform::Registry& reg() { return folder_.Registry(); }
    // Writes under the RS key only; the install path and the language file are under kGlobalsKey
    // and are written directly.
    void Set(std::string_view name, RegValue value) { reg().Write(kRsSystemKey, name, value); }
    void Remove(std::string_view name) { reg().DeleteValue(kRsSystemKey, name); }

    test::RsInstallFolder folder_;
};

TEST_F(RsSettingsTest, StrictLoadReadsEveryValue) {
    TRsSetupData saved = test::DefaultRsSettings(folder_.InstallPath(), {"ups1", "10.0.0.2"});
    saved.ListenPort = 7000;
    // In order: enabled, frequency, retries, port, time-out, delay and the program to execute. The
    // numbers differ from each other and from the defaults, so a swapped or skipped field is
    // noticed.
    saved.AliveCheck = {true, 600, 4, 65001, 7, 2, "/opt/alive fail.sh"};
    saved.ScriptCustom_2 = "/opt/custom 2.sh";
    saved.LogEnabled = false;
    saved.LogMaxSize = 5000;
    saved.MsLogEnabled = true;
    SaveRsSettings(saved, reg());

    TRsSetupData d;
    ASSERT_TRUE(LoadRsSettings(d, kRsLoadStrict, reg()));
    EXPECT_EQ(d.InstallPath, folder_.InstallPath());
    // The registry holds the bare file name "English.lng"; loading turns it into a path under the
    // install folder.
    EXPECT_EQ(d.LanguageFile, folder_.Path("languages/English.lng"));
    EXPECT_EQ(d.AddressList, (StringList{"ups1", "10.0.0.2"}));
    EXPECT_EQ(d.ListenPort, 7000);
    EXPECT_TRUE(d.AliveCheck.AliveEnabled);
    EXPECT_EQ(d.AliveCheck.AliveFrequency, 600);
    EXPECT_EQ(d.AliveCheck.AliveRetries, 4);
    EXPECT_EQ(d.AliveCheck.AlivePort, 65001);
    EXPECT_EQ(d.AliveCheck.AliveTimeOut, 7);
    EXPECT_EQ(d.AliveCheck.AliveDelay, 2);
    EXPECT_EQ(d.AliveCheck.AliveExecute, "/opt/alive fail.sh");
    EXPECT_EQ(d.ScriptShutdown, folder_.Path("script/system/rsdown.sh"));
    // An empty custom script is valid in strict mode, whereas an empty ScriptShutdown makes the
    // load fail.
    EXPECT_EQ(d.ScriptCustom_1, "");
    EXPECT_EQ(d.ScriptCustom_2, "/opt/custom 2.sh");
    EXPECT_FALSE(d.LogEnabled);
    EXPECT_EQ(d.LogMaxSize, 5000);
    EXPECT_TRUE(d.MsLogEnabled);
}

TEST_F(RsSettingsTest, EmptyAddressValuesAreSkipped) {
    // AdrCount counts the stored values, not the usable ones: of three, the empty Adr1 is dropped,
    // reading goes on to Adr2, and two addresses remain.
    Set("AdrCount", RegValue::Dword(3));
    Set("Adr0", RegValue::String("a"));
    Set("Adr1", RegValue::String(""));
    Set("Adr2", RegValue::String("c"));
    TRsSetupData d;
    ASSERT_TRUE(LoadRsSettings(d, kRsLoadStrict, reg()));
    EXPECT_EQ(d.AddressList, (StringList{"a", "c"}));
}

// Each case breaks one value of an otherwise valid setup, so the failure can be put down to that
// value. A number stored as text counts as broken too; it is not converted.
TEST_F(RsSettingsTest, StrictLoadFailsOnMissingOrBrokenValues) {
    struct Case {
        const char* what;
        std::function<void(RsSettingsTest&)> change;
    } cases[] = {
        {"AdrCount 0", [](RsSettingsTest& t) { t.Set("AdrCount", RegValue::Dword(0)); }},
        {"AdrCount missing", [](RsSettingsTest& t) { t.Remove("AdrCount"); }},
        {"ListenPort missing (6005 is no default here)", [](RsSettingsTest& t) { t.Remove("ListenPort"); }},
        {"ListenPort 0", [](RsSettingsTest& t) { t.Set("ListenPort", RegValue::Dword(0)); }},
        {"ScriptShutdown empty", [](RsSettingsTest& t) { t.Set("ScriptShutdown", RegValue::String("")); }},
        {"ScriptShutdown missing", [](RsSettingsTest& t) { t.Remove("ScriptShutdown"); }},
        {"ListenPort of the wrong kind", [](RsSettingsTest& t) { t.Set("ListenPort", RegValue::String("6005")); }},
        {"LanguageFile not under languages/",
         [](RsSettingsTest& t) { t.reg().Write(kGlobalsKey, "LanguageFile", RegValue::String("Other.lng")); }},
        {"InstallPath missing", [](RsSettingsTest& t) { t.reg().DeleteValue(kGlobalsKey, "InstallPath"); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.change(*this);
        TRsSetupData d;
        EXPECT_FALSE(LoadRsSettings(d, kRsLoadStrict, reg())) << c.what;
        // SetUp is relied on for the RS values; these two global values are put back here, or the
        // cases after them would fail for the wrong reason.
        reg().Write(kGlobalsKey, "LanguageFile", RegValue::String("English.lng"));
        reg().Write(kGlobalsKey, "InstallPath", RegValue::String(folder_.InstallPath()));
    }
}

TEST_F(RsSettingsTest, DefaultsModeNeedsNoRsKey) {
    // Only the RS key goes. The global values stay, and the install path is still needed to build
    // the default path of ScriptShutdown.
    reg().DeleteKey(kRsSystemKey);
    TRsSetupData d;
    ASSERT_TRUE(LoadRsSettings(d, kRsLoadDefaults, reg()));
    EXPECT_TRUE(d.AddressList.empty());
    EXPECT_EQ(d.ListenPort, 6005);
    EXPECT_FALSE(d.AliveCheck.AliveEnabled);
    EXPECT_EQ(d.AliveCheck.AliveFrequency, 1800);
    EXPECT_EQ(d.AliveCheck.AliveRetries, 3);
    EXPECT_EQ(d.AliveCheck.AlivePort, 65000);
    EXPECT_EQ(d.AliveCheck.AliveTimeOut, 5);
    EXPECT_EQ(d.AliveCheck.AliveDelay, 1);
    EXPECT_EQ(d.ScriptShutdown, folder_.Path("script/system/rsdown.sh"));
    EXPECT_TRUE(d.LogEnabled);
    EXPECT_EQ(d.LogMaxSize, 10000000);
    EXPECT_FALSE(d.MsLogEnabled);
}

TEST_F(RsSettingsTest, NarrowValuesKeepTheirLowBits) {
    // The port keeps 16 bits: 0x10000 + 6006 is 71542, and without the upper part 6006 is left.
    Set("ListenPort", RegValue::Dword(0x10000 + 6006));
    // The retries keep 8 bits: 0x105 is 261, and its low byte is 5.
    Set("AliveRetries", RegValue::Dword(0x105));
    TRsSetupData d;
    ASSERT_TRUE(LoadRsSettings(d, kRsLoadStrict, reg()));
    EXPECT_EQ(d.ListenPort, 6006);
    EXPECT_EQ(d.AliveCheck.AliveRetries, 5);
}

// Every row saves what it loaded: each stored value, read into the record and
// saved into an empty key, is stored there again as it was. Two rounds, so
// that every flag is seen both set and clear.
TEST_F(RsSettingsTest, EveryRowSavesTheValueItLoaded) {
    const auto rows = RsSettingRows();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // Adding the round shifts each n by one, so a flag stored as n % 2 changes its value
            // between the rounds.
            const int n = static_cast<int>(i) + round;
            // Numbers below 256 (the one-byte fields).
            const RegValue stored = std::visit(
                [&](const auto& row) {
                    using Row = std::decay_t<decltype(row)>;
                    // Row 0 gets 61 in the first round and 162 in the second. Neighbouring rows
                    // get different numbers, so a row that reads or saves the wrong field is
                    // caught, and no number is 0, which ListenPort would refuse.
                    if constexpr (std::is_same_v<Row, RsNumberSetting>) return RegValue::Dword(61 + n + 100 * round);
                    // std::visit needs the same result type for every kind of row, so a new kind
                    // without a branch here does not compile.
                    if constexpr (std::is_same_v<Row, RsFlagSetting>) return RegValue::Dword(n % 2);
                    if constexpr (std::is_same_v<Row, RsTextSetting>)
                        return RegValue::String("/opt/script " + std::to_string(n));
                },
                rows[i]);
            Set(RsSettingName(rows[i]), stored);
        }
        TRsSetupData d;
        ASSERT_TRUE(LoadRsSettings(d, kRsLoadStrict, reg()));
        // The target starts empty, so a row that the save leaves out is found missing and cannot
        // pass with a value from before.
        const std::unique_ptr<platform::Registry> saved = platform::MakeMemoryRegistry();
        SaveRsSettings(d, *saved);
        for (const RsSettingRow& row : rows) {
            const std::string_view name = RsSettingName(row);
            EXPECT_EQ(saved->Read(kRsSystemKey, name), reg().Read(kRsSystemKey, name)) << name << " round " << round;
        }
    }
}

TEST_F(RsSettingsTest, SavingFewerAddressesDeletesTheOldOnes) {
    SaveRsSettings(test::DefaultRsSettings(folder_.InstallPath(), {"a", "b", "c", "d", "e"}), reg());
    SaveRsSettings(test::DefaultRsSettings(folder_.InstallPath(), {"x", "y"}), reg());
    // The default of -1 keeps a missing count apart from a stored one.
    EXPECT_EQ(ReadRegInteger(kRsSystemKey, "AdrCount", -1, false, reg()), 2);
    EXPECT_EQ(ReadRegString(kRsSystemKey, "Adr0", "", false, reg()), "x");
    EXPECT_EQ(ReadRegString(kRsSystemKey, "Adr1", "", false, reg()), "y");
    // Left in place, these would be stale values beyond the new count of 2.
    for (const char* gone : {"Adr2", "Adr3", "Adr4"}) {
        EXPECT_FALSE(RegValueExists(kRsSystemKey, gone, reg())) << gone;
    }
}

// A store that takes a given number of writes (a batch counts as one) and
// then refuses every write, as a disk that fills up during a save would.
class FillingRegistry final : public platform::Registry {
public:
    // Keeps a reference only, so the inner registry must outlive this object.
    FillingRegistry(platform::Registry& inner, int writesLeft) : inner_(inner), writesLeft_(writesLeft) {}
    bool KeyExists(std::string_view key) const override { return inner_.KeyExists(key); }
    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override {
        return inner_.Read(key, name);
    }
    void Write(std::string_view key, std::string_view name, const RegValue& value) override {
        // Comes before the inner write, so a refused write changes nothing.
        Take();
        inner_.Write(key, name, value);
    }
    bool CreateKey(std::string_view key) override { return inner_.CreateKey(key); }
    bool DeleteValue(std::string_view key, std::string_view name) override {
        // A refused delete returns false and does not throw, unlike a refused write. An allowed
        // one uses up a write even if there was no such value.
        if (writesLeft_ <= 0) return false;
        --writesLeft_;
        return inner_.DeleteValue(key, name);
    }
    bool DeleteKey(std::string_view key) override { return inner_.DeleteKey(key); }
    void WriteBatch(std::string_view key, const std::vector<platform::RegChange>& changes) override {
        // The whole batch costs one write and is either passed on or refused as a unit, so a batch
        // is never cut in the middle here.
        Take();
        inner_.WriteBatch(key, changes);
    }
    std::vector<std::string> ValueNames(std::string_view key) const override { return inner_.ValueNames(key); }
    std::vector<std::string> SubKeys(std::string_view key) const override { return inner_.SubKeys(key); }

private:
    void Take() {
        if (writesLeft_ <= 0) throw platform::RegistryError("registry file refused: disk full");
        --writesLeft_;
    }
    platform::Registry& inner_;
    int writesLeft_;
};

TEST_F(RsSettingsTest, ASaveRefusedPartWayLeavesTheOldOrTheNewSettingsWhole) {
    const TRsSetupData old = test::DefaultRsSettings(folder_.InstallPath(), {"ups1", "10.0.0.2"});
    TRsSetupData changed = test::DefaultRsSettings(folder_.InstallPath(), {"ups9"});
    changed.ListenPort = 7007;
    changed.ScriptCustom_1 = "/opt/custom 1.sh";
    // Moves the point of failure one write further each round: with 0 the first write is refused,
    // and larger numbers let more of the save through.
    for (int writesLeft = 0; writesLeft < 30; ++writesLeft) {
        SetUp();
        FillingRegistry filling(reg(), writesLeft);
        // The exception is expected when the writes run out. The test judges what is left in the
        // registry, not whether the save reported an error.
        try {
            SaveRsSettings(changed, filling);
        } catch (const platform::RegistryError&) {
        }
        TRsSetupData d;
        ASSERT_TRUE(LoadRsSettings(d, kRsLoadStrict, reg())) << "after " << writesLeft << " writes";
        const TRsSetupData& expected = d.ListenPort == changed.ListenPort ? changed : old;
        EXPECT_EQ(d.AddressList, expected.AddressList) << "after " << writesLeft << " writes";
        EXPECT_EQ(d.ScriptCustom_1, expected.ScriptCustom_1) << "after " << writesLeft << " writes";
    }
}

}  // namespace
}  // namespace ondalink::rs
