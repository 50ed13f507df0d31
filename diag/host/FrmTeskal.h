#pragma once

// The host's main window: an MDI frame with the menus File, Ups, Tools,
// Show, Window and Help, the main toolbar, the connection bar, the web-link
// bar, the information panel, the status bar and the logo behind the
// children. HostBars builds the commands, menus and bars onto it; the window
// connects the commands to what they run, wires the core (HostCore) to its
// widgets, the connection to the core, and the family plug-in (PluginSession,
// through HostBridge) to both; it decides nothing the core or the session
// can decide.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/host/HostBars.h"
#include "diag/host/HostBridge.h"
#include "diag/host/HostCommandLine.h"
#include "diag/host/HostCore.h"
#include "diag/host/HostOutside.h"
#include "diag/host/InfoPanelView.h"
#include "diag/host/PluginChildren.h"
#include "diag/host/PluginMenus.h"
#include "diag/host/PluginSession.h"
#include "diag/host/ServerConnection.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;

namespace ondalink::host {

class AboutDialog;
class ConnectDialog;
class FileCommands;
class FileView;
class OptionsDialog;
class PasswordDialog;

class FrmTeskal final : public QMainWindow, private HostEvents {
public:
    // installFolder ends in '/'; args without the program name.
    FrmTeskal(std::string installFolder, std::string languageFile, std::vector<std::string> args,
              platform::Registry& registry, HostOutside outside = {});
    ~FrmTeskal() override;

    // Start-up after the window exists: settings, texts, the timer.
    void Start();

    HostCore& Core() { return *core_; }
    ServerConnection& Connection() { return *connection_; }
    PluginLibrary& Plugin() { return session_.Library(); }
    // What the plug-in reaches of the host.
    HostBridge& Bridge() { return *bridge_; }
    QMdiArea* Mdi() const { return mdi_; }
    QAction* Action(const char* name) const;
    QMenu* UpsMenu() const { return bars_->Menus().Menus(pluginapi::MenuTag::Ups)[0]; }
    QMenu* ToolsMenu() const { return bars_->Menus().Menus(pluginapi::MenuTag::Tools)[0]; }
    QMenu* PopupUpsMenu() const { return bars_->Menus().Menus(pluginapi::MenuTag::Ups)[1]; }
    QMenu* PopupToolsMenu() const { return bars_->Menus().Menus(pluginapi::MenuTag::Tools)[1]; }
    QString StatusText() const;
    // The panels' captions: connection, location, UPS.
    QStringList PanelTexts() const;
    QLabel* CalibrationLabel() const { return bars_->Info().Calibration(); }
    QLabel* InfoValue(const char* name) const;
    // The open file view of a kind (200 or 201), or nullptr.
    FileView* FindFileView(int code) const;
    QTimer& Timer() { return timer_; }

    // The 100 ms tick (the timer runs it).
    void Tick();
    // The window never gets narrower than the information panel and the
    // frame around it.
    void UpdateMinimumWidth();

    // Commands, as the menus run them.
    void FileConnect();
    void FileDisconnect();
    void FileViewFile(int code);
    void FileSave();
    void FilePrint();
    void FileSend();
    void FileServerShutdown();
    void WindowCloseAll();
    void WindowStandardLayout();
    void ShowHelpCommand(int command, int context = 0, const std::string& keyword = {});
    // F1: the help of the nearest control with a "HelpContext" or
    // "HelpKeyword" property, from the focused one up; else the contents.
    void HelpFromFocus();
    // Runs a plug-in menu item (Ups or Tools) of that index.
    void UpsMenuExecute(int tag);
    void ToolsMenuExecute(int tag);
    // The password gate of the plug-in's and the host's protected commands:
    // granted runs at once when no password is needed, else once the
    // server accepted the password typed into the dialog this opens.
    void AskPassword(std::function<void()> granted);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // HostEvents
    void RefreshPanels() override;
    void ShowConnectionPanel(const std::string& text) override;
    void ShowNotice(NoticeKind kind, const std::string& text, int icon) override;
    void ShowWarning(const std::string& text) override;
    void ConnectEnded() override;
    void SetPluginFile(const std::string& fileName) override;
    void StartUpsView() override;
    bool EndUpsView() override;
    void ProcessCommandLine() override;
    void PluginTick() override;
    void CalibrationChanged() override;
    void ShutdownResult(bool accepted) override;
    void TransferComplete(int code, const StringList& lines) override;
    void SaveConnectionSettings(const HostSettings& settings) override;
    void ForwardToPlugin(const std::string& line) override;
    void ForwardToWindows(const std::string& line) override;

    // Connects each command of the bars to what it runs.
    void WireActions();
    // Save, Print and Send act on the active child: a file view always takes
    // them; a plug-in window only while it asked for them (its text window
    // does when activated, and gives them back when deactivated).
    void UpdateFileActions();
    // Deletes the windows of an ended view once no plug-in code runs.
    void RetireWindows();
    // Runs a plug-in menu entry.
    void ChoosePluginEntry(pluginapi::MenuTag menu, int index);
    // Runs an entry, after the password when the entry asks for one.
    void RunPluginEntry(pluginapi::MenuTag menu, int index, std::function<void()> run);
    // The hourglass of a connect, until ConnectEnded.
    void BeginConnectCursor();
    void CreatePluginChild(int index);
    void OpenDefaultChild();
    void BindChildPopup(QWidget* widget);

    std::string installFolder_;
    std::string languageFile_;
    std::vector<std::string> args_;
    platform::Registry& registry_;
    HostOutside outside_;
    NoticeGate notices_;
    LangFileTexts texts_;
    platform::Clock& clock_;

    std::unique_ptr<ServerConnection> connection_;
    std::unique_ptr<HostCore> core_;
    // Before the session: the library's unload, which may come last, reaches
    // the children.
    std::unique_ptr<PluginChildren> children_;
    PluginSession session_;
    bool connectCursor_ = false;
    // The hourglass of the file requests is one cursor, not one per request:
    // asking twice, or again after a transfer that never ended, is put right
    // by the one transfer that completes.
    bool transferCursor_ = false;
    // The child that was active when Save, Print and Send were last set.
    QWidget* activeChild_ = nullptr;

    QTimer timer_;
    QMdiArea* mdi_ = nullptr;
    std::unique_ptr<HostBars> bars_;
    std::string shutdownBaseCaption_;
    std::unique_ptr<ConnectDialog> connectDialog_;
    std::unique_ptr<OptionsDialog> optionsDialog_;
    std::unique_ptr<AboutDialog> aboutDialog_;
    QPointer<PasswordDialog> passwordDialog_;
    std::unique_ptr<HostBridge> bridge_;
    std::unique_ptr<FileCommands> files_;
};

}  // namespace ondalink::host
