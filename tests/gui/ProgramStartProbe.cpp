// A windowed program made of gui::ProgramStart and an empty window, for the
// start-up's tests. Arguments: the instance kind (none, mutex, semaphore),
// its object name, the window class ("-": none) and "stop" to take the stop
// signals. It writes "ready" once its loop runs, "activated" for each
// ACTIVATE and "ran <code>" when the loop has ended.
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <map>
#include <string>

#include "gui/ProgramStart.h"

namespace {

void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using ondalink::gui::ProgramOptions;
    if (argc != 5) {
        std::fputs("usage: program_start_probe none|mutex|semaphore <object> <class>|- stop|nostop\n", stderr);
        return 2;
    }
    const std::map<std::string, ProgramOptions::Instance> kinds = {
        {"none", ProgramOptions::Instance::None},
        {"mutex", ProgramOptions::Instance::MachineMutex},
        {"semaphore", ProgramOptions::Instance::SessionSemaphore}};
    ondalink::gui::ProgramStart start({.name = "Probe",
                                       .noDesktopText = "Probe: no desktop.",
                                       .instance = kinds.at(argv[1]),
                                       .instanceObject = argv[2],
                                       .windowClass = std::string(argv[3]) == "-" ? "" : argv[3],
                                       .stopSignals = std::string(argv[4]) == "stop"});
    if (!start.OpenApplication(argc, argv)) return ondalink::gui::ProgramStart::kNoDesktopExitCode;
    if (!start.ClaimInstance()) return 0;
    QWidget window;
    QTimer::singleShot(0, [] { Say("ready"); });
    const int code = start.Run(window, {[] { Say("activated"); }, [&window] { window.close(); }});
    std::printf("ran %d\n", code);
    return code;
}
