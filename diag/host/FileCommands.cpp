/*
 * Finds, fills and acts on the windows of the MDI area. A code kept as a property on each file
 * view ties a received file to its window, so a second file of the same kind reuses the view while
 * it is open. Save, Print and Send start from the active child and branch on its type: a file view
 * does the work itself, and another widget gets a message through the plug-in children.
 */
#include "diag/host/FileCommands.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <filesystem>
#include <optional>

#include "common/CommonUtils.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/host/FileView.h"
#include "diag/host/HostBridge.h"
#include "diag/host/HostDisplay.h"
#include "diag/host/HostOutside.h"
#include "diag/host/HostTexts.h"
#include "diag/host/PluginChildren.h"

namespace ondalink::host {

FileCommands::FileCommands(QMdiArea& mdi, const HostTexts& texts, HostOutside& outside, HostBridge& bridge,
                           PluginChildren& children, std::function<void(const std::string&)> warn)
    : mdi_(mdi), texts_(texts), outside_(outside), bridge_(bridge), children_(children), warn_(std::move(warn)) {}

// Matches the FileCode property that Show sets on the views it makes; a window holding another
// type of widget fails the cast and is passed over.
FileView* FileCommands::FindView(int code) const {
    for (QMdiSubWindow* sub : mdi_.subWindowList()) {
        if (auto* view = dynamic_cast<FileView*>(sub->widget())) {
            if (view->property("FileCode").toInt() == code) return view;
        }
    }
    return nullptr;
}

void FileCommands::Requested(int code) {
    if (FileView* view = FindView(code)) {
        view->ClearText();
        // addSubWindow makes the frame the view's parent, so this cast reaches the frame, which is
        // what can be restored and activated.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget())) {
            sub->showNormal();
            mdi_.setActiveSubWindow(sub);
        }
    }
}

void FileCommands::Show(int code, const StringList& lines, const std::function<void(FileView&)>& fillPopup) {
    FileView* view = FindView(code);
    if (!view) {
        const bool log = code == protocol::MsgLogFile;
        view = new FileView(QString::fromStdString(texts_.Host(log ? "LogFile" : "DataFile")), log ? "LOG" : "CSV",
                            QString::fromStdString(texts_.Host(log ? "LogFileFilter" : "DataFileFilter")));
        view->setProperty("FileCode", code);
        // Runs only when a view is made. A reused view keeps the popup it has, so its items are
        // not added twice.
        fillPopup(*view);
        QMdiSubWindow* sub = mdi_.addSubWindow(view);
        // Closing the frame deletes it together with the view inside; FindView then finds nothing
        // and the next file gets a new view.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(600, 400);
    }
    view->ShowLines(lines);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget())) {
        sub->showNormal();
        mdi_.setActiveSubWindow(sub);
    }
    view->show();
}

void FileCommands::Save() {
    // The dialog's loop goes on handling lines: a lost connection ends the
    // view and deletes its windows before the user has chosen.
    const QPointer<QMdiSubWindow> sub = mdi_.activeSubWindow();
    if (!sub || !sub->widget()) return;
    const QPointer<QWidget> widget = sub->widget();
    const QPointer<FileView> view = dynamic_cast<FileView*>(widget.data());
    const QString filter =
        QString::fromStdString(DialogFilter(view ? view->Filter().toStdString() : texts_.Host("DefaultFileFilter")));
    const std::string extension = view ? view->DefaultExtension().toStdString() : "TXT";
    const QString title = sub->windowTitle() + " - " + QString::fromStdString(texts_.Host("SaveAsTitle"));
    const std::optional<std::string> chosen = outside_.chooseSaveName(title, filter);
    // The guarded pointers turn null if the window was deleted while the dialog was open. Testing
    // widget covers view too, as both point to the same object.
    if (!chosen || !widget) return;
    const std::string name = SaveFileName(*chosen, extension);
    if (view) {
        std::string error;
        if (!view->SaveTextToFile(name, error)) ShowErrorMessage(error, false);
        return;
    }
    children_.SendTo(widget, pluginapi::WindowMessage::SaveToFile, name);
}

void FileCommands::Print() {
    if (!outside_.confirmPrint(*bridge_.Printer())) return;
    // Looked up after the confirmation, so no window pointer has to outlive that dialog.
    QMdiSubWindow* sub = mdi_.activeSubWindow();
    if (!sub || !sub->widget()) return;
    if (auto* view = dynamic_cast<FileView*>(sub->widget())) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        view->PrintText(*bridge_.Printer());
        QApplication::restoreOverrideCursor();
        return;
    }
    children_.SendTo(sub->widget(), pluginapi::WindowMessage::Print, "");
}

void FileCommands::Send() {
    QMdiSubWindow* sub = mdi_.activeSubWindow();
    if (!sub || !sub->widget()) return;
    auto* view = dynamic_cast<FileView*>(sub->widget());
    if (!view) {
        children_.SendTo(sub->widget(), pluginapi::WindowMessage::SendMail, "");
        return;
    }
    const std::string caption = view->Caption().toStdString();
    const std::string shown = caption + "." + view->DefaultExtension().toStdString();
    const std::string file = MakeTempFileName();
    std::string error;
    // The conditions short-circuit: nothing is written without a file name, and nothing is mailed
    // unless the write succeeded.
    const bool ok = !file.empty() && view->SaveTextToFile(file, error) &&
                    bridge_.SendFileByMail(file, shown, "Ondalink - " + caption);
    // Reached after a failed save or mailing as well, so the temporary copy is removed in those
    // cases too.
    if (!file.empty()) std::filesystem::remove(file);
    if (!ok) warn_(ExpandText(texts_.Host("SendMailErrMsg"), caption));
}

}  // namespace ondalink::host
