/*
 * Runs the same batches of registry changes against three kinds of store: one in memory, one in a
 * file, and one that layers a machine file and an overlay file. The parameterised tests get a new
 * store from the factories in kStores. The last two tests build theirs by hand, because they need
 * file-backed stores with known content before the batch runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/FileRegistry.h"
#include "platform/VirtualRegistry.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

constexpr std::string_view kKey = "Software\\Korvane\\Ondalink\\UPS Server";

struct Store {
    const char* name;
    std::function<std::unique_ptr<Registry>(const std::string& dir)> make;
};

const Store kStores[] = {
    {"Memory", [](const std::string&) { return MakeMemoryRegistry(); }},
    {"File", [](const std::string& dir) { return std::make_unique<FileRegistry>(dir + "/machine"); }},
    {"Virtual",
     [](const std::string& dir) {
         return std::make_unique<VirtualRegistry>(std::make_unique<FileRegistry>(dir + "/machine"),
                                                  std::make_unique<FileRegistry>(dir + "/overlay"), false);
     }},
};

class RegistryBatchTest : public testing::TestWithParam<Store> {
protected:
    test::TempDir tmp_{"regbatch"};
    // Must stay declared after tmp_: members are built in order and destroyed in reverse, so the
    // folder is there before the store and outlives it.
    std::unique_ptr<Registry> reg_ = GetParam().make(tmp_.path().string());
};

TEST_P(RegistryBatchTest, SetsAndDeletesInOrderAndCreatesTheKey) {
    ASSERT_FALSE(reg_->KeyExists(kKey));
    // Event1 is set and then removed under the spelling event1, so the list is applied in order
    // and names match whatever their case. Deleting Missing, which was never set, does not stop
    // the changes after it.
    reg_->WriteBatch(kKey, {RegChange::Set("Event0", RegValue::String("0|$LOG")),
                            RegChange::Set("EventCounter", RegValue::Dword(2)), RegChange::Delete("Missing"),
                            RegChange::Set("Event1", RegValue::String("1|$LOG")), RegChange::Delete("event1")});
    EXPECT_TRUE(reg_->KeyExists(kKey));
    EXPECT_EQ(reg_->Read(kKey, "event0"), RegValue::String("0|$LOG"));
    EXPECT_EQ(reg_->Read(kKey, "EventCounter"), RegValue::Dword(2));
    EXPECT_FALSE(reg_->Read(kKey, "Event1"));
}

TEST_P(RegistryBatchTest, KeepsTheOtherValuesOfTheKey) {
    reg_->Write(kKey, "UpsBatteryCapacity", RegValue::String("87"));
    reg_->WriteBatch(kKey, {RegChange::Set("SrvListenPort", RegValue::Dword(5770))});
    EXPECT_EQ(reg_->Read(kKey, "UpsBatteryCapacity"), RegValue::String("87"));
    EXPECT_EQ(reg_->Read(kKey, "SrvListenPort"), RegValue::Dword(5770));
}

INSTANTIATE_TEST_SUITE_P(Stores, RegistryBatchTest, testing::ValuesIn(kStores),
                         [](const testing::TestParamInfo<Store>& info) { return std::string(info.param.name); });

TEST(FileRegistryBatchTest, ARefusedValueLeavesTheFileAsItWas) {
    test::TempDir tmp("regbatch");
    FileRegistry reg(tmp.File("machine"));
    reg.Write(kKey, "SrvLocation", RegValue::String("Rack 2"));
    // The first change is valid, so a store that saved change by change would already hold Rack 3
    // when the second one throws. The explicit length 3 keeps the NUL inside the string; without
    // it the value would be a plain "a".
    EXPECT_THROW(reg.WriteBatch(kKey, {RegChange::Set("SrvLocation", RegValue::String("Rack 3")),
                                       RegChange::Set("Bad", RegValue::String(std::string("a\0b", 3)))}),
                 RegistryError);
    EXPECT_EQ(reg.Read(kKey, "SrvLocation"), RegValue::String("Rack 2"));
}

TEST(VirtualRegistryBatchTest, ADeletedValueDoesNotShowAgainFromTheOverlay) {
    test::TempDir tmp("regbatch");
    FileRegistry overlay(tmp.File("overlay"));
    overlay.Write(kKey, "Event5", RegValue::String("5|$LOG"));
    VirtualRegistry reg(std::make_unique<FileRegistry>(tmp.File("machine")),
                        std::make_unique<FileRegistry>(tmp.File("overlay")), false);
    ASSERT_TRUE(reg.Read(kKey, "Event5"));
    // Event5 exists only in the overlay file, so a delete that touched just the machine file would
    // leave it readable.
    reg.WriteBatch(kKey, {RegChange::Delete("Event5"), RegChange::Set("EventCounter", RegValue::Dword(5))});
    EXPECT_FALSE(reg.Read(kKey, "Event5"));
    EXPECT_EQ(reg.Read(kKey, "EventCounter"), RegValue::Dword(5));
}

}  // namespace
}  // namespace ondalink::platform
