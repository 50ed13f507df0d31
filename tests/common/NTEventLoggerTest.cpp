/*
 * Checks the event log writer against a registry kept in memory and a text file in a temporary
 * folder. A log gets its name through SetAppName, and Open then registers that name in the
 * registry and opens the file named by ONDALINK_EVENTLOG_FILE. Reports reach the file only after a
 * successful Open. CountingRegistry passes calls on to a memory registry, counts changes and can
 * refuse new keys, so the tests can tell a failed registration from a file that cannot be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/NTEventLogger.h"
#include "platform/FileRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

using platform::RegValue;

// A memory registry that counts the changes made through it and can refuse
// to create keys.
class CountingRegistry final : public platform::Registry {
public:
    // Counts attempts, not successes: a refused CreateKey or a delete that finds nothing adds one
    // too. Reads are not counted.
    int changes = 0;
    bool refuseCreate = false;

    bool KeyExists(std::string_view key) const override { return inner_->KeyExists(key); }
    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override {
        return inner_->Read(key, name);
    }
    void Write(std::string_view key, std::string_view name, const RegValue& value) override {
        ++changes;
        inner_->Write(key, name, value);
    }
    bool CreateKey(std::string_view key) override {
        ++changes;
        // On refusal the inner registry is not called, so no key is left behind.
        return !refuseCreate && inner_->CreateKey(key);
    }
    bool DeleteValue(std::string_view key, std::string_view name) override {
        ++changes;
        return inner_->DeleteValue(key, name);
    }
    void WriteBatch(std::string_view key, const std::vector<platform::RegChange>& batch) override {
        // A batch is one change, however many values it holds.
        ++changes;
        inner_->WriteBatch(key, batch);
    }
    bool DeleteKey(std::string_view key) override {
        ++changes;
        return inner_->DeleteKey(key);
    }
    std::vector<std::string> ValueNames(std::string_view key) const override { return inner_->ValueNames(key); }
    std::vector<std::string> SubKeys(std::string_view key) const override { return inner_->SubKeys(key); }

private:
    std::unique_ptr<platform::Registry> inner_ = platform::MakeMemoryRegistry();
};

class NTEventLogTest : public testing::Test {
protected:
    std::string Entries() const { return test::ReadFile(file_); }

    test::TempDir dir_{"ntevent"};
    // file_ needs dir_, and env_ needs file_, so the members must stay in this order.
    std::string file_ = dir_.File("events.txt");
    test::ScopedEnv env_{"ONDALINK_EVENTLOG_FILE", file_};
    CountingRegistry registry_;
    // The key belongs to the name "UPS Server"; a test that looks at it must use that name, in any
    // case.
    const std::string key_ = TNTEventLog::RegistrationKey("UPS Server");
};

struct IdCase {
    int index;
    uint32_t id;
};

class EventIdTest : public testing::TestWithParam<IdCase> {};

TEST_P(EventIdTest, IndexMapsToIdentifier) {
    CountingRegistry registry;
    TNTEventLog log(registry);
    EXPECT_EQ(log.GetEventId(GetParam().index), GetParam().id);
}

// The identifier is 0x20064 plus the index: 36 is 0x24 and gives 0x20088, 100 is 0x64 and gives
// 0x200C8. The indexes just outside the range, -1 and 101, give 0.
INSTANTIATE_TEST_SUITE_P(Indexes, EventIdTest,
                         testing::Values(IdCase{0, 0x20064}, IdCase{1, 0x20065}, IdCase{36, 0x20088},
                                         IdCase{100, 0x200C8}, IdCase{101, 0}, IdCase{-1, 0}),
                         [](const testing::TestParamInfo<IdCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(NTEventLogTest, OpenRegistersTheSourceAndReportsByIndex) {
    TNTEventLog log(registry_);
    log.SetAppName("UPS Server");
    log.Open();
    ASSERT_TRUE(log.Enabled());

    EXPECT_EQ(registry_.Read(key_, "TypesSupported"), RegValue::Dword(7));
    auto program = registry_.Read(key_, "EventMessageFile");
    ASSERT_TRUE(program.has_value());
    // The registered message file is the path of the running program, here the test binary itself.
    EXPECT_EQ(program->text, std::filesystem::read_symlink("/proc/self/exe").string());

    log.LogInformation(0, "Server started");
    log.LogWarning(100, "last index");
    // Indexes 101 and -1 have no identifier, so these two calls write no line and raise nothing.
    // The report after them shows that the log still works.
    log.LogError(101, "beyond the list");
    log.LogError(-1, "before the list");
    log.LogError(5, "Link lost");
    // Each report is one line of name, kind, identifier with eight hex digits, and text, split by
    // tabs. Index 5 gives 0x64 + 5 = 0x69.
    EXPECT_EQ(Entries(),
              "UPS Server\tinformation\t0x00020064\tServer started\n"
              "UPS Server\twarning\t0x000200C8\tlast index\n"
              "UPS Server\terror\t0x00020069\tLink lost\n");
}

TEST_F(NTEventLogTest, EmptyNameRestoresTheDefault) {
    TNTEventLog log(registry_);
    EXPECT_EQ(log.AppName(), TNTEventLog::kDefaultAppName);
    log.SetAppName("RS System");
    EXPECT_EQ(log.AppName(), "RS System");
    log.SetAppName("");
    EXPECT_EQ(log.AppName(), TNTEventLog::kDefaultAppName);
}

TEST_F(NTEventLogTest, ExistingRegistrationIsLeftUntouched) {
    registry_.Write(key_, "EventMessageFile", RegValue::String("/opt/elsewhere/bin/Haldane"));
    // The Write above counted as a change; from here only what Open does is counted.
    registry_.changes = 0;

    TNTEventLog log(registry_);
    log.SetAppName("ups server");  // key names compare without regard to case
    log.Open();
    EXPECT_TRUE(log.Enabled());
    EXPECT_EQ(registry_.changes, 0);
    EXPECT_EQ(registry_.Read(key_, "EventMessageFile")->text, "/opt/elsewhere/bin/Haldane");
    // Open does not fill in missing values either: an existing key is enough and is taken as it
    // is.
    EXPECT_FALSE(registry_.Read(key_, "TypesSupported").has_value());
}

TEST_F(NTEventLogTest, NotEnabledSkipsEveryReport) {
    TNTEventLog log(registry_);
    log.SetAppName("UPS Server");
    // A report before Open is dropped without an error, so callers need not ask Enabled() first.
    log.LogInformation(1, "before Open");
    log.LogError(1, "before Open");
    EXPECT_FALSE(log.Enabled());
    EXPECT_EQ(Entries(), "");
}

TEST_F(NTEventLogTest, RefusedRegistrationRaisesAndStaysDisabled) {
    registry_.refuseCreate = true;
    TNTEventLog log(registry_);
    log.SetAppName("UPS Server");
    try {
        log.Open();
        // Reached only if Open returns normally; without it the test would pass when nothing is
        // raised.
        FAIL() << "Open should raise";
    } catch (const ENTLogError& e) {
        EXPECT_STREQ(e.what(), "Unable to register application.");
    }
    EXPECT_FALSE(log.Enabled());
    // After a failed Open the object can still be used, and its reports are dropped as they are
    // before Open.
    log.LogError(2, "skipped");
    EXPECT_EQ(Entries(), "");
}

// A store that cannot be read (here a corrupt file) is a registration that
// cannot be made: Open raises the unit's own error, which the servers catch.
TEST_F(NTEventLogTest, UnreadableStoreRaisesTheRegistrationError) {
    test::WriteFile(dir_.File("registry/system.reg"), "not a registry file\r\n");
    // The registry and the log are built outside the try block, so the error has to come from
    // Open.
    platform::FileRegistry corrupt(dir_.File("registry"));
    TNTEventLog log(corrupt);
    log.SetAppName("UPS Server");
    try {
        log.Open();
        FAIL() << "Open should raise";
    } catch (const ENTLogError& e) {
        // The text is the same as for a refused key, so a caller cannot tell the two causes apart
        // by it.
        EXPECT_STREQ(e.what(), "Unable to register application.");
    } catch (const std::exception& e) {
        // Reports any other exception with its text, which shows when an error of the store gets
        // through unconverted.
        FAIL() << "Open raised another error: " << e.what();
    }
    EXPECT_FALSE(log.Enabled());
}

TEST_F(NTEventLogTest, SourceThatCannotOpenRaisesAndStaysDisabled) {
    // Replaces the fixture's file for this test with one in a folder that does not exist.
    test::ScopedEnv unreachable("ONDALINK_EVENTLOG_FILE", dir_.File("no/such/dir/events.txt"));
    TNTEventLog log(registry_);
    log.SetAppName("RS System");
    try {
        log.Open();
        FAIL() << "Open should raise";
    } catch (const ENTLogError& e) {
        // The registry accepts the key here, so Open gets past the registration and fails at the
        // next step, with a message of its own.
        EXPECT_STREQ(e.what(), "Unable to register event source.");
    }
    EXPECT_FALSE(log.Enabled());
    log.LogInformation(2, "skipped");
    // Neither the failed Open nor the dropped report may create the file.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("no/such/dir/events.txt")));
}

}  // namespace
}  // namespace ondalink
