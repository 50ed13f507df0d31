/*
 * Carries the plug-in's calls to the host and finds which of its windows is active. UseHost must
 * accept a host first; until then api_ is null and the forwarding methods drop the call or give a
 * neutral answer. PluginCore calls back through the ToolHost methods here, while
 * MakeInstalledContext builds a context from the installed files and settings.
 */
#include "diag/plugin/PluginContext.h"

#include <QLocale>
#include <QMdiSubWindow>
#include <QWidget>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/plugin/UpsForms.h"

namespace ondalink::plugin {

namespace {

// The icons of the host's notices.
constexpr int kNoticeWarning = 48;
constexpr int kNoticeInformation = 64;

}  // namespace

// core_ keeps references to this object and to *texts_, so texts must not be null and texts_ must
// stay declared before core_: members are built in that order and destroyed in reverse.
PluginContext::PluginContext(std::unique_ptr<PluginTexts> texts, PluginSettings settings, std::string imageFile,
                             platform::Clock& clock)
    : texts_(std::move(texts)), clock_(clock), core_(*this, *texts_, settings), images_(std::move(imageFile)) {
    const QString point = QLocale().decimalPoint();
    // A separator that is not one ASCII character does not fit the char, so '.' stays; a locale
    // with a comma gives ','.
    if (point.size() == 1 && point[0].unicode() < 0x80) decimalSeparator_ = static_cast<char>(point[0].unicode());
}

bool PluginContext::UseHost(pluginapi::HostApi* host) {
    if (host == nullptr || host->Version() != pluginapi::kHostApiVersion) return false;
    api_ = host;
    DesktopUiHook::Instance().Install(host->Ui());
    return true;
}

TUpsForm* PluginContext::FormOf(QWidget* widget) {
    // The widget may be the MDI frame around a form, so the frame is unwrapped first. qobject_cast
    // passes null through, so no widget gives no form.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(widget)) widget = sub->widget();
    return qobject_cast<TUpsForm*>(widget);
}

void PluginContext::PostRequest(std::string_view line) {
    if (api_ != nullptr) api_->QueueRequest(std::string(line));
}

void PluginContext::WithdrawRequest(std::string_view line) {
    if (api_ != nullptr) api_->WithdrawRequest(std::string(line));
}

void PluginContext::SetStatusText(std::string_view text) {
    if (api_ != nullptr) api_->SetStatusText(std::string(text));
}

void PluginContext::SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) {
    if (api_ != nullptr) api_->SetItemState(menu, item, mode, state);
}

void PluginContext::ShowWarning(std::string_view text, bool modal) {
    if (api_ == nullptr) return;
    if (modal) {
        api_->MessageBox(std::string(text), kMbOk | kMbIconWarning);
    } else {
        api_->ShowNotice(std::string(text), kNoticeWarning);
    }
}

void PluginContext::ShowInfo(std::string_view text, bool modal) {
    if (api_ == nullptr) return;
    if (modal) {
        api_->MessageBox(std::string(text), kMbOk | kMbIconInformation);
    } else {
        api_->ShowNotice(std::string(text), kNoticeInformation);
    }
}

bool PluginContext::AskYesNo(std::string_view text) {
    if (api_ == nullptr) return false;
    // Any answer but kIdYes counts as No.
    return api_->MessageBox(std::string(text), kMbYesNo | kMbIconQuestion) == kIdYes;
}

void PluginContext::ShowHelp(int context) {
    if (api_ != nullptr) api_->ShowHelp(context);
}

void PluginContext::SetBusyCursor(bool busy) {
    if (api_ != nullptr) api_->SetCursor(busy ? kCursorHourGlass : kCursorDefault);
}

TickedWindow* PluginContext::ActiveTickedWindow() {
    if (api_ == nullptr) return nullptr;
    QWidget* active = api_->ActiveForm();
    // A running tool is matched by its widget, because FormOf recognises only a TUpsForm.
    if (runningTool_ != nullptr && active == runningToolWidget_) return runningTool_;
    return FormOf(active);
}

uint32_t PluginContext::NowMs() {
    // Only the low 32 bits are kept, so the count wraps after about 49.7 days; differences must be
    // taken with TicksBetween.
    return static_cast<uint32_t>(clock_.MonotonicMs());
}

std::unique_ptr<PluginContext> MakeInstalledContext() {
    const std::string installPath = GetInstallPath(false);
    auto texts = std::make_unique<LangFileTexts>(installPath + "languages/" + GetLanguageFile(""));
    // With no install path the image name stays empty instead of becoming a path relative to the
    // working directory.
    const std::string images = installPath.empty() ? std::string() : installPath + "bin/Tavolin.rcc";
    return std::make_unique<PluginContext>(std::move(texts), LoadPluginSettings(), images);
}

}  // namespace ondalink::plugin
