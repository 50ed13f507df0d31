#pragma once

#include <sys/types.h>

#include <string>

#include "platform/UniqueFd.h"

namespace ondalink::platform {

// Opens (creating with `mode` when missing) a lock file for flock. The last
// path component is never followed when it is a symlink, the descriptor is
// close-on-exec (a started program must not inherit a lock), and the file
// must be a regular file. When the file exists but may not be opened for
// writing, it is opened read-only (flock needs no write rights). Returns an
// invalid UniqueFd and sets *error (naming the path) on failure.
UniqueFd OpenLockFile(const std::string& path, mode_t mode, std::string* error);

enum class LockAttempt { Locked, Busy, Failed };

// One non-blocking flock attempt (exclusive or shared) on fd. Busy when
// another open file description holds a conflicting lock.
LockAttempt TryFlock(int fd, bool exclusive, std::string* error);

// Whether name is usable as the file name part of a named object (mutex,
// semaphore, window class): 1 to 100 of [A-Za-z0-9_.-], not starting with '.'.
bool IsValidObjectName(const std::string& name);

}  // namespace ondalink::platform
