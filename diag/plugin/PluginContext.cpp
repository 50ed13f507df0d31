#include "diag/plugin/PluginContext.h"

#include <QLocale>
#include <QMdiSubWindow>
#include <QWidget>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/plugin/UpsForms.h"

namespace ondalink::plugin {

PluginContext::PluginContext(std::unique_ptr<PluginTexts> texts, PluginSettings settings, std::string imageFile,
                             platform::Clock& clock)
    : texts_(std::move(texts)), clock_(clock), core_(*this, *texts_, settings), images_(std::move(imageFile)) {
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 0x80) decimalSeparator_ = static_cast<char>(point[0].unicode());
}

bool PluginContext::UseHost(host::HostApi* host) {
    if (host == nullptr || host->Version() != host::kHostApiVersion) return false;
    api_ = host;
    DesktopUiHook::Instance().Install(host->Ui());
    return true;
}

TUpsForm* PluginContext::FormOf(QWidget* widget) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(widget)) widget = sub->widget();
    return qobject_cast<TUpsForm*>(widget);
}

void PluginContext::SendToHost(std::string_view text, CopyDataKind kind, const PluginWindow*) {
    if (api_ == nullptr) return;
    switch (kind) {
        case CopyDataKind::QueueRequest:
            api_->QueueRequest(std::string(text));
            break;
        case CopyDataKind::StatusText:
            api_->SetStatusText(std::string(text));
            break;
        case CopyDataKind::SetItemEnabled:
        case CopyDataKind::SetItemChecked:
            api_->SetItemState(static_cast<int>(kind), std::string(text));
            break;
        default:
            break;
    }
}

bool PluginContext::AskYesNo(const std::string& text) {
    if (api_ == nullptr) return false;
    return api_->MessageBox(text, kMbYesNo | kMbIconQuestion) == kIdYes;
}

void PluginContext::ShowNotice(NoticeIcon icon, const std::string& text, bool wait) {
    if (api_ == nullptr) return;
    if (wait) {
        api_->MessageBox(text, kMbOk | (icon == NoticeIcon::Warning ? kMbIconWarning : kMbIconInformation));
    } else {
        api_->ShowNotice(text, icon == NoticeIcon::Warning ? 48 : 64);
    }
}

PluginWindow* PluginContext::ActivePluginWindow() {
    if (api_ == nullptr) return nullptr;
    QWidget* active = api_->ActiveForm();
    if (runningTool_ != nullptr && active == runningToolWidget_) return runningTool_;
    return FormOf(active);
}

uint32_t PluginContext::TickCount() {
    return static_cast<uint32_t>(clock_.MonotonicMs());
}

std::unique_ptr<PluginContext> MakeInstalledContext() {
    const std::string installPath = GetInstallPath(false);
    auto texts = std::make_unique<LangFileTexts>(installPath + "languages/" + GetLanguageFile(""));
    const std::string images = installPath.empty() ? std::string() : installPath + "bin/Tavolin.rcc";
    return std::make_unique<PluginContext>(std::move(texts), LoadPluginSettings(), images);
}

}  // namespace ondalink::plugin
