// bin/Varrow: the UPS server.
#include "server/core/VarrowProgram.h"

int main(int argc, char** argv) {
    return ondalink::server::VarrowMain(argc, argv);
}
