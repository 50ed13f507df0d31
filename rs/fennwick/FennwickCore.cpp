/*
 * Carries the remote-shutdown core through its life in the tray program: FormCreate decides
 * whether this process may run and starts the server, and FormClose undoes those steps by the
 * debug_ and started_ flags FormCreate left behind.
 */
#include "rs/fennwick/FennwickCore.h"

#include "common/WinUtils.h"

namespace ondalink::rs {

bool IsDebugSwitch(const std::vector<std::string>& parameters) {
    if (parameters.empty()) {
        return false;
    }
    std::string first = parameters.front();
    for (char& c : first) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return first == "/DEBUG";
}

// config_ takes a copy before the parameter is moved into server_; this holds because config_ is
// declared first, and FormCreate still needs its isNt and actions.
TFennwick::TFennwick(RsServerConfig config) : config_(config), server_(std::move(config)) {}

bool TFennwick::FormCreate(const std::vector<std::string>& parameters) {
    debug_ = IsDebugSwitch(parameters);
    if (!debug_ && config_.isNt) {
        ShowErrorMessage(kFennwickUnsupportedText, true);
        return false;
    }
    if (!server_.StartRsServer()) {
        return false;
    }
    if (!debug_ && !RegisterAsService9x(true)) {
        config_.actions->ShowError(server_.Settings().LanguageFile, kFennwickRegisterError, "");
        server_.StopRsServer();
        return false;
    }
    started_ = true;
    return true;
}

void TFennwick::FormClose() {
    if (!debug_ && started_) {
        RegisterAsService9x(false);
    }
    server_.StopRsServer();
    started_ = false;
}

bool TFennwick::ConfirmExit() const {
    return AskLangQuestion(server_.Settings().LanguageFile, kRsLangSection, "StopQuest");
}

}  // namespace ondalink::rs
