/*
 * Hands the command line to run_pipe_caller and exits with its result.
 */
#include "tests/pipe_caller/caller.h"

int main(int argc, char** argv) { return pipecall::run_pipe_caller(argc, argv); }
