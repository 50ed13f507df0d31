#pragma once

// The log viewer's window: menus File, Search and Help, a toolbar, the log
// read-only in a monospace view and one status line. Choosing, loading,
// finding and the printout's layout are decided by OrvastCore.

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "desktop/orvast/OrvastCore.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QPrinter;

namespace ondalink::desktop {

class TFrmFind;

// The logs' font, in the view and in the printout: the typewriter face when
// the face drawn for it on this machine is fixed pitch with one advance for
// every character, otherwise the desktop's fixed font in the same size and
// weight (fontconfig may stand a face in that Qt does not take as fixed).
QFont LogFont(int pointSize, bool bold, const QString& typewriterFamily = QStringLiteral("Courier New"));

class TFrmMain : public QMainWindow {
public:
    // installPath: InstallPath of the Globals key, read once by the caller.
    // With openAtStart the choice of a log opens at the first idle moment.
    explicit TFrmMain(std::string installPath, bool openAtStart = true, QWidget* parent = nullptr);

    // Seams for the modal parts: the choice of a log (names -> the chosen
    // name, empty for Cancel) and the error box (a beep and the text).
    void SetLogChooser(std::function<std::string(const std::vector<std::string>&)> chooser) {
        chooseLog_ = std::move(chooser);
    }
    void SetErrorHandler(std::function<void(const std::string&)> handler) { showError_ = std::move(handler); }

    // The commands.
    void ActOpenExecute();
    void ActReloadExecute();
    // The print dialog, then ActPrintAccept.
    void ActPrintExecute();
    // Prints the loaded log on printer, which the caller has set up.
    void ActPrintAccept(QPrinter& printer);
    void ActFindExecute();
    void MnuHelpAboutClick();
    // The find dialog's search event.
    void SearchFor(const QString& pattern, const FindOptions& options);

    // Loads the file into the view; true on success. A failure clears the
    // view and shows the error.
    bool LoadLogFile(const std::string& fileName);
    // Disables Reload, Print and Find and empties the view and the status.
    void ClearView();
    void ShowViewerError(const std::string& text);

    const std::string& LoadedFile() const { return fileName_; }
    QPlainTextEdit* RichEdit() const { return richEdit_; }
    QString StatusText() const;
    QAction* ActOpen() const { return actOpen_; }
    QAction* ActReload() const { return actReload_; }
    QAction* ActPrint() const { return actPrint_; }
    QAction* ActFind() const { return actFind_; }
    TFrmFind* FindDialog() const { return findDialog_; }

private:
    std::string installPath_;
    std::string fileName_;
    std::function<std::string(const std::vector<std::string>&)> chooseLog_;
    std::function<void(const std::string&)> showError_;
    QPlainTextEdit* richEdit_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAction* actOpen_ = nullptr;
    QAction* actReload_ = nullptr;
    QAction* actPrint_ = nullptr;
    QAction* actExit_ = nullptr;
    QAction* actFind_ = nullptr;
    TFrmFind* findDialog_ = nullptr;
};

}  // namespace ondalink::desktop
