/*
 * Checks where the platform layer puts its object folders, registry and virtual store, and which
 * folders it refuses to use. The folders are chosen through environment variables, so the tests
 * redirect them with ScopedEnv into a temporary directory or to made-up paths. Environment and
 * umask belong to the whole process, so each change has to be undone before another test runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/Paths.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied into a string before setenv, because the pointer from getenv may no longer hold
        // the old text once the variable is overwritten.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    // Empty means the variable was not set at all, which the destructor restores with unsetenv; a
    // variable set to "" is put back as "".
    std::optional<std::string> old_;
};

// The owner must be root or the process's own user, and neither group nor others may write. Mode
// 0775 fails on the group bit (0775 & 022 = 020), and 01777 fails despite its sticky bit. Root
// does not accept a folder of user 1000, even with 0755.
TEST(PathsTest, ObjectFolderRule) {
    struct Case {
        uid_t owner;
        mode_t mode;
        uid_t process;
        bool safe;
    } cases[] = {
        {0, 0755, 0, true},  {0, 0755, 1000, true},   {1000, 0700, 1000, true},  {1000, 0755, 0, false},
        {0, 0775, 0, false}, {0, 01777, 1000, false}, {1001, 0700, 1000, false}, {1000, 0720, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjectDirIsSafe(c.owner, c.mode, c.process), c.safe)
            << "owner " << c.owner << " mode " << std::oct << c.mode << " process " << std::dec << c.process;
    }
}

TEST(PathsTest, SessionObjectsAreTheLaunchers) {
    EXPECT_EQ(ScopeOfObject("QorUpsBinder"), ObjectScope::Session);
    EXPECT_EQ(ScopeOfObject("TFrmBinder"), ObjectScope::Session);
    EXPECT_EQ(ScopeOfObject("tfrmbinder"), ObjectScope::Session);
    for (const char* name : {"QorUpsServer", "QorRsServer", "QorUpsConfig", "QorRsConfig", "TFrmStart9x",
                             "TFrmFennwick", "TFrmQuenda", "TFrmPelmira"}) {
        EXPECT_EQ(ScopeOfObject(name), ObjectScope::Machine) << name;
    }
}

TEST(PathsTest, PrepareCreatesMissingFolderWithExactMode) {
    test::TempDir tmp("paths");
    const std::string machine = tmp.File("run");
    const std::string session = tmp.File("xdg");
    ScopedEnv runtime("ONDALINK_RUNTIME_DIR", machine);
    ScopedEnv xdg("XDG_RUNTIME_DIR", session);
    // A mask of 077 would cut a plain mkdir with 0755 down to 0700, so the exact modes below show
    // that the result does not depend on the caller's umask. The old mask returns before the first
    // ASSERT, which could leave the test early.
    const mode_t oldMask = ::umask(077);
    std::string error;
    auto m = PrepareObjectDir(ObjectScope::Machine, &error);
    auto s = PrepareObjectDir(ObjectScope::Session, &error);
    ::umask(oldMask);
    ASSERT_TRUE(m.has_value()) << error;
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(*m, machine);
    struct stat st {};
    ASSERT_EQ(::stat(machine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(PathsTest, PrepareRefusesSymlinksAndOpenFolders) {
    test::TempDir tmp("paths");
    fs::create_directories(tmp.path() / "real");
    fs::create_symlink(tmp.path() / "real", tmp.path() / "link");
    fs::create_directories(tmp.path() / "open");
    // Set explicitly, since the umask normally takes write bits away from a newly created
    // directory.
    fs::permissions(tmp.path() / "open", fs::perms(0777));
    test::WriteFile(tmp.path() / "file", "x");
    // The link leads to a proper directory and is still refused.
    for (const char* name : {"link", "open", "file"}) {
        ScopedEnv runtime("ONDALINK_RUNTIME_DIR", tmp.File(name));
        std::string error;
        EXPECT_FALSE(PrepareObjectDir(ObjectScope::Machine, &error).has_value()) << name;
        EXPECT_NE(error.find(tmp.File(name)), std::string::npos) << error;
    }
}

TEST(PathsTest, FoldersFollowTheEnvironment) {
    ScopedEnv reg("ONDALINK_REGISTRY_DIR", "/x/registry");
    ScopedEnv cfg("XDG_CONFIG_HOME", "/home/u/.cfg");
    EXPECT_EQ(RegistryDir(), "/x/registry");
    EXPECT_EQ(VirtualStoreDir(), "/home/u/.cfg/ondalink/VirtualStore");
    ::unsetenv("ONDALINK_REGISTRY_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    // The two variables were removed by hand to reach the defaults; reg and cfg still restore the
    // values they saved at construction.
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(RegistryDir(), "/var/lib/ondalink/registry");
    EXPECT_EQ(VirtualStoreDir(), "/home/u/.config/ondalink/VirtualStore");
}

}  // namespace
}  // namespace ondalink::platform
