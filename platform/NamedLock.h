#pragma once

#include <string>
#include <vector>

#include "platform/LockFile.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {

// Named mutexes and semaphores shared between processes, as flock locks on
// files in an object folder (see PrepareObjectDir). A lock goes away with the
// process that holds it, however it ends; lock files are left in place.
// Names follow IsValidObjectName.

enum class AcquireStatus { Acquired, Busy, Failed };

// A mutex with one holder: the file <dir>/<name>.mutex locked exclusively.
class NamedMutex {
public:
    NamedMutex() = default;
    NamedMutex(NamedMutex&&) noexcept = default;
    NamedMutex& operator=(NamedMutex&&) noexcept = default;

    // Tries, without waiting, to become the holder. Acquired: this object
    // holds the mutex until Release or destruction. Busy: another holder has
    // it (another process, or another NamedMutex of this process). Failed:
    // bad name, or the file cannot be opened (*error says why).
    AcquireStatus TryAcquire(const std::string& dir, const std::string& name, std::string* error = nullptr);
    bool Held() const { return fd_.Valid(); }
    void Release() { fd_.Reset(); }

private:
    UniqueFd fd_;
};

// A semaphore of up to maxCount holders. It "exists" while any process has it
// open (a shared lock on <dir>/<name>.sem), which is what single-instance
// checks ask; each of the maxCount slots is the file <dir>/<name>.sem.<i>
// locked exclusively by the one who took it.
class NamedSemaphore {
public:
    NamedSemaphore() = default;
    NamedSemaphore(NamedSemaphore&&) noexcept = default;
    NamedSemaphore& operator=(NamedSemaphore&&) noexcept = default;

    // Opens the semaphore with maxCount slots (1 to 64), creating it when no
    // process had it open; *existed tells whether one had. False and *error
    // on a bad name or count, or when the files cannot be opened.
    bool Open(const std::string& dir, const std::string& name, int maxCount, bool* existed,
              std::string* error = nullptr);
    bool IsOpen() const { return presence_.Valid(); }
    // Takes one free slot without waiting; false when all are taken.
    bool TryAcquire(std::string* error = nullptr);
    // Gives back one slot this object took; false when it holds none.
    bool Release();
    // Releases every slot and closes the semaphore.
    void Close();

private:
    std::string base_;
    int maxCount_ = 0;
    UniqueFd presence_;
    std::vector<UniqueFd> slots_;  // slots this object holds, latest last
};

}  // namespace ondalink::platform
