/*
 * Runs the main window and joins the server connection, the host core and the plug-in's views.
 * Received lines go to the core, which calls back into the event methods here to refresh panels,
 * show messages, start or end the plug-in's views and pass lines on to them. User commands go the
 * other way, from the actions to the core, the file commands or a plug-in entry. A 100 ms timer
 * drives the core. Plug-in windows are deleted only while no plug-in code is running, and before
 * the library is freed.
 */
#include "diag/host/FrmTeskal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/CommonUtils.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/host/FileCommands.h"
#include "diag/host/FileView.h"
#include "diag/host/HostBars.h"
#include "diag/host/HostBoxes.h"
#include "diag/host/HostDialogs.h"
#include "diag/host/HostHelp.h"
#include "diag/host/InfoPanelView.h"
#include "diag/host/LogoMdiArea.h"
#include "diag/host/MdiCommands.h"
#include "gui/AuxCtrls.h"
#include "gui/QtDesktopUi.h"
#include "gui/Widgets.h"
#include "platform/Process.h"

namespace ondalink::host {

using namespace ondalink::protocol;

namespace {

constexpr const char* kTitle = "Teskal Monitor";

using gui::Q;

}  // namespace

// The parts are built in the order they need each other: the core takes the connection,
// WireActions looks its actions up in the bars, the bridge takes the core, the MDI area and the
// bars, and the file commands take the bridge. Moving a step up would hand it a pointer that is
// still empty.
FrmTeskal::FrmTeskal(std::string installFolder, std::string languageFile, std::vector<std::string> args,
                     platform::Registry& registry, HostOutside outside)
    : installFolder_(std::move(installFolder)),
      languageFile_(std::move(languageFile)),
      args_(std::move(args)),
      registry_(registry),
      outside_(WithDefaults(std::move(outside), installFolder_)),
      notices_([this](const std::string& text, int icon) { return outside_.startNotice(text, icon); },
               [](const std::string& text) {
                   WriteNoticeToStderr("notice not shown (one of its kind is still open): ", text);
               }),
      texts_(installFolder_ + "languages/" + languageFile_),
      clock_(platform::Clock::System()),
      session_(installFolder_ + "custom/", [this] { RetireWindows(); }) {
    setObjectName("MainForm");
    // The core needs the connection in its constructor, so the connection comes first. Its
    // callbacks capture this and look core_ up only when they run; none may fire before the next
    // statement has made the core.
    connection_ = std::make_unique<ServerConnection>(
        [this](bool connected, const std::string&) { core_->ConnectionOpened(connected); },
        [this](const std::string& line) { core_->HandleLine(line); }, [this] { core_->ConnectionLost(); });
    core_ = std::make_unique<HostCore>(static_cast<HostEvents&>(*this), *connection_, texts_, clock_, HostSettings{});
    mdi_ = new LogoMdiArea(kTitle, this);
    mdi_->setObjectName("MdiArea");
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    children_ = std::make_unique<PluginChildren>(*mdi_, session_.Library());
    QLinearGradient gradient(0, 0, 0, 800);
    gradient.setColorAt(0, QColor(70, 110, 160));
    gradient.setColorAt(1, QColor(30, 50, 90));
    mdi_->setBackground(QBrush(gradient));
    setCentralWidget(mdi_);
    bars_ = std::make_unique<HostBars>(*this, *mdi_, registry_,
                                       [this](pluginapi::MenuTag menu, int index) { ChoosePluginEntry(menu, index); });
    WireActions();
    // The window never gets narrower than the dock: it follows its resizes.
    bars_->InfoDock().installEventFilter(this);
    bridge_ = std::make_unique<HostBridge>(
        HostBridge::Parts{this,
                          mdi_,
                          &bars_->Status(),
                          bars_->Menus().Menus(pluginapi::MenuTag::Tools),
                          {&bars_->At("FileSave"), &bars_->At("FilePrint"), &bars_->At("FileSend")}},
        HostBridge::Services{*core_, session_.Library(), notices_, outside_.mail, [this](int context) {
                                 // A context of 0 opens the contents page; another value is passed
                                 // on as the topic to show.
                                 ShowHelpCommand(context == 0 ? kHelpContents : kHelpContext, context);
                             }});
    files_ = std::make_unique<FileCommands>(*mdi_, texts_, outside_, *bridge_, *children_,
                                            [this](const std::string& text) { ShowWarning(text); });
    // Qt also sends this signal with no window when the last one goes, so Save, Print and Send are
    // worked out again then too.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        UpdateFileActions();
        mdi_->viewport()->update();
    });
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    connectDialog_ = std::make_unique<ConnectDialog>(texts_, this);
    connect(connectDialog_.get(), &QDialog::accepted, this, [this] {
        // ConnectToServer takes no arguments, so the dialog's values have to be in the core's
        // settings before it is called.
        connectDialog_->Store(core_->Settings());
        BeginConnectCursor();
        core_->ConnectToServer();
    });
    optionsDialog_ = std::make_unique<OptionsDialog>(
        texts_,
        [this](bool mute) {
            core_->Settings().muteConnection = mute;
            // The new value already holds for this run; if storing it fails, only the message is
            // shown and the setting is not rolled back.
            try {
                SaveHostBool(registry_, "MuteConnection", mute);
            } catch (const std::exception& e) {
                ShowErrorMessage(e.what(), false);
            }
        },
        this);
    aboutDialog_ = std::make_unique<AboutDialog>(texts_, this);
}

// The order matters. The timer stops first, so no tick meets windows half gone. Deferred deletions
// are then carried out by hand, because the destructors of plug-in windows are code of the library
// and it must still be loaded when they run. Only after that is it freed.
FrmTeskal::~FrmTeskal() {
    timer_.stop();
    children_->DeleteAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session_.Library().Free();
}

QAction* FrmTeskal::Action(const char* name) const {
    return bars_->Action(name);
}

void FrmTeskal::WireActions() {
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"FileConnect", [this] { FileConnect(); }},
        {"FileDisconnect", [this] { FileDisconnect(); }},
        {"FileViewLog", [this] { FileViewFile(MsgLogFile); }},
        {"FileViewData", [this] { FileViewFile(MsgDataFile); }},
        {"FileSave", [this] { FileSave(); }},
        {"FilePrint", [this] { FilePrint(); }},
        {"FileSend", [this] { FileSend(); }},
        {"FileOptions",
         [this] {
             optionsDialog_->Prepare(core_->Settings().muteConnection);
             optionsDialog_->open();
         }},
        {"FileServerShutdown", [this] { FileServerShutdown(); }},
        {"FileExit", [this] { close(); }},
        {"WindowCascade", [this] { mdi_->cascadeSubWindows(); }},
        {"WindowTileHorizontal", [this] { TileChildrenHorizontally(*mdi_); }},
        {"WindowTileVertical", [this] { TileChildrenVertically(*mdi_); }},
        {"WindowArrangeAll", [this] { ArrangeChildIcons(*mdi_); }},
        {"WindowMinimize",
         [this] {
             if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->showMinimized();
         }},
        {"WindowMinimizeAll",
         [this] {
             for (QMdiSubWindow* sub : mdi_->subWindowList()) sub->showMinimized();
         }},
        {"WindowClose",
         [this] {
             if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->close();
         }},
        {"WindowCloseAll", [this] { WindowCloseAll(); }},
        {"WindowStandardLayout", [this] { WindowStandardLayout(); }},
        {"HelpContents", [this] { ShowHelpCommand(kHelpContents); }},
        {"HelpIndex", [this] { ShowHelpCommand(kHelpKey); }},
        {"HelpTopicSearch", [this] { ShowHelpCommand(kHelpPartialKey); }},
        {"HelpOnHelp", [this] { ShowHelpCommand(kHelpContents); }},
        {"BrowseURL", [this] { outside_.open(kMakerWebPage); }},
        {"HelpAbout",
         [this] {
             aboutDialog_->Prepare(installFolder_ + "bin/Teskal", session_.CustomFolder());
             aboutDialog_->open();
         }},
    };
    for (const auto& [name, run] : commands) {
        // The command is copied into the lambda, since the commands array ends with this method
        // while the connection lasts. The form run = run is needed because C++17 does not let a
        // lambda capture a structured binding by its plain name.
        connect(&bars_->At(name), &QAction::triggered, this, [run = run] { run(); });
    }
}

void FrmTeskal::Start() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(kTitle);
    HostSettings settings = LoadHostSettings(registry_);
    core_->Settings() = settings;
    const std::vector<uint8_t> state = LoadToolbarsPos(registry_);
    // An empty state means there is no layout to restore. restoreState finds bars and docks by
    // object name, so it can only run once the constructor has made them.
    if (!state.empty()) {
        restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
    }
    bars_->ShowAsSet(settings);
    if (std::filesystem::is_regular_file(texts_.Path())) {
        bars_->ApplyTexts(texts_);
    } else {
        // The wait cursor is lifted while the message is up and then pushed again, so that the
        // restore at the end of the method still has exactly one to remove.
        QApplication::restoreOverrideCursor();
        ShowErrorMessage("File not exists:\r" + texts_.Path() + "\r\rPlease reinstall Ondalink", false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Read after the texts are applied, so the base is the caption in the chosen language.
    // RefreshPanels builds the caption from this base each time and not from the text on the
    // action, which keeps server names from piling up.
    shutdownBaseCaption_ = bars_->At("FileServerShutdown").text().toStdString();
    if (QScreen* screen = QApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    UpdateMinimumWidth();
    core_->DisconnectFromServer();
    timer_.start();
    QApplication::restoreOverrideCursor();
}

// Stopping the timer keeps a nested event loop, such as that of a message box, from entering the
// tick a second time. Starting it afterwards counts the next 100 ms from the end of the work, so
// slow ticks do not queue up.
void FrmTeskal::Tick() {
    timer_.stop();
    core_->Tick();
    connection_->Reap();
    timer_.start();
}

// ---- HostEvents -------------------------------------------------------------

void FrmTeskal::RefreshPanels() {
    const ConnectionPanels panels = core_->Panels();
    bars_->Panel(0).SetCaption(Q(panels.conn));
    bars_->Panel(1).SetCaption(Q(panels.location));
    bars_->Panel(2).SetCaption(Q(panels.ups));
    bars_->Info().Show(core_->Info());
    // A calibration shown for one server must not stay on the panel once the core no longer has an
    // identified one.
    if (!core_->Identified()) bars_->Info().ClearCalibration();
    const bool actions = core_->ServerActionsEnabled();
    for (const char* name : {"FileDisconnect", "FileViewLog", "FileViewData", "FileServerShutdown"}) {
        bars_->At(name).setEnabled(actions);
    }
    bars_->At("FileServerShutdown")
        .setText(Q(ShutdownCaption(shutdownBaseCaption_, actions, core_->ServerDisplayName())));
}

void FrmTeskal::ShowConnectionPanel(const std::string& text) {
    bars_->Panel(0).SetCaption(Q(text));
}

void FrmTeskal::ShowNotice(NoticeKind kind, const std::string& text, int icon) {
    notices_.Offer(kind, text, icon);
}

void FrmTeskal::ShowWarning(const std::string& text) {
    OpenHostBox(this, text, kMbIconWarning);
}

// Qt keeps override cursors on a stack, so each push needs one pop. The flag lets repeated calls
// push a single cursor, which ConnectEnded takes off.
void FrmTeskal::BeginConnectCursor() {
    if (connectCursor_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    connectCursor_ = true;
}

void FrmTeskal::ConnectEnded() {
    // Without this test a second end of the same attempt would pop a cursor that another command
    // had pushed, such as the one for a file transfer.
    if (!connectCursor_) return;
    QApplication::restoreOverrideCursor();
    connectCursor_ = false;
}

void FrmTeskal::SetPluginFile(const std::string& fileName) {
    session_.SetLibraryFile(fileName);
}

// Ends in one of three ways: the server reports no UPS (model "&"), the plug-in does not start, or
// the menus are filled and the default window opens. The messages of all three appear only in
// startup states 2 and 3; in other states the first two return silently.
void FrmTeskal::StartUpsView() {
    const StringList& identity = core_->Identity();
    // The items are read by index below, so a list of any other length stops here.
    if (identity.size() != kIdentityItems) return;
    const bool gated = core_->StartupState() == 2 || core_->StartupState() == 3;
    const std::string name = core_->ServerDisplayName();
    const std::string connectedTo = ExpandText(texts_.Host("ConnectedToMsg"), name);
    if (Trim(identity[kIdModel]) == "&") {
        if (gated) ShowWarning(connectedTo + "\r" + texts_.Host("NoUPSConnectedMsg"));
        return;
    }
    std::string why;
    if (!session_.Start(identity[kIdPlugin], why)) {
        // The name came from the network: it is shown as plain text only.
        if (gated) {
            std::string shown = session_.CustomFolder() + identity[kIdPlugin];
            // std::tolower is undefined for negative values, which a plain char above 127 can
            // have; taking the character as unsigned char avoids that.
            std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::tolower(c); });
            ShowWarning(texts_.Host("WarnFileNotExist") + "\r" + shown + "\r\r" + texts_.Host("WarnPleaseReinstall") +
                        " Ondalink\r\r\r" + connectedTo);
        }
        return;
    }
    // The entries come from the session, so the menus can be filled only after Start has
    // succeeded. A menu that got no entries stays disabled, and the standard layout depends on the
    // UPS menu having some.
    bars_->Menus().Fill(session_.Entries(pluginapi::MenuTag::Ups), session_.Entries(pluginapi::MenuTag::Tools));
    const bool ups = bars_->Menus().HasEntries(pluginapi::MenuTag::Ups);
    const bool tools = bars_->Menus().HasEntries(pluginapi::MenuTag::Tools);
    bars_->Menus().SetEnabled(pluginapi::MenuTag::Ups, ups);
    bars_->Menus().SetEnabled(pluginapi::MenuTag::Tools, tools);
    bars_->At("UpsMenu").setEnabled(ups);
    bars_->At("ToolsMenu").setEnabled(tools);
    bars_->At("WindowStandardLayout").setEnabled(ups);
    OpenDefaultChild();
    mdi_->tileSubWindows();
    if (!core_->Settings().muteConnection && gated) {
        ShowNotice(NoticeKind::Connected, connectedTo + "\r" + texts_.Host("UpsModel") + " " + identity[kIdModel],
                   kIconInformation);
    }
}

bool FrmTeskal::EndUpsView() {
    // While plug-in code is on the stack (a menu command, a box a window
    // asked for), its windows leave the MDI area hidden and are deleted by
    // the first tick after that code returned; otherwise at once.
    const bool pluginRunning = session_.CodeRunning();
    children_->EndView(pluginRunning);
    bridge_->ForgetFileGroup();
    // The dialog is told while the session is still open, because its own plug-in code handles the
    // message; session_.End comes further down.
    if (pluginapi::PluginWindow* dialog = bridge_->ActiveDialog()) {
        children_->Send(dialog, dialog->Widget(), pluginapi::WindowMessage::Disconnected, "");
    }
    // Carries out the queued deletions now, so the windows are gone before the session ends. While
    // plug-in code is running this is left to RetireWindows.
    if (!pluginRunning) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bars_->Menus().Clear();
    const bool freed = session_.End();
    core_->ForgetPassword();
    bars_->Menus().SetEnabled(pluginapi::MenuTag::Ups, false);
    bars_->Menus().SetEnabled(pluginapi::MenuTag::Tools, false);
    for (const char* name : {"UpsMenu", "ToolsMenu", "WindowStandardLayout"}) bars_->At(name).setEnabled(false);
    UpdateFileActions();
    return freed;
}

void FrmTeskal::ProcessCommandLine() {
    const HostCommandLine line = ParseHostCommandLine(args_);
    // A command line that does not ask for a quiet connection leads to the connect dialog, which
    // sets the wait cursor itself once it is accepted; the quiet path has to set it here.
    if (!line.ConnectsQuietly()) {
        FileConnect();
        return;
    }
    BeginConnectCursor();
    core_->ConnectFromCommandLine(line.server, line.port);
}

// Called from PluginTick and through the callback given to the session in the constructor. It does
// nothing while plug-in code is running, since a window deleted then might still have one of its
// own methods on the stack; a later call finishes the job.
void FrmTeskal::RetireWindows() {
    if (session_.CodeRunning()) return;
    children_->DeleteRetired();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FrmTeskal::PluginTick() {
    // Windows kept from an ended view are dealt with before the session does its own work for this
    // tick.
    RetireWindows();
    session_.Tick();
}

void FrmTeskal::CalibrationChanged() {
    bars_->Info().ShowCalibration(core_->Calibration());
}

void FrmTeskal::ShutdownResult(bool accepted) {
    if (accepted) {
        ShowNotice(NoticeKind::ShutdownAccepted, texts_.Custom("SuccessResult"), kIconInformation);
    } else {
        ShowWarning(ExpandText(texts_.Host("ShutdownErrMsg"), core_->ServerDisplayName()));
    }
}

void FrmTeskal::TransferComplete(int code, const StringList& lines) {
    files_->Show(code, lines, [this](FileView& view) {
        // The popup gets the shared action objects, not copies, so when UpdateFileActions enables
        // or disables them the change shows here as well.
        for (const char* name : {"FileSave", "FilePrint", "FileSend"}) view.PopupMenu()->addAction(&bars_->At(name));
        view.PopupMenu()->addSeparator();
        bars_->Menus().CopyInto(*view.PopupMenu());
        view.PopupMenu()->addSeparator();
        for (const char* name : {"FileViewLog", "FileViewData", "-", "WindowMinimize", "WindowMinimizeAll",
                                 "WindowClose", "WindowCloseAll", "-", "WindowStandardLayout"}) {
            if (name[0] == '-') {
                view.PopupMenu()->addSeparator();
            } else {
                view.PopupMenu()->addAction(&bars_->At(name));
            }
        }
    });
    UpdateFileActions();
    // FileViewFile pushes one cursor however many files are asked for, and the flag makes the
    // first completed transfer pop it. A transfer that completes after that finds the flag clear
    // and leaves the cursor stack alone.
    if (transferCursor_) {
        QApplication::restoreOverrideCursor();
        transferCursor_ = false;
    }
}

void FrmTeskal::SaveConnectionSettings(const HostSettings& settings) {
    try {
        // The host:: prefix picks the free function; without it the name would find this method,
        // which takes different arguments.
        host::SaveConnectionSettings(registry_, settings);
    } catch (const std::exception& e) {
        ShowWarning(e.what());
    }
}

void FrmTeskal::ForwardToPlugin(const std::string& line) {
    session_.MainMsg(line);
}

void FrmTeskal::ForwardToWindows(const std::string& line) {
    children_->SendToAll(pluginapi::WindowMessage::ReplyLine, line);
    if (pluginapi::PluginWindow* dialog = bridge_->ActiveDialog()) {
        children_->Send(dialog, dialog->Widget(), pluginapi::WindowMessage::ReplyLine, line);
    }
}

// ---- plug-in ----------------------------------------------------------------

void FrmTeskal::ChoosePluginEntry(pluginapi::MenuTag menu, int index) {
    menu == pluginapi::MenuTag::Ups ? UpsMenuExecute(index) : ToolsMenuExecute(index);
}

// The low byte of the tag is the window's index: 0x0203 gives 3. A window already open under that
// index is restored and activated without asking for the password; only making a new one goes
// through RunPluginEntry.
void FrmTeskal::UpsMenuExecute(int tag) {
    // A named object and not a temporary, so it lasts until the method returns and the whole
    // command runs within it.
    const PluginSession::Command command(session_);
    if (!core_->Identified() || tag == -1) return;
    if (QMdiSubWindow* sub = children_->FindByTag(tag & 0xFF)) {
        sub->showNormal();
        mdi_->setActiveSubWindow(sub);
        return;
    }
    RunPluginEntry(pluginapi::MenuTag::Ups, tag & 0xFF, [this, index = tag & 0xFF] { CreatePluginChild(index); });
}

void FrmTeskal::ToolsMenuExecute(int tag) {
    const PluginSession::Command command(session_);
    if (!core_->Identified() || tag == -1) return;
    // The tag is passed on whole as the entry's index, whereas the UPS menu first cuts it down to
    // its low byte.
    RunPluginEntry(pluginapi::MenuTag::Tools, tag, [this, tag] { session_.RunTool(*bridge_, tag); });
}

// Runs the entry at once if it needs no password, still within the caller's Command object.
// Otherwise the caller may have returned long before the password is accepted and its Command
// object is gone, so the deferred run makes its own and checks again that a server is identified
// and the library loaded.
void FrmTeskal::RunPluginEntry(pluginapi::MenuTag menu, int index, std::function<void()> run) {
    if (!session_.PasswordRequired(menu, index)) {
        run();
        return;
    }
    AskPassword([this, run = std::move(run)] {
        // The view may have ended while the password was asked.
        const PluginSession::Command command(session_);
        if (core_->Identified() && session_.Library().Loaded()) run();
    });
}

// When the core needs no password, granted runs inside this call. Otherwise the method returns as
// soon as the dialog is open, and granted runs later, only if the dialog is accepted. Callers must
// therefore put everything that depends on the password into granted and check there again
// whatever may have changed meanwhile.
void FrmTeskal::AskPassword(std::function<void()> granted) {
    if (!core_->PasswordRequired()) {
        granted();
        return;
    }
    auto* dialog = new PasswordDialog(texts_, this);
    passwordDialog_ = dialog;
    // The captured QPointer takes the name of the raw pointer, so the callbacks inside see null
    // once the dialog is deleted, even if the verdict comes much later.
    dialog->SetProve([this, dialog = QPointer<PasswordDialog>(dialog)](std::string typed) {
        core_->ProvePassword(std::move(typed), [dialog](std::optional<bool> verdict) {
            // Taken at the top of the loop, never inside the line that
            // brought it; a dialog closed meanwhile takes nothing.
            if (!dialog) return;
            QMetaObject::invokeMethod(
                dialog.data(),
                [dialog, verdict] {
                    // Tested a second time because the call is queued: the dialog may be hidden or
                    // deleted between the arrival of the verdict and this point.
                    if (dialog && dialog->isVisible()) dialog->Verdict(verdict);
                },
                Qt::QueuedConnection);
        });
    });
    connect(dialog, &QDialog::finished, this, [this, dialog, granted = std::move(granted)](int result) {
        // deleteLater only queues the deletion. The dialog is still sending this very signal, and
        // Remember is read from it below.
        dialog->deleteLater();
        if (result != QDialog::Accepted) return;
        core_->PasswordAccepted(dialog->Remember());
        granted();
    });
    dialog->open();
}

void FrmTeskal::CreatePluginChild(int index) {
    QMdiSubWindow* sub = children_->Add(session_.CreateChild(*bridge_, index), index, this, [this](QWidget* widget) {
        // A window closed while active cannot give the commands back itself.
        if (widget == activeChild_) bridge_->ForgetFileGroup();
        UpdateFileActions();
    });
    // Without a window there is nothing to bind or show, and the active child stays as it was.
    if (!sub) return;
    BindChildPopup(sub->widget());
    sub->show();
    mdi_->setActiveSubWindow(sub);
    UpdateFileActions();
}

// Links the popup that a plug-in window brings along, found by its object name, to the host. An
// item tagged as the UPS or Tools menu and holding a submenu has each sub-item run the plug-in
// entry given by that sub-item's own tag. Another item triggers the host action with the same tag,
// if there is one. An item without a tag counts as 0, and -1 leaves it unconnected.
void FrmTeskal::BindChildPopup(QWidget* widget) {
    QMenu* popup = widget->findChild<QMenu*>("PopupMenu");
    if (!popup) return;
    for (QAction* item : popup->actions()) {
        const int tag = item->property("Tag").isValid() ? item->property("Tag").toInt() : 0;
        if (tag == -1) continue;
        const auto menu = static_cast<pluginapi::MenuTag>(tag);
        if ((menu == pluginapi::MenuTag::Ups || menu == pluginapi::MenuTag::Tools) && item->menu()) {
            for (QAction* sub : item->menu()->actions()) {
                const int index = sub->property("Tag").toInt();
                connect(sub, &QAction::triggered, this, [this, menu, index] { ChoosePluginEntry(menu, index); });
            }
            continue;
        }
        if (QAction* action = bars_->ActionByTag(tag)) connect(item, &QAction::triggered, action, &QAction::trigger);
    }
}

// Activates the default window if it is already open, else makes it directly. This path does not
// pass through RunPluginEntry, so the default window opens without a password question.
void FrmTeskal::OpenDefaultChild() {
    const std::optional<int> child = session_.DefaultChild();
    if (!child) return;
    if (QMdiSubWindow* sub = children_->FindByTag(*child)) {
        mdi_->setActiveSubWindow(sub);
    } else {
        CreatePluginChild(*child);
    }
}

// ---- what the tests read ---------------------------------------------------------

QString FrmTeskal::StatusText() const {
    return bars_->Status().text();
}

QStringList FrmTeskal::PanelTexts() const {
    return {bars_->Panel(0).Caption(), bars_->Panel(1).Caption(), bars_->Panel(2).Caption()};
}

QLabel* FrmTeskal::InfoValue(const char* name) const {
    return bars_->Info().Value(name);
}

// ---- commands -------------------------------------------------------------------

void FrmTeskal::FileConnect() {
    connectDialog_->Prepare(core_->Settings());
    connectDialog_->open();
}

void FrmTeskal::FileDisconnect() {
    core_->DisconnectFromServer();
}

void FrmTeskal::FileViewFile(int code) {
    if (!transferCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        transferCursor_ = true;
    }
    core_->RequestFile(code);
    // An open view of this kind is emptied at once, so old text is not taken for the new file
    // while the lines are still coming.
    files_->Requested(code);
}

FileView* FrmTeskal::FindFileView(int code) const {
    return files_->FindView(code);
}

void FrmTeskal::UpdateFileActions() {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QWidget* widget = sub ? sub->widget() : nullptr;
    // The close callback in CreatePluginChild compares its widget with this pointer to learn
    // whether the closing window was the active one; it does not dereference it.
    activeChild_ = widget;
    // A file view can always save, print and send. For another window the answer comes from the
    // bridge's file group, which is why ForgetFileGroup is called before this method when the
    // active plug-in window closes.
    const bool on = widget != nullptr && (dynamic_cast<FileView*>(widget) != nullptr || bridge_->PluginFileGroup());
    for (const char* name : {"FileSave", "FilePrint", "FileSend"}) bars_->At(name).setEnabled(on);
}

void FrmTeskal::FileSave() {
    files_->Save();
}

void FrmTeskal::FilePrint() {
    files_->Print();
}

void FrmTeskal::FileSend() {
    files_->Send();
}

// Two questions come one after the other, the password and then the confirmation, and the
// connection may end during either. The core is therefore asked again after each answer, and the
// request is queued only for Yes while server actions are still enabled.
void FrmTeskal::FileServerShutdown() {
    AskPassword([this] {
        if (!core_->ServerActionsEnabled()) return;  // disconnected while the password was asked
        OpenHostBox(this, ExpandText(texts_.Host("ShutdownMsg"), core_->ServerDisplayName()), kIconYesNoQuestion,
                    [this](int answer) {
                        if (answer == kIdYes && core_->ServerActionsEnabled()) {
                            core_->QueueRequest(FrameNumber(MsgServerShutdown), false);
                        }
                    });
    });
}

void FrmTeskal::WindowCloseAll() {
    CloseAllChildren(*mdi_);
}

void FrmTeskal::WindowStandardLayout() {
    bars_->InfoDock().setMinimumWidth(181);
    resizeDocks({&bars_->InfoDock()}, {181}, Qt::Horizontal);
    WindowCloseAll();
    // Handles the events that closing has posted before the default window is looked up and the
    // area is tiled.
    QCoreApplication::processEvents();
    OpenDefaultChild();
    mdi_->tileSubWindows();
}

void FrmTeskal::ShowHelpCommand(int command, int context, const std::string& keyword) {
    const HelpTarget target = MapHelpCommand(command, context, keyword);
    // A target without a page opens nothing and shows no message.
    if (const std::optional<std::string> page = HelpPage(installFolder_ + "help/teskal/", target)) {
        outside_.open(*page);
    }
}

void FrmTeskal::HelpFromFocus() {
    // The nearest control with help, from the focused one up its parents.
    std::vector<HelpSource> chain;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        // A control that lacks these properties yields 0 and an empty string, so it can be listed
        // like the others.
        chain.push_back({w->property("HelpContext").toInt(), w->property("HelpKeyword").toString().toStdString()});
    }
    if (const std::optional<std::size_t> found = FindHelpSource(chain)) {
        const HelpSource& source = chain[*found];
        // The context wins over the keyword: a control with context 12 and a keyword opens by 12,
        // and the keyword decides only when the context is 0.
        ShowHelpCommand(source.context ? kHelpContext : kHelpKey, source.context, source.keyword);
    } else {
        ShowHelpCommand(kHelpContents);
    }
}

void FrmTeskal::UpdateMinimumWidth() {
    // The window manager draws the outer frame; the frame counted here is the style's sizing frame.
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    // The frame counts once for each side: with a frame of 4 and a dock 181 wide the minimum is
    // 189.
    setMinimumWidth(2 * frame + bars_->InfoDock().width());
}

bool FrmTeskal::eventFilter(QObject* watched, QEvent* event) {
    // This only watches the resize; the event goes on to the base class, so the dock still handles
    // it.
    if (watched == &bars_->InfoDock() && event->type() == QEvent::Resize) UpdateMinimumWidth();
    return QMainWindow::eventFilter(watched, event);
}

void FrmTeskal::contextMenuEvent(QContextMenuEvent* event) {
    bars_->Popup().popup(event->globalPos());
}

void FrmTeskal::closeEvent(QCloseEvent* event) {
    // Whatever the connection is doing, it ends here: a connect or a proof
    // under way is abandoned, and the host's own dialogs and boxes go with
    // the window, answering nothing.
    connectDialog_->hide();
    optionsDialog_->hide();
    aboutDialog_->hide();
    // data() gives null when no password dialog is left, and deleting null does nothing, so no
    // test is needed.
    delete passwordDialog_.data();
    for (QMessageBox* box : findChildren<QMessageBox*>(kHostBoxName, Qt::FindDirectChildrenOnly)) delete box;
    const QByteArray state = saveState();
    // Start reads this state back through LoadToolbarsPos and gives it to restoreState.
    SaveToolbarsPos(registry_, std::vector<uint8_t>(state.begin(), state.end()));
    timer_.stop();
    core_->DisconnectFromServer();
    event->accept();
}

}  // namespace ondalink::host
