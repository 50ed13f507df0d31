// bin/Varrow: the UPS server.
#include "server/program/VarrowProgram.h"

int main(int argc, char** argv) {
    return ondalink::server::VarrowMain(argc, argv);
}
