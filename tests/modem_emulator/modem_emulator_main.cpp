/*
 * Passes the command line to modem::run_emulator, whose result becomes the exit status.
 */
#include "tests/modem_emulator/emulator.h"

int main(int argc, char** argv) { return modem::run_emulator(argc, argv); }
