#pragma once

#include <filesystem>

namespace ondalink::test {

// Points every machine-wide resource the suite's programs reach at fresh
// folders and files under root, through this process's environment (and so
// through every child it starts with it): the registry, the runtime folders
// (the suite's own and the session's), the user configuration folder, the
// system log, the service manager (the built-in one), the console session (a
// fake one) and the shutdown command (a dry run that only writes a log).
// The test main and the benchmarks call it first, so nothing they start can
// reach /var/lib/ondalink, /run/ondalink, /etc, the system log or a real
// shutdown. root must exist and stay for the life of the process.
void IsolateFromMachine(const std::filesystem::path& root);

}  // namespace ondalink::test
