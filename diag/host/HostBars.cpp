/*
 * Builds the main window's commands, menus, toolbars, information panel and status bar, and later
 * shows, hides and renames them. One table of named actions feeds it: the menus, the popup and the
 * toolbar look up the same action objects, so a new caption or icon on an action reaches each
 * place that uses it. The constructor runs the build steps in a fixed order, since later steps use
 * actions, menus and bars the earlier ones made. Afterwards ShowAsSet applies the stored
 * visibility and ApplyTexts the language texts. The Show items are the one path by which a user's
 * hiding or showing of a bar is stored.
 */
#include "diag/host/HostBars.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <utility>

#include "diag/host/HostDialogs.h"
#include "diag/host/HostDisplay.h"
#include "diag/host/HostSettings.h"
#include "diag/host/HostTexts.h"
#include "diag/host/InfoPanelView.h"
#include "diag/pluginapi/HostApi.h"
#include "gui/AuxCtrls.h"
#include "gui/UrlLabel.h"
#include "gui/Widgets.h"

namespace ondalink::host {

namespace {

// The style's own disabled image of a drawing in black and grey looks as the
// enabled one: a disabled button gets its image in light grey, faded.
QIcon GreyWhenDisabled(const QIcon& icon) {
    QIcon result;
    // Each size gets its own pair of images, so a button finds a disabled image made from the same
    // drawing as its enabled one.
    for (const int size : {16, 22, 24, 32, 48}) {
        const QPixmap normal = icon.pixmap(size, QIcon::Normal);
        // An icon with no image yields a null pixmap, which has no pixels to grey; if each size is
        // null the result stays an empty icon.
        if (normal.isNull()) continue;
        result.addPixmap(normal, QIcon::Normal);
        // The loop below reads each scan line as QRgb, which needs 32 bits a pixel and colours not
        // yet multiplied by alpha; the pixmap's own format may be neither.
        QImage grey = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                // Squeezes the grey into the upper half of the range: black (0) becomes 128, white
                // (255) becomes 128 + 127 = 255, so the sum never leaves a byte.
                const int light = 128 + qGray(line[x]) / 2;
                // Keeps two fifths of the opacity: 255 becomes 102, and a fully transparent pixel
                // stays transparent, so the outline of the drawing is kept.
                line[x] = qRgba(light, light, light, qAlpha(line[x]) * 2 / 5);
            }
        }
        result.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    }
    return result;
}

using gui::Q;

// Adds the named actions to menu, a "-" as a separator.
template <typename Find>
void AddItems(QMenu& menu, std::initializer_list<const char*> names, const Find& find) {
    for (const char* name : names) {
        // The first character alone decides, so no action name may begin with '-'.
        if (name[0] == '-') {
            menu.addSeparator();
        } else {
            menu.addAction(&find(name));
        }
    }
}

}  // namespace

// The window, the MDI area and the registry are kept by reference and used by handlers long after
// construction, so they must outlive this object's use.
HostBars::HostBars(QMainWindow& window, QMdiArea& mdi, platform::Registry& registry, PluginMenus::Choose choose)
    : window_(window), mdi_(mdi), registry_(registry) {
    // First, because the menus and the main toolbar fetch their actions through At, which throws
    // for a name not yet entered.
    BuildActions();
    // Before the main toolbar, whose Ups and Tools buttons open the third menu of each set made
    // here.
    BuildMenus(std::move(choose));
    BuildMainToolBar();
    // Puts the connection bar and the info bar on a row of their own below the main toolbar.
    window_.addToolBarBreak();
    BuildConnectionBar();
    BuildInfoBar();
    BuildInfoPanel();
    BuildStatusBar();
    // Last of the build steps: it copies the pointers of the dock and the bars into its handlers
    // and needs the Show menu.
    BuildShowItems();
    // The bars take the system's hint font at 8 points.
    QFont hint = QApplication::font("QToolTip");
    hint.setPointSize(8);
    for (QWidget* bar : std::initializer_list<QWidget*>{mainToolBar_, connectionBar_, infoBar_, window_.statusBar()}) {
        bar->setFont(hint);
    }
}

HostBars::~HostBars() = default;

// The lookup for callers that can handle an unknown name: it gives nullptr, where At throws.
QAction* HostBars::Action(const char* name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// For names this class itself enters: a misspelt one throws from at() during building rather than
// leaving a null action in a menu.
QAction& HostBars::At(const char* name) const {
    return *actions_.at(name);
}

QAction* HostBars::ActionByTag(int tag) const {
    // 0 is the tag of the actions without a command number, and a missing property reads as 0 too,
    // so without this test a search for 0 would return an arbitrary one of them.
    if (tag == 0) return nullptr;
    for (const auto& [name, action] : actions_) {
        // The first match wins. Tags from HostCommand are meant to be found here; -1 is shared by
        // UpsMenu and ToolsMenu and so does not tell them apart.
        if (action->property("Tag").toInt() == tag) return action;
    }
    return nullptr;
}

void HostBars::BuildActions() {
    // Enters an action under its name, which is also its object name and, bar a few exceptions in
    // ApplyTexts, its key in the language texts. The window owns the action. The caption given
    // here stays until ApplyTexts finds a non-empty one.
    auto add = [this](const char* name, const QString& caption, int tag = 0, const QKeySequence& keys = {}) {
        auto* action = new QAction(caption, &window_);
        action->setObjectName(name);
        action->setProperty("Tag", tag);
        if (!keys.isEmpty()) action->setShortcut(keys);
        actions_[name] = action;
        return action;
    };
    add("FileConnect", "&Connect...", 0, QKeySequence("Ctrl+N"));
    add("FileDisconnect", "&Disconnect");
    add("FileViewLog", "View &Log File", pluginapi::TagNumber(pluginapi::HostCommand::FileViewLog));
    add("FileViewData", "View D&ata File", pluginapi::TagNumber(pluginapi::HostCommand::FileViewData));
    add("FileSave", "&Save...", pluginapi::TagNumber(pluginapi::HostCommand::FileSave), QKeySequence("Ctrl+S"));
    add("FilePrint", "&Print...", pluginapi::TagNumber(pluginapi::HostCommand::FilePrint), QKeySequence("Ctrl+P"));
    add("FileSend", "S&end...", pluginapi::TagNumber(pluginapi::HostCommand::FileSend));
    add("FileOptions", "&Options...");
    add("FileServerShutdown", "Server Shut&down");
    add("FileExit", "E&xit", 0, QKeySequence("Alt+F4"));
    add("WindowCascade", "&Cascade");
    add("WindowTileHorizontal", "Tile &Horizontally");
    add("WindowTileVertical", "Tile &Vertically");
    add("WindowArrangeAll", "&Arrange All");
    add("WindowMinimize", "&Minimize", pluginapi::TagNumber(pluginapi::HostCommand::WindowMinimize));
    add("WindowMinimizeAll", "Minimize A&ll", pluginapi::TagNumber(pluginapi::HostCommand::WindowMinimizeAll));
    add("WindowClose", "&Close", pluginapi::TagNumber(pluginapi::HostCommand::WindowClose));
    add("WindowCloseAll", "Close &All", pluginapi::TagNumber(pluginapi::HostCommand::WindowCloseAll));
    add("WindowStandardLayout", "&Standard Layout", pluginapi::TagNumber(pluginapi::HostCommand::WindowStandardLayout));
    add("HelpContents", "&Contents", 0, QKeySequence(Qt::Key_F1));
    add("HelpIndex", "&Index");
    add("HelpTopicSearch", "&Topic Search");
    // Hidden but still entered, because the Help menu lists it by name and At would throw without
    // it.
    add("HelpOnHelp", "&Help on Help")->setVisible(false);
    add("BrowseURL", "Ondalink on the &Web");
    add("HelpAbout", "&About...");
    // The toolbar's Ups and Tools buttons: their menus do the work.
    add("UpsMenu", "&Ups", -1);
    add("ToolsMenu", "&Tools", -1);
}

// The Ups and Tools menus exist three times, in the order menu bar, popup, toolbar. That order is
// a contract: the toolbar takes index 2, ApplyTexts retitles 0 and 1, and the frame's accessors
// read 0 and 1.
void HostBars::BuildMenus(PluginMenus::Choose choose) {
    QMenuBar* bar = window_.menuBar();
    auto find = [this](const char* name) -> QAction& { return At(name); };
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("mnuFile");
    AddItems(*file,
             {"FileConnect", "FileDisconnect", "-", "FileViewLog", "FileViewData", "-", "FileSave", "FilePrint",
              "FileSend", "-", "FileOptions", "FileServerShutdown", "-", "FileExit"},
             find);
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
    AddItems(*window,
             {"WindowCascade", "WindowTileHorizontal", "WindowTileVertical", "WindowArrangeAll", "-", "WindowMinimize",
              "WindowMinimizeAll", "WindowClose", "WindowCloseAll", "-", "WindowStandardLayout"},
             find);
    // The window list at the end of the Window menu.
    QMdiArea* mdi = &mdi_;
    QMainWindow* owner = &window_;
    // The list is rebuilt each time the menu opens, so it needs no notice of children that were
    // opened, closed, renamed or activated in between.
    QObject::connect(window, &QMenu::aboutToShow, owner, [mdi, owner, window] {
        // actions() returns a list of its own, so deleting an action, which also takes it out of
        // the menu, does not disturb the loop.
        for (QAction* action : window->actions()) {
            if (action->property("windowList").toBool()) delete action;
        }
        const QList<QMdiSubWindow*> list = mdi->subWindowList();
        // The separator carries the mark as well; otherwise one more would stay behind at each
        // opening.
        if (!list.isEmpty()) window->addSeparator()->setProperty("windowList", true);
        int n = 0;
        for (QMdiSubWindow* sub : list) {
            // The number comes first as the access key: the first child titled "Log" becomes "&1
            // Log". From the tenth on, the key is the first digit again, so "&10" shares 1 with
            // the first entry.
            QAction* item = window->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
            item->setProperty("windowList", true);
            item->setCheckable(true);
            item->setChecked(sub == mdi->activeSubWindow());
            // The items outlive the menu's closing, and a child may be deleted before one is
            // triggered; the QPointer then reads null and the choice does nothing.
            QObject::connect(item, &QAction::triggered, owner, [mdi, sub = QPointer<QMdiSubWindow>(sub)] {
                if (sub) mdi->setActiveSubWindow(sub);
            });
        }
    });
    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("mnuHelp");
    AddItems(*help, {"HelpContents", "HelpIndex", "HelpTopicSearch", "HelpOnHelp", "-", "BrowseURL", "-", "HelpAbout"},
             find);

    popup_ = new QMenu(&window_);
    popup_->setObjectName("MainPopupMenu");
    popup_->addAction(&At("FileConnect"));
    popup_->addSeparator();
    ups[1] = popup_->addMenu("&Ups");
    ups[1]->setObjectName("popUps");
    tools[1] = popup_->addMenu("&Tools");
    tools[1]->setObjectName("popTools");
    popup_->addSeparator();
    AddItems(*popup_, {"FileViewLog", "FileViewData", "-", "WindowStandardLayout", "-", "FileExit"}, find);
    ups[2] = new QMenu("&Ups", &window_);
    tools[2] = new QMenu("&Tools", &window_);
    // Takes over the three menus of each set together with the callback for a chosen entry; from
    // here on they are reached by tag and index.
    menus_ = std::make_unique<PluginMenus>(ups, tools, &window_, std::move(choose));
    // Both sets start disabled, in the menu bar, the popup and the toolbar alike.
    menus_->SetEnabled(pluginapi::MenuTag::Ups, false);
    menus_->SetEnabled(pluginapi::MenuTag::Tools, false);
}

void HostBars::BuildMainToolBar() {
    mainToolBar_ = window_.addToolBar("Toolbar");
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
        // The desktop theme's icon is preferred; the style's standard one is the fallback where
        // the theme lacks that name. The image is set on the shared action, not on the button.
        At(name).setIcon(GreyWhenDisabled(QIcon::fromTheme(theme, window_.style()->standardIcon(standard))));
    }
    for (const char* name : {"FileConnect", "FileDisconnect", "-", "FileViewLog", "FileViewData", "-", "FileSave",
                             "FilePrint", "FileSend", "-"}) {
        if (name[0] == '-') {
            mainToolBar_->addSeparator();
        } else {
            mainToolBar_->addAction(&At(name));
        }
    }
    for (auto [action, menu] : {std::pair{"UpsMenu", menus_->Menus(pluginapi::MenuTag::Ups)[2]},
                                std::pair{"ToolsMenu", menus_->Menus(pluginapi::MenuTag::Tools)[2]}}) {
        // These two need a button of their own, since an action added directly to the toolbar
        // would not open the menu.
        auto* button = new QToolButton(mainToolBar_);
        // The button follows this action's text and icon, so a later caption from ApplyTexts
        // reaches it without further work.
        button->setDefaultAction(&At(action));
        button->setMenu(menu);
        // A press opens the menu at once and does not trigger the default action, which is why
        // UpsMenu and ToolsMenu need no handler.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        mainToolBar_->addWidget(button);
    }
    mainToolBar_->addSeparator();
    for (const char* name : {"WindowCascade", "WindowTileHorizontal", "WindowTileVertical"}) {
        mainToolBar_->addAction(&At(name));
    }
    mainToolBar_->addSeparator();
    mainToolBar_->addAction(&At("HelpContents"));
    mainToolBar_->addSeparator();
    mainToolBar_->addAction(&At("FileExit"));
}

void HostBars::BuildConnectionBar() {
    connectionBar_ = window_.addToolBar("Connection Info");
    connectionBar_->setObjectName("ConnectionBar");
    const char* panelNames[3] = {"pnlConn", "pnlLocation", "pnlUps"};
    // The index is the panel's meaning: 0 connection, 1 location, 2 UPS.
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new gui::TAutoSizePanel(connectionBar_);
        panels_[i]->setObjectName(panelNames[i]);
        // A plain Qt widget paints its Window colour only with this on; without it the cream below
        // might not show.
        panels_[i]->setAutoFillBackground(true);
        QPalette palette = panels_[i]->palette();
        palette.setColor(QPalette::Window, QColor(255, 248, 220));  // cream
        panels_[i]->setPalette(palette);
        panels_[i]->SetAutoSize(true);
        connectionBar_->addWidget(panels_[i]);
    }
}

void HostBars::BuildInfoBar() {
    infoBar_ = window_.addToolBar("Info Bar");
    infoBar_->setObjectName("InfoToolbar");
    webLink_ = new gui::TURLLabel(infoBar_);
    webLink_->setObjectName("lblWebLink");
    webLink_->setText(kMakerWebPage);
    webLink_->SetUrl(kMakerWebPage);
    infoBar_->addWidget(webLink_);
}

void HostBars::BuildInfoPanel() {
    infoDock_ = new QDockWidget("Info", &window_);
    infoDock_->setObjectName("TBXDockablePnlGeneral");
    // Movable alone leaves out the close button and floating, so the panel is hidden through its
    // Show item, which also stores the choice.
    infoDock_->setFeatures(QDockWidget::DockWidgetMovable);
    infoDock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    info_ = new InfoPanelView;
    auto* scroll = new QScrollArea;
    // The scroll area takes ownership of the view, the dock that of the scroll area, and the
    // window that of the dock; info_ is a plain pointer into this chain.
    scroll->setWidget(info_);
    scroll->setWidgetResizable(true);
    infoDock_->setWidget(scroll);
    infoDock_->setMinimumWidth(176);
    window_.addDockWidget(Qt::LeftDockWidgetArea, infoDock_);
}

void HostBars::BuildStatusBar() {
    status_ = new QLabel(&window_);
    status_->setObjectName("MainStatusBar");
    // Text with markup characters, such as "<b>", is shown as it stands instead of being read as
    // rich text.
    status_->setTextFormat(Qt::PlainText);
    // The stretch gives the label the free width. Widgets added this way are covered while a
    // temporary message, such as an action's status tip, is shown.
    window_.statusBar()->addWidget(status_, 1);
}

void HostBars::BuildShowItems() {
    // The Show items toggle their bar and remember it.
    QMenu* show = window_.menuBar()->findChild<QMenu*>("mnuShow");
    // Each row holds the action's name, the name the setting is stored under and the widget. The
    // captions array below runs in the same order, so a new row needs its caption at the same
    // place.
    const std::tuple<const char*, const char*, QWidget*> showItems[] = {
        {"mnuShowInfoPanel", "InfoPanel", infoDock_},
        {"mnuShowConnInfo", "ConnectionBar", connectionBar_},
        {"mnuShowInfobar", "Infobar", infoBar_},
        {"mnuShowToolbar", "Toolbar", mainToolBar_},
        {"mnuShowStatusbar", "Statusbar", window_.statusBar()}};
    const char* captions[] = {"Info Panel", "Connection Info", "Info Bar", "Toolbar", "Status Bar"};
    int i = 0;
    for (const auto& [name, value, bar] : showItems) {
        QAction* item = show->addAction(captions[i++]);
        item->setObjectName(name);
        item->setCheckable(true);
        // Entered like the other actions, so ShowAsSet and ApplyTexts find them; they have no tag,
        // and ActionByTag passes them over.
        actions_[name] = item;
        // The three bars also close with their own button, as the Show item does.
        if (auto* toolBar = qobject_cast<QToolBar*>(bar)) {
            auto* close = new QToolButton(toolBar);
            close->setObjectName(QString("btnClose") + value);
            close->setIcon(window_.style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            close->setToolTip("Close");
            close->setAutoRaise(true);
            toolBar->addWidget(close);
            // Unchecks the item instead of hiding the bar itself: the toggled handler then hides
            // and stores, and the check mark agrees with the bar.
            QObject::connect(close, &QToolButton::clicked, item, [item] { item->setChecked(false); });
        }
        // value and bar are copied into the handler, as the table they come from ends with this
        // method. The handler also uses this object, which must live as long as the items can be
        // toggled.
        QObject::connect(item, &QAction::toggled, &window_, [this, value = value, bar = bar](bool on) {
            // Before the store is touched, so the bar still follows the click when writing fails;
            // the exception must not leave the handler and pass through Qt's event loop.
            bar->setVisible(on);
            try {
                SaveHostBool(registry_, value, on);
            } catch (const std::exception&) {
                // A store the user may not write keeps the former state.
            }
        });
    }
}

// Brings the check marks and the bars to the stored settings without storing them again.
void HostBars::ShowAsSet(const HostSettings& settings) {
    const std::pair<const char*, bool> shown[] = {{"mnuShowInfoPanel", settings.infoPanel},
                                                  {"mnuShowConnInfo", settings.connectionBar},
                                                  {"mnuShowInfobar", settings.infobar},
                                                  {"mnuShowToolbar", settings.toolbar},
                                                  {"mnuShowStatusbar", settings.statusbar}};
    for (const auto& [name, on] : shown) {
        QAction& item = At(name);
        // Without the block, setChecked would run the toggled handler and write the value just
        // read back to the registry. Since the handler stays silent, the visibility is set by hand
        // below.
        const QSignalBlocker block(item);
        item.setChecked(on);
    }
    infoDock_->setVisible(settings.infoPanel);
    connectionBar_->setVisible(settings.connectionBar);
    infoBar_->setVisible(settings.infobar);
    mainToolBar_->setVisible(settings.toolbar);
    window_.statusBar()->setVisible(settings.statusbar);
}

void HostBars::ApplyTexts(const HostTexts& texts) {
    // A missing text, an empty caption or an empty hint leaves what the action already has, so a
    // partial language file never blanks a command.
    auto apply = [&texts](QAction* action, const std::string& key, bool strip) {
        if (const std::optional<MenuText> text = ApplyMenuText(texts.Host(key), strip)) {
            if (!text->caption.empty()) action->setText(Q(text->caption));
            if (text->hint && !text->hint->empty()) {
                action->setStatusTip(Q(*text->hint));
            }
        }
    };
    for (const auto& [name, action] : actions_) {
        std::string key = name;
        // The names whose language key differs from the action's name; the others are looked up
        // unchanged.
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
    // Menus that have no action in the table. Ups and Tools are left out because their titles come
    // from their actions below.
    for (const char* name : {"mnuFile", "mnuShow", "mnuWindow", "mnuHelp"}) {
        if (QMenu* menu = window_.menuBar()->findChild<QMenu*>(name)) {
            // Skipping three characters drops "mnu": "mnuFile" is looked up as "File".
            if (const std::optional<MenuText> text = ApplyMenuText(texts.Host(name + 3), false)) {
                if (!text->caption.empty()) menu->setTitle(Q(text->caption));
            }
        }
    }
    // After the loop over the actions, whose new captions are copied here. The toolbar's menus,
    // index 2, need no title, as their buttons show the action's text.
    for (int i = 0; i < 2; ++i) {
        menus_->Menus(pluginapi::MenuTag::Ups)[static_cast<std::size_t>(i)]->setTitle(At("UpsMenu").text());
        menus_->Menus(pluginapi::MenuTag::Tools)[static_cast<std::size_t>(i)]->setTitle(At("ToolsMenu").text());
    }
    webLink_->setToolTip(At("BrowseURL").statusTip());
    // Window titles do not treat '&' as an access key and would show it: "Info &Bar" becomes "Info
    // Bar". text() returns a copy, so the Show item keeps its key.
    connectionBar_->setWindowTitle(At("mnuShowConnInfo").text().remove('&'));
    infoBar_->setWindowTitle(At("mnuShowInfobar").text().remove('&'));
    mainToolBar_->setWindowTitle(At("mnuShowToolbar").text().remove('&'));
    info_->ApplyCaptions(texts);
}

}  // namespace ondalink::host
