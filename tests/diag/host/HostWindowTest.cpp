// The host's window offscreen against the fake diagnostic server and the
// stub plug-in: connecting, panels, the plug-in's menus and windows, the
// line order, file views, item states, the password, a connection lost
// under a running tool, repeated load/unload cycles, and the bars and the
// information panel as the user shapes them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <filesystem>
#include <set>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "diag/host/FileView.h"
#include "diag/host/FrmTeskal.h"
#include "diag/host/HostDialogs.h"
#include "gui/QtDesktopUi.h"
#include "gui/UrlLabel.h"
#include "platform/Crypto.h"
#include "tests/support/FakeDiagServer.h"
#include "tests/support/QtBoxAnswerer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace ondalink::host {
namespace {

namespace fs = std::filesystem;

// Becomes languages/Test.lng in the folder of each fixture test, so most texts the tests expect
// come from here. In a menu entry the part before the comma is the caption and the part after it
// the status bar hint: FileServerShutdown gives "Server Shutdown" and "Shuts the server's computer
// down".
constexpr const char* kLanguage = R"([TESKAL]
NoServerConnected=No server connected
NoLocation=No location
NoUPSConnected=No UPS connected
LocalHostName=this computer
ConnectedTo=Connected to $
Location=Location: $
UnavLocation=Location unavailable
UPSConnectedModel=UPS: $
NotConnected=Not connected
Unknown=Unknown
ConnectionTrying=Connecting to $...
ConnectionFailedMsg=Cannot connect to $
ConnectionLost=Connection to $ lost
ConnectedToMsg=Connected to $
UpsModel=UPS Model:
UpsCalTest1=Calibration running
LogFile=Log File
DataFile=Data File
LogFileFilter=Log files (*.log)
WrongPasswordMsg=Wrong password
TcpTimeoutMsg=The server does not answer
FileServerShutdown=Server Shutdown,Shuts the server's computer down
[UPSCUSTOM]
SuccessResult=Done
)";

// The reply to request 100. The model is the first field after the code, the library to load the
// eighth, the challenge the last. A test that wants the password asked for passes a challenge; the
// default leaves that field empty.
std::string IdentityLine(const std::string& model, const std::string& challenge = "",
                         const std::string& plugin = "StubPlugin.so") {
    return "<|100|" + model + "|Vela|1|900|1000|1.2|SN42|" + plugin + "|1|Lab|" + challenge + "|>";
}

// A test-only export of the stub the window has loaded: the host itself
// resolves only the eleven, so the test looks the others up in the same
// loaded library, found through one of them.
template <class Fn>
Fn Export(FrmTeskal& window, const char* name) {
    // Null when no plug-in is loaded or the name is not found. The pointer is good just as long as
    // the library stays loaded, so the tests call it at once and look it up again for the next
    // use.
    const pluginapi::PluginExports* exports = window.Plugin().Exports();
    if (!exports) return nullptr;
    Dl_info info{};
    // dladdr turns the address of a known export into the path of the library that holds it.
    if (dladdr(reinterpret_cast<void*>(exports->mainTick), &info) == 0 || !info.dli_fname) return nullptr;
    // RTLD_NOLOAD gives a handle to a library that is already in the process and loads nothing
    // itself. A fresh copy would have counters of its own and tell nothing about the window's
    // stub.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // the window's own reference keeps it loaded
    return reinterpret_cast<Fn>(symbol);
}

// Runs the event loop until done holds or the time is up. The limit is checked between passes, so
// it cannot end a modal dialog opened inside a pass: tests that expect one set up a timer or a box
// answerer first. With a condition that stays false this is a plain wait.
bool Spin(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true in the last pass before the limit still
    // counts.
    return done();
}

double MeanAlpha(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) sum += qAlpha(argb.pixel(x, y));
    }
    return argb.isNull() ? 0 : sum / (argb.width() * argb.height());
}

bool AllGrey(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // Fully transparent pixels are passed over, since their colour cannot be seen. An
            // image of nothing but such pixels counts as grey.
            if (qAlpha(p) > 0 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))) return false;
        }
    }
    return true;
}

// Starts a connect to the window's settings and lets the loop run until it
// ended; true when the server was identified.
bool ConnectAndWait(FrmTeskal& window) {
    // The state is first checked before any event is handled, so the wait relies on
    // ConnectToServer having left the idle state when it returns. A failed connect ends the wait
    // too, and the last line tells it from success.
    window.Core().ConnectToServer();
    Spin(
        [&] {
            const LinkState state = window.Core().State();
            return state != LinkState::Connecting && state != LinkState::Identifying;
        },
        30000);
    return window.Core().State() == LinkState::Connected;
}

// Gives each test its own folder tree, in-memory registry and fake server, while the Qt
// application and the desktop hook are shared by the suite. What a test changes in the
// application, such as the override cursor, therefore reaches the next test unless it is undone.
class HostWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application has to exist before the hook that shows boxes through it; the teardown
        // goes the other way round.
        test::QtTestApp::CreateForSuite();
        DesktopUiHook::Instance().Install(std::make_shared<gui::QtDesktopUi>());
    }
    static void TearDownTestSuite() {
        DesktopUiHook::Instance().Install(nullptr);
        test::QtTestApp::DestroyForSuite();
    }

    // What the window needs is laid out before a test builds it: language file, help contents, the
    // stub in the plug-in folder and the server's answers. Tests override an answer by calling
    // SetReply again before they connect.
    HostWindow() : registry(platform::MakeMemoryRegistry()) {
        test::WriteFile(tree.File("languages/Test.lng"), kLanguage);
        test::WriteFile(tree.File("help/teskal/index.html"), "<html><body>Teskal</body></html>");
        fs::create_directories(tree.File("custom"));
        fs::copy_file(ONDALINK_STUB_PLUGIN, tree.File("custom/StubPlugin.so"));
        fs::permissions(tree.File("custom/StubPlugin.so"), fs::perms(0755));
        server.SetReply(100, {IdentityLine("Brisa 1000")});
        server.SetReply(130, {"<|130|0|>"});
        // The last field is the calibration state: 0 here, and tests broadcast the same line with
        // 1 to see the label change.
        server.SetReply(101, {"<|101|0|0|250|30|900|1000|0|>"});
        registry->CreateKey(kTeskalKey);
    }

    std::unique_ptr<FrmTeskal> MakeWindow(std::vector<std::string> args = {}) {
        // Read before args is moved into the window below, after which its content could no longer
        // be relied on.
        const bool withCommandLine = !args.empty();
        // Replaces what would leave the process: notices, opened pages, the save dialog, the
        // printer and mail. The callbacks capture the fixture, so a window must not outlive it;
        // the tests hold theirs in a local variable, which goes first.
        HostOutside outside;
        outside.startNotice = [this](const std::string& text, int icon) -> std::unique_ptr<ShownNotice> {
            notices.push_back(std::to_string(icon) + ":" + text);
            if (!noticesStayOpen) return nullptr;  // closed at once
            return std::make_unique<OpenNotice>();
        };
        outside.open = [this](const std::string& target) { opened.push_back(target); };
        outside.chooseSaveName = [this](const QString&, const QString&) {
            if (whileChoosing) whileChoosing();
            return saveName;
        };
        outside.confirmPrint = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(tree.File("print.pdf")));
            return true;
        };
        outside.mail = [this](const std::string& file, const std::string& shown, const std::string& subject) {
            mails.push_back(shown + "|" + subject + "|" + test::ReadFile(file));
            return true;
        };
        auto window =
            std::make_unique<FrmTeskal>(tree.path().string() + "/", "Test.lng", std::move(args), *registry, outside);
        window->Start();
        // Without a command line the first tick opens the connect dialog,
        // whose loop no test answers: a test slower than one tick (a loaded
        // machine) would hang in it. The window is taken as started.
        if (!withCommandLine) window->Core().SetStartupState(3);
        return window;
    }

    // Connected as after the connect dialog.
    std::unique_ptr<FrmTeskal> Connected(int pollTickMs = 10000) {
        auto window = MakeWindow();
        window->Core().SetStartupState(3);
        window->Core().Settings().ipAddr = "127.0.0.1";
        window->Core().Settings().ipPort = server.Port();
        window->Core().Settings().pollTick = pollTickMs;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. The window comes back even when the connect failed.
        EXPECT_TRUE(ConnectAndWait(*window));
        return window;
    }
    // Connected, the poll due at once and every request of the start
    // answered, the next poll an hour away: from here on only the lines the
    // test has the server send reach the window, so a poll's answer cannot
    // come between a line and the look at what it did.
    std::unique_ptr<FrmTeskal> ConnectedAndSettled() {
        auto window = Connected(3600000);
        EXPECT_TRUE(Spin([&] {
            // Two requests of code 100 mean that the identification and the first poll have both
            // gone out; an empty queue with no reply awaited means that nothing of the start is
            // left.
            const StringList asked = server.Requests();
            return std::count(asked.begin(), asked.end(), "<|100|>") >= 2 && !window->Core().Queue().AwaitingReply() &&
                   window->Core().Queue().Waiting().empty();
        }));
        return window;
    }

    test::TempDir tree{"host-window"};
    std::unique_ptr<platform::Registry> registry;
    test::FakeDiagServer server;
    std::vector<std::string> notices, opened, mails;
    // The notices stay on the desktop until the test ends.
    bool noticesStayOpen = false;
    struct OpenNotice final : ShownNotice {
        bool Showing() const override { return true; }
    };
    std::optional<std::string> saveName;
    // Runs while the save dialog is open (its loop lets lines in).
    std::function<void()> whileChoosing;
};

TEST_F(HostWindow, ConnectShowsPanelsMenusAndTheDefaultWindow) {
    auto window = Connected();
    EXPECT_EQ(window->PanelTexts(), (QStringList{"Connected to 127.0.0.1", "Location: Lab", "UPS: Brisa 1000"}));
    EXPECT_EQ(window->InfoValue("UpsModel")->text(), "Brisa 1000");
    EXPECT_EQ(window->InfoValue("UpsPowerVA")->text(), "1000 VA");
    EXPECT_TRUE(window->Plugin().Loaded());
    // Items 1 to 3, index 0 gave none; "-" is a separator.
    const QList<QAction*> ups = window->UpsMenu()->actions();
    ASSERT_EQ(ups.size(), 3);
    EXPECT_EQ(ups[0]->text(), "Main Data");
    EXPECT_EQ(ups[0]->statusTip(), "The main values");
    EXPECT_TRUE(ups[1]->isSeparator());
    EXPECT_EQ(ups[2]->text(), "Events");
    // The tag is the plug-in's item number and the separator takes number 2, so the third action
    // carries 3.
    EXPECT_EQ(ups[2]->property("Tag").toInt(), 3);
    EXPECT_EQ(window->PopupUpsMenu()->actions().size(), 3);
    ASSERT_EQ(window->Mdi()->subWindowList().size(), 1);
    EXPECT_EQ(window->Mdi()->subWindowList()[0]->widget()->property("Tag").toInt(), 1);
    EXPECT_TRUE(window->Action("FileServerShutdown")->isEnabled());
    EXPECT_EQ(window->Action("FileServerShutdown")->text(), "Server Shutdown <127.0.0.1>");
    EXPECT_EQ(ReadRegString(kTeskalKey, "IpAddr", "", false, *registry), "127.0.0.1");
    // The whole list is compared, so a second notice would fail too. The number before the colon
    // is the icon, and the CR parts the two lines of the text.
    EXPECT_EQ(notices, (std::vector<std::string>{"64:Connected to 127.0.0.1\rUPS Model: Brisa 1000"}));
    // The stub's window asked for its data through the host.
    EXPECT_TRUE(Spin([&] {
        const StringList requests = server.Requests();
        return std::find(requests.begin(), requests.end(), "<|101|>") != requests.end();
    }));
    // The identification first; then the poll due at once, the module list
    // and the stub's data. Whether the poll or the module list leaves first
    // depends on whether the first tick comes before the identification's
    // reply is read, which a loaded machine decides.
    const StringList requests = server.Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0], "<|100|>");
    StringList next(requests.begin() + 1, requests.begin() + 4);
    std::sort(next.begin(), next.end());
    EXPECT_EQ(next, (StringList{"<|100|>", "<|101|>", "<|130|>"}));
}

TEST_F(HostWindow, EveryLineReachesThePluginThenItsWindows) {
    auto window = Connected();
    const int before = Export<int (*)()>(*window, "StubMainMsgCount")();
    server.Broadcast("<|101|0|0|250|30|900|1000|1|>");
    ASSERT_TRUE(Spin([&] { return window->CalibrationLabel()->text() == "Calibration running"; }));
    EXPECT_EQ(Export<int (*)()>(*window, "StubMainMsgCount")(), before + 1);
    EXPECT_STREQ(Export<const char* (*)()>(*window, "StubLastMainMsg")(), "<|101|0|0|250|30|900|1000|1|>");
    auto* editor = window->Mdi()->subWindowList()[0]->widget()->findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->toPlainText().contains("<|101|0|0|250|30|900|1000|1|>"));
}

TEST_F(HostWindow, OverlongLineIsSkippedAndTheNextOneArrives) {
    auto window = Connected();
    server.Broadcast("<|109|" + std::string(9000, 'x') + "|>");  // 18000 bytes scrambled
    // This line shows that reading goes on: had it been lost with the rest of the long one, the
    // label would not change.
    server.Broadcast("<|101|0|0|250|30|900|1000|1|>");
    EXPECT_TRUE(Spin([&] { return window->CalibrationLabel()->text() == "Calibration running"; }));
    EXPECT_TRUE(window->Core().Identified());
}

TEST_F(HostWindow, LogViewSavesPrintsAndMails) {
    // The first line announces three lines, the others carry their number and come out of order,
    // and "@" ends the transfer. The view sorts by number, and a bar inside a line stays text:
    // "a|x", "b", "c".
    server.SetReply(200, {"<|200|3|>", "<|200|2|b|>", "<|200|1|a|x|>", "<|200|3|c|>", "<|200|@|>"});
    auto window = Connected();
    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    FileView* view = window->FindFileView(200);
    EXPECT_EQ(view->Text(), "a|x\nb\nc");
    EXPECT_TRUE(view->Editor()->isReadOnly());
    EXPECT_EQ(view->windowTitle(), "Log File");
    window->Mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(view->parentWidget()));
    EXPECT_TRUE(window->Action("FileSave")->isEnabled());

    // The name has no extension; the save adds LOG and writes CR LF after each line, the last one
    // included, although the editor holds them parted by LF.
    saveName = tree.File("events");
    window->FileSave();
    EXPECT_EQ(test::ReadFile(tree.File("events.LOG")), "a|x\r\nb\r\nc\r\n");
    window->FilePrint();
    EXPECT_GT(fs::file_size(tree.File("print.pdf")), 500u);
    window->FileSend();
    EXPECT_EQ(mails, (std::vector<std::string>{"Log File.LOG|Ondalink - Log File|a|x\r\nb\r\nc\r\n"}));

    // Asking again empties the open view at once.
    server.SetReply(200, {});
    // The server now stays silent on 200, so the empty text comes from the request itself and not
    // from a new transfer.
    window->FileViewFile(200);
    EXPECT_EQ(view->Text(), "");
    // That request is left unanswered and its hourglass with it; the application is shared, so the
    // cursor is put back for the next test.
    QApplication::restoreOverrideCursor();
}

TEST_F(HostWindow, HourglassOfAFileRequestEndsWithTheTransferThatAnswersIt) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    auto window = ConnectedAndSettled();
    // Asked twice before the answer came: one request, one transfer.
    server.SetReply(200, {"<|200|1|>", "<|200|1|a|>", "<|200|@|>"});
    // Qt keeps override cursors on a stack, so two requests that each pushed one would need two
    // restores. A null override cursor after the transfer shows that the stack is empty.
    window->FileViewFile(200);
    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A transfer that never completed, then one that did.
    server.SetReply(201, {"<|201|2|>", "<|201|1|x|>"});
    // Two lines are announced, one is sent and the end does not come. Waiting until the plug-in
    // has seen that line makes sure that the second request comes after the broken transfer.
    window->FileViewFile(201);
    ASSERT_TRUE(
        Spin([&] { return std::string(Export<const char* (*)()>(*window, "StubLastMainMsg")()) == "<|201|1|x|>"; }));
    server.SetReply(201, {"<|201|1|>", "<|201|1|y|>", "<|201|@|>"});
    window->FileViewFile(201);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(201) != nullptr; }));
    // The "x" of the broken transfer must not show up in the view, and the one finished transfer
    // has to end the hourglass of both requests.
    EXPECT_EQ(window->FindFileView(201)->Text(), "y");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A transfer nobody asked for leaves another command's cursor alone.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    server.Broadcast("<|200|@|>");
    ASSERT_TRUE(
        Spin([&] { return std::string(Export<const char* (*)()>(*window, "StubLastMainMsg")()) == "<|200|@|>"; }));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    QApplication::restoreOverrideCursor();
}

// While the limit holds, no file of this process may grow beyond bytes: a
// write past it fails as on a full disk.
class FileSizeLimit {
public:
    // The limit applies to the whole process, so an object should live no longer than the write
    // under test. SIGXFSZ has to be ignored, since its default action ends the process; with it
    // ignored, the write fails with an error the code can handle.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // The soft limit alone is lowered. The hard one stays, because an ordinary process could
        // not raise it again when the destructor puts the old values back.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The signal is restored after the limit, so no write can meet the low limit with the
        // default action in force.
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(HostWindow, SaveThatCannotBeWrittenWholeKeepsTheOldFile) {
    FileView view("Log File", "LOG", "Log files (*.log)");
    std::string text, saved;
    // With CR LF the lines make 158890 bytes: 37 to 40 each, as the number takes one to four
    // digits. That is far above the 16384 allowed below, so the write breaks off part way.
    for (int i = 0; i < 4000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a log that no longer fits";
        text += (i ? "\n" : "") + line;
        saved += line + "\r\n";
    }
    view.Editor()->setPlainText(QString::fromStdString(text));
    const std::string file = tree.File("kept.LOG");
    test::WriteFile(file, "old\r\n");
    // The number of entries in the folder, to notice a temporary file left behind by the failed
    // save.
    const auto before = std::distance(fs::directory_iterator(tree.path()), fs::directory_iterator());
    std::string error;
    {
        FileSizeLimit limit(16384);
        EXPECT_FALSE(view.SaveTextToFile(file, error));
    }
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_TRUE(test::ReadFile(file) == "old\r\n") << fs::file_size(file) << " bytes";
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.path()), fs::directory_iterator()), before);

    // Without the limit the same save replaces it whole.
    ASSERT_TRUE(view.SaveTextToFile(file, error)) << error;
    EXPECT_TRUE(test::ReadFile(file) == saved) << fs::file_size(file) << " bytes";
}

// What a tip shows: Qt takes a tip that looks like markup as rich text.
QString ShownTip(const QString& tip) {
    // Reading the document back as plain text gives what a user would see. A tip with raw bold
    // tags comes back without them and so differs from what the server sent.
    QTextDocument document;
    if (Qt::mightBeRichText(tip)) {
        document.setHtml(tip);
    } else {
        document.setPlainText(tip);
    }
    return document.toPlainText();
}

TEST_F(HostWindow, ServerTextsInTheInformationPanelTipsStayPlainText) {
    const std::string model = "<b>Brisa</b> <img src=\"/dev/zero\">";
    // Both kinds of text are needed: fields with markup would be drawn as rich text if left raw,
    // while "Vela & Co" looks like plain text and would show the code of an escaped ampersand
    // literally.
    server.SetReply(100, {"<|100|" + model + "|Vela & Co|1|900|1000|<i>1.2</i>|SN<42>|StubPlugin.so|1|Lab||>"});
    auto window = Connected();
    EXPECT_EQ(ShownTip(window->InfoValue("UpsModel")->toolTip()).toStdString(), model);
    EXPECT_EQ(ShownTip(window->InfoValue("UpsFamily")->toolTip()).toStdString(), "Vela & Co");
    EXPECT_EQ(ShownTip(window->InfoValue("UpsFirmware")->toolTip()).toStdString(), "<i>1.2</i>");
    EXPECT_EQ(ShownTip(window->InfoValue("UpsSerialNo")->toolTip()).toStdString(), "SN<42>");
    EXPECT_EQ(window->InfoValue("UpsSerialNo")->text(), "SN<42>");
}

TEST_F(HostWindow, ViewClosedByALostConnectionWhileTheSaveDialogIsOpenSavesNothing) {
    server.SetReply(200, {"<|200|1|>", "<|200|1|a|>", "<|200|@|>"});
    auto window = Connected();
    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    window->Mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->FindFileView(200)->parentWidget()));
    // The connection is dropped while the save dialog is up, and the wait holds the dialog until
    // the view is gone. FileSave then gets a valid name for a view that no longer exists.
    whileChoosing = [&] {
        server.DropClients();
        ASSERT_TRUE(Spin([&] { return window->FindFileView(200) == nullptr; }));
    };
    saveName = tree.File("late");
    window->FileSave();
    EXPECT_FALSE(fs::exists(tree.File("late.LOG")));
    EXPECT_FALSE(window->Core().ServerActionsEnabled());
}

TEST_F(HostWindow, ItemStatesReachEveryToolsMenuAndTheFileGroup) {
    // A file of no lines: the announced count 0 completes the transfer without an end mark.
    server.SetReply(201, {"<|201|0|>"});
    auto window = Connected();
    window->FileViewFile(201);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(201) != nullptr; }));
    window->ToolsMenuExecute(2);  // the stub checks its Tools item 2
    EXPECT_EQ(window->StatusText(), " buzzer toggled");
    auto checked = [](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->property("Tag").toInt() == 2) return a->isChecked();
        }
        return false;
    };
    EXPECT_TRUE(checked(window->ToolsMenu()));
    EXPECT_TRUE(checked(window->PopupToolsMenu()));
    EXPECT_TRUE(checked(window->FindFileView(201)->PopupMenu()->findChild<QMenu*>("popTools")));
    QWidget* stub = nullptr;
    for (QMdiSubWindow* sub : window->Mdi()->subWindowList()) {
        if (sub->widget()->objectName() == "StubWindow") stub = sub->widget();
    }
    ASSERT_NE(stub, nullptr);
    QMenu* stubTools = stub->findChild<QMenu*>("PopupMenu")->actions()[0]->menu();
    EXPECT_TRUE(checked(stubTools));

    // Item 200 of the file commands stands for the group: switched off once, it disables save and,
    // as checked further down, print.
    window->Bridge().SetItemState(pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, false);
    EXPECT_FALSE(window->Action("FileSave")->isEnabled());
    window->Bridge().SetItemState(pluginapi::MenuTag::Ups, 5, pluginapi::ItemStateMode::Enabled,
                                  true);  // the Ups menu has no states
    // Still off from the call with item 200; the Ups call in between must not have switched it on.
    EXPECT_FALSE(window->Action("FilePrint")->isEnabled());
}

TEST_F(HostWindow, SavePrintAndSendFollowTheActiveChild) {
    server.SetReply(200, {"<|200|1|>", "<|200|1|a|>", "<|200|@|>"});
    auto window = Connected();
    auto enabled = [&] {
        std::string states;
        for (const char* name : {"FileSave", "FilePrint", "FileSend"})
            states += window->Action(name)->isEnabled() ? '1' : '0';
        return states;
    };
    ASSERT_EQ(window->Mdi()->subWindowList().size(), 1);
    QMdiSubWindow* stub = window->Mdi()->subWindowList()[0];
    window->Mdi()->setActiveSubWindow(stub);
    EXPECT_EQ(enabled(), "000") << "a data window has nothing to save";
    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    auto* view = qobject_cast<QMdiSubWindow*>(window->FindFileView(200)->parentWidget());
    window->Mdi()->setActiveSubWindow(view);
    EXPECT_EQ(enabled(), "111");
    window->Mdi()->setActiveSubWindow(stub);
    EXPECT_EQ(enabled(), "000");
    // A plug-in text window asks for them while it is active.
    window->Bridge().SetItemState(pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, true);
    EXPECT_EQ(enabled(), "111");
    // The plug-in takes its request back before another child becomes active. The view then
    // enables the group on its own, and the return to the stub shows that the earlier request left
    // nothing behind.
    window->Bridge().SetItemState(pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, false);
    window->Mdi()->setActiveSubWindow(view);
    EXPECT_EQ(enabled(), "111");
    window->Mdi()->setActiveSubWindow(stub);
    EXPECT_EQ(enabled(), "000");
}

TEST_F(HostWindow, LostConnectionDuringAToolFreesTheLibraryOnlyAfterItReturns) {
    auto window = Connected();
    int callsDuringLoss = -1;
    // Fires inside the tool's modal loop, since ToolsMenuExecute below does not return before the
    // dialog is closed.
    QTimer::singleShot(50, [&] {
        callsDuringLoss = window->Plugin().RunningCalls();
        server.DropClients();
    });
    // Closes the dialog after 20 seconds if the loss does not. A watchdog that is still active
    // afterwards shows that it was the loss.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.start(20000);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    window->ToolsMenuExecute(1);  // the modal dialog; closed by the loss
    EXPECT_TRUE(watchdog.isActive()) << "the dialog did not close on the loss";
    EXPECT_TRUE(window->Plugin().Loaded());  // freed only at a later tick
    EXPECT_FALSE(window->Core().Identified());
    EXPECT_EQ(notices.back(), "48:Connection to 127.0.0.1 lost");
    // The unload comes from the event loop, when the tool's call has left the stack; freeing the
    // library earlier would pull the code from under the running call.
    ASSERT_TRUE(Spin([&] { return !window->Plugin().Loaded(); }));
    EXPECT_FALSE(window->Core().DisconnectPending());
    EXPECT_GT(callsDuringLoss, 0);  // the loss came while CreateTool ran
}

TEST_F(HostWindow, LostConnectionUnderAWindowsOwnBoxKeepsTheWindowUntilItReturns) {
    auto window = Connected();
    // QPointer turns null when the widget is deleted, so the end of the test can see the deletion
    // without touching the widget.
    QPointer<QWidget> stub = window->Mdi()->subWindowList()[0]->widget();
    QAction* ask = stub->findChild<QAction*>("Ask");
    ASSERT_NE(ask, nullptr);
    bool lossSeen = false;
    QTimer::singleShot(50, [&] { server.DropClients(); });
    QElapsedTimer since;
    since.start();
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Kept once seen. The loss is checked before the box is looked for, so short of the time
        // limit the box is not answered while the window still counts as identified.
        if (!lossSeen) lossSeen = !window->Core().Identified();
        // Answered once the loss was handled (or after 20 s, so a fault
        // cannot hang the test).
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && (lossSeen || since.elapsed() > 20000)) box->reject();
    });
    answer.start();
    ask->trigger();  // returns after the box; the window's code then touches the window
    EXPECT_TRUE(lossSeen);
    ASSERT_TRUE(Spin([&] { return stub.isNull() && !window->Plugin().Loaded(); }));
}

TEST_F(HostWindow, PasswordIsProvedToTheServerAndRemembered) {
    const std::string challenge = "00112233445566778899aabbccddeeff";
    server.SetReply(100, {IdentityLine("Brisa 1000", challenge)});
    // What the client has to send, made from the password and the challenge. The handler below
    // accepts this proof and not the password itself.
    const std::string proof = platform::HmacSha256Hex("secret", challenge).value();
    server.SetHandler(160, [proof](const StringList& fields) {
        return StringList{!fields.empty() && fields[0] == proof ? "<|160|1|>" : "<|160|0|>"};
    });
    auto window = Connected();
    ASSERT_TRUE(window->Core().PasswordRequired());
    // The second entry has blanks around it and has to match a proof made without them, so they
    // must be trimmed on the way.
    std::vector<std::string> typed = {"wrong", "  secret "};
    QTimer typer;
    typer.setInterval(20);
    QObject::connect(&typer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Other modal windows, such as the wrong password box, are left to the box answerer. The
        // name is checked before the cast below, which checks nothing itself.
        if (!dialog || dialog->objectName() != "PasswordDialog" || typed.empty()) return;
        auto* password = static_cast<PasswordDialog*>(dialog);
        if (!password->Ok()->isEnabled()) return;  // the last proof is still under way
        password->Edit()->setText(QString::fromStdString(typed.front()));
        password->RememberBox()->setChecked(true);
        // Removed before accept, so that a tick arriving during accept cannot type the same entry
        // again.
        typed.erase(typed.begin());
        password->accept();
    });
    typer.start();
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    int granted = 0;
    window->AskPassword([&] { ++granted; });
    ASSERT_TRUE(Spin([&] { return granted == 1; }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Wrong password");
    EXPECT_FALSE(window->Core().PasswordRequired());  // remembered
    window->AskPassword([&] { ++granted; });
    EXPECT_EQ(granted, 2);  // at once, without a dialog
}

TEST_F(HostWindow, CommandLineConnectIsQuietAndLeavesTheRegistry) {
    // A leading c gives the server, a leading p the port. With arguments MakeWindow leaves the
    // startup state alone, so the window carries out the command line without further help.
    auto window = MakeWindow({"c127.0.0.1", "p" + std::to_string(server.Port())});
    ASSERT_TRUE(Spin([&] { return window->Core().Identified(); }));
    // The target of the command line is kept out of the settings and, as checked next, out of the
    // registry.
    EXPECT_TRUE(window->Core().Settings().ipAddr.empty());
    EXPECT_FALSE(RegValueExists(kTeskalKey, "IpAddr", *registry) &&
                 !ReadRegString(kTeskalKey, "IpAddr", "", false, *registry).empty());
    EXPECT_TRUE(notices.empty());
    // The same address shows as "this computer" here, while a connect from the settings shows the
    // address itself.
    EXPECT_EQ(window->PanelTexts()[0], "Connected to this computer");
}

TEST_F(HostWindow, FiftyConnectDisconnectCyclesLeaveNothingBehind) {
    auto window = MakeWindow();
    window->Core().SetStartupState(3);
    window->Core().Settings().ipAddr = "127.0.0.1";
    window->Core().Settings().ipPort = server.Port();
    window->Core().Settings().muteConnection = true;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(ConnectAndWait(*window)) << "cycle " << i;
        ASSERT_TRUE(window->Plugin().Loaded());
        // No plug-in call is running, so the library is freed before FileDisconnect returns,
        // unlike after a loss in the middle of a tool.
        window->FileDisconnect();
        ASSERT_FALSE(window->Plugin().Loaded());
    }
    ASSERT_TRUE(Spin([&] {
        // Readers may end a little after their connection is closed, so they are reaped again on
        // each check until none is left.
        window->Connection().Reap();
        return window->Connection().ReaderCount() == 0;
    }));
    EXPECT_TRUE(window->Mdi()->subWindowList().isEmpty());
}

TEST_F(HostWindow, HostileLibraryNameLoadsNothing) {
    // The name leads out of the plug-in folder with a parent step. The connection itself still
    // succeeds, as Connected checks; just the library is refused.
    server.SetReply(100, {IdentityLine("Brisa 1000", "", "../StubPlugin.so")});
    // Set up before the connect, because a box that nobody answers would hold the test inside its
    // own loop.
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    auto window = Connected();
    EXPECT_FALSE(window->Plugin().Loaded());
    ASSERT_TRUE(Spin([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The library name comes from the server, so a box that may quote it has to show plain text
    // and not markup.
    EXPECT_EQ(boxes.Boxes()[0].format, Qt::PlainText);
    EXPECT_TRUE(window->UpsMenu()->actions().isEmpty());
}

TEST_F(HostWindow, UnreachableServerLeavesTheWindowResponsive) {
    // The window's loop runs while the connect is under way (here a
    // closed port that refuses at once), then the failure is told.
    auto window = MakeWindow();
    window->Core().SetStartupState(3);
    window->Core().Settings().ipAddr = "127.0.0.1";
    window->Core().Settings().ipPort = 1;
    int ticks = 0;
    QTimer probe;
    // An interval of 0 fires on each pass of the event loop, so a count above zero shows that the
    // loop kept running.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start();
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    EXPECT_FALSE(ConnectAndWait(*window));
    ASSERT_TRUE(Spin([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Cannot connect to 127.0.0.1");
    EXPECT_GT(ticks, 0);
}

TEST_F(HostWindow, OptionsApplyStoresTheBoxAndCancelDoesNot) {
    std::vector<bool> stored;
    MapTexts texts;
    OptionsDialog dialog(texts, [&](bool mute) { stored.push_back(mute); });
    dialog.Prepare(false);
    EXPECT_FALSE(dialog.Apply()->isEnabled());
    dialog.Mute()->click();
    EXPECT_TRUE(dialog.Apply()->isEnabled());
    dialog.Apply()->click();
    EXPECT_FALSE(dialog.Apply()->isEnabled());
    EXPECT_EQ(stored, std::vector<bool>{true});
    // Starts from true and is clicked to false; the list still holds the single true, so reject
    // has stored nothing.
    dialog.Prepare(true);
    dialog.Mute()->click();
    dialog.reject();
    EXPECT_EQ(stored, std::vector<bool>{true});
}

TEST_F(HostWindow, ConnectDialogAlwaysOpensCollapsedAndKeepsAddressForLocal) {
    MapTexts texts;
    ConnectDialog dialog(texts);
    HostSettings settings;
    // The blanks make a rewrite visible: the dialog shows the address trimmed, but Store must
    // leave the setting as it was when the local computer is chosen.
    settings.ipAddr = " far-host ";
    dialog.Prepare(settings);
    EXPECT_FALSE(dialog.Expanded());
    dialog.SetExpanded(true);
    dialog.Prepare(settings);
    EXPECT_FALSE(dialog.Expanded());
    EXPECT_EQ(dialog.Address()->text(), "far-host");
    EXPECT_EQ(dialog.Port()->maximum(), 65535);
    EXPECT_EQ(dialog.Port()->minimum(), 1);
    dialog.Local()->setChecked(true);
    dialog.Address()->setText("other");
    dialog.Store(settings);
    EXPECT_TRUE(settings.localHost);
    // Neither the typed text nor the trimmed form has replaced the old address, which is still
    // there for a later remote connect.
    EXPECT_EQ(settings.ipAddr, " far-host ");
}

TEST_F(HostWindow, ServerShutdownAsksThenQueuesAndReportsTheResult) {
    server.SetReply(309, {"<|309|1|>"});
    auto window = Connected();
    test::QtBoxAnswerer yes(QMessageBox::Yes);
    window->FileServerShutdown();
    ASSERT_TRUE(Spin([&] { return !yes.Boxes().empty(); }));
    ASSERT_EQ(yes.Boxes().size(), 1u);
    EXPECT_EQ(yes.Boxes()[0].icon, QMessageBox::Question);
    ASSERT_TRUE(Spin([&] { return !notices.empty() && notices.back() == "64:Done"; }));

    server.SetReply(309, {"<|309|0|>"});
    window->FileServerShutdown();
    // The count goes on from the first shutdown: box 0 was its question, box 1 is the new
    // question, box 2 the warning for a reply of 0.
    ASSERT_TRUE(Spin([&] { return yes.Boxes().size() == 3u; }));
    EXPECT_EQ(yes.Boxes()[2].icon, QMessageBox::Warning);
}

TEST_F(HostWindow, PluginPopupItemsReachTheHostCommandsByTag) {
    auto window = Connected();
    QWidget* stub = window->Mdi()->subWindowList()[0]->widget();
    window->Mdi()->setActiveSubWindow(window->Mdi()->subWindowList()[0]);
    // As a text window does once it is active: it takes Save, Print and Send.
    window->Bridge().SetItemState(pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, true);
    QAction* save = nullptr;
    for (QAction* item : stub->findChild<QMenu*>("PopupMenu")->actions()) {
        if (item->property("Tag").toInt() == 203) save = item;
    }
    ASSERT_NE(save, nullptr);
    saveName = tree.File("window-text");
    save->trigger();
    // A plug-in window saves its own text: it got the name with the default extension.
    EXPECT_TRUE(stub->findChild<QPlainTextEdit*>()->toPlainText().contains(
        QString::fromStdString(tree.File("window-text.TXT"))));
}

TEST_F(HostWindow, F1OpensTheTopicOfTheNearestControlWithHelp) {
    test::WriteFile(tree.File("help/teskal/2010.html"), "<html><body>Connect</body></html>");
    auto window = MakeWindow();
    window->show();
    QWidget holder(window.get());
    // The edit has no help number of its own, so the search goes up to its parent and finds 2010,
    // which names the page 2010.html.
    holder.setProperty("HelpContext", 2010);
    QLineEdit edit(&holder);
    holder.show();
    edit.setFocus();
    QApplication::processEvents();
    window->HelpFromFocus();
    holder.setProperty("HelpContext", 9999);  // no page: the contents
    window->HelpFromFocus();
    EXPECT_EQ(opened,
              (std::vector<std::string>{tree.File("help/teskal/2010.html"), tree.File("help/teskal/index.html")}));
}

TEST_F(HostWindow, DialogsAreDrawnWithTheirTexts) {
    // Replaces the short test texts with the program's own language file before LangFileTexts is
    // built on it, so the pictures show real texts.
    test::WriteFile(tree.File("languages/Test.lng"), test::ReadFile(ONDALINK_SOURCE_LANGUAGE_FILE));
    LangFileTexts texts(tree.File("languages/Test.lng"));
    ConnectDialog connect(texts);
    HostSettings settings;
    settings.ipAddr = "ups-host";
    connect.Prepare(settings);
    connect.show();
    const QSize collapsed = connect.size();
    ASSERT_TRUE(connect.grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-connect.png"));
    connect.SetExpanded(true);
    QApplication::processEvents();
    EXPECT_GT(connect.size().height(), collapsed.height());
    ASSERT_TRUE(connect.grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-connect-advanced.png"));
    AboutDialog about(texts);
    EXPECT_EQ(about.Prepare(tree.File("bin/Teskal"), tree.File("custom")), 1);
    about.show();
    ASSERT_TRUE(about.grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-about.png"));
    PasswordDialog password(texts);
    password.show();
    ASSERT_TRUE(password.grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-password.png"));
}

TEST_F(HostWindow, AboutLinksToTheMakersWebPage) {
    // The fixture creates no such file, so the dialog has to manage without its texts; the link's
    // caption comes from the constant.
    LangFileTexts texts(tree.File("languages/none.lng"));
    AboutDialog about(texts);
    about.Prepare(tree.File("bin/Teskal"), tree.File("custom"));
    gui::TURLLabel* link = about.findChild<gui::TURLLabel*>("lblHomePage");
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link, about.HomePage());
    EXPECT_EQ(link->text(), kMakerWebPage);
    std::vector<std::string> opened;
    link->SetOpener([&opened](const QString& url) { opened.push_back(url.toStdString()); });
    about.show();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{kMakerWebPage});
}

TEST_F(HostWindow, AboutListsOnlyLibrariesWithBothExports) {
    // The right extension with the wrong content: the listing has to look inside a file, not just
    // at its name.
    test::WriteFile(tree.File("custom/notelf.so"), "not a library");
    EXPECT_EQ(ListPluginLibraries(tree.File("custom")).size(), 1u);
    EXPECT_EQ(ListPluginLibraries(tree.File("custom"))[0].name, "StubPlugin.so");
}

}  // namespace
}  // namespace ondalink::host

namespace ondalink::host {
namespace {

TEST_F(HostWindow, ToolbarButtonsShowImagesWithTheCaptionAsTip) {
    auto window = MakeWindow();
    auto* bar = window->findChild<QToolBar*>("MainToolBar");
    ASSERT_NE(bar, nullptr);
    int buttons = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) continue;
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (button == nullptr || button->objectName().startsWith("btnClose")) continue;
        ++buttons;
        const QAction* shown = button->defaultAction();
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->icon().isNull()) << shown->objectName().toStdString();
        // The tip names the command; the longer hint is the status bar's.
        QString caption = shown->text().remove('&');
        // The tip drops the marks that belong to a menu: the "&" of the shortcut and the dots that
        // announce a dialog.
        if (caption.endsWith("...")) caption.chop(3);
        EXPECT_EQ(shown->toolTip(), caption) << shown->objectName().toStdString();
        // Disabled, the image is faded grey, not the style's near copy of a
        // drawing that is grey already.
        const QImage normal = shown->icon().pixmap(24, QIcon::Normal).toImage();
        const QImage disabled = shown->icon().pixmap(24, QIcon::Disabled).toImage();
        // The disabled image must be more than 40 percent less opaque: with a normal mean of 100
        // it has to stay below 60.
        EXPECT_LT(MeanAlpha(disabled), MeanAlpha(normal) * 0.6) << shown->objectName().toStdString();
        EXPECT_TRUE(AllGrey(disabled)) << shown->objectName().toStdString();
    }
    EXPECT_EQ(buttons, 14);  // 7 file commands, Ups, Tools, 3 window commands, help, exit
    EXPECT_EQ(window->Action("FileServerShutdown")->statusTip(), "Shuts the server's computer down");
}

// The field value serves twice: it is the name of the registry value and, behind "btnClose", the
// name of the close button.
struct ClosableBar {
    const char* bar;
    const char* item;
    const char* value;
};

class HostWindowBars : public HostWindow, public testing::WithParamInterface<ClosableBar> {};

TEST_P(HostWindowBars, CloseButtonHidesTheBarUnchecksItsItemAndIsRemembered) {
    const ClosableBar& c = GetParam();
    {
        // The inner block destroys the first window, so the second one has to learn the state from
        // the registry.
        auto window = MakeWindow();
        window->show();
        auto* bar = window->findChild<QToolBar*>(c.bar);
        ASSERT_NE(bar, nullptr);
        auto* close = bar->findChild<QToolButton*>(QString("btnClose") + c.value);
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(bar->isVisible());
        close->click();
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(window->Action(c.item)->isChecked());
        // The default passed is the opposite of what is expected, here and at the end, so a
        // missing value cannot pass for a stored one.
        EXPECT_FALSE(ReadRegBool(kTeskalKey, c.value, true, false, *registry));
        // The other bars stay.
        EXPECT_TRUE(
            window->Action(std::string(c.item) == "mnuShowToolbar" ? "mnuShowInfobar" : "mnuShowToolbar")->isChecked());
    }
    // The next start keeps it closed, and the Show item brings it back.
    auto window = MakeWindow();
    window->show();
    auto* bar = window->findChild<QToolBar*>(c.bar);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(window->Action(c.item)->isChecked());
    window->Action(c.item)->trigger();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(ReadRegBool(kTeskalKey, c.value, false, false, *registry));
}

INSTANTIATE_TEST_SUITE_P(Bars, HostWindowBars,
                         testing::Values(ClosableBar{"MainToolBar", "mnuShowToolbar", "Toolbar"},
                                         ClosableBar{"ConnectionBar", "mnuShowConnInfo", "ConnectionBar"},
                                         ClosableBar{"InfoToolbar", "mnuShowInfobar", "Infobar"}));

TEST_F(HostWindow, PanelValuesAreShortenedAgainWhenThePanelIsResizedAndBoundTheWindowWidth) {
    // Too long for a panel of 180 pixels but not for one of 520, the first two widths tried below.
    const std::string model = "Brisa 1000 rack tower with a rather long model name";
    server.SetReply(100, {IdentityLine(model)});
    auto window = Connected();
    window->show();
    auto* dock = window->findChild<QDockWidget*>("TBXDockablePnlGeneral");
    ASSERT_NE(dock, nullptr);
    QLabel* value = window->InfoValue("UpsModel");
    // The minimum width has to be the dock plus a frame on either side: with a frame of 4 and a
    // dock of 180 that is 188.
    const int frame = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window.get());

    window->resizeDocks({dock}, {180}, Qt::Horizontal);
    // U+2026 is the ellipsis put in place of the cut end. The shortening may follow the resize
    // with a delay, so it is waited for.
    ASSERT_TRUE(Spin([&] { return value->text().endsWith(QChar(0x2026)); }));
    EXPECT_TRUE(QString::fromStdString(model).startsWith(value->text().chopped(1)));
    EXPECT_EQ(ShownTip(value->toolTip()).toStdString(), model);
    EXPECT_EQ(window->minimumWidth(), 2 * frame + dock->width());
    ASSERT_TRUE(window->grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-window-narrow-panel.png"));

    window->resizeDocks({dock}, {520}, Qt::Horizontal);
    ASSERT_TRUE(Spin([&] { return value->text().toStdString() == model; }));
    EXPECT_GT(dock->width(), 450);
    EXPECT_EQ(window->minimumWidth(), 2 * frame + dock->width());
    ASSERT_TRUE(window->grab().save(ONDALINK_SCREENSHOT_DIR "/teskal-window-wide-panel.png"));

    // Narrowed again, the value is cut again.
    window->resizeDocks({dock}, {200}, Qt::Horizontal);
    EXPECT_TRUE(Spin([&] { return value->text().endsWith(QChar(0x2026)); }));
    EXPECT_EQ(window->minimumWidth(), 2 * frame + dock->width());
}

}  // namespace
}  // namespace ondalink::host

namespace ondalink::host {
namespace {

// A server whose UPS link flaps (or that says so on purpose) sends lost and
// back again and again: one notice of each kind stays on the desktop.
TEST_F(HostWindow, AFlappingServerLeavesOneNoticeOfEachKind) {
    // With notices that stay open the host can find one of the same kind still showing; if they
    // closed at once, a new one could follow each line.
    noticesStayOpen = true;
    auto window = ConnectedAndSettled();
    ASSERT_EQ(notices.size(), 1u);  // connected
    for (int i = 0; i < 20; ++i) {
        server.Broadcast("<|500|>");
        // Waiting for the panel after each line makes sure that the line was handled, and so could
        // have raised a notice, before the next one is sent.
        ASSERT_TRUE(Spin([&] { return window->PanelTexts()[2] == "No UPS connected"; })) << i;
        server.Broadcast(IdentityLine("Brisa 1000"));
        ASSERT_TRUE(Spin([&] { return window->PanelTexts()[2] == "UPS: Brisa 1000"; })) << i;
    }
    // Connected, lost and back: one from the start and two from the 40 lines sent.
    EXPECT_EQ(notices.size(), 3u) << "one notice process per kind, not one per line";
}

// Six windows tiled one above the other: two columns, every window whole
// inside the visible area. Arrange Icons then lines up the minimised ones
// along the bottom and leaves the others where they are.
TEST_F(HostWindow, WindowMenuTilesInsideTheAreaAndArrangesOnlyTheIcons) {
    auto window = MakeWindow();
    window->resize(1000, 700);
    window->show();
    std::vector<QMdiSubWindow*> subs;
    for (int i = 0; i < 6; ++i) {
        auto* content = new QWidget;
        // The minimum height decides the layout: six times 120 is 720, more than the window's 700,
        // so one column cannot hold them whole. Two columns of three need 360 in height and 400 in
        // width.
        content->setMinimumSize(200, 120);
        subs.push_back(window->Mdi()->addSubWindow(content));
        subs.back()->setWindowTitle(QString("Window %1").arg(i + 1));
        subs.back()->show();
    }
    QApplication::processEvents();
    window->Action("WindowTileHorizontal")->trigger();
    QApplication::processEvents();
    const QRect area = window->Mdi()->viewport()->rect();
    std::set<int> columns;
    for (QMdiSubWindow* sub : subs) {
        EXPECT_TRUE(area.contains(sub->geometry())) << sub->windowTitle().toStdString() << " outside the area";
        columns.insert(sub->x());
    }
    EXPECT_EQ(columns.size(), 2u);

    for (int i : {1, 3, 4}) subs[i]->showMinimized();
    QApplication::processEvents();
    std::vector<QRect> open;
    for (int i : {0, 2, 5}) open.push_back(subs[i]->geometry());
    window->Action("WindowArrangeAll")->trigger();
    QApplication::processEvents();
    // The icons must touch: each starts where the one before it ended, the first at the left edge.
    int x = area.left();
    for (int i : {1, 3, 4}) {
        EXPECT_EQ(subs[i]->geometry().bottom(), area.bottom()) << i;
        EXPECT_EQ(subs[i]->x(), x) << i;
        x += subs[i]->width();
    }
    std::vector<QRect> after;
    for (int i : {0, 2, 5}) after.push_back(subs[i]->geometry());
    EXPECT_EQ(after, open) << "Arrange Icons moved the open windows";
}

// The credits sequence reaches the dialog whichever control has the focus.
TEST_F(HostWindow, AboutSeesTheKeysBeforeTheGrid) {
    LangFileTexts texts(tree.File("languages/none.lng"));
    AboutDialog about(texts);
    ASSERT_EQ(about.Prepare(tree.File("bin/Teskal"), tree.File("custom")), 1);
    about.show();
    // A control gets the keyboard focus when its window is active, so the dialog is activated and
    // the focus confirmed before keys are sent.
    QApplication::setActiveWindow(&about);
    about.Grid()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), about.Grid());
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    // The "x" shows that another key before the word does no harm, and the mixed case that
    // capitals do not matter. The grid has the focus and would otherwise use letters to search its
    // cells.
    QTest::keyClicks(about.Grid(), "xAbOuT");
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the grid took the keys";
    EXPECT_EQ(boxes.Boxes()[0].title, "Teskal Monitor");
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("Teskal Monitor"));
}

// A key the focused control leaves to the dialog (the Close button takes no
// letters) counts once; Escape still closes the dialog.
TEST_F(HostWindow, AboutCountsTheKeysOfTheButtonOnce) {
    LangFileTexts texts(tree.File("languages/none.lng"));
    AboutDialog about(texts);
    about.Prepare(tree.File("bin/Teskal"), tree.File("custom"));
    about.show();
    QApplication::setActiveWindow(&about);
    auto* close = about.findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    close->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), close);
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    // Ten keys spell the word twice, so two boxes are due. Were a key seen at the control and
    // again at the dialog, the letters would double and the word would not come together.
    QTest::keyClicks(close, "aboutABOUT");
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Rejected);
}

TEST_F(HostWindow, AboutShowsTheProgramIcon) {
    LangFileTexts texts(tree.File("languages/none.lng"));
    AboutDialog about(texts);
    about.Prepare(tree.File("bin/Teskal"), tree.File("custom"));
    auto* icon = about.findChild<QLabel*>("imaProgramIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
}

// The autonomy test's stop question tells what the server does: it keeps
// what was measured as the learned autonomy.
TEST(HostLanguage, AutonomyStopQuestionSaysTheMeasuredAutonomyIsKept) {
    const std::string language = test::ReadFile(ONDALINK_SOURCE_LANGUAGE_FILE);
    // The line break in the search ties the key to the start of a line, and at + 1 then skips it:
    // with at = 10 and the next break at 50, the text is the 39 characters from 11 to 49. A
    // missing final break still works, as substr stops at the end.
    const std::size_t at = language.find("\nCalibrationOffMsg=");
    ASSERT_NE(at, std::string::npos);
    const std::string text = language.substr(at + 1, language.find('\n', at + 1) - at - 1);
    EXPECT_EQ(text.find("not kept"), std::string::npos) << text;
    EXPECT_NE(text.find("is kept as the learned autonomy"), std::string::npos) << text;
}

}  // namespace
}  // namespace ondalink::host

namespace ondalink::host {
namespace {

// A close asked for in any state of the connection (SIGTERM, the window's
// close) closes the window at once, abandons what was under way, and opens
// no box afterwards, also when the wait it cut short would have run out.
struct CloseCase {
    const char* name;
    bool silentServer;  // accepts the connection, never identifies
    LinkState closedIn;
};

class HostWindowClose : public HostWindow, public testing::WithParamInterface<CloseCase> {};

TEST_P(HostWindowClose, ClosesAtOnceAndOpensNoBoxAfterwards) {
    const CloseCase& c = GetParam();
    // An empty answer keeps the server silent after it has accepted, so the window stays in
    // Identifying until the close.
    if (c.silentServer) server.SetReply(100, {});
    test::QtBoxAnswerer boxes(QMessageBox::Ok);
    auto window = MakeWindow();
    window->show();
    window->Core().Settings().ipAddr = "127.0.0.1";
    window->Core().Settings().ipPort = server.Port();
    window->Core().ConnectToServer();
    // The wait ends as soon as the state is reached, so the close falls in that state and not in a
    // later one.
    ASSERT_TRUE(Spin([&] { return window->Core().State() == c.closedIn; }));
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Checked without running the loop again: close itself has to end the connection, not some
    // later event.
    EXPECT_EQ(window->Core().State(), LinkState::Idle);
    EXPECT_FALSE(window->Connection().Connected());
    // Nothing is left to run out: no tick comes, and what was posted before
    // the close tells nothing.
    EXPECT_FALSE(window->Timer().isActive());
    // The condition stays false, so this runs the loop for 300 ms and gives events posted before
    // the close the chance to open a box.
    Spin([] { return false; }, 300);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachState, HostWindowClose,
                         testing::Values(CloseCase{"Identifying", true, LinkState::Identifying},
                                         CloseCase{"Connected", false, LinkState::Connected}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::host
