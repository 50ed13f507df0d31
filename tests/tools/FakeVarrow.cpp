// A stand-in for the UPS server in the service wrapper's tests, staged as
// bin/Varrow. It appends what happens to $ONDALINK_FAKE_VARROW_TRACE, one
// line each: "start <pid> <argv>", "close" (a CLOSE to its window),
// "sigterm", "exit". $ONDALINK_FAKE_VARROW_MODE:
//   window (default)  holds the window class TFrmStart9x until closed;
//   hidden            never shows its window, runs until SIGTERM.
// It ends by itself after 60 s, so a failed test leaves nothing behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/WindowClass.h"

namespace {

void Trace(const std::string& line) {
    const char* path = std::getenv("ONDALINK_FAKE_VARROW_TRACE");
    if (path == nullptr) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink::platform;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    UniqueFd signals(signalfd(-1, &stop, SFD_CLOEXEC));
    int closePipe[2];
    if (!signals || ::pipe2(closePipe, O_CLOEXEC) != 0) return 3;
    UniqueFd closeRead(closePipe[0]);
    UniqueFd closeWrite(closePipe[1]);

    Trace("start " + std::to_string(::getpid()) + " " + EncodeArgv(std::vector<std::string>(argv, argv + argc)));

    const char* modeEnv = std::getenv("ONDALINK_FAKE_VARROW_MODE");
    const std::string mode = modeEnv ? modeEnv : "window";
    std::unique_ptr<WindowClassOwner> window;
    if (mode == "window") {
        std::string error;
        const auto dir = PrepareObjectDir(ObjectScope::Machine, &error);
        if (dir) {
            const int writeFd = closeWrite.Get();
            window = WindowClassOwner::Create(
                *dir, "TFrmStart9x",
                [writeFd](WindowCommand command) {
                    if (command == WindowCommand::Close) {
                        [[maybe_unused]] ssize_t n = ::write(writeFd, "c", 1);
                    }
                },
                &error);
        }
        if (!window) {
            Trace("no window: " + error);
            return 2;
        }
    }

    pollfd fds[2] = {{signals.Get(), POLLIN, 0}, {closeRead.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, 60000);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        Trace("close");
    } else if (ready > 0) {
        Trace("sigterm");
    }
    window.reset();
    Trace("exit");
    return 0;
}
