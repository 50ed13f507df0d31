// Stobart: sends one command to a remote-shutdown server from the console.
// The exit code is always 0.
#include <unistd.h>

#include <string>
#include <vector>

#include "rs/stobart/RsSender.h"

namespace {

void PrintLine(const std::string& line) {
    std::string out = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> parameters(argv + 1, argv + argc);
    if (!parameters.empty() && parameters[0] == "-cr") {
        PrintLine(ondalink::rs::SenderCreditsLine());
        PrintLine("");
        return 0;
    }
    ondalink::rs::RunRsSender(parameters, PrintLine);
    PrintLine("");
    PrintLine("");
    return 0;
}
