// The staged custom/Pirnet.so as the host uses it, end to end: loaded with
// dlopen by a host window in this process (on an Xvfb display when there is
// one), its requests sent to the real bin/Varrow over loopback, which talks
// to ups-sim. Every data window and both waveforms of the maker's family,
// the buzzer, the autonomy test and an events save; a picture of every
// window (plugin-e2e-*.png in the test's folder).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTextEdit>

#include "common/Constants.h"
#include "common/WinUtils.h"
#include "diag/pluginapi/HostApi.h"
#include "diag/pluginapi/ResolveExports.h"
#include "platform/SharedLibrary.h"
#include "tests/diag/plugin/FakeHostApi.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::plugin {
namespace {

using ondalink::test::ChildProgram;
using ondalink::test::DiagClient;
using ondalink::test::WaitUntil;
using Strings = std::vector<std::string>;

// An X server of this test alone; nothing when Xvfb is not installed.
class XvfbDisplay {
public:
    XvfbDisplay() {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
        for (int n = 90 + getpid() % 400; n < 600; n += 7) {
            const std::string socket = fmt::format("/tmp/.X11-unix/X{}", n);
            if (std::filesystem::exists(socket) || std::filesystem::exists(fmt::format("/tmp/.X{}-lock", n))) continue;
            auto server = std::make_unique<ChildProgram>(
                Strings{"/usr/bin/Xvfb", fmt::format(":{}", n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                Strings{"PATH=/usr/bin:/bin"});
            if (WaitUntil([&] { return std::filesystem::exists(socket) || !server->Running(); }, 10000) &&
                server->Running()) {
                server_ = std::move(server);
                name_ = fmt::format(":{}", n);
                return;
            }
        }
    }
    ~XvfbDisplay() {
        if (server_ && server_->Running()) {
            server_->Signal(SIGTERM);
            server_->Wait(5000);
        }
    }
    const std::string& Name() const { return name_; }

private:
    std::unique_ptr<ChildProgram> server_;
    std::string name_;
};

// The host's part: the tests' host with its main window and MDI area,
// every request sent straight to the server, every reply line to the
// library and to every window, and the library ticked every 100 ms while
// the test waits.
class LiveHost : public plugin::test::FakeHostApi {
public:
    LiveHost(platform::SharedLibrary& library, DiagClient& client) : client_(client) {
        std::string error;
        const std::optional<pluginapi::PluginExports> exports =
            pluginapi::ResolveExports([&](const char* name) { return library.Function<void*>(name); }, error);
        if (!exports) throw std::runtime_error(error);
        exports_ = *exports;
        onRequest = [this](const std::string& line) { client_.Send(line); };
        mailAccepted = false;
        MainWindow()->resize(1200, 960);
        MainWindow()->setWindowTitle("Ondalink");
    }
    ~LiveHost() {
        MdiArea()->closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    pluginapi::PluginWindow* Open(int index) {
        pluginapi::PluginWindow* window = exports_.createChild(this, nullptr, static_cast<uint8_t>(index));
        if (window != nullptr) windows_[window->Widget()] = window;
        QApplication::processEvents();
        return window;
    }
    void Tool(int index) { exports_.createTool(this, static_cast<uint8_t>(index)); }

    // Runs the host's loop until done() or timeoutMs: reply lines handed
    // on, the library ticked every 100 ms.
    bool Pump(const std::function<bool()>& done, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto nextTick = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            if (std::optional<std::string> line = client_.Receive(20)) Deliver(*line);
            if (std::chrono::steady_clock::now() >= nextTick) {
                exports_.mainTick();
                nextTick += std::chrono::milliseconds(100);
            }
            QApplication::processEvents();
            if (done()) return true;
        }
        return done();
    }
    void Deliver(const std::string& line) {
        lines.push_back(line);
        exports_.mainMsg(line.c_str(), static_cast<int32_t>(line.size()));
        for (QMdiSubWindow* sub : MdiArea()->subWindowList()) {
            auto it = windows_.find(sub->widget());
            if (it != windows_.end()) it->second->HostMessage(pluginapi::WindowMessage::ReplyLine, line);
        }
    }
    void Activate(pluginapi::PluginWindow* window) {
        MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->Widget()->parentWidget()));
        QApplication::processEvents();
    }
    void Close(pluginapi::PluginWindow* window) {
        QWidget* widget = window->Widget();
        windows_.erase(widget);
        widget->parentWidget()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget& Main() { return *MainWindow(); }

    Strings lines;

private:
    DiagClient& client_;
    pluginapi::PluginExports exports_;
    std::map<QWidget*, pluginapi::PluginWindow*> windows_;
};

// Save, Print and Send taken by a text window; the buzzer item's check mark.
const plugin::test::ItemState kFileGroupOn{pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled,
                                           true};
const plugin::test::ItemState kBuzzerOn{pluginapi::MenuTag::Tools, 3, pluginapi::ItemStateMode::Checked, true};
const plugin::test::ItemState kBuzzerOff{pluginapi::MenuTag::Tools, 3, pluginapi::ItemStateMode::Checked, false};

// A TESKAL text of the tree's language file, "^" made a line break.
std::string GetLangTextFrom(const ondalink::test::StagedTree& tree, const std::string& key) {
    return ExpandLineBreaks(ReadLangText(tree.Path("languages/English.lng"), "TESKAL", key));
}

// Every label text of a window.
Strings LabelTexts(QWidget* widget) {
    Strings texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
    return texts;
}

bool Shows(QWidget* widget, const std::string& text) {
    Strings texts = LabelTexts(widget);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool StillInvalid(QWidget* widget) {
    if (auto* memo = widget->findChild<QTextEdit*>()) return memo->toPlainText() == "???";
    return Shows(widget, "???");
}

// Pixels of the colour's kind in the middle of the picture, where only the
// curves are drawn.
int CurvePixels(const QImage& image, bool red) {
    int count = 0;
    for (int y = image.height() * 20 / 100; y < image.height() * 80 / 100; ++y) {
        for (int x = image.width() * 30 / 100; x < image.width() * 70 / 100; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (red ? (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    : (c.blue() > 180 && c.red() < 90 && c.green() < 90)) {
                ++count;
            }
        }
    }
    return count;
}

class PluginE2E : public ondalink::test::VarrowFixture {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<XvfbDisplay>();
        if (!display_->Name().empty()) {
            setenv("DISPLAY", display_->Name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        ondalink::test::QtTestApp::CreateForSuite(display_->Name().empty() ? ondalink::test::QtDisplay::Offscreen
                                                                           : ondalink::test::QtDisplay::OnDisplay);
    }
    static void TearDownTestSuite() {
        ondalink::test::QtTestApp::DestroyForSuite();
        display_.reset();
    }

    void StartServer(const std::string& model, const std::string& protocol) {
        SetText("UpsModelName", model);
        if (!sim) StartSim(protocol);
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = ondalink::test::FreeLoopbackPort();
            ASSERT_NE(port, 0);
            Set("SrvListenPort", port);
            Start();
            const std::string identified = "UPS identified: " + model;
            ASSERT_TRUE(WaitUntil([&] { return LogCount(identified) > static_cast<size_t>(attempt); }, 30000)) << Log();
            if (!LogHas(fmt::format("The port {} is already in use", port))) break;
            varrow->Signal(SIGTERM);
            ASSERT_NE(varrow->Wait(10000), -1) << Log();
        }
        ASSERT_TRUE(WaitUntil([&] { return (client = DiagClient::Connect(port, 500)) != nullptr; }, 15000));
        // The library reads the tree's settings and language file.
        registry = std::make_unique<ondalink::test::ScopedEnv>("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
        library = std::make_unique<platform::SharedLibrary>(tree.Path("custom/Pirnet.so"));
        ASSERT_TRUE(library->Loaded()) << library->Error();
        host = std::make_unique<LiveHost>(*library, *client);
        // As the host does: the identification first.
        client->Send("<|100|>");
    }
    void TearDown() override {
        host.reset();
        library.reset();
        registry.reset();
    }

    // Opens a window and waits until its first reply is shown.
    pluginapi::PluginWindow* OpenAndWait(int index) {
        pluginapi::PluginWindow* window = host->Open(index);
        EXPECT_NE(window, nullptr) << index;
        if (window == nullptr) return nullptr;
        host->Activate(window);
        EXPECT_TRUE(host->Pump([&] { return !StillInvalid(window->Widget()); }, 30000))
            << index << ": " << fmt::format("{}", fmt::join(LabelTexts(window->Widget()), " / "));
        return window;
    }
    // Opens a waveform window and waits for its reply and the
    // identification after it.
    pluginapi::PluginWindow* OpenWaveforms(int index) {
        const size_t seen = host->lines.size();
        pluginapi::PluginWindow* window = host->Open(index);
        if (window == nullptr) return nullptr;
        host->Activate(window);
        const int code = index == 7 ? 105 : 104;
        auto arrived = [&](int wanted) {
            return std::any_of(host->lines.begin() + static_cast<std::ptrdiff_t>(seen), host->lines.end(),
                               [&](const std::string& l) { return GetMessageCode(l) == wanted; });
        };
        EXPECT_TRUE(host->Pump([&] { return arrived(code) && arrived(100); }, 30000)) << index;
        host->Pump([] { return false; }, 300);
        return window;
    }
    static void Shoot(pluginapi::PluginWindow* window, const std::string& name) {
        QWidget* frame = window->Widget()->parentWidget();
        QApplication::processEvents();
        EXPECT_TRUE(frame->grab().save(QString::fromStdString("plugin-e2e-" + name + ".png")));
    }
    void ShootHost(const std::string& name) {
        QApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        QPixmap shot = screen != nullptr ? screen->grabWindow(host->Main().winId()) : QPixmap();
        if (shot.isNull()) shot = host->Main().grab();
        EXPECT_TRUE(shot.save(QString::fromStdString("plugin-e2e-" + name + ".png")));
    }

    uint16_t port = 0;
    std::unique_ptr<DiagClient> client;
    std::unique_ptr<ondalink::test::ScopedEnv> registry;
    std::unique_ptr<platform::SharedLibrary> library;
    std::unique_ptr<LiveHost> host;
    static inline std::unique_ptr<XvfbDisplay> display_;
};

TEST_F(PluginE2E, MakersFamilyShowsEveryWindowInItsUnits) {
    StartSim("korvane");
    for (const char* line : {"set input 221", "set output 229", "set batteryvoltage 26.8", "set temperature 41",
                             "load 45", "event add 3", "event add 5"}) {
        sim->Ok(line);
    }
    ASSERT_NO_FATAL_FAILURE(StartServer("Brisa 1000", "korvane"));
    struct Case {
        int index;
        const char* name;
        Strings shown;
    } cases[] = {
        {1,
         "main",
         {"On mains", "No fault", " 45 % ",
          " 41 \u00BA"
          "C ",
          " 100 % ", "5 m  00 s"}},
        {2, "input", {" 221 V ", " 331 VA ", " 331 W ", " 1.5 A ", " 2.1 A ", " Off "}},
        {3, "output", {" 229 V ", " 320 VA ", " 315 W ", " 1.4 A ", " 1.9 A ", " 50 Hz ", " On ", " 0 W "}},
        {4, "battery", {" 26.8 V ", " 33 V ", " 30 V ", " Unlimited "}},
        {5, "hardware", {" 0 ", " None ", " 380 V ", " -380 V "}},
        {10, "history", {" 1 h  00 m  00 s ", " 12 "}},
    };
    for (const Case& c : cases) {
        pluginapi::PluginWindow* window = OpenAndWait(c.index);
        ASSERT_NE(window, nullptr);
        for (const std::string& text : c.shown) {
            EXPECT_TRUE(Shows(window->Widget(), text))
                << c.name << " lacks \"" << text
                << "\": " << fmt::format("{}", fmt::join(LabelTexts(window->Widget()), " / "));
        }
        Shoot(window, std::string("brisa-") + c.name);
    }
    for (int index : {7, 8}) {
        pluginapi::PluginWindow* window = OpenWaveforms(index);
        ASSERT_NE(window, nullptr);
        const QImage picture = window->Widget()->grab().toImage();
        EXPECT_GT(CurvePixels(picture, true), 50) << "voltage curve of " << index;
        EXPECT_GT(CurvePixels(picture, false), 20) << "current curve of " << index;
        Shoot(window, index == 7 ? "brisa-input-waveforms" : "brisa-output-waveforms");
    }

    // The events: what the window shows is what Save writes.
    pluginapi::PluginWindow* events = OpenAndWait(11);
    ASSERT_NE(events, nullptr);
    const std::string shown = events->Widget()->findChild<QTextEdit*>()->toPlainText().toStdString();
    // Newest first, without date and time: this UPS keeps only the codes.
    EXPECT_EQ(shown, std::string(EventCodeText(5)) + "\n" + std::string(EventCodeText(3)));
    const std::string file = tree.Path("data/events.txt");
    events->HostMessage(pluginapi::WindowMessage::SaveToFile, file);
    std::string expected = shown;
    for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2)) {
        expected.replace(at, 1, "\r\n");
    }
    EXPECT_EQ(ondalink::test::ReadFile(file), expected + "\r\n");
    Shoot(events, "brisa-events");
    // Its activation enables the host's Save, Print and Send.
    EXPECT_NE(std::find(host->itemStates.begin(), host->itemStates.end(), kFileGroupOn), host->itemStates.end());
    ShootHost("brisa-host");

    // The buzzer follows the UPS and the tool switches it.
    ASSERT_EQ(sim->Command("get buzzer"), "ok on");
    ASSERT_TRUE(host->Pump(
        [&] {
            return std::find(host->itemStates.begin(), host->itemStates.end(), kBuzzerOn) != host->itemStates.end();
        },
        40000));
    host->Tool(3);
    EXPECT_EQ(host->requests.back(), "<|303|0|>");
    EXPECT_TRUE(host->Pump([&] { return sim->Command("get buzzer") == "ok off"; }, 30000));
    EXPECT_TRUE(host->Pump([&] { return !host->itemStates.empty() && host->itemStates.back() == kBuzzerOff; }, 30000));
}

// The autonomy test of a UPS that can run it: started, then stopped, each
// answered by a notice, and the main data asked again after each.
TEST_F(PluginE2E, AutonomyTestStartsAndStops) {
    StartSim("korvane");
    sim->Ok("autonomy none");
    ASSERT_NO_FATAL_FAILURE(StartServer("Brisa 2000 XR", "korvane"));
    pluginapi::PluginWindow* main = OpenAndWait(1);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(host->Pump(
        [&] {
            return std::any_of(host->lines.begin(), host->lines.end(),
                               [](const std::string& l) { return GetMessageCode(l) == 101; });
        },
        30000));
    host->Tool(6);
    ASSERT_EQ(host->requests.back(), "<|401|1|>");
    ASSERT_FALSE(host->boxes.empty());
    EXPECT_EQ(host->boxes.back().substr(0, 24), "Start the autonomy test?");
    // Started: the notice, and the main data asked again shows the test.
    ASSERT_TRUE(host->Pump([&] { return !host->notices.empty(); }, 40000))
        << fmt::format("{}", fmt::join(host->lines, " "));
    EXPECT_EQ(host->notices.back(), GetLangTextFrom(tree, "UpsCalTest1"));
    ASSERT_TRUE(host->Pump(
        [&] {
            return std::any_of(host->lines.begin(), host->lines.end(),
                               [](const std::string& l) { return l.find("<|101|") == 0 && l.ends_with("|1|>"); });
        },
        40000));
    // Stopped by this client: the measured autonomy in the notice.
    host->Tool(6);
    EXPECT_EQ(host->requests.back(), "<|401|0|>");
    EXPECT_EQ(host->boxes.back().substr(0, 23), "Stop the autonomy test?");
    ASSERT_TRUE(host->Pump([&] { return host->notices.size() >= 2; }, 40000))
        << fmt::format("{}", fmt::join(host->lines, " "));
    const std::string stopped = GetLangTextFrom(tree, "UpsCalTest3");
    EXPECT_EQ(host->notices.back().substr(0, stopped.find('$')), stopped.substr(0, stopped.find('$')));
    EXPECT_NE(host->notices.back().find(" s"), std::string::npos) << host->notices.back();
}

}  // namespace
}  // namespace ondalink::plugin
