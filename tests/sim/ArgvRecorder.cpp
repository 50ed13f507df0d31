// A stand-in for an outside program (the mail program bin/quarvel): it
// appends its arguments, one run a line in the unambiguous form of
// platform::EncodeArgv, to the file named by ONDALINK_ARGV_LOG and ends with
// exit code 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Process.h"

int main(int argc, char** argv) {
    const char* file = std::getenv("ONDALINK_ARGV_LOG");
    if (!file || !*file) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string line = ondalink::platform::EncodeArgv(args) + "\n";
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    return 0;
}
