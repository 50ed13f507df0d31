/*
 * Builds named mutexes and counting semaphores out of flock locks, where holding a lock means
 * keeping its descriptor open. A mutex is one exclusively locked file. A semaphore must be opened
 * first: openers take turns through a guard file, then keep a shared lock that marks the semaphore
 * as in use. After that, TryAcquire locks one slot file for each unit taken.
 */
#include "platform/NamedLock.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace ondalink::platform {
namespace {

// Lock files of named objects are private to their creator: nobody else may
// open them, so nobody else can squat on a lock to block a server's start.
constexpr mode_t kObjectFileMode = 0600;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

bool CheckName(const std::string& name, std::string* error) {
    if (IsValidObjectName(name)) return true;
    SetError(error, "invalid object name \"" + name + "\"");
    return false;
}

}  // namespace

AcquireStatus NamedMutex::TryAcquire(const std::string& dir, const std::string& name, std::string* error) {
    // Gives up the current lock first, even if the new attempt then fails. Without this, asking
    // again for the same name would meet this object's own lock and report Busy.
    Release();
    if (!CheckName(name, error)) return AcquireStatus::Failed;
    UniqueFd fd = OpenLockFile(dir + "/" + name + ".mutex", kObjectFileMode, error);
    if (!fd) return AcquireStatus::Failed;
    switch (TryFlock(fd.Get(), true, error)) {
        case LockAttempt::Locked:
            fd_ = std::move(fd);
            return AcquireStatus::Acquired;
        case LockAttempt::Busy:
            return AcquireStatus::Busy;
        case LockAttempt::Failed:
            break;
    }
    return AcquireStatus::Failed;
}

bool NamedSemaphore::Open(const std::string& dir, const std::string& name, int maxCount, bool* existed,
                          std::string* error) {
    Close();
    if (!CheckName(name, error)) return false;
    if (maxCount < 1 || maxCount > 64) {
        SetError(error, "invalid semaphore count " + std::to_string(maxCount) + " for \"" + name + "\"");
        return false;
    }
    const std::string base = dir + "/" + name + ".sem";
    UniqueFd guard = OpenLockFile(base + ".guard", kObjectFileMode, error);
    UniqueFd presence = guard ? OpenLockFile(base, kObjectFileMode, error) : UniqueFd();
    if (!presence) return false;

    // The guard serialises openers, so the exclusive test followed by the
    // (non-atomic) conversion to a shared lock is never seen half done.
    // Openers hold it for microseconds; the wait is bounded all the same.
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + 5000;
    for (;;) {
        LockAttempt a = TryFlock(guard.Get(), true, error);
        if (a == LockAttempt::Locked) break;
        if (a == LockAttempt::Failed) return false;
        if (clock.MonotonicMs() >= deadline) {
            SetError(error, "semaphore \"" + name + "\" stays locked by another opener");
            return false;
        }
        clock.SleepMs(2);
    }
    // The exclusive lock succeeds only when nobody holds the shared one, so Busy means the
    // semaphore was already open, possibly through another object of this process. LOCK_SH below
    // then converts the exclusive lock or takes a fresh shared one.
    LockAttempt first = TryFlock(presence.Get(), true, error);
    if (first == LockAttempt::Failed) return false;
    if (::flock(presence.Get(), LOCK_SH) != 0) {
        SetError(error, "cannot lock semaphore \"" + name + "\": " + std::strerror(errno));
        return false;
    }
    if (existed) *existed = first == LockAttempt::Busy;
    base_ = base;
    maxCount_ = maxCount;
    presence_ = std::move(presence);
    return true;
}

bool NamedSemaphore::TryAcquire(std::string* error) {
    if (!IsOpen()) {
        SetError(error, "semaphore is not open");
        return false;
    }
    // Slots this object already holds are Busy too, since each open makes a separate lock owner.
    // The count is not stored in the files, so openers of one name must pass the same maxCount to
    // share one limit. When all slots are taken, *error stays untouched.
    for (int i = 0; i < maxCount_; ++i) {
        UniqueFd slot = OpenLockFile(base_ + "." + std::to_string(i), kObjectFileMode, error);
        if (!slot) return false;
        LockAttempt a = TryFlock(slot.Get(), true, error);
        if (a == LockAttempt::Locked) {
            slots_.push_back(std::move(slot));
            return true;
        }
        if (a == LockAttempt::Failed) return false;
    }
    return false;
}

bool NamedSemaphore::Release() {
    if (slots_.empty()) return false;
    slots_.pop_back();
    return true;
}

void NamedSemaphore::Close() {
    // Slots go before presence_, so no opener finds the semaphore unused while these slots are
    // still taken.
    slots_.clear();
    presence_.Reset();
    base_.clear();
    maxCount_ = 0;
}

}  // namespace ondalink::platform
