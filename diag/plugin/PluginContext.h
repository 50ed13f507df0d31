#pragma once

// One loaded library's state with Qt: the host it works through (the object
// of the last CreateChild or CreateTool) and the one mapping of the plug-in's
// ToolHost onto it, its texts and settings, the close
// callback and the menu images, around the Qt-free PluginCore. Its windows
// and tools reach the host only through it.

#include <memory>
#include <string>

#include "diag/plugin/MenuImages.h"
#include "diag/plugin/PluginCore.h"
#include "diag/plugin/PluginTexts.h"
#include "diag/plugin/TickedWindow.h"
#include "diag/pluginapi/HostApi.h"
#include "platform/Clock.h"

class QWidget;

namespace ondalink::plugin {

class TUpsForm;

class PluginContext final : public ToolHost {
public:
    PluginContext(std::unique_ptr<PluginTexts> texts, PluginSettings settings, std::string imageFile,
                  platform::Clock& clock = platform::Clock::System());
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;

    // The host's object becomes the one everything goes through; its boxes
    // and cursor go into this library's own hook. False (and nothing
    // changed) when the host speaks another version of the interface.
    bool UseHost(pluginapi::HostApi* host);
    // The host in use; nothing before the first CreateChild or CreateTool.
    pluginapi::HostApi* Api() const { return api_; }

    PluginCore& Core() { return core_; }
    const PluginTexts& Texts() const { return *texts_; }
    ValueWords Words() const { return texts_->Words(); }
    // The separator of decimals of the user's locale.
    char DecimalSeparator() const { return decimalSeparator_; }
    MenuImages& Images() { return images_; }
    pluginapi::PluginCloseCallback CloseCallback() const { return onClose_; }
    void SetCloseCallback(pluginapi::PluginCloseCallback onClose) { onClose_ = onClose; }

    // The tool dialog running modally (its widget), or nothing: while it is
    // the host's active form it is the active plug-in window.
    void SetRunningTool(TickedWindow* tool, QWidget* widget) {
        runningTool_ = tool;
        runningToolWidget_ = widget;
    }

    // The plug-in window that widget is, or holds as its MDI content.
    static TUpsForm* FormOf(QWidget* widget);

    // ToolHost, onto the host's interface. Before a host is in use, requests,
    // texts, states, boxes and help go nowhere, questions are answered No
    // and there is no active window.
    void PostRequest(std::string_view line) override;
    void WithdrawRequest(std::string_view line) override;
    void SetStatusText(std::string_view text) override;
    void SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) override;
    void ShowWarning(std::string_view text, bool modal) override;
    void ShowInfo(std::string_view text, bool modal) override;
    bool AskYesNo(std::string_view text) override;
    void ShowHelp(int context) override;
    void SetBusyCursor(bool busy) override;
    uint32_t NowMs() override;
    TickedWindow* ActiveTickedWindow() override;

private:
    std::unique_ptr<PluginTexts> texts_;
    platform::Clock& clock_;
    PluginCore core_;
    MenuImages images_;
    pluginapi::HostApi* api_ = nullptr;
    pluginapi::PluginCloseCallback onClose_ = nullptr;
    char decimalSeparator_ = '.';
    TickedWindow* runningTool_ = nullptr;
    QWidget* runningToolWidget_ = nullptr;
};

// The texts, settings and image file of the installation: the language file
// InstallPath + "languages/" + LanguageFile, the host's Teskal settings, and
// InstallPath + "bin/Tavolin.rcc".
std::unique_ptr<PluginContext> MakeInstalledContext();

}  // namespace ondalink::plugin
