// Quenda: the UPS server's configuration program.
#include "config/QuendaProgram.h"

int main(int argc, char** argv) {
    return ondalink::config::RunQuenda(argc, argv);
}
