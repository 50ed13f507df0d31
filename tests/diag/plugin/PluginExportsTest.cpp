// The staged custom/Pirnet.so as the host loads it, without a display: the
// eleven exports, their answers without a language file, the tools through a
// host object, and that the library leaves no thread behind.

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/pluginapi/HostApi.h"
#include "platform/FileRegistry.h"
#include "platform/SharedLibrary.h"
#include "platform/VersionNote.h"
#include "tests/diag/plugin/ItemStateText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::plugin {
namespace {

std::string PluginPath() {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    return std::string(stage != nullptr ? stage : "") + "/custom/Pirnet.so";
}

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

// A host without windows: records requests and answers every box with Yes.
class QuietHost : public host::HostApi {
public:
    int Version() const override { return host::kHostApiVersion; }
    void QueueRequest(const std::string& line) override { requests.push_back(line); }
    void SetStatusText(const std::string&) override {}
    void SetItemState(host::MenuTag menu, int item, host::ItemStateMode mode, bool state) override {
        states.push_back(plugin::test::ItemStateText(menu, item, mode, state));
    }
    QWidget* MainWindow() override { return nullptr; }
    QWidget* ActiveForm() override { return nullptr; }
    bool ActiveFormIsMdiChild() override { return false; }
    QMdiArea* MdiArea() override { return nullptr; }
    void SetCursor(int) override {}
    int MessageBox(const std::string& text, unsigned) override {
        boxes.push_back(text);
        return kIdYes;
    }
    void ShowNotice(const std::string& text, int) override { notices.push_back(text); }
    bool SendFileByMail(const std::string&, const std::string&, const std::string&) override { return false; }
    void ShowHelp(int) override {}
    QPrinter* Printer() override { return nullptr; }
    std::shared_ptr<DesktopUi> Ui() override { return nullptr; }
    void SetActiveDialog(host::PluginWindow*) override {}

    std::vector<std::string> requests;
    std::vector<std::string> states;
    std::vector<std::string> boxes;
    std::vector<std::string> notices;
};

class PluginExports : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = std::make_unique<platform::SharedLibrary>(PluginPath());
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
    }
    template <class Fn>
    Fn Export(const char* name) {
        Fn fn = library_->Function<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    std::unique_ptr<platform::SharedLibrary> library_;
};

TEST_F(PluginExports, CountsDefaultWindowAndPasswords) {
    EXPECT_EQ(Export<int32_t (*)()>("GetDefaultChildIdx")(), 1);
    EXPECT_EQ(Export<uint8_t (*)()>("GetUpsItemsNumber")(), 11);
    EXPECT_EQ(Export<uint8_t (*)()>("GetToolsItemsNumber")(), 11);
    auto upsPassword = Export<int32_t (*)(uint8_t)>("IsUpsPasswordRequired");
    auto toolsPassword = Export<int32_t (*)(uint8_t)>("IsToolsPasswordRequired");
    std::vector<int> protectedTools;
    for (int i = 0; i <= 255; ++i) {
        EXPECT_EQ(upsPassword(static_cast<uint8_t>(i)), 0) << i;
        const int32_t flag = toolsPassword(static_cast<uint8_t>(i));
        EXPECT_TRUE(flag == 0 || flag == -1) << "all bits set for true: " << flag;
        if (flag != 0) protectedTools.push_back(i);
    }
    EXPECT_EQ(protectedTools, (std::vector<int>{1, 5, 6, 8, 9, 11}));
}

TEST_F(PluginExports, MenuItemsWithoutLanguageFile) {
    auto upsItem = Export<uint8_t (*)(uint8_t, char*)>("GetUpsMenuItem");
    auto toolsItem = Export<uint8_t (*)(uint8_t, char*)>("GetToolsMenuItem");
    char buffer[256] = "untouched";
    EXPECT_EQ(upsItem(0, buffer), 0);
    EXPECT_EQ(upsItem(12, buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(upsItem(2, buffer), 14);
    EXPECT_STREQ(buffer, "UPS Input Data");
    EXPECT_EQ(upsItem(6, buffer), 1);
    EXPECT_STREQ(buffer, "-");
    EXPECT_EQ(toolsItem(3, buffer), 13);
    EXPECT_STREQ(buffer, "Buzzer On/Off");
    EXPECT_EQ(upsItem(1, nullptr), 0);
}

TEST_F(PluginExports, CreateToolAndCreateChildGiveNothingWithoutAHost) {
    auto createTool = Export<void* (*)(host::HostApi*, uint8_t)>("CreateTool");
    auto createChild =
        Export<host::PluginWindow* (*)(host::HostApi*, host::PluginCloseCallback, uint8_t)>("CreateChild");
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(createTool(nullptr, static_cast<uint8_t>(i)), nullptr) << i;
    EXPECT_EQ(createChild(nullptr, nullptr, 1), nullptr);
}

TEST_F(PluginExports, ToolsRunThroughTheHostObject) {
    auto createTool = Export<void* (*)(host::HostApi*, uint8_t)>("CreateTool");
    auto mainMsg = Export<void (*)(const char*, int32_t)>("MainMsg");
    QuietHost host;
    EXPECT_EQ(createTool(&host, 3), nullptr);  // buzzer, answered Yes
    EXPECT_EQ(createTool(&host, 2), nullptr);  // a separator: nothing
    const std::string reply = "<|303|1|>";
    mainMsg(reply.c_str(), static_cast<int32_t>(reply.size()));
    EXPECT_EQ(createTool(&host, 3), nullptr);  // now asks to switch it off
    EXPECT_EQ(host.requests, (std::vector<std::string>{"<|303|1|>", "<|303|0|>"}));
    EXPECT_EQ(host.states, (std::vector<std::string>{"11:400|3|-1"}));
    // A line of 4096 characters or more is ignored, a negative length too.
    std::string longLine = "<|110|0|" + std::string(4090, 'x') + "|>";
    mainMsg(longLine.c_str(), static_cast<int32_t>(longLine.size()));
    mainMsg("<|110|0|>", -1);
    mainMsg(nullptr, 5);
    EXPECT_EQ(host.states.size(), 1u);
}

TEST(PluginLibraryFile, CarriesTheVersionNoteAndLeavesNoThread) {
    EXPECT_TRUE(platform::ReadFileVersion(PluginPath()).has_value());
    const int before = ThreadCount();
    for (int round = 0; round < 3; ++round) {
        platform::SharedLibrary library(PluginPath());
        ASSERT_TRUE(library.Loaded()) << library.Error();
        auto tick = library.Function<void (*)()>("MainTick");
        ASSERT_NE(tick, nullptr);
        for (int i = 0; i < 10; ++i) tick();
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
    ondalink::test::WriteFile(install.path() / "languages" / "Test.lng",
                              "[UPSCUSTOM]\r\nUps3=Input &Measures,Hint\r\nUps4=" + longText + "\r\n");
    ondalink::test::TempDir registryDir("plugin-registry");
    platform::FileRegistry registry(registryDir.path().string());
    WriteRegString(kGlobalsKey, "InstallPath", install.path().string() + "/", registry);
    WriteRegString(kGlobalsKey, "LanguageFile", "Test.lng", registry);
    registry.CreateKey(kTeskalKey);
    ondalink::test::ScopedEnv env("ONDALINK_REGISTRY_DIR", registryDir.path().string());

    platform::SharedLibrary library(PluginPath());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    auto upsItem = library.Function<uint8_t (*)(uint8_t, char*)>("GetUpsMenuItem");
    ASSERT_NE(upsItem, nullptr);
    char buffer[256];
    EXPECT_EQ(upsItem(2, buffer), 20);
    EXPECT_STREQ(buffer, "Input &Measures,Hint");
    EXPECT_EQ(upsItem(3, buffer), 255);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 255));
    EXPECT_EQ(upsItem(4, buffer), 7);  // a key the file lacks: the default
    EXPECT_STREQ(buffer, "Battery");
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "TcpTimeout", 0, false, registry), 15000);
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "RefreshTick", 0, false, registry), 5000);
}

}  // namespace
}  // namespace ondalink::plugin
