#include "tests/support/ChildProcess.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace ondalink::test {

int RunInChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int code = 70;
        try {
            code = body();
        } catch (...) {
            code = 70;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool CanSwitchToOtherUser() {
    return ::geteuid() == 0;
}

bool BecomeOtherUser() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGid, kOtherGid, kOtherGid) == 0 &&
           ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0 && ::geteuid() == kOtherUid;
}

bool OtherUserCanReach(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = fs::absolute(path);
    for (fs::path dir = p.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return false;
        if ((st.st_mode & S_IXOTH) == 0 && st.st_uid != kOtherUid) return false;
        if (dir == dir.root_path()) break;
    }
    return true;
}

}  // namespace ondalink::test
