#pragma once

// What the remote-shutdown core does outside itself: the programs it starts
// and the boxes it shows. The core decides; an RsActions carries it out, so
// tests record the decisions without starting anything.

#include <memory>
#include <string>
#include <vector>

namespace ondalink::rs {

class RsActions {
public:
    virtual ~RsActions() = default;

    // Starts a configured script or program (not empty) without parameters,
    // not waiting. Success is not reported.
    virtual void RunScript(const std::string& path) = 0;
    // Shows text to the user at the console with the warning icon, not waiting.
    virtual void ShowMessage(const std::string& text) = 0;
    // Starts the program run when a UPS server is not alive (not empty), in
    // the server's own session, not waiting.
    virtual void RunAliveExecute(const std::string& path) = 0;
    // Shows a start error of the server (never blocks).
    virtual void ShowError(const std::string& languageFile, int errorNumber, const std::string& argument) = 0;
    // Shows "Invalid setup. ..." (blocking where a desktop can answer it).
    virtual void ShowInvalidSetup() = 0;
};

// The argv that runs a configured file: a batch script (IsBatchScript) as
// ["/bin/sh", path], anything else as [path]. The path is always one
// element: it is never split at blanks nor read by a shell.
std::vector<std::string> ConfiguredProgramArgv(const std::string& path);

// Where a configured file runs. A batch script always runs in the server's
// own context (a shutdown needs the server's rights); on Vista and later
// another program goes to the console user's session when a user is logged
// on there; before Vista everything runs in the server's own session.
bool RunsInConsoleSession(const std::string& path, bool vistaOrLater, bool consoleUserLoggedOn);

// The actions on this machine: processes through platform::SpawnProcess and
// the console session layer, boxes through the message box program (Tolliver
// in the console user's session on Vista and later, drennel before).
class RsSystemActions final : public RsActions {
public:
    explicit RsSystemActions(bool vistaOrLater);

    void RunScript(const std::string& path) override;
    void ShowMessage(const std::string& text) override;
    void RunAliveExecute(const std::string& path) override;
    void ShowError(const std::string& languageFile, int errorNumber, const std::string& argument) override;
    void ShowInvalidSetup() override;

private:
    bool vistaOrLater_;
};

}  // namespace ondalink::rs
