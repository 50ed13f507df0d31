/*
 * Fills in the parts of the host's contact with the outside that a caller left unset: notices,
 * documents, save and print dialogs, and mail. Parts already set are kept as given. A default
 * notice starts a separate program and hands back an object that watches its process, so the
 * caller can ask whether the notice is still shown.
 */
#include "diag/host/HostOutside.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <cstdio>

#include "common/CommonUtils.h"
#include "common/WinUtils.h"
#include "diag/host/HostDialogs.h"
#include "platform/Process.h"

namespace ondalink::host {

namespace {

// A notice of the message box program, shown until its process ends.
class ProcessNotice final : public ShownNotice {
public:
    explicit ProcessNotice(pid_t pid) : watch_(pid) {}
    bool Showing() const override { return !watch_.Ended(); }

private:
    platform::ChildWatch watch_;
};

// Starts the message box program of the installation with the notice.
std::unique_ptr<ShownNotice> StartNotice(const std::string& installFolder, const std::string& text, int icon) {
    // installFolder has to end in a slash, as the path is joined by plain concatenation.
    std::vector<std::string> argv{installFolder + "bin/drennel"};
    for (std::string& argument : MessageBoxArguments(text, icon)) argv.push_back(std::move(argument));
    const platform::SpawnResult started =
        installFolder.empty() ? platform::SpawnResult{} : platform::SpawnProcess(argv);
    if (!started.started) {
        // The text still reaches stderr when the program cannot be started, and null tells the
        // caller that nothing is on screen.
        WriteNoticeToStderr("notice not shown (no message box program): ", text);
        return nullptr;
    }
    return std::make_unique<ProcessNotice>(started.pid);
}

}  // namespace

// Each CR and each LF becomes a blank, so a CR LF pair leaves two, and the whole notice goes out
// as one line in a single fwrite.
void WriteNoticeToStderr(const char* why, const std::string& text) {
    std::string line = std::string(kProductTitle) + ": " + why + text;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

HostOutside WithDefaults(HostOutside outside, const std::string& installFolder) {
    // Has to come before the next test: it wraps the plain notice as startNotice, which keeps the
    // message box program from being used. The wrapper returns null because the notice counts as
    // gone once the call is over.
    if (!outside.startNotice && outside.notice) {
        outside.startNotice = [notice = outside.notice](const std::string& text, int icon) {
            notice(text, icon);
            return std::unique_ptr<ShownNotice>();
        };
    }
    if (!outside.startNotice) {
        // Captures the folder by value, as the stored function outlives this call's reference
        // parameter.
        outside.startNotice = [installFolder](const std::string& text, int icon) {
            return StartNotice(installFolder, text, icon);
        };
    }
    if (!outside.open) outside.open = [](const std::string& target) { OpenDocument(target); };
    if (!outside.chooseSaveName) {
        outside.chooseSaveName = [](const QString& title, const QString& filter) -> std::optional<std::string> {
            QFileDialog dialog(QApplication::activeWindow(), title, {}, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
            return dialog.selectedFiles().front().toStdString();
        };
    }
    if (!outside.confirmPrint) {
        outside.confirmPrint = [](QPrinter& printer) {
            QPrintDialog dialog(&printer, QApplication::activeWindow());
            return dialog.exec() == QDialog::Accepted;
        };
    }
    if (!outside.mail) {
        outside.mail = [](const std::string& file, const std::string& shownName, const std::string& subject) {
            return ondalink::SendFileByMail(file, shownName, subject);
        };
    }
    return outside;
}

}  // namespace ondalink::host
