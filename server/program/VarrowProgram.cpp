#include "server/program/VarrowProgram.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"
#include "platform/Desktop.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"
#include "platform/StopSignals.h"
#include "platform/UniqueFd.h"
#include "platform/WindowClass.h"
#include "platform/WorkerThread.h"
#include "server/program/HeadlessLoop.h"

namespace ondalink::server {

VarrowOptions ParseVarrowArguments(const std::vector<std::string>& args) {
    VarrowOptions options;
    for (std::string arg : args) {
        std::transform(arg.begin(), arg.end(), arg.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (arg == "/DEBUG") options.Debug = true;
        if (arg == "/SRV") options.Service = true;
    }
    return options;
}

bool WantsTray(const VarrowOptions& options, bool desktop) {
    return !options.Service && desktop;
}

VarrowProgram::VarrowProgram(VarrowOptions options, platform::Clock& clock, platform::Registry& registry,
                             ServerParts parts)
    : options_(options), clock_(clock), registry_(registry), parts_(std::move(parts)) {}

VarrowProgram::~VarrowProgram() {
    server_.reset();
}

bool VarrowProgram::Start(TimerControl& timers) {
    server_ = std::make_unique<VarrowServer>(clock_, registry_, timers, parts_);
    return server_->StartServer(options_.Debug, options_.Service);
}

void VarrowProgram::MainTick() {
    if (server_) server_->Core().MainTick();
}

void VarrowProgram::CommandTick() {
    if (server_) server_->Core().CommandTick();
}

void VarrowProgram::Stop() {
    if (server_) server_->StopServer();
}

void VarrowProgram::RouteCloseRequests(Poster post, Work close) {
    std::lock_guard lock(closeMutex_);
    post_ = std::move(post);
    close_ = std::move(close);
    if (closePending_ && post_ && close_) {
        closePending_ = false;
        post_(close_);
    }
}

void VarrowProgram::RequestClose() {
    std::lock_guard lock(closeMutex_);
    if (post_ && close_) {
        post_(close_);
    } else {
        closePending_ = true;
    }
}

void VarrowProgram::ReadCloseSignal() {
    if (signalFd_ < 0) return;
    if (platform::TakeStopSignals(signalFd_)) RequestClose();
}

bool VarrowProgram::ConfirmExit() {
    std::string languagePath;
    if (server_) {
        std::lock_guard lock(server_->Core().Lock());
        languagePath = server_->Core().Setup().LanguagePath;
    }
    // The box waits for the user: never under the server's lock.
    return AskLangQuestion(languagePath, "VARROW", "StopServerQuest");
}

void VarrowProgram::InstallDesktopUi(std::shared_ptr<DesktopUi> ui) {
    DesktopUiHook::Instance().Install(std::move(ui));
}

namespace {

std::string OwnProgramPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace

std::string VarrowProgram::VersionText() {
    return GetFileVersionText(OwnProgramPath());
}

int VarrowProgram::RunHeadless() {
    HeadlessLoop loop(clock_);
    loop.SetTickHandlers([this] { MainTick(); }, [this] { CommandTick(); });
    loop.SetCommandWorkDue([this]() -> std::optional<int64_t> {
        if (!server_) return std::nullopt;
        return server_->Core().CommandWorkDueMs();
    });
    if (signalFd_ >= 0) loop.WatchDescriptor(signalFd_, [this] { ReadCloseSignal(); });
    if (!Start(loop)) {
        server_.reset();
        return 1;
    }
    RouteCloseRequests([&loop](Work work) { loop.Post(std::move(work)); },
                       [this, &loop] {
                           Stop();
                           loop.Quit();
                       });
    loop.Run();
    RouteCloseRequests(nullptr, nullptr);
    server_.reset();
    return 0;
}

namespace {

// The allocator's arenas the server's threads share (LimitThreadArenas):
// its connection threads mostly wait, so a few serve them without
// contention, and they take 256 MiB of address space at most.
constexpr int kServerThreadArenas = 4;

// The tray front-end, loaded only when a desktop is there: the headless
// server never maps the desktop toolkit. -1 when it cannot be used.
int RunTray(VarrowProgram& program, int argc, char** argv) {
    std::string self = OwnProgramPath();
    if (self.empty()) return -1;
    std::string path = std::filesystem::path(self).parent_path().string() + "/" + kVarrowTrayLibrary;
    // Never unmapped: the toolkit leaves exit handlers behind.
    platform::SharedLibrary library(path, platform::LibraryUnload::Never);
    if (!library.Loaded()) {
        fmt::print(stderr, "Varrow: no tray icon ({}); running without it\n", library.Error());
        return -1;
    }
    auto run = library.Function<VarrowTrayRunFunction>(kVarrowTrayEntry);
    if (!run) return -1;
    return run(&program, argc, argv);
}

}  // namespace

int VarrowMain(int argc, char** argv) {
    // A thread for each of up to about 1,150 connections: they share a few
    // arenas, so their address space is their small stacks.
    platform::LimitThreadArenas(kServerThreadArenas);
    std::vector<std::string> args(argv + 1, argv + argc);
    VarrowOptions options = ParseVarrowArguments(args);
    // The desktop is looked at before the toolkit is loaded, which would end
    // the program when it finds no display. A display that turns out not to
    // answer must not end the server either: the tray then draws offscreen.
    const bool tray = WantsTray(options, platform::HasDesktop());
    if (tray) platform::AddOffscreenFallback();

    // SIGTERM (and Ctrl-C) close the window.
    platform::UniqueFd signalFd = platform::BlockStopSignals(true);
    platform::IgnoreBrokenPipes();

    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, kServerMutexName, kServerRunningText)) return 1;

    VarrowProgram program(options, platform::Clock::System(), platform::MachineRegistry());
    program.SetCloseSignalFd(signalFd.Get());

    // The window other programs close: it exists while the program runs.
    std::string error;
    std::unique_ptr<platform::WindowClassOwner> window;
    if (auto dir = platform::PrepareObjectDir(platform::ObjectScope::Machine, &error)) {
        window = platform::WindowClassOwner::Create(
            *dir, kServerWindowClass,
            [&program](platform::WindowCommand command) {
                if (command == platform::WindowCommand::Close) program.RequestClose();
            },
            &error);
    }
    if (!window) fmt::print(stderr, "Varrow: the window {} cannot be registered: {}\n", kServerWindowClass, error);

    int code = -1;
    if (tray) code = RunTray(program, argc, argv);
    if (code == -1) code = program.RunHeadless();
    window.reset();
    return code;
}

}  // namespace ondalink::server
