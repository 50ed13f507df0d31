// Wendle: writes script/system/lcldown.sh and rsdown.sh of the installation
// tree it lives in. "/F" as the first argument replaces existing scripts.
#include <iostream>
#include <string>
#include <vector>

#include "tools/ProgramFolder.h"
#include "tools/wendle/ScriptMaker.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return ondalink::tools::RunScriptMaker(ondalink::tools::OwnProgramFolder(), args, std::cout);
}
