#pragma once

// The host as its family plug-in sees it: HostApi over the main window. It
// queues the plug-in's requests in the core, shows its texts, boxes,
// notices, help and mail, applies its item states to the host's menus and
// to the windows' popups, and knows the modal tool dialog that runs.

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "diag/pluginapi/HostApi.h"

class QAction;
class QLabel;
class QMainWindow;
class QMenu;

namespace ondalink::host {

class HostCore;
class NoticeGate;
class PluginLibrary;

class HostBridge final : public pluginapi::HostApi {
public:
    // The window's parts the plug-in reaches.
    struct Parts {
        QMainWindow* main = nullptr;
        QMdiArea* mdi = nullptr;
        QLabel* status = nullptr;
        // The Tools menus of the menu bar, the popup and the toolbar.
        std::array<QMenu*, 3> toolsMenus{};
        // Save, Print and Send.
        std::array<QAction*, 3> fileActions{};
    };
    // What the bridge does through the rest of the host.
    struct Services {
        HostCore& core;
        PluginLibrary& library;
        NoticeGate& notices;
        // Mails a file; true when the mail program took it.
        std::function<bool(const std::string& file, const std::string& shownName, const std::string& subject)> mail;
        // Opens the help at a context (0: the contents).
        std::function<void(int context)> help;
    };

    HostBridge(Parts parts, Services services);
    ~HostBridge();
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // Whether a plug-in window last asked for Save, Print and Send.
    bool PluginFileGroup() const { return pluginFileGroup_; }
    // The window that asked for them is gone.
    void ForgetFileGroup() { pluginFileGroup_ = false; }
    // The running tool dialog, nullptr when none or its widget is gone.
    pluginapi::PluginWindow* ActiveDialog() const { return activeDialogWidget_ ? activeDialog_ : nullptr; }

    // HostApi
    int Version() const override { return pluginapi::kHostApiVersion; }
    void QueueRequest(const std::string& line) override;
    void WithdrawRequest(const std::string& line) override;
    void SetStatusText(const std::string& text) override;
    void SetItemState(pluginapi::MenuTag menu, int item, pluginapi::ItemStateMode mode, bool state) override;
    QWidget* MainWindow() override;
    QWidget* ActiveForm() override;
    bool ActiveFormIsMdiChild() override;
    QMdiArea* MdiArea() override { return parts_.mdi; }
    void SetCursor(int cursor) override;
    int MessageBox(const std::string& text, unsigned flags) override;
    // A plug-in's notice: one kind per icon.
    void ShowNotice(const std::string& text, int icon) override;
    bool SendFileByMail(const std::string& file, const std::string& shownName, const std::string& subject) override;
    void ShowHelp(int context) override;
    QPrinter* Printer() override;
    std::shared_ptr<DesktopUi> Ui() override;
    void SetActiveDialog(pluginapi::PluginWindow* dialog) override;

private:
    Parts parts_;
    Services services_;
    bool pluginFileGroup_ = false;
    pluginapi::PluginWindow* activeDialog_ = nullptr;
    QPointer<QWidget> activeDialogWidget_;
    std::unique_ptr<QPrinter> printer_;
    std::shared_ptr<DesktopUi> ui_;
};

}  // namespace ondalink::host
