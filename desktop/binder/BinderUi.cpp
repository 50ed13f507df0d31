/*
 * Supplies the launcher's working callbacks: two blocking Qt boxes over the given parent, and a
 * start routine that picks its route from the decision's kind. The box callbacks keep the bare
 * parent pointer, so they must not be called once that widget is gone.
 */
#include "desktop/binder/BinderUi.h"

#include <QApplication>
#include <QMessageBox>

#include "common/WinUtils.h"
#include "gui/Widgets.h"
#include "platform/Process.h"

namespace ondalink::binder {

BinderUi DefaultBinderUi(QWidget* parent) {
    BinderUi ui;
    ui.message = [parent](const std::string& text, bool isError) {
        QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::Information, kProductTitle, gui::Q(text),
                        QMessageBox::Ok, parent);
        // Keeps Qt from guessing at markup: a text holding "<b>" is shown letter for letter.
        box.setTextFormat(Qt::PlainText);
        if (isError) QApplication::beep();
        box.exec();
    };
    ui.askYesNo = [parent](const std::string& text) {
        QMessageBox box(QMessageBox::Question, kProductTitle, gui::Q(text), QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        // Closing the box without an answer counts as no.
        return box.exec() == QMessageBox::Yes;
    };
    ui.launch = [](const LaunchDecision& decision) {
        switch (decision.kind) {
            case LaunchKind::Program:
                return RunProcess(decision.target, "", false, false);
            case LaunchKind::Opener:
                // The opener itself, as decided: a document that happens to
                // carry the right to run is still opened, not run.
                return platform::SpawnProcess(decision.argv).started;
            case LaunchKind::Elevated:
                return ShellOpenElevated(kSwShowNormal, decision.target, "");
        }
        // Reached only by a kind outside the enum.
        return false;
    };
    return ui;
}

}  // namespace ondalink::binder
