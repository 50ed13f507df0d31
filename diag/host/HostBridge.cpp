/*
 * Carries out the plug-in's calls on the host's side, passing most of them on to the window parts
 * and services given at construction. Item states are the exception that fans out: one call
 * reaches the fixed Tools menus and then the popups of the open MDI windows. The dialog set by
 * SetActiveDialog takes precedence over the MDI windows wherever the active form is asked for.
 */
#include "diag/host/HostBridge.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>

#include "common/WinUtils.h"
#include "diag/host/FileView.h"
#include "diag/host/HostCore.h"
#include "diag/host/NoticeGate.h"
#include "diag/host/PluginLibrary.h"
#include "gui/QtDesktopUi.h"

namespace ondalink::host {

namespace {

// The item of menu whose "Tag" is itemTag gets the state.
void ApplyToolsItemState(QMenu* menu, int itemTag, pluginapi::ItemStateMode mode, bool state) {
    // Callers pass lookup results straight in, so a window without a Tools menu arrives here as
    // null.
    if (!menu) return;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->property("Tag").toInt() == itemTag) {
            if (mode == pluginapi::ItemStateMode::Enabled) {
                item->setEnabled(state);
            } else {
                // An action can show a check mark only once it is checkable, so this comes first.
                item->setCheckable(true);
                item->setChecked(state);
            }
            return;
        }
    }
}

}  // namespace

HostBridge::HostBridge(Parts parts, Services services) : parts_(parts), services_(std::move(services)) {}

HostBridge::~HostBridge() = default;

void HostBridge::QueueRequest(const std::string& line) {
    services_.core.QueueRequest(line, false);
}

void HostBridge::WithdrawRequest(const std::string& line) {
    services_.core.WithdrawRequest(line);
}

void HostBridge::SetStatusText(const std::string& text) {
    parts_.status->setText(QString::fromStdString(" " + text));
}

// For the file commands, item and mode are not looked at: the three actions are switched together
// and the state is remembered for PluginFileGroup. Menus other than Tools are ignored.
void HostBridge::SetItemState(pluginapi::MenuTag menu, int item, pluginapi::ItemStateMode mode, bool state) {
    if (menu == pluginapi::MenuTag::FileCommands) {
        pluginFileGroup_ = state;
        for (QAction* action : parts_.fileActions) action->setEnabled(state);
        return;
    }
    if (menu != pluginapi::MenuTag::Tools) return;
    for (QMenu* tools : parts_.toolsMenus) ApplyToolsItemState(tools, item, mode, state);
    // The windows' popups are separate menus, so each is updated as well. A FileView has its Tools
    // menu under a fixed object name; in other windows it is found as the entry of "PopupMenu"
    // that carries the Tools tag.
    for (QMdiSubWindow* sub : parts_.mdi->subWindowList()) {
        QWidget* widget = sub->widget();
        if (!widget) continue;
        if (auto* view = dynamic_cast<FileView*>(widget)) {
            ApplyToolsItemState(view->PopupMenu()->findChild<QMenu*>("popTools"), item, mode, state);
            continue;
        }
        QMenu* popup = widget->findChild<QMenu*>("PopupMenu");
        if (!popup) continue;
        for (QAction* top : popup->actions()) {
            if (top->property("Tag").toInt() == pluginapi::TagNumber(pluginapi::MenuTag::Tools)) {
                ApplyToolsItemState(top->menu(), item, mode, state);
            }
        }
    }
}

QWidget* HostBridge::MainWindow() {
    return parts_.main;
}

// The running dialog goes first, then the content of the active MDI window, then the main window.
QWidget* HostBridge::ActiveForm() {
    if (activeDialogWidget_) return activeDialogWidget_;
    if (QMdiSubWindow* sub = parts_.mdi->activeSubWindow()) return sub->widget();
    return parts_.main;
}

bool HostBridge::ActiveFormIsMdiChild() {
    return !activeDialogWidget_ && parts_.mdi->activeSubWindow() != nullptr;
}

void HostBridge::SetCursor(int cursor) {
    Ui()->SetCursor(cursor);
}

// The plug-in's requests that wait for the user count as calls into the
// library: its code is below them on the stack.
int HostBridge::MessageBox(const std::string& text, unsigned flags) {
    PluginLibrary::Call call(services_.library);
    return ProductMessageBox(text, flags);
}

void HostBridge::ShowNotice(const std::string& text, int icon) {
    services_.notices.Offer(PluginNoticeKind(icon), text, icon);
}

bool HostBridge::SendFileByMail(const std::string& file, const std::string& shownName, const std::string& subject) {
    PluginLibrary::Call call(services_.library);
    return services_.mail(file, shownName, subject);
}

void HostBridge::ShowHelp(int context) {
    services_.help(context);
}

// Created on first use and owned by the bridge; later calls return the same printer, so settings
// made on it last.
QPrinter* HostBridge::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return printer_.get();
}

// An installed hook wins over the Qt default. The first result is kept, so a hook installed after
// the first call has no effect here.
std::shared_ptr<DesktopUi> HostBridge::Ui() {
    if (!ui_) ui_ = DesktopUiHook::Instance().Installed();
    if (!ui_) ui_ = std::make_shared<gui::QtDesktopUi>();
    return ui_;
}

// The widget is held in a QPointer, which turns null when the widget is destroyed; ActiveDialog
// relies on that to stop handing out the raw dialog pointer.
void HostBridge::SetActiveDialog(pluginapi::PluginWindow* dialog) {
    activeDialog_ = dialog;
    activeDialogWidget_ = dialog ? dialog->Widget() : nullptr;
}

}  // namespace ondalink::host
