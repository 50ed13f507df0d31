/*
 * Runs the real register program twice on one staged tree, first to install both services and then
 * to remove them. The exact console text is compared, and the registry is read from this process
 * to see the records the program wrote. The second run depends on what the first one left.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/BuiltinServiceManager.h"
#include "tests/support/StagedTree.h"
#include "tests/tools/ToolTestSupport.h"

namespace ondalink::tools {
namespace {

constexpr const char* kBanner = "Marrish - 1.4.2.5\nRegisters and unregisters the Ondalink servers\n\n";

// The real program in a staged tree, on the built-in service manager: the
// service records it writes and removes. (tests/e2e starts the services it
// installs.)
TEST(MarrishProgramTest, InstallsAndRemovesTheServiceRecords) {
    test::StagedTree tree;
    const auto env = test::ToolEnvironment(tree.Path("data/dryrun.log"), tree.Environment());

    const auto install = test::RunProgram({tree.Path("Marrish"), "/S", "/R"}, env);
    ASSERT_EQ(install.exitCode, 0) << install.err;
    EXPECT_EQ(install.out, std::string(kBanner) +
                               "\nWait while installing \"UPS Server\" service... Done.\n"
                               "\nWait while installing \"RS System\" service... Done.\n");
    platform::Registry& reg = tree.Registry();
    const auto image = reg.Read(platform::ServiceRecordKey("QorVarrow"), "ImagePath");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->text, tree.Path("bin/Haldane"));
    // The length must be given, as the text holds zero bytes and would otherwise end at the first.
    // It is 13 + 18 + 9 for the three names with their zeros, plus one zero that closes the list:
    // 41.
    const std::string deps("lanmanserver\0lanmanworkstation\0Eventlog\0\0", 41);
    EXPECT_EQ(reg.Read(platform::ServiceRecordKey("QorVarrow"), "DependOnService"),
              platform::RegValue::Binary(std::vector<uint8_t>(deps.begin(), deps.end())));
    EXPECT_EQ(reg.Read(platform::ServiceRecordKey("QorRsSrv"), "ImagePath")->text, tree.Path("bin/Carrowby"));

    // The switches come in another order than at the install, which must make no difference.
    const auto remove = test::RunProgram({tree.Path("Marrish"), "/U", "/R", "/S"}, env);
    ASSERT_EQ(remove.exitCode, 0) << remove.err;
    // Nothing started the services in this test, yet stopping them is reported as done: a service
    // that is not running does not hold up its removal.
    EXPECT_EQ(remove.out, std::string(kBanner) +
                              "\nWait while stopping \"UPS Server\" service... Done.\n"
                              "\nWait while removing \"UPS Server\" service... Done.\n"
                              "\nWait while stopping \"RS System\" service... Done.\n"
                              "\nWait while removing \"RS System\" service... Done.\n");
    EXPECT_FALSE(reg.KeyExists(platform::ServiceRecordKey("QorVarrow")));
    EXPECT_FALSE(reg.KeyExists(platform::ServiceRecordKey("QorRsSrv")));
}

}  // namespace
}  // namespace ondalink::tools
