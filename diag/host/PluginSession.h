#pragma once

// The family plug-in as one UPS view of the host uses it, without Qt: which
// library the server named, loading it when needed, its Ups and Tools menu
// entries, the password flag of an entry, the default child, the windows and
// tools it creates, the lines and ticks it gets, and when it may be freed.
// The window lays the entries out and shows what is created.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/host/PluginLibrary.h"
#include "diag/pluginapi/HostApi.h"

namespace ondalink::host {

// One entry of a plug-in menu: its index and its text ("-" a separator;
// otherwise "caption,hint").
struct PluginMenuEntry {
    int index = 0;
    std::string text;
};

class PluginSession {
public:
    // customFolder ends in '/'; beforeUnload runs just before the library is
    // closed.
    PluginSession(std::string customFolder, std::function<void()> beforeUnload);

    const std::string& CustomFolder() const { return customFolder_; }
    PluginLibrary& Library() { return library_; }
    const PluginLibrary& Library() const { return library_; }

    // The server named its plug-in: the path inside the custom folder, or
    // none (the library is then not loaded).
    void SetLibraryFile(const std::string& fileName);
    // A view starts with that plug-in: its path (and the library loaded), or
    // nothing with why set.
    std::optional<std::string> Start(const std::string& fileName, std::string& why);
    // The view ended: the library is freed unless a command of it runs (or
    // the free is deferred while a call runs); true when nothing is loaded.
    bool End();

    // Loads the named library unless loaded, named nothing or a free is
    // pending; true when it is loaded.
    bool Load();

    // The entries of a menu, in index order (entries without text left out);
    // none when no library is loaded.
    std::vector<PluginMenuEntry> Entries(pluginapi::MenuTag menu);
    // Whether the entry asks the connection password first.
    bool PasswordRequired(pluginapi::MenuTag menu, int index);
    // The Ups index to open first; nothing when none.
    std::optional<int> DefaultChild();
    // A data window for the Ups index, nullptr when the plug-in makes none.
    pluginapi::PluginWindow* CreateChild(pluginapi::HostApi& host, int index);
    // Runs the Tools entry to its end.
    void RunTool(pluginapi::HostApi& host, int index);
    // A server line for the library's own state.
    void MainMsg(const std::string& line);
    // The host's tick: a deferred free is carried out when no call runs;
    // otherwise the library ticks.
    void Tick();

    // A menu command of the plug-in runs for the scope's life: the library
    // is not freed below it and its windows are not deleted.
    class Command {
    public:
        explicit Command(PluginSession& session) : session_(session) { session_.inCommand_ = true; }
        ~Command() { session_.inCommand_ = false; }
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        PluginSession& session_;
    };
    // Plug-in code is on the stack: a command or a call into the library.
    bool CodeRunning() const { return inCommand_ || library_.RunningCalls() > 0; }

private:
    std::string customFolder_;
    PluginLibrary library_;
    std::string path_;
    bool inCommand_ = false;
};

}  // namespace ondalink::host
