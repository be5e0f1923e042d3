/*
 * Runs maketarn on the process arguments, sending its messages to standard output.
 */
#include <cstdio>

#include "config/maketarn.h"

int main(int argc, char** argv) {
  report out(stdout);
  int rc = run_maketarn({argv + 1, argv + argc}, out);
  out.flush();
  return rc;
}
