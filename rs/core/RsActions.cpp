#include "rs/core/RsActions.h"

#include <unistd.h>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"
#include "platform/ConsoleSession.h"
#include "platform/Process.h"
#include "rs/core/RsError.h"

namespace ondalink::rs {
namespace {

void SpawnOwn(const std::vector<std::string>& argv) {
    platform::SpawnProcess(argv);
}

}  // namespace

std::vector<std::string> ConfiguredProgramArgv(const std::string& path) {
    if (IsBatchScript(path)) {
        return {"/bin/sh", path};
    }
    return {path};
}

bool RunsInConsoleSession(const std::string& path, bool vistaOrLater, bool consoleUserLoggedOn) {
    return vistaOrLater && consoleUserLoggedOn && !IsBatchScript(path);
}

RsSystemActions::RsSystemActions(bool vistaOrLater) : vistaOrLater_(vistaOrLater) {}

void RsSystemActions::RunScript(const std::string& path) {
    platform::ConsoleSession& session = platform::CurrentConsoleSession();
    // A failed start in the user's session is not retried in the server's:
    // that would run the user's program with the server's rights.
    if (RunsInConsoleSession(path, vistaOrLater_, session.IsUserLoggedOn())) {
        session.Launch(ConfiguredProgramArgv(path));
    } else {
        SpawnOwn(ConfiguredProgramArgv(path));
    }
}

void RsSystemActions::ShowMessage(const std::string& text) {
    if (vistaOrLater_) {
        ShowMessageBoxInSession(text, kIconWarning);
    } else {
        ShowMessageBoxAsync(text, kIconWarning);
    }
}

void RsSystemActions::RunAliveExecute(const std::string& path) {
    SpawnOwn(ConfiguredProgramArgv(path));
}

void RsSystemActions::ShowError(const std::string& languageFile, int errorNumber, const std::string& argument) {
    // A daemon has no desktop to show the box on: its stderr reaches the journal.
    const std::string text = RsErrorText(languageFile, errorNumber, argument) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    ShowRsError(languageFile, errorNumber, argument);
}

void RsSystemActions::ShowInvalidSetup() {
    ondalink::ShowInvalidSetup();
}

}  // namespace ondalink::rs
