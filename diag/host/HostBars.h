#pragma once

// The host window's commands and the bars that show them: the named actions
// (caption, "Tag", shortcut), the menu bar with its window list, the main
// popup, the main toolbar, the connection bar, the web-link bar, the
// information panel's dock, the status bar and the Show items that toggle
// them. It builds them onto the window and puts the language file's texts on
// them; what an action runs is the window's to connect.

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "diag/host/PluginMenus.h"

class QAction;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMenu;
class QToolBar;

namespace ondalink::platform {
class Registry;
}

namespace ondalink::gui {
class TAutoSizePanel;
class TURLLabel;
}  // namespace ondalink::gui

namespace ondalink::host {

class HostTexts;
class InfoPanelView;
struct HostSettings;

class HostBars {
public:
    // Builds everything onto window, whose MDI area is mdi; the Show items
    // remember their state in registry; choose runs a plug-in menu entry.
    HostBars(QMainWindow& window, QMdiArea& mdi, platform::Registry& registry, PluginMenus::Choose choose);
    ~HostBars();
    HostBars(const HostBars&) = delete;
    HostBars& operator=(const HostBars&) = delete;

    // The action of that object name, or nullptr.
    QAction* Action(const char* name) const;
    // The action of that object name, which must exist.
    QAction& At(const char* name) const;
    // The first action, by name, that carries tag (not 0) in "Tag", or nullptr.
    QAction* ActionByTag(int tag) const;

    PluginMenus& Menus() const { return *menus_; }
    QMenu& Popup() const { return *popup_; }
    InfoPanelView& Info() const { return *info_; }
    QDockWidget& InfoDock() const { return *infoDock_; }
    QLabel& Status() const { return *status_; }
    // The connection bar's panels: connection, location, UPS.
    gui::TAutoSizePanel& Panel(int index) const { return *panels_[index]; }

    // The Show items and their bars as the settings have them; the items
    // are set without storing their state again.
    void ShowAsSet(const HostSettings& settings);
    // The language file's captions and hints, where it has them.
    void ApplyTexts(const HostTexts& texts);

private:
    void BuildActions();
    void BuildMenus(PluginMenus::Choose choose);
    // The bars, one builder each, in the order they are laid out.
    void BuildMainToolBar();
    void BuildConnectionBar();
    void BuildInfoBar();
    void BuildInfoPanel();
    void BuildStatusBar();
    // The Show items that toggle the bars.
    void BuildShowItems();

    QMainWindow& window_;
    QMdiArea& mdi_;
    platform::Registry& registry_;
    std::map<std::string, QAction*> actions_;
    std::unique_ptr<PluginMenus> menus_;
    QMenu* popup_ = nullptr;
    QToolBar* mainToolBar_ = nullptr;
    QToolBar* connectionBar_ = nullptr;
    QToolBar* infoBar_ = nullptr;
    QDockWidget* infoDock_ = nullptr;
    gui::TAutoSizePanel* panels_[3] = {};
    gui::TURLLabel* webLink_ = nullptr;
    QLabel* status_ = nullptr;
    InfoPanelView* info_ = nullptr;
};

}  // namespace ondalink::host
