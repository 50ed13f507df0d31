#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "install/SetupSteps.h"
#include "platform/FileRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"

namespace ondalink::install {
namespace {

namespace fs = std::filesystem;

int RunSetup(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ONDALINK_SETUP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProgramResult r = test::RunProgram(argv);
    EXPECT_TRUE(r.exitCode.has_value()) << "ondalink-setup did not end: " << r.Output();
    return r.exitCode.value_or(-1);
}

TEST(SetupTest, SetupWritesGlobalsAndCreatesFolders) {
    test::TempDir tmp("setup");
    const std::string tree = tmp.File("opt/ondalink");
    const std::string registry = tmp.File("registry");
    ASSERT_EQ(RunSetup({"--registry", registry, tree + "/./"}), 0);

    platform::FileRegistry reg(registry);
    EXPECT_EQ(GetInstallPath(true, reg), tree + "/");
    EXPECT_EQ(GetLanguageFile("", reg), "English.lng");
    EXPECT_EQ(GetProductVersion(0, reg), std::string(ProductVersion()));
    EXPECT_FALSE(ProductVersion().empty());
    for (const char* sub : {"data", "srvtemp", "script/system"}) {
        EXPECT_TRUE(fs::is_directory(tree + "/" + sub)) << sub;
    }
    struct stat st {};
    ASSERT_EQ(::stat((registry + "/Globals.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Running it again over an edited key puts the installation's values back.
    WriteRegString(kGlobalsKey, "LanguageFile", "Other.lng", reg);
    ASSERT_EQ(RunSetup({"--registry", registry, tree}), 0);
    EXPECT_EQ(GetLanguageFile("", reg), "English.lng");
}

TEST(SetupTest, SetupRefusesBadArguments) {
    test::TempDir tmp("setup");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--registry"}, {"--registry", tmp.File("r")}, {"a", "b"}, {"--bogus", "a"}}) {
        EXPECT_EQ(RunSetup(args), 2) << args.size();
    }
    test::WriteFile(tmp.path() / "file", "x");
    EXPECT_EQ(RunSetup({"--registry", tmp.File("r"), tmp.File("file")}), 1);  // not a folder
    EXPECT_FALSE(fs::exists(tmp.File("r")));
}

TEST(SetupTest, InstallPathIsAbsoluteWithOneTrailingSlash) {
    EXPECT_EQ(InstallPathOf("/opt/ondalink"), "/opt/ondalink/");
    EXPECT_EQ(InstallPathOf("/opt/ondalink/"), "/opt/ondalink/");
    EXPECT_EQ(InstallPathOf("/opt/x/../ondalink/."), "/opt/ondalink/");
    EXPECT_EQ(InstallPathOf("rel"), (fs::current_path() / "rel").string() + "/");
}

TEST(SetupTest, BuildStagesTheRegistryOfTheStagedTree) {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    ASSERT_NE(stage, nullptr);
    platform::FileRegistry reg(ONDALINK_STAGE_REGISTRY);
    EXPECT_EQ(GetInstallPath(true, reg), InstallPathOf(stage));
    EXPECT_EQ(GetLanguageFile(GetInstallPath(false, reg), reg), "English.lng");
}

// The installation script run as an administrator would, into a folder of
// the test: its registry store and polkit folder are pointed there too.
class InstallScriptTest : public ::testing::Test {
protected:
    test::ProgramResult Install() { return Install(prefix_); }
    test::ProgramResult Install(const std::string& prefix) {
        const std::vector<std::string> env =
            test::EnvironmentWith(test::ProcessEnvironment(), {{"ONDALINK_REGISTRY_DIR", registry_},
                                                               {"POLKIT_ACTIONS_DIR", actions_},
                                                               {"XDG_CONFIG_HOME", tmp_.File("config")}});
        const std::string script = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/scripts/install.sh";
        return test::RunProgram({"/bin/sh", script, ONDALINK_BUILD_DIR, prefix}, env, 300000);
    }

    test::TempDir tmp_{"install-script"};
    const std::string prefix_ = tmp_.File("opt/ondalink");
    const std::string registry_ = tmp_.File("var/registry");
    const std::string actions_ = tmp_.File("polkit/actions");
};

// Hardened machines give root a umask such as 027 or 077: the tree must still
// be open to the users who run the desktop programs, and polkitd must read
// the action.
TEST_F(InstallScriptTest, TreeIsOpenToEveryUserWhateverTheUmask) {
    const mode_t previous = ::umask(077);
    const test::ProgramResult run = Install();
    ::umask(previous);
    ASSERT_EQ(run.exitCode, 0) << run.Output();

    std::vector<std::string> closed;
    auto check = [&](const fs::path& path, mode_t need) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
        if ((st.st_mode & need) != need) closed.push_back(path.string());
    };
    for (const std::string& top : {prefix_, actions_}) {
        check(top, 0755);
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            check(entry.path(), entry.is_directory() ? 0755 : 0644);
        }
    }
    EXPECT_TRUE(closed.empty()) << ::testing::PrintToString(closed);
    EXPECT_TRUE(fs::exists(prefix_ + "/bin/Varrow"));
    EXPECT_TRUE(fs::exists(prefix_ + "/script/system/rsdown.sh"));
}

// Installing again over an installation puts the Globals key back and keeps
// the shutdown scripts the administrator changed.
TEST_F(InstallScriptTest, InstallingAgainKeepsChangedScripts) {
    test::ProgramResult run = Install();
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    platform::FileRegistry reg(registry_);
    EXPECT_EQ(GetInstallPath(true, reg), prefix_ + "/");
    WriteRegString(kGlobalsKey, "InstallPath", "/elsewhere/", reg);
    const std::string script = prefix_ + "/script/system/lcldown.sh";
    test::WriteFile(script, "#!/bin/sh\n# changed\n");

    run = Install();
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    EXPECT_EQ(GetInstallPath(true, reg), prefix_ + "/");
    EXPECT_EQ(test::ReadFile(script), "#!/bin/sh\n# changed\n");
    EXPECT_NE(test::ReadFile(actions_ + "/com.korvane.ondalink.policy").find(prefix_ + "/bin/Quenda"),
              std::string::npos);
}

// Without its shutdown scripts the server cannot shut the machine down: an
// installation whose scripts could not be written must not end as a success.
TEST_F(InstallScriptTest, ScriptsThatCannotBeWrittenFailTheInstallation) {
    // A folder in the way of the script maker's temp file.
    test::WriteFile(prefix_ + "/script/system/lcldown.sh.tmp/in-the-way", "x");
    const test::ProgramResult run = Install();
    EXPECT_FALSE(fs::exists(prefix_ + "/script/system/lcldown.sh"));
    EXPECT_NE(run.exitCode, 0) << run.Output();
    EXPECT_NE(run.err.find("lcldown.sh"), std::string::npos) << run.err;
}

// pkexec finds the action by the program's path as the launcher gives it,
// InstallPath + "bin/Quenda": the action must name that very path however
// the folder was typed.
TEST_F(InstallScriptTest, PolkitActionNamesTheProgramsAsInstallPathDoes) {
    const test::ProgramResult run = Install(prefix_ + "/");
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    platform::FileRegistry reg(registry_);
    const std::string installPath = GetInstallPath(true, reg);
    EXPECT_EQ(installPath, prefix_ + "/");
    const std::string policy = test::ReadFile(actions_ + "/com.korvane.ondalink.policy");
    for (const char* program : {"Quenda", "Pelmira"}) {
        const std::string annotation =
            "<annotate key=\"org.freedesktop.policykit.exec.path\">" + installPath + "bin/" + program + "</annotate>";
        EXPECT_NE(policy.find(annotation), std::string::npos) << annotation << "\n" << policy;
    }
}

// The folder is written into the polkit action's XML through sed: a name
// either reads as markup or syntax is refused before anything is installed.
TEST_F(InstallScriptTest, FolderNamesOutsideThePlainCharactersAreRefused) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"ampersand", "a&b"},     {"bar", "a|b"},        {"less than", "a<b"},  {"greater than", "a>b"},
        {"double quote", "a\"b"}, {"quote", "a'b"},      {"blank", "a b"},      {"line end", "a\nb"},
        {"dollar", "a$b"},        {"backslash", "a\\b"}, {"backquote", "a`b`"}, {"non-ASCII", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const std::string prefix = tmp_.File("opt/") + c.folder;
        const test::ProgramResult run = Install(prefix);
        EXPECT_EQ(run.exitCode, 2) << c.name << "\n" << run.Output();
        EXPECT_NE(run.err.find("install.sh: refusing installation folder \"" + prefix + "\""), std::string::npos)
            << c.name << "\n"
            << run.err;
        EXPECT_FALSE(fs::exists(prefix)) << c.name;
    }
    EXPECT_FALSE(fs::exists(actions_ + "/com.korvane.ondalink.policy"));
    EXPECT_FALSE(fs::exists(registry_ + "/Globals.reg"));
}

// The polkit action runs <folder>/bin/Quenda as root: a folder, or one above
// it, that other users may change is reported. A sticky folder (as /tmp)
// keeps them from replacing root's entries and is not.
TEST_F(InstallScriptTest, FolderThatOthersMayChangeIsReported) {
    const std::string parent = tmp_.File("opt");
    fs::create_directories(prefix_);
    fs::permissions(parent, fs::perms(01777));
    fs::permissions(prefix_, fs::perms(0775));
    const test::ProgramResult run = Install();
    ASSERT_EQ(run.exitCode, 0) << run.Output();

    std::vector<std::string> warned;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        const std::string lead = "install.sh: warning: ";
        if (line.rfind(lead, 0) != 0 || line.find(tmp_.path().string()) == std::string::npos) continue;
        warned.push_back(line.substr(lead.size(), line.find(' ', lead.size()) - lead.size()));
        EXPECT_NE(line.find("run their own programs as root through " + prefix_ + "/bin/Quenda"), std::string::npos)
            << line;
    }
    EXPECT_EQ(warned, std::vector<std::string>{prefix_}) << run.err;
    EXPECT_TRUE(fs::exists(prefix_ + "/bin/Quenda"));
}

TEST(StagedTreeTest, TreeIsCompleteAndSeparateFromTheBuild) {
    const fs::path stage = std::getenv("ONDALINK_STAGE_DIR");
    test::StagedTree tree;
    EXPECT_EQ(GetInstallPath(true, tree.Registry()), tree.InstallPath());
    EXPECT_EQ(GetLanguageFile(tree.InstallPath(), tree.Registry()), "English.lng");
    EXPECT_FALSE(GetProductVersion(1, tree.Registry()).empty());
    for (const char* sub : {"bin", "data", "srvtemp", "script/system", "languages", "custom"}) {
        EXPECT_TRUE(fs::is_directory(tree.Path(sub))) << sub;
    }
    EXPECT_TRUE(fs::is_empty(tree.Path("data")));

    // Every staged file is there; executables share the staged file, data
    // files are copies that a test may change.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(stage / "bin")) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const fs::path copy = tree.Root() / fs::relative(entry.path(), stage);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(fs::file_size(copy), entry.file_size()) << copy;
        ++files;
    }
    EXPECT_GT(files, 0u);
    test::WriteFile(tree.Path("languages/English.lng"), "changed");
    EXPECT_NE(test::ReadFile(stage / "languages/English.lng"), "changed");

    const std::vector<std::string> env = tree.Environment();
    auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
    EXPECT_TRUE(has("ONDALINK_REGISTRY_DIR=" + tree.RegistryDir().string()));
    EXPECT_TRUE(has("ONDALINK_RUNTIME_DIR=" + tree.RuntimeDir().string()));
    EXPECT_TRUE(has("XDG_RUNTIME_DIR=" + tree.SessionRuntimeDir().string()));
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& e) { return e.rfind("ONDALINK_REGISTRY_DIR=", 0) == 0; }),
              1);
    EXPECT_TRUE(has("ONDALINK_SHUTDOWN_DRYRUN=" + std::string(std::getenv("ONDALINK_SHUTDOWN_DRYRUN"))));
}

}  // namespace
}  // namespace ondalink::install
