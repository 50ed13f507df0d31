#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ondalink::platform {

// The folder of the machine's registry store: $ONDALINK_REGISTRY_DIR, or
// /var/lib/ondalink/registry. Path only; nothing is created.
std::string RegistryDir();

// The per-user overlay of registry virtualization:
// $XDG_CONFIG_HOME/ondalink/VirtualStore, or ~/.config/ondalink/VirtualStore.
// Empty when the process has neither variable nor a home folder.
std::string VirtualStoreDir();

// The folder of machine-wide named objects (server and configuration
// mutexes and window classes): $ONDALINK_RUNTIME_DIR, or /run/ondalink.
// Path only; PrepareObjectDir creates and checks it.
std::string RuntimeDir();

// The folder of the desktop session's named objects: $XDG_RUNTIME_DIR. When
// that is unset: RuntimeDir() for root, otherwise /tmp/ondalink-<uid>.
std::string SessionRuntimeDir();

enum class ObjectScope { Machine, Session };

// Where a named object of the suite lives: the launcher's semaphore and its
// window belong to the desktop session; every other object is machine-wide.
ObjectScope ScopeOfObject(std::string_view objectName);

// The folder of a scope, created when missing (by root: owned by root, mode
// 0755; the session folder 0700) and opened without following a symlink.
// A folder that is not a directory, belongs to another user than root or
// this process, or is writable by group or others is refused: nothing else
// may plant lock files or sockets there. nullopt and *error on failure.
std::optional<std::string> PrepareObjectDir(ObjectScope scope, std::string* error = nullptr);

// The rule PrepareObjectDir applies to an existing folder, as a pure function.
bool ObjectDirIsSafe(uid_t dirOwner, mode_t dirMode, uid_t processUid);

}  // namespace ondalink::platform
