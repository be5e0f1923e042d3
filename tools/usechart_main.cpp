/*
 * Runs tools::usechart with keys from descriptor 0 and exits with its code.
 */
#include <iostream>

#include "tools/usechart.h"

int main(int argc, char** argv) {
  int rc = tools::usechart(std::vector<std::string>(argv + 1, argv + argc), 0, std::cout);
  // Covers the early returns of usechart, which do not flush.
  std::cout.flush();
  return rc;
}
