// The staged custom/Pirnet.so as the host loads it, without a display: the
// eleven exports, their answers without a language file, the tools through a
// host object, and that the library leaves no thread behind.

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/pluginapi/HostApi.h"
#include "diag/pluginapi/ResolveExports.h"
#include "platform/FileRegistry.h"
#include "platform/SharedLibrary.h"
#include "platform/VersionNote.h"
#include "tests/diag/plugin/FakeHostApi.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::plugin {
namespace {

// Drives the library only through its table of C function pointers. PluginPath names the staged
// file, SharedLibrary loads it and Resolve fills the table, whose addresses are valid only while
// that SharedLibrary lives. The fixture loads the library anew for each of its tests, so a buzzer
// state learned from a reply belongs to one host session, while the PluginLibraryFile tests load
// it themselves because they need a thread count or a settings folder in place beforehand.
std::string PluginPath() {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    return std::string(stage != nullptr ? stage : "") + "/custom/Pirnet.so";
}

// Linux lists one numbered directory per thread of the process here; the name check skips "." and
// "..".
int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}

// The eleven exports of a loaded library, as the host resolves them.
pluginapi::PluginExports Resolve(platform::SharedLibrary& library) {
    std::string error;
    const std::optional<pluginapi::PluginExports> exports =
        pluginapi::ResolveExports([&](const char* name) { return library.Function<void*>(name); }, error);
    // Thrown rather than asserted: gtest's ASSERT macros need a function returning void. gtest
    // reports the exception as a failure of the running test.
    if (!exports) throw std::runtime_error(error);
    return *exports;
}

class PluginExports : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = std::make_unique<platform::SharedLibrary>(PluginPath());
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls through an
        // unfilled table.
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
        exports_ = Resolve(*library_);
    }

    std::unique_ptr<platform::SharedLibrary> library_;
    pluginapi::PluginExports exports_;
};

TEST_F(PluginExports, CountsDefaultWindowAndPasswords) {
    EXPECT_EQ(exports_.getDefaultChildIdx(), 1);
    EXPECT_EQ(exports_.getUpsItemsNumber(), 11);
    EXPECT_EQ(exports_.getToolsItemsNumber(), 11);
    auto upsPassword = exports_.isUpsPasswordRequired;
    auto toolsPassword = exports_.isToolsPasswordRequired;
    std::vector<int> protectedTools;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // The range covers every index the parameter can carry, including 0 and those past the last
    // item.
    for (int i = 0; i <= 255; ++i) {
        EXPECT_EQ(upsPassword(static_cast<uint8_t>(i)), 0) << i;
        const int32_t flag = toolsPassword(static_cast<uint8_t>(i));
        EXPECT_TRUE(flag == 0 || flag == -1) << "all bits set for true: " << flag;
        if (flag != 0) protectedTools.push_back(i);
    }
    EXPECT_EQ(protectedTools, (std::vector<int>{1, 5, 6, 8, 9, 11}));
}

TEST_F(PluginExports, MenuItemsWithoutLanguageFile) {
    auto upsItem = exports_.getUpsMenuItem;
    auto toolsItem = exports_.getToolsMenuItem;
    // Filled beforehand to show that a refused index, 0 or 12 around the eleven items, returns 0
    // and leaves the caller's buffer alone.
    char buffer[256] = "untouched";
    EXPECT_EQ(upsItem(0, buffer), 0);
    EXPECT_EQ(upsItem(12, buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    // The result is the text's length without its terminator: "UPS Input Data" has 14 characters.
    EXPECT_EQ(upsItem(2, buffer), 14);
    EXPECT_STREQ(buffer, "UPS Input Data");
    EXPECT_EQ(upsItem(6, buffer), 1);
    EXPECT_STREQ(buffer, "-");
    EXPECT_EQ(toolsItem(3, buffer), 13);
    EXPECT_STREQ(buffer, "Buzzer On/Off");
    // Index 1 is a real item, so the 0 comes from the null buffer.
    EXPECT_EQ(upsItem(1, nullptr), 0);
}

TEST_F(PluginExports, CreateToolAndCreateChildGiveNothingWithoutAHost) {
    auto createTool = exports_.createTool;
    auto createChild = exports_.createChild;
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(createTool(nullptr, static_cast<uint8_t>(i)), nullptr) << i;
    // Index 1 is the default window, so the null result is due to the absent host, not to a bad
    // index.
    EXPECT_EQ(createChild(nullptr, nullptr, 1), nullptr);
}

TEST_F(PluginExports, ToolsRunThroughTheHostObject) {
    auto createTool = exports_.createTool;
    auto mainMsg = exports_.mainMsg;
    test::FakeHostApi host{test::FakeHostApi::Windowless{}};
    EXPECT_EQ(createTool(&host, 3), nullptr);  // buzzer, answered Yes
    EXPECT_EQ(createTool(&host, 2), nullptr);  // a separator: nothing
    const std::string reply = "<|303|1|>";
    // The reply is what turns the library's buzzer state to on: it sets the check mark, and the
    // next use of tool 3 requests 0 instead of 1.
    mainMsg(reply.c_str(), static_cast<int32_t>(reply.size()));
    EXPECT_EQ(createTool(&host, 3), nullptr);  // now asks to switch it off
    EXPECT_EQ(host.requests, (std::vector<std::string>{"<|303|1|>", "<|303|0|>"}));
    EXPECT_EQ(host.itemStates,
              (std::vector<test::ItemState>{{pluginapi::MenuTag::Tools, 3, pluginapi::ItemStateMode::Checked, true}}));
    // A line of 4096 characters or more is ignored, a negative length too.
    std::string longLine = "<|110|0|" + std::string(4090, 'x') + "|>";
    // 8 characters, 4090 and 2 more make 4100, past the limit.
    mainMsg(longLine.c_str(), static_cast<int32_t>(longLine.size()));
    mainMsg("<|110|0|>", -1);
    mainMsg(nullptr, 5);
    // The one entry is still the check mark from the 303 reply; none of the three calls added
    // another.
    EXPECT_EQ(host.itemStates.size(), 1u);
}

TEST(PluginLibraryFile, CarriesTheVersionNoteAndLeavesNoThread) {
    EXPECT_TRUE(platform::ReadFileVersion(PluginPath()).has_value());
    // Taken before the first load, so threads the test program already had do not count against
    // the library.
    const int before = ThreadCount();
    for (int round = 0; round < 3; ++round) {
        // Declared inside the loop, so each round unloads before the next one loads; a thread left
        // by any round would still show in the final count.
        platform::SharedLibrary library(PluginPath());
        ASSERT_TRUE(library.Loaded()) << library.Error();
        const pluginapi::PluginExports exports = Resolve(library);
        for (int i = 0; i < 10; ++i) exports.mainTick();
    }
    EXPECT_EQ(ThreadCount(), before);
}

// With an installation: the texts of its language file (a text longer than
// the host's buffer cut to 255 characters), and the host's settings key
// completed with the defaults.
TEST(PluginLibraryFile, ReadsTheInstallationsLanguageFileAndSettings) {
    ondalink::test::TempDir install("plugin-install");
    std::filesystem::create_directories(install.path() / "languages");
    const std::string longText(300, 'x');
    // The keys run one ahead of the item index: Ups3 answers index 2 and Ups4 index 3.
    ondalink::test::WriteFile(install.path() / "languages" / "Test.lng",
                              "[UPSCUSTOM]\r\nUps3=Input &Measures,Hint\r\nUps4=" + longText + "\r\n");
    ondalink::test::TempDir registryDir("plugin-registry");
    platform::FileRegistry registry(registryDir.path().string());
    WriteRegString(kGlobalsKey, "InstallPath", install.path().string() + "/", registry);
    WriteRegString(kGlobalsKey, "LanguageFile", "Test.lng", registry);
    // Created empty, so the two numbers read at the end must have been written by the library.
    registry.CreateKey(kTeskalKey);
    // Set before the library is loaded, and declared earlier so that it also outlasts it.
    ondalink::test::ScopedEnv env("ONDALINK_REGISTRY_DIR", registryDir.path().string());

    platform::SharedLibrary library(PluginPath());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    auto upsItem = Resolve(library).getUpsMenuItem;
    char buffer[256];
    EXPECT_EQ(upsItem(2, buffer), 20);
    EXPECT_STREQ(buffer, "Input &Measures,Hint");
    // 255 characters and the terminator exactly fill the 256-byte buffer.
    EXPECT_EQ(upsItem(3, buffer), 255);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 255));
    EXPECT_EQ(upsItem(4, buffer), 7);  // a key the file lacks: the default
    EXPECT_STREQ(buffer, "Battery");
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "TcpTimeout", 0, false, registry), 15000);
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "RefreshTick", 0, false, registry), 5000);
}

}  // namespace
}  // namespace ondalink::plugin
