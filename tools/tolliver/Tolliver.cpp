// Tolliver: shows one notice and ends when it is acknowledged, so that a
// service can show a message without waiting for it:
//   Tolliver "/M:<text>" /I:<16|48|64>
// Without a display the notice goes to stderr instead.
#include <unistd.h>

#include <string>
#include <vector>

#include <QApplication>

#include "gui/ProgramStart.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "tools/tolliver/FrmTolliver.h"
#include "tools/tolliver/MessageBoxOptions.h"

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink;
    using namespace ondalink::tools;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 0;
    const MessageBoxOptions options = ParseMessageBoxOptions(args);
    if (options.message.empty()) return 0;

    const std::string boxText = MessageBoxText(platform::Clock::System().LocalNow(), options.message);
    if (!platform::HasDesktop()) {
        WriteAll(STDERR_FILENO, ConsoleNoticeText(boxText));
        return 0;
    }
    // A stop signal closes the notice as its OK does.
    gui::ProgramStart start({.name = "Ondalink", .stopSignals = true, .centered = false});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    FrmTolliver window(boxText, IconImageIndex(options.iconText));
    start.Run(window, {}, [&window] {
        QApplication::beep();
        window.show();
        return QApplication::exec();
    });
    return 0;
}
