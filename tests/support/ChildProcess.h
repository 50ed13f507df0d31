#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace ondalink::test {

// Runs body in a forked child process and returns what the child ended
// with: body's return value, 70 when it threw, 128 + n when signal n killed
// it. Call it while the test process runs no other thread of its own; the
// child shares the parent's environment (so the test folders of TestMain).
int RunInChild(const std::function<int()>& body);

// The unprivileged user that "another user" tests switch to (nobody).
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Whether this process may switch to kOtherUid (it runs as root).
bool CanSwitchToOtherUser();
// In a child: drops groups, gid and uid to kOtherUid for good; false when
// that failed.
bool BecomeOtherUser();
// Whether kOtherUid can reach path (every folder above it searchable).
// Tests that need it skip when the machine's temp folder is private.
bool OtherUserCanReach(const std::string& path);

// Exit code a child uses for "cannot run this check here" (the test skips).
constexpr int kChildSkip = 77;

}  // namespace ondalink::test
