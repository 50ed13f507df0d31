#pragma once

// The family plug-in's library: where the server's name for it may lead,
// loading it with its eleven exports, and when it may be freed.
//
// The name comes from the network (field 8 of the identification), so it is
// taken only as a bare file name inside the custom folder, of a regular file
// owned by root or by this user that neither group nor others may write.
//
// Every call into the library is counted while it runs (the exports and the
// messages to its windows); freeing the library while a call is on the
// stack (a tool dialog's nested loop, a menu command) is deferred until the
// last call has returned, and done by the next FreeIfIdle.

#include <functional>
#include <optional>
#include <string>

#include "diag/pluginapi/ResolveExports.h"
#include "platform/SharedLibrary.h"

namespace ondalink::host {

class PluginLibrary {
public:
    // Runs just before the library is closed (the host flushes the deferred
    // deletes of the plug-in's objects there).
    explicit PluginLibrary(std::function<void()> beforeUnload = {}) : beforeUnload_(std::move(beforeUnload)) {}
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The path of name inside customFolder, or nothing with why set.
    static std::optional<std::string> Resolve(const std::string& customFolder, const std::string& name,
                                              std::string& why);

    // Opens path and resolves its eleven exports unless a library is
    // loaded; false with error set when it cannot be opened or lacks an
    // export (it is closed again; the next use tries again).
    bool Load(const std::string& path, std::string& error);
    bool Loaded() const { return library_.has_value(); }

    // The exports of the loaded library; nothing when none is loaded.
    const pluginapi::PluginExports* Exports() const { return library_ ? &exports_ : nullptr; }

    // Counts one call into the library for its lifetime.
    class Call {
    public:
        explicit Call(PluginLibrary& library) : library_(library) { ++library_.calls_; }
        ~Call() { --library_.calls_; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        PluginLibrary& library_;
    };
    int RunningCalls() const { return calls_; }

    // Frees the library now when no call runs (true), otherwise marks it
    // to be freed by FreeIfIdle (false).
    bool Free();
    // Carries out a deferred free once no call runs; true when nothing is
    // loaded afterwards.
    bool FreeIfIdle();
    bool FreePending() const { return freePending_; }

private:
    void Unload();

    std::function<void()> beforeUnload_;
    std::optional<platform::SharedLibrary> library_;
    pluginapi::PluginExports exports_;
    int calls_ = 0;
    bool freePending_ = false;
};

}  // namespace ondalink::host
