#include "diag/host/FrmTeskal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <tuple>

#include "common/CommonUtils.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/host/FileCommands.h"
#include "diag/host/FileView.h"
#include "diag/host/HostDialogs.h"
#include "diag/host/HostHelp.h"
#include "diag/host/InfoPanelView.h"
#include "diag/host/LogoMdiArea.h"
#include "diag/host/MdiCommands.h"
#include "gui/AuxCtrls.h"
#include "gui/QtDesktopUi.h"
#include "gui/UrlLabel.h"
#include "gui/Widgets.h"
#include "platform/Process.h"

namespace ondalink::host {

using namespace ondalink::protocol;

namespace {

constexpr const char* kTitle = "Teskal Monitor";

using gui::Q;

}  // namespace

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
    connection_ = std::make_unique<ServerConnection>([this](const std::string& line) { core_->HandleLine(line); },
                                                     [this] { core_->ConnectionLost(); });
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
    BuildActions();
    BuildMenus();
    BuildMainToolBar();
    addToolBarBreak();
    BuildConnectionBar();
    BuildInfoBar();
    BuildInfoPanel();
    BuildStatusBar();
    BuildShowItems();
    // The bars take the system's hint font at 8 points.
    QFont hint = QApplication::font("QToolTip");
    hint.setPointSize(8);
    for (QWidget* bar : std::initializer_list<QWidget*>{mainToolBar_, connectionBar_, infoBar_, statusBar()}) {
        bar->setFont(hint);
    }
    bridge_ = std::make_unique<HostBridge>(
        HostBridge::Parts{this,
                          mdi_,
                          status_,
                          menus_->Menus(PluginMenu::Tools),
                          {actions_.at("FileSave"), actions_.at("FilePrint"), actions_.at("FileSend")}},
        HostBridge::Services{*core_, session_.Library(), notices_, outside_.mail, [this](int context) {
                                 ShowHelpCommand(context == 0 ? kHelpContents : kHelpContext, context);
                             }});
    files_ = std::make_unique<FileCommands>(*mdi_, texts_, outside_, *bridge_, *children_,
                                            [this](const std::string& text) { ShowWarning(text); });
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        UpdateFileActions();
        mdi_->viewport()->update();
    });
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    connectDialog_ = std::make_unique<ConnectDialog>(texts_, this);
    optionsDialog_ = std::make_unique<OptionsDialog>(
        texts_,
        [this](bool mute) {
            core_->Settings().muteConnection = mute;
            try {
                SaveHostBool(registry_, "MuteConnection", mute);
            } catch (const std::exception& e) {
                ShowErrorMessage(e.what(), false);
            }
        },
        this);
    aboutDialog_ = std::make_unique<AboutDialog>(texts_, this);
}

FrmTeskal::~FrmTeskal() {
    timer_.stop();
    children_->DeleteAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session_.Library().Free();
}

QAction* FrmTeskal::Action(const char* name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

void FrmTeskal::BuildActions() {
    auto add = [this](const char* name, const QString& caption, std::function<void()> run, int tag = 0,
                      const QKeySequence& keys = {}) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setProperty("Tag", tag);
        if (!keys.isEmpty()) action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        actions_[name] = action;
        return action;
    };
    add(
        "FileConnect", "&Connect...", [this] { FileConnect(); }, 0, QKeySequence("Ctrl+N"));
    add("FileDisconnect", "&Disconnect", [this] { FileDisconnect(); });
    add(
        "FileViewLog", "View &Log File", [this] { FileViewFile(MsgLogFile); }, TagNumber(HostCommand::FileViewLog));
    add(
        "FileViewData", "View D&ata File", [this] { FileViewFile(MsgDataFile); }, TagNumber(HostCommand::FileViewData));
    add(
        "FileSave", "&Save...", [this] { FileSave(); }, TagNumber(HostCommand::FileSave), QKeySequence("Ctrl+S"));
    add(
        "FilePrint", "&Print...", [this] { FilePrint(); }, TagNumber(HostCommand::FilePrint), QKeySequence("Ctrl+P"));
    add(
        "FileSend", "S&end...", [this] { FileSend(); }, TagNumber(HostCommand::FileSend));
    add("FileOptions", "&Options...", [this] {
        optionsDialog_->Prepare(core_->Settings().muteConnection);
        optionsDialog_->exec();
    });
    add("FileServerShutdown", "Server Shut&down", [this] { FileServerShutdown(); });
    add(
        "FileExit", "E&xit", [this] { close(); }, 0, QKeySequence("Alt+F4"));
    add("WindowCascade", "&Cascade", [this] { mdi_->cascadeSubWindows(); });
    add("WindowTileHorizontal", "Tile &Horizontally", [this] { WindowTileHorizontal(); });
    add("WindowTileVertical", "Tile &Vertically", [this] { TileChildrenVertically(*mdi_); });
    add("WindowArrangeAll", "&Arrange All", [this] { WindowArrangeIcons(); });
    add(
        "WindowMinimize", "&Minimize",
        [this] {
            if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->showMinimized();
        },
        TagNumber(HostCommand::WindowMinimize));
    add(
        "WindowMinimizeAll", "Minimize A&ll",
        [this] {
            for (QMdiSubWindow* sub : mdi_->subWindowList()) sub->showMinimized();
        },
        TagNumber(HostCommand::WindowMinimizeAll));
    add(
        "WindowClose", "&Close",
        [this] {
            if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->close();
        },
        TagNumber(HostCommand::WindowClose));
    add(
        "WindowCloseAll", "Close &All", [this] { WindowCloseAll(); }, TagNumber(HostCommand::WindowCloseAll));
    add(
        "WindowStandardLayout", "&Standard Layout", [this] { WindowStandardLayout(); },
        TagNumber(HostCommand::WindowStandardLayout));
    add(
        "HelpContents", "&Contents", [this] { ShowHelpCommand(kHelpContents); }, 0, QKeySequence(Qt::Key_F1));
    add("HelpIndex", "&Index", [this] { ShowHelpCommand(kHelpKey); });
    add("HelpTopicSearch", "&Topic Search", [this] { ShowHelpCommand(kHelpPartialKey); });
    add("HelpOnHelp", "&Help on Help", [this] { ShowHelpCommand(kHelpContents); })->setVisible(false);
    add("BrowseURL", "Ondalink on the &Web", [this] { outside_.open(kMakerWebPage); });
    add("HelpAbout", "&About...", [this] {
        aboutDialog_->Prepare(installFolder_ + "bin/Teskal", session_.CustomFolder());
        aboutDialog_->exec();
    });
    for (const char* name : {"UpsMenu", "ToolsMenu"})
        add(
            name, name[0] == 'U' ? "&Ups" : "&Tools", [] {}, -1);
}

void FrmTeskal::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto items = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name[0] == '-') {
                menu->addSeparator();
            } else {
                menu->addAction(actions_.at(name));
            }
        }
    };
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("mnuFile");
    items(file, {"FileConnect", "FileDisconnect", "-", "FileViewLog", "FileViewData", "-", "FileSave", "FilePrint",
                 "FileSend", "-", "FileOptions", "FileServerShutdown", "-", "FileExit"});
    std::array<QMenu*, 3> ups{};    // menu bar, popup, toolbar
    std::array<QMenu*, 3> tools{};  // menu bar, popup, toolbar
    ups[0] = bar->addMenu("&Ups");
    ups[0]->setObjectName("mnuUps");
    tools[0] = bar->addMenu("&Tools");
    tools[0]->setObjectName("mnuTools");
    QMenu* show = bar->addMenu("S&how");
    show->setObjectName("mnuShow");
    QMenu* window = bar->addMenu("&Window");
    window->setObjectName("mnuWindow");
    items(window,
          {"WindowCascade", "WindowTileHorizontal", "WindowTileVertical", "WindowArrangeAll", "-", "WindowMinimize",
           "WindowMinimizeAll", "WindowClose", "WindowCloseAll", "-", "WindowStandardLayout"});
    // The window list at the end of the Window menu.
    connect(window, &QMenu::aboutToShow, this, [this, window] {
        for (QAction* action : window->actions()) {
            if (action->property("windowList").toBool()) delete action;
        }
        const QList<QMdiSubWindow*> list = mdi_->subWindowList();
        if (!list.isEmpty()) window->addSeparator()->setProperty("windowList", true);
        int n = 0;
        for (QMdiSubWindow* sub : list) {
            QAction* item = window->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
            item->setProperty("windowList", true);
            item->setCheckable(true);
            item->setChecked(sub == mdi_->activeSubWindow());
            connect(item, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
                if (sub) mdi_->setActiveSubWindow(sub);
            });
        }
    });
    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("mnuHelp");
    items(help, {"HelpContents", "HelpIndex", "HelpTopicSearch", "HelpOnHelp", "-", "BrowseURL", "-", "HelpAbout"});

    popup_ = new QMenu(this);
    popup_->setObjectName("MainPopupMenu");
    popup_->addAction(actions_.at("FileConnect"));
    popup_->addSeparator();
    ups[1] = popup_->addMenu("&Ups");
    ups[1]->setObjectName("popUps");
    tools[1] = popup_->addMenu("&Tools");
    tools[1]->setObjectName("popTools");
    popup_->addSeparator();
    items(popup_, {"FileViewLog", "FileViewData", "-", "WindowStandardLayout", "-", "FileExit"});
    ups[2] = new QMenu("&Ups", this);
    tools[2] = new QMenu("&Tools", this);
    menus_ = std::make_unique<PluginMenus>(ups, tools, this,
                                           [this](PluginMenu menu, int index) { ChoosePluginEntry(menu, index); });
    menus_->SetEnabled(PluginMenu::Ups, false);
    menus_->SetEnabled(PluginMenu::Tools, false);
}

void FrmTeskal::BuildMainToolBar() {
    mainToolBar_ = addToolBar("Toolbar");
    mainToolBar_->setObjectName("MainToolBar");
    // Buttons show their image; the caption is the tip and the hint goes to the status bar.
    const std::tuple<const char*, const char*, QStyle::StandardPixmap> images[] = {
        {"FileConnect", "network-connect", QStyle::SP_DriveNetIcon},
        {"FileDisconnect", "network-disconnect", QStyle::SP_BrowserStop},
        {"FileViewLog", "text-x-generic", QStyle::SP_FileDialogDetailedView},
        {"FileViewData", "x-office-spreadsheet", QStyle::SP_FileDialogContentsView},
        {"FileSave", "document-save", QStyle::SP_DialogSaveButton},
        {"FilePrint", "document-print", QStyle::SP_FileIcon},
        {"FileSend", "mail-send", QStyle::SP_ArrowForward},
        {"UpsMenu", "battery", QStyle::SP_ComputerIcon},
        {"ToolsMenu", "preferences-system", QStyle::SP_FileDialogInfoView},
        {"WindowCascade", "window-duplicate", QStyle::SP_TitleBarNormalButton},
        {"WindowTileHorizontal", "view-split-top-bottom", QStyle::SP_ToolBarVerticalExtensionButton},
        {"WindowTileVertical", "view-split-left-right", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"HelpContents", "help-contents", QStyle::SP_DialogHelpButton},
        {"FileExit", "application-exit", QStyle::SP_DialogCloseButton}};
    for (const auto& [name, theme, standard] : images) {
        actions_.at(name)->setIcon(QIcon::fromTheme(theme, style()->standardIcon(standard)));
    }
    for (const char* name : {"FileConnect", "FileDisconnect", "-", "FileViewLog", "FileViewData", "-", "FileSave",
                             "FilePrint", "FileSend", "-"}) {
        if (name[0] == '-') {
            mainToolBar_->addSeparator();
        } else {
            mainToolBar_->addAction(actions_.at(name));
        }
    }
    for (auto [action, menu] : {std::pair{"UpsMenu", menus_->Menus(PluginMenu::Ups)[2]},
                                std::pair{"ToolsMenu", menus_->Menus(PluginMenu::Tools)[2]}}) {
        auto* button = new QToolButton(mainToolBar_);
        button->setDefaultAction(actions_.at(action));
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        mainToolBar_->addWidget(button);
    }
    mainToolBar_->addSeparator();
    for (const char* name : {"WindowCascade", "WindowTileHorizontal", "WindowTileVertical"}) {
        mainToolBar_->addAction(actions_.at(name));
    }
    mainToolBar_->addSeparator();
    mainToolBar_->addAction(actions_.at("HelpContents"));
    mainToolBar_->addSeparator();
    mainToolBar_->addAction(actions_.at("FileExit"));
}

void FrmTeskal::BuildConnectionBar() {
    connectionBar_ = addToolBar("Connection Info");
    connectionBar_->setObjectName("ConnectionBar");
    const char* panelNames[3] = {"pnlConn", "pnlLocation", "pnlUps"};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new gui::TAutoSizePanel(connectionBar_);
        panels_[i]->setObjectName(panelNames[i]);
        panels_[i]->setAutoFillBackground(true);
        QPalette palette = panels_[i]->palette();
        palette.setColor(QPalette::Window, QColor(255, 248, 220));  // cream
        panels_[i]->setPalette(palette);
        panels_[i]->SetAutoSize(true);
        connectionBar_->addWidget(panels_[i]);
    }
}

void FrmTeskal::BuildInfoBar() {
    infoBar_ = addToolBar("Info Bar");
    infoBar_->setObjectName("InfoToolbar");
    webLink_ = new gui::TURLLabel(infoBar_);
    webLink_->setObjectName("lblWebLink");
    webLink_->setText(kMakerWebPage);
    webLink_->SetUrl(kMakerWebPage);
    infoBar_->addWidget(webLink_);
}

void FrmTeskal::BuildInfoPanel() {
    infoDock_ = new QDockWidget("Info", this);
    infoDock_->setObjectName("TBXDockablePnlGeneral");
    infoDock_->setFeatures(QDockWidget::DockWidgetMovable);
    infoDock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    info_ = new InfoPanelView;
    auto* scroll = new QScrollArea;
    scroll->setWidget(info_);
    scroll->setWidgetResizable(true);
    infoDock_->setWidget(scroll);
    infoDock_->setMinimumWidth(176);
    infoDock_->installEventFilter(this);
    addDockWidget(Qt::LeftDockWidgetArea, infoDock_);
}

void FrmTeskal::BuildStatusBar() {
    status_ = new QLabel(this);
    status_->setObjectName("MainStatusBar");
    status_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(status_, 1);
}

void FrmTeskal::BuildShowItems() {
    // The Show items toggle their bar and remember it.
    QMenu* show = menuBar()->findChild<QMenu*>("mnuShow");
    const std::tuple<const char*, const char*, QWidget*> showItems[] = {
        {"mnuShowInfoPanel", "InfoPanel", infoDock_},
        {"mnuShowConnInfo", "ConnectionBar", connectionBar_},
        {"mnuShowInfobar", "Infobar", infoBar_},
        {"mnuShowToolbar", "Toolbar", mainToolBar_},
        {"mnuShowStatusbar", "Statusbar", statusBar()}};
    const char* captions[] = {"Info Panel", "Connection Info", "Info Bar", "Toolbar", "Status Bar"};
    int i = 0;
    for (const auto& [name, value, bar] : showItems) {
        QAction* item = show->addAction(captions[i++]);
        item->setObjectName(name);
        item->setCheckable(true);
        actions_[name] = item;
        // The three bars also close with their own button, as the Show item does.
        if (auto* toolBar = qobject_cast<QToolBar*>(bar)) {
            auto* close = new QToolButton(toolBar);
            close->setObjectName(QString("btnClose") + value);
            close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            close->setToolTip("Close");
            close->setAutoRaise(true);
            toolBar->addWidget(close);
            connect(close, &QToolButton::clicked, item, [item] { item->setChecked(false); });
        }
        connect(item, &QAction::toggled, this, [this, value = value, bar = bar](bool on) {
            bar->setVisible(on);
            try {
                SaveHostBool(registry_, value, on);
            } catch (const std::exception&) {
                // A store the user may not write keeps the former state.
            }
        });
    }
}

void FrmTeskal::ApplyTexts() {
    auto apply = [this](QAction* action, const std::string& key, bool strip) {
        if (const std::optional<MenuText> text = ApplyMenuText(texts_.Host(key), strip)) {
            if (!text->caption.empty()) action->setText(Q(text->caption));
            if (text->hint && !text->hint->empty()) {
                action->setStatusTip(Q(*text->hint));
            }
        }
    };
    for (const auto& [name, action] : actions_) {
        std::string key = name;
        if (key == "BrowseURL") key = "HelpOnTheWeb";
        if (key == "UpsMenu") key = "Ups";
        if (key == "ToolsMenu") key = "Tools";
        if (key == "mnuShowInfoPanel") key = "ShowInfoPanel";
        if (key == "mnuShowConnInfo") key = "ShowConnectionInfo";
        if (key == "mnuShowInfobar") key = "ShowInfoBar";
        if (key == "mnuShowToolbar") key = "ShowToolbar";
        if (key == "mnuShowStatusbar") key = "ShowStatusbar";
        apply(action, key, false);
    }
    for (const char* name : {"mnuFile", "mnuShow", "mnuWindow", "mnuHelp"}) {
        if (QMenu* menu = menuBar()->findChild<QMenu*>(name)) {
            if (const std::optional<MenuText> text = ApplyMenuText(texts_.Host(name + 3), false)) {
                if (!text->caption.empty()) menu->setTitle(Q(text->caption));
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        menus_->Menus(PluginMenu::Ups)[static_cast<std::size_t>(i)]->setTitle(actions_.at("UpsMenu")->text());
        menus_->Menus(PluginMenu::Tools)[static_cast<std::size_t>(i)]->setTitle(actions_.at("ToolsMenu")->text());
    }
    webLink_->setToolTip(actions_.at("BrowseURL")->statusTip());
    connectionBar_->setWindowTitle(actions_.at("mnuShowConnInfo")->text().remove('&'));
    infoBar_->setWindowTitle(actions_.at("mnuShowInfobar")->text().remove('&'));
    mainToolBar_->setWindowTitle(actions_.at("mnuShowToolbar")->text().remove('&'));
    info_->ApplyCaptions(texts_);
}

void FrmTeskal::Start() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(kTitle);
    HostSettings settings = LoadHostSettings(registry_);
    core_->Settings() = settings;
    const std::vector<uint8_t> state = LoadToolbarsPos(registry_);
    if (!state.empty()) {
        restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
    }
    const std::pair<const char*, bool> shown[] = {{"mnuShowInfoPanel", settings.infoPanel},
                                                  {"mnuShowConnInfo", settings.connectionBar},
                                                  {"mnuShowInfobar", settings.infobar},
                                                  {"mnuShowToolbar", settings.toolbar},
                                                  {"mnuShowStatusbar", settings.statusbar}};
    for (const auto& [name, on] : shown) {
        QAction* item = actions_.at(name);
        const QSignalBlocker block(item);
        item->setChecked(on);
    }
    infoDock_->setVisible(settings.infoPanel);
    connectionBar_->setVisible(settings.connectionBar);
    infoBar_->setVisible(settings.infobar);
    mainToolBar_->setVisible(settings.toolbar);
    statusBar()->setVisible(settings.statusbar);
    if (std::filesystem::is_regular_file(texts_.Path())) {
        ApplyTexts();
    } else {
        QApplication::restoreOverrideCursor();
        ShowErrorMessage("File not exists:\r" + texts_.Path() + "\r\rPlease reinstall Ondalink", false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    shutdownBaseCaption_ = actions_.at("FileServerShutdown")->text().toStdString();
    if (QScreen* screen = QApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    UpdateMinimumWidth();
    core_->DisconnectFromServer();
    timer_.start();
    QApplication::restoreOverrideCursor();
}

void FrmTeskal::Tick() {
    if (closePending_ && !core_->Connecting()) {
        close();
        return;
    }
    timer_.stop();
    core_->Tick();
    connection_->Reap();
    timer_.start();
}

// ---- HostEvents -------------------------------------------------------------

void FrmTeskal::RefreshPanels() {
    const ConnectionPanels panels = core_->Panels();
    panels_[0]->SetCaption(Q(panels.conn));
    panels_[1]->SetCaption(Q(panels.location));
    panels_[2]->SetCaption(Q(panels.ups));
    info_->Show(core_->Info());
    if (!core_->Identified()) info_->ClearCalibration();
    const bool actions = core_->ServerActionsEnabled();
    for (const char* name : {"FileDisconnect", "FileViewLog", "FileViewData", "FileServerShutdown"}) {
        actions_.at(name)->setEnabled(actions);
    }
    actions_.at("FileServerShutdown")
        ->setText(Q(ShutdownCaption(shutdownBaseCaption_, actions, core_->ServerDisplayName())));
}

void FrmTeskal::ShowConnectionPanel(const std::string& text) {
    panels_[0]->SetCaption(Q(text));
}

void FrmTeskal::ShowNotice(NoticeKind kind, const std::string& text, int icon) {
    notices_.Offer(kind, text, icon);
}

void FrmTeskal::ShowWarning(const std::string& text) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    ShowWarningMessage(text, false);
    QApplication::restoreOverrideCursor();
}

bool FrmTeskal::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    connect(&check, &QTimer::timeout, &loop, [&] {
        // A close asked for meanwhile ends the wait: the program is going.
        if (done() || closePending_ || elapsed.elapsed() > timeoutMs) loop.quit();
    });
    check.start();
    if (!done() && !closePending_) loop.exec();
    return done();
}

void FrmTeskal::SetPluginFile(const std::string& fileName) {
    session_.Name(fileName);
}

void FrmTeskal::StartUpsView() {
    const StringList& identity = core_->Identity();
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
            std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::tolower(c); });
            ShowWarning(texts_.Host("WarnFileNotExist") + "\r" + shown + "\r\r" + texts_.Host("WarnPleaseReinstall") +
                        " Ondalink\r\r\r" + connectedTo);
        }
        return;
    }
    menus_->Fill(session_.Entries(PluginMenu::Ups), session_.Entries(PluginMenu::Tools));
    const bool ups = menus_->HasEntries(PluginMenu::Ups);
    const bool tools = menus_->HasEntries(PluginMenu::Tools);
    menus_->SetEnabled(PluginMenu::Ups, ups);
    menus_->SetEnabled(PluginMenu::Tools, tools);
    actions_.at("UpsMenu")->setEnabled(ups);
    actions_.at("ToolsMenu")->setEnabled(tools);
    actions_.at("WindowStandardLayout")->setEnabled(ups);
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
    if (PluginWindow* dialog = bridge_->ActiveDialog()) {
        children_->Send(dialog, dialog->Widget(), WindowMessage::Disconnected, "");
    }
    if (!pluginRunning) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    menus_->Clear();
    const bool freed = session_.End();
    core_->ForgetPassword();
    menus_->SetEnabled(PluginMenu::Ups, false);
    menus_->SetEnabled(PluginMenu::Tools, false);
    for (const char* name : {"UpsMenu", "ToolsMenu", "WindowStandardLayout"}) actions_.at(name)->setEnabled(false);
    UpdateFileActions();
    return freed;
}

void FrmTeskal::ProcessCommandLine() {
    const HostCommandLine line = ParseHostCommandLine(args_);
    if (!line.ConnectsQuietly()) {
        FileConnect();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    core_->ConnectFromCommandLine(line.server, line.port);
    QApplication::restoreOverrideCursor();
}

void FrmTeskal::RetireWindows() {
    if (session_.CodeRunning()) return;
    children_->DeleteRetired();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FrmTeskal::PluginTick() {
    RetireWindows();
    session_.Tick();
}

void FrmTeskal::CalibrationChanged() {
    info_->ShowCalibration(core_->Calibration());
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
        for (const char* name : {"FileSave", "FilePrint", "FileSend"}) view.PopupMenu()->addAction(actions_.at(name));
        view.PopupMenu()->addSeparator();
        menus_->CopyInto(*view.PopupMenu());
        view.PopupMenu()->addSeparator();
        for (const char* name : {"FileViewLog", "FileViewData", "-", "WindowMinimize", "WindowMinimizeAll",
                                 "WindowClose", "WindowCloseAll", "-", "WindowStandardLayout"}) {
            if (name[0] == '-') {
                view.PopupMenu()->addSeparator();
            } else {
                view.PopupMenu()->addAction(actions_.at(name));
            }
        }
    });
    UpdateFileActions();
    if (transferCursor_) {
        QApplication::restoreOverrideCursor();
        transferCursor_ = false;
    }
}

void FrmTeskal::SaveConnectionSettings(const HostSettings& settings) {
    try {
        host::SaveConnectionSettings(registry_, settings);
    } catch (const std::exception& e) {
        ShowWarning(e.what());
    }
}

void FrmTeskal::ForwardToPlugin(const std::string& line) {
    session_.MainMsg(line);
}

void FrmTeskal::ForwardToWindows(const std::string& line) {
    children_->SendToAll(WindowMessage::ReplyLine, line);
    if (PluginWindow* dialog = bridge_->ActiveDialog()) {
        children_->Send(dialog, dialog->Widget(), WindowMessage::ReplyLine, line);
    }
}

// ---- plug-in ----------------------------------------------------------------

void FrmTeskal::ChoosePluginEntry(PluginMenu menu, int index) {
    menu == PluginMenu::Ups ? UpsMenuExecute(index) : ToolsMenuExecute(index);
}

void FrmTeskal::UpsMenuExecute(int tag) {
    const PluginSession::Command command(session_);
    if (!core_->Identified() || tag == -1) return;
    if (QMdiSubWindow* sub = children_->FindByTag(tag & 0xFF)) {
        sub->showNormal();
        mdi_->setActiveSubWindow(sub);
    } else if (CheckPluginPassword(tag & 0xFF, PluginMenu::Ups)) {
        CreatePluginChild(tag & 0xFF);
    }
}

void FrmTeskal::ToolsMenuExecute(int tag) {
    const PluginSession::Command command(session_);
    if (core_->Identified() && tag != -1 && CheckPluginPassword(tag, PluginMenu::Tools))
        session_.RunTool(*bridge_, tag);
}

bool FrmTeskal::CheckPluginPassword(int index, PluginMenu menu) {
    const bool open = session_.PassesGate(menu, index, [this] { return AskPassword(); });
    return open && core_->Identified();
}

bool FrmTeskal::AskPassword() {
    if (!core_->PasswordRequired()) return true;
    PasswordDialog dialog(
        texts_, [this](std::string typed) { return core_->ProvePassword(std::move(typed)); }, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    core_->PasswordAccepted(dialog.Remember());
    return true;
}

void FrmTeskal::CreatePluginChild(int index) {
    QMdiSubWindow* sub = children_->Add(session_.CreateChild(*bridge_, index), index, this, [this](QWidget* widget) {
        // A window closed while active cannot give the commands back itself.
        if (widget == activeChild_) bridge_->ForgetFileGroup();
        UpdateFileActions();
    });
    if (!sub) return;
    BindChildPopup(sub->widget());
    sub->show();
    mdi_->setActiveSubWindow(sub);
    UpdateFileActions();
}

void FrmTeskal::BindChildPopup(QWidget* widget) {
    QMenu* popup = widget->findChild<QMenu*>("PopupMenu");
    if (!popup) return;
    for (QAction* item : popup->actions()) {
        const int tag = item->property("Tag").isValid() ? item->property("Tag").toInt() : 0;
        if (tag == -1) continue;
        if ((tag == TagNumber(MenuTag::Ups) || tag == TagNumber(MenuTag::Tools)) && item->menu()) {
            for (QAction* sub : item->menu()->actions()) {
                const int index = sub->property("Tag").toInt();
                const PluginMenu menu = tag == TagNumber(MenuTag::Ups) ? PluginMenu::Ups : PluginMenu::Tools;
                connect(sub, &QAction::triggered, this, [this, menu, index] { ChoosePluginEntry(menu, index); });
            }
            continue;
        }
        for (const auto& [name, action] : actions_) {
            if (action->property("Tag").toInt() == tag && tag != 0) {
                connect(item, &QAction::triggered, action, &QAction::trigger);
                break;
            }
        }
    }
}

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
    return status_->text();
}

QStringList FrmTeskal::PanelTexts() const {
    return {panels_[0]->Caption(), panels_[1]->Caption(), panels_[2]->Caption()};
}

QLabel* FrmTeskal::InfoValue(const char* name) const {
    return info_->Value(name);
}
QLabel* FrmTeskal::InfoCaption(const char* name) const {
    return info_->Caption(name);
}

// ---- commands -------------------------------------------------------------------

void FrmTeskal::FileConnect() {
    if (core_->Connecting()) return;  // the user-interface loop runs while connecting
    connectDialog_->Prepare(core_->Settings());
    if (connectDialog_->exec() != QDialog::Accepted) return;
    connectDialog_->Store(core_->Settings());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    timer_.stop();
    core_->ConnectToServer();
    timer_.start();
    QApplication::restoreOverrideCursor();
}

void FrmTeskal::FileDisconnect() {
    if (core_->Connecting()) return;
    timer_.stop();
    core_->DisconnectFromServer();
    timer_.start();
}

void FrmTeskal::FileViewFile(int code) {
    if (core_->Connecting()) return;
    if (!transferCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        transferCursor_ = true;
    }
    core_->RequestFile(code);
    files_->Requested(code);
}

FileView* FrmTeskal::FindFileView(int code) const {
    return files_->FindView(code);
}

void FrmTeskal::UpdateFileActions() {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QWidget* widget = sub ? sub->widget() : nullptr;
    activeChild_ = widget;
    const bool on = widget != nullptr && (dynamic_cast<FileView*>(widget) != nullptr || bridge_->PluginFileGroup());
    for (const char* name : {"FileSave", "FilePrint", "FileSend"}) actions_.at(name)->setEnabled(on);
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

void FrmTeskal::FileServerShutdown() {
    if (core_->Connecting() || !AskPassword()) return;
    if (!AskYesNo(ExpandText(texts_.Host("ShutdownMsg"), core_->ServerDisplayName()))) return;
    core_->QueueRequest(FrameNumber(MsgServerShutdown), false);
}

void FrmTeskal::WindowCloseAll() {
    CloseAllChildren(*mdi_);
}

void FrmTeskal::WindowTileHorizontal() {
    TileChildrenHorizontally(*mdi_);
}

void FrmTeskal::WindowArrangeIcons() {
    ArrangeChildIcons(*mdi_);
}

void FrmTeskal::WindowStandardLayout() {
    infoDock_->setMinimumWidth(181);
    resizeDocks({infoDock_}, {181}, Qt::Horizontal);
    WindowCloseAll();
    QCoreApplication::processEvents();
    OpenDefaultChild();
    mdi_->tileSubWindows();
}

void FrmTeskal::ShowHelpCommand(int command, int context, const std::string& keyword) {
    const HelpTarget target = MapHelpCommand(command, context, keyword);
    if (const std::optional<std::string> page = HelpPage(installFolder_ + "help/teskal/", target)) {
        outside_.open(*page);
    }
}

void FrmTeskal::HelpFromFocus() {
    // The nearest control with help, from the focused one up its parents.
    std::vector<HelpSource> chain;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        chain.push_back({w->property("HelpContext").toInt(), w->property("HelpKeyword").toString().toStdString()});
    }
    if (const std::optional<std::size_t> found = FindHelpSource(chain)) {
        const HelpSource& source = chain[*found];
        ShowHelpCommand(source.context ? kHelpContext : kHelpKey, source.context, source.keyword);
    } else {
        ShowHelpCommand(kHelpContents);
    }
}

void FrmTeskal::UpdateMinimumWidth() {
    // The window manager draws the outer frame; the frame counted here is the style's sizing frame.
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    setMinimumWidth(2 * frame + infoDock_->width());
}

bool FrmTeskal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == infoDock_ && event->type() == QEvent::Resize) UpdateMinimumWidth();
    return QMainWindow::eventFilter(watched, event);
}

void FrmTeskal::contextMenuEvent(QContextMenuEvent* event) {
    popup_->popup(event->globalPos());
}

void FrmTeskal::closeEvent(QCloseEvent* event) {
    if (core_->Connecting()) {
        // The connect cannot be left half done: the window closes at the
        // first tick after it (its waits end early).
        closePending_ = true;
        event->ignore();
        return;
    }
    const QByteArray state = saveState();
    SaveToolbarsPos(registry_, std::vector<uint8_t>(state.begin(), state.end()));
    timer_.stop();
    core_->DisconnectFromServer();
    event->accept();
}

}  // namespace ondalink::host
