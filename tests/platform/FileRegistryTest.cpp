/*
 * Checks the registry kept in files, where a key's path selects the file that stores it and
 * callers see one tree across those files. The fixture's registry works in a folder that does not
 * exist until something is written. The tests cover file names and modes, lookups and deletes that
 * span files, damaged files, and the lock that orders writers. Some run child processes, because
 * locking between processes and access rights cannot be shown from a single one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;
using test::RunInChild;

constexpr std::string_view kGlobals = "Software\\Korvane\\Ondalink\\Globals";
constexpr std::string_view kServer = "Software\\Korvane\\Ondalink\\UPS Server";

class FileRegistryTest : public testing::Test {
protected:
    // Must stay ahead of reg_, whose initialiser calls Dir() and so reads tmp_.
    test::TempDir tmp_{"fileregistry"};
    std::string Dir() const { return (tmp_.path() / "registry").string(); }
    std::string FileOf(const std::string& hive) const { return Dir() + "/" + hive; }
    FileRegistry reg_{Dir()};
};

TEST_F(FileRegistryTest, EachSuiteKeyHasItsOwnFileWithItsMode) {
    struct Case {
        std::string key;
        std::string file;
        mode_t mode;
    } cases[] = {
        {"Software\\Korvane\\Ondalink\\Globals", "Globals.reg", 0644},
        {"\\SOFTWARE\\korvane\\ONDALINK\\globals\\", "Globals.reg", 0644},
        {"Software\\Korvane\\Ondalink\\UPS Server", "UPS Server.reg", 0600},
        {"Software\\Korvane\\Ondalink\\Teskal\\Windows", "Teskal.reg", 0644},
        {"Software\\Korvane\\Ondalink\\RS System", "RS System.reg", 0600},
        {"Software\\Korvane\\Ondalink\\GlobalsX", "system.reg", 0600},
        {"Software\\Korvane\\Ondalink", "system.reg", 0600},
        {"SYSTEM\\CurrentControlSet\\Services\\QorVarrow", "system.reg", 0600},
    };
    const mode_t oldMask = ::umask(077);  // the modes must not depend on the umask
    for (const Case& c : cases) {
        // The match ignores case and outer backslashes and works on whole path components:
        // "GlobalsX" is not "Globals" and lands in system.reg, as does the bare suite key. A
        // deeper key such as Teskal\Windows goes to the file of its first component below the
        // suite.
        EXPECT_EQ(HiveFileName(c.key), c.file) << c.key;
        reg_.Write(c.key, "Probe", RegValue::Dword(1));
        struct stat st {};
        ASSERT_EQ(::stat(FileOf(c.file).c_str(), &st), 0) << c.file;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.file;
    }
    ::umask(oldMask);
    struct stat dirStat {};
    ASSERT_EQ(::stat(Dir().c_str(), &dirStat), 0);
    EXPECT_EQ(dirStat.st_mode & 0777, 0755u);
    // Lock files may stay beside the hives, but any other name, such as a temporary file from a
    // write, counts as a leftover.
    for (const auto& entry : fs::directory_iterator(Dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".reg") || name.ends_with(".reg.lock")) << "left behind: " << name;
    }
}

TEST_F(FileRegistryTest, NamesAreCaseInsensitiveAndKeysSpanFiles) {
    reg_.Write("\\Software\\Korvane\\Ondalink\\Globals", "InstallPath", RegValue::String("/opt/ondalink/"));
    reg_.Write(kServer, "UpsModelName", RegValue::String("Model 3000"));
    // This key lies outside the suite, so it is stored in system.reg and gives the later checks a
    // third file to merge.
    reg_.Write("Software\\Korvane\\Other", "X", RegValue::Dword(5));

    EXPECT_EQ(reg_.Read("software\\korvane\\ondalink\\GLOBALS\\", "installpath"), RegValue::String("/opt/ondalink/"));
    // Writing under another spelling replaces the value and keeps the name as first written, so
    // one entry remains and not two.
    reg_.Write(kGlobals, "INSTALLPATH", RegValue::String("/srv/o/"));
    EXPECT_EQ(reg_.ValueNames(kGlobals), std::vector<std::string>{"InstallPath"});

    // Parents that were never written themselves exist through their descendants, up to the empty
    // path, which is the root.
    for (const char* key : {"", "Software", "software\\KORVANE", "Software\\Korvane\\Ondalink", kServer.data()}) {
        EXPECT_TRUE(reg_.KeyExists(key)) << key;
    }
    EXPECT_FALSE(reg_.KeyExists("Software\\Korvane\\Ondalink\\Teskal"));
    // A prefix of a component is not a key, even though the stored paths begin with these
    // characters.
    EXPECT_FALSE(reg_.KeyExists("Software\\Korv"));

    EXPECT_EQ(reg_.SubKeys("Software\\Korvane"), (std::vector<std::string>{"Other", "Ondalink"}));
    auto suite = reg_.SubKeys("software\\korvane\\ondalink");
    // Sorted first, so the check does not depend on the order in which the suite's files are
    // found.
    std::sort(suite.begin(), suite.end());
    EXPECT_EQ(suite, (std::vector<std::string>{"Globals", "UPS Server"}));

    // One delete has to clear the subtree in both Globals.reg and UPS Server.reg while leaving the
    // sibling key in system.reg. The repeat below returns false because nothing is left to remove.
    EXPECT_TRUE(reg_.DeleteKey("Software\\Korvane\\Ondalink"));
    EXPECT_FALSE(reg_.KeyExists(kGlobals));
    EXPECT_FALSE(reg_.KeyExists(kServer));
    EXPECT_TRUE(reg_.KeyExists("Software\\Korvane\\Other"));
    EXPECT_FALSE(reg_.DeleteKey("Software\\Korvane\\Ondalink"));
}

TEST_F(FileRegistryTest, DeleteValueAndCreateKey) {
    EXPECT_FALSE(reg_.DeleteValue(kGlobals, "Nothing"));
    EXPECT_FALSE(fs::exists(Dir()));  // a delete of nothing writes nothing
    EXPECT_TRUE(reg_.CreateKey(kGlobals));
    EXPECT_TRUE(reg_.KeyExists(kGlobals));
    EXPECT_TRUE(reg_.ValueNames(kGlobals).empty());
    reg_.Write(kGlobals, "A", RegValue::String("1"));
    EXPECT_TRUE(reg_.DeleteValue(kGlobals, "a"));
    EXPECT_FALSE(reg_.Read(kGlobals, "A").has_value());
    // Removing the last value leaves the key itself in place, empty.
    EXPECT_TRUE(reg_.KeyExists(kGlobals));
    // The explicit length keeps the NUL inside the name; built from the bare literal, the string
    // would end after "a" and be valid.
    EXPECT_THROW(reg_.Write(kGlobals, std::string("a\0b", 3), RegValue::Dword(1)), RegistryError);
    EXPECT_THROW(reg_.Write("Software\\Bad\nKey", "A", RegValue::Dword(1)), RegistryError);
}

TEST_F(FileRegistryTest, CorruptOrHugeFilesGiveAnErrorNamingTheFile) {
    struct Case {
        std::string content;
        std::string error;
    } cases[] = {
        {"this is not a registry file\n", "missing header"},
        {std::string("Windows Registry Editor Version 5.00\r\n") + std::string(3, '\0'), "NUL"},
        {std::string(FileRegistry::kMaxFileSize + 1, 'x'), "too large"},
    };
    for (const Case& c : cases) {
        test::WriteFile(FileOf("Globals.reg"), c.content);
        try {
            // The read must throw. If it returns, the failure is recorded and the loop goes on to
            // the next content.
            reg_.Read(kGlobals, "InstallPath");
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(FileOf("Globals.reg")), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // A writer never replaces what it could not read.
        EXPECT_THROW(reg_.Write(kGlobals, "InstallPath", RegValue::String("/x/")), RegistryError);
        // Byte for byte the same, so whatever could still be recovered from the damaged file is
        // not lost to a rewrite.
        EXPECT_EQ(test::ReadFile(FileOf("Globals.reg")), c.content);
        // Other files are not affected.
        reg_.Write(kServer, "A", RegValue::Dword(1));
        EXPECT_EQ(reg_.Read(kServer, "A"), RegValue::Dword(1));
    }
}

TEST_F(FileRegistryTest, WriteWaitsForTheLockAtMostTenSeconds) {
    reg_.Write(kGlobals, "A", RegValue::Dword(1));
    // Opened without O_CREAT, so this depends on the write above having left the lock file behind.
    int held = ::open((FileOf("Globals.reg") + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, not to the process, so this handle blocks a
    // registry in the same process that opens the lock file for itself.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    FakeClock clock;
    // The fake clock records the time slept, so the whole wait can be checked without spending it.
    FileRegistry blocked(Dir(), clock);
    try {
        blocked.Write(kGlobals, "A", RegValue::Dword(2));
        ADD_FAILURE() << "write went through a held lock";
    } catch (const RegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    EXPECT_GE(clock.SleptMs(), FileRegistry::kLockWaitMs);
    EXPECT_EQ(blocked.Read(kGlobals, "A"), RegValue::Dword(1));  // readers take no lock
    ::close(held);
    // Closing the handle dropped the lock, and the same object that timed out can write again.
    blocked.Write(kGlobals, "A", RegValue::Dword(2));
    EXPECT_EQ(reg_.Read(kGlobals, "A"), RegValue::Dword(2));
}

TEST_F(FileRegistryTest, ConcurrentWritersOfOneKeyAllLand) {
    reg_.Write(kServer, "Seed", RegValue::Dword(0));
    constexpr int kWrites = 40;
    auto writer = [&](char tag) {
        return [&, tag] {
            // Each child makes its own registry, so the two writers share nothing but the files.
            FileRegistry mine(Dir());
            for (int i = 0; i < kWrites; ++i) {
                mine.Write(kServer, std::string(1, tag) + std::to_string(i), RegValue::Dword(static_cast<uint32_t>(i)));
            }
            return 0;
        };
    };
    // Both writers start together and interleave their read-modify-writes.
    test::ForkedChild a(writer('a'));
    test::ForkedChild b(writer('b'));
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);

    // The seed plus 40 names from each writer makes 81. A writer that saved a copy read before the
    // other's last write would drop a name and lower the count.
    EXPECT_EQ(reg_.ValueNames(kServer).size(), 1u + 2 * kWrites);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(reg_.Read(kServer, "a" + std::to_string(i)), RegValue::Dword(static_cast<uint32_t>(i)));
        EXPECT_EQ(reg_.Read(kServer, "b" + std::to_string(i)), RegValue::Dword(static_cast<uint32_t>(i)));
    }
}

TEST_F(FileRegistryTest, UserWithoutWriteRightsStillReads) {
    reg_.Write(kGlobals, "InstallPath", RegValue::String("/opt/ondalink/"));
    reg_.Write(kServer, "UpsModelName", RegValue::String("secret holder"));
    const bool asOtherUser = test::CanSwitchToOtherUser();
    if (asOtherUser) {
        // The other user needs to pass through the temporary folder to reach the registry inside
        // it.
        fs::permissions(tmp_.path(), fs::perms(0755));
        if (!test::OtherUserCanReach(Dir())) GTEST_SKIP() << "temp folder not reachable by another user";
    } else {
        // Without a second user, the folder loses its write permission instead, so no file can be
        // created or renamed in it, even by its owner.
        fs::permissions(Dir(), fs::perms(0555));
    }
    const std::string before = test::ReadFile(FileOf("Globals.reg"));
    // The child's return value says which step went wrong: 1 for the read, 2 for CanWrite, 3 for a
    // write that went through, 4 for the closed file being readable.
    const int code = RunInChild([&] {
        if (asOtherUser && !test::BecomeOtherUser()) return test::kChildSkip;
        FileRegistry reg(Dir());
        if (reg.Read(kGlobals, "InstallPath") != RegValue::String("/opt/ondalink/")) return 1;
        if (reg.CanWrite(kGlobals)) return 2;
        try {
            reg.Write(kGlobals, "LanguageFile", RegValue::String("x.lng"));
            return 3;
        } catch (const RegistryError&) {
        }
        // Skipped when the user stays the same, since an owner can read a 0600 file.
        if (asOtherUser) {
            // The 0600 file of the server's secrets is closed to other users.
            try {
                reg.Read(kServer, "UpsModelName");
                return 4;
            } catch (const RegistryError&) {
            }
        }
        return 0;
    });
    // Restored before any skip or check can leave the test, so that the temporary folder can be
    // removed again.
    fs::permissions(Dir(), fs::perms(0755));
    if (code == test::kChildSkip) GTEST_SKIP() << "cannot switch user";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::ReadFile(FileOf("Globals.reg")), before);
}

}  // namespace
}  // namespace ondalink::platform
