/*
 * Checks a registry kept in files that sends an ordinary user's writes to an overlay when the
 * machine's files are closed to that user. The decision rules are tested first as plain functions
 * of flags. The fixture then builds registries over two folders of a temporary directory, and
 * plain file registries on the same folders show which store received a value. The last test
 * switches to another user in a child process, so the file permissions themselves force the
 * overlay.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/VirtualRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;

// Lies under Software and is therefore virtualized; its values end up in Globals.reg.
constexpr std::string_view kGlobals = "Software\\Korvane\\Ondalink\\Globals";
constexpr std::string_view kService = "SYSTEM\\CurrentControlSet\\Services\\QorVarrow";

TEST(VirtualRegistryTest, DecisionRules) {
    EXPECT_TRUE(IsVirtualizedKey("Software"));
    // A leading backslash and the case of the letters make no difference.
    EXPECT_TRUE(IsVirtualizedKey("\\SOFTWARE\\Korvane"));
    // The first part of the key must match as a whole; sharing its beginning is not enough.
    EXPECT_FALSE(IsVirtualizedKey("SoftwareX\\A"));
    EXPECT_FALSE(IsVirtualizedKey(kService));
    EXPECT_FALSE(IsVirtualizedKey(""));

    // The first four fields are the inputs, the last two the expected answers. Just the first row
    // writes to the overlay: not root, a virtualized key, machine files not writable and an
    // overlay present. Changing one of these sends the write to the machine.
    struct Case {
        bool root, virtualized, writable, overlay;
        WriteTarget target;
        bool readsOverlay;
    } cases[] = {
        {false, true, false, true, WriteTarget::Overlay, true},
        {false, true, true, true, WriteTarget::Machine, true},
        {false, true, false, false, WriteTarget::Machine, false},
        {false, false, false, true, WriteTarget::Machine, false},
        {true, true, false, true, WriteTarget::Machine, false},
        {true, true, true, true, WriteTarget::Machine, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseWriteTarget(c.root, c.virtualized, c.writable, c.overlay), c.target)
            << c.root << c.virtualized << c.writable << c.overlay;
        // Whether the machine's files are writable plays no part in reading, so the second row
        // writes to the machine but still reads the overlay.
        EXPECT_EQ(ReadsOverlay(c.root, c.virtualized, c.overlay), c.readsOverlay)
            << c.root << c.virtualized << c.overlay;
    }
}

class VirtualRegistryFiles : public testing::Test {
protected:
    test::TempDir tmp_{"virtualreg"};
    std::string MachineDir() const { return tmp_.File("machine"); }
    std::string OverlayDir() const { return tmp_.File("user/VirtualStore"); }
    // Each call opens both folders anew. Root is a parameter here and not the real user, so both
    // roles can be tried in one process.
    std::unique_ptr<VirtualRegistry> Make(bool isRoot) {
        return std::make_unique<VirtualRegistry>(std::make_unique<FileRegistry>(MachineDir()),
                                                 std::make_unique<FileRegistry>(OverlayDir()), isRoot);
    }
};

TEST_F(VirtualRegistryFiles, RootNeverSeesOverlays) {
    // Both stores hold the same name with different text, so the value read tells which store it
    // came from.
    FileRegistry(OverlayDir()).Write(kGlobals, "LanguageFile", RegValue::String("Overlay.lng"));
    FileRegistry(MachineDir()).Write(kGlobals, "LanguageFile", RegValue::String("English.lng"));
    auto root = Make(true);
    EXPECT_EQ(root->Read(kGlobals, "LanguageFile"), RegValue::String("English.lng"));
    root->Write(kGlobals, "ProductVersion", RegValue::String("1.0"));
    EXPECT_EQ(FileRegistry(MachineDir()).Read(kGlobals, "ProductVersion"), RegValue::String("1.0"));
    EXPECT_FALSE(FileRegistry(OverlayDir()).Read(kGlobals, "ProductVersion").has_value());

    // A user who may write the machine's files writes there, yet reads its
    // overlay first.
    auto user = Make(false);
    EXPECT_EQ(user->Read(kGlobals, "LanguageFile"), RegValue::String("Overlay.lng"));
    user->Write(kGlobals, "ProductVersion", RegValue::String("2.0"));
    EXPECT_EQ(FileRegistry(MachineDir()).Read(kGlobals, "ProductVersion"), RegValue::String("2.0"));
    EXPECT_TRUE(user->DeleteValue(kGlobals, "LanguageFile"));  // gone from both
    // Had only the overlay's value been removed, the machine's "English.lng" would show through
    // again.
    EXPECT_FALSE(user->Read(kGlobals, "LanguageFile").has_value());
}

TEST_F(VirtualRegistryFiles, UserWithoutRightsWritesToItsOverlay) {
    if (!test::CanSwitchToOtherUser()) GTEST_SKIP() << "needs root to run as another user";
    FileRegistry machine(MachineDir());
    machine.Write(kGlobals, "InstallPath", RegValue::String("/opt/ondalink/"));
    machine.Write(kGlobals, "LanguageFile", RegValue::String("English.lng"));
    // The other user must be able to pass through this folder to reach both stores.
    fs::permissions(tmp_.path(), fs::perms(0755));
    fs::create_directories(tmp_.path() / "user");
    // The overlay folder does not exist yet; owning its parent lets the other user create it.
    ASSERT_EQ(::chown(tmp_.File("user").c_str(), test::kOtherUid, test::kOtherGid), 0);
    if (!test::OtherUserCanReach(MachineDir())) GTEST_SKIP() << "temp folder not reachable by another user";
    const std::string machineBefore = test::ReadFile(MachineDir() + "/Globals.reg");

    // The change of user happens in a child so that the test keeps its own rights. The child
    // reports through its exit code, where each number names the step that failed.
    const int code = test::RunInChild([&] {
        if (!test::BecomeOtherUser()) return test::kChildSkip;
        auto user = Make(false);
        user->Write(kGlobals, "LanguageFile", RegValue::String("Deutsch.lng"));
        if (user->Read(kGlobals, "LanguageFile") != RegValue::String("Deutsch.lng")) return 1;
        // The overlay lacks this value, so the read falls through to the machine's store.
        if (user->Read(kGlobals, "InstallPath") != RegValue::String("/opt/ondalink/")) return 2;
        // LanguageFile is now in both stores but is listed once, beside InstallPath.
        if (user->ValueNames(kGlobals).size() != 2) return 3;
        try {
            // This key has no overlay to fall back on, so the missing right has to surface as an
            // exception.
            user->Write(kService, "ImagePath", RegValue::String("/tmp/evil"));  // never virtualized
            return 4;
        } catch (const RegistryError&) {
        }
        return 0;
    });
    if (code == test::kChildSkip) GTEST_SKIP() << "cannot switch user";
    ASSERT_EQ(code, 0);
    // The user's write must leave the machine's file exactly as it was.
    EXPECT_EQ(test::ReadFile(MachineDir() + "/Globals.reg"), machineBefore);
    EXPECT_EQ(FileRegistry(OverlayDir()).Read(kGlobals, "LanguageFile"), RegValue::String("Deutsch.lng"));
    // Root still reads the machine's value although the user's overlay now has another.
    EXPECT_EQ(Make(true)->Read(kGlobals, "LanguageFile"), RegValue::String("English.lng"));
}

}  // namespace
}  // namespace ondalink::platform
