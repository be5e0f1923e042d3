/*
 * Hands the command line to the bench runner, whose result becomes the exit code.
 */
#include "tests/line_bench/bench.h"

int main(int argc, char** argv) { return bench::run_line_bench(argc, argv); }
