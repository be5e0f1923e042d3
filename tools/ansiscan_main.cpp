/*
 * Runs tools::ansiscan on the command line, reporting to standard output.
 */
#include <iostream>

#include "tools/ansiscan.h"

int main(int argc, char** argv) {
  return tools::ansiscan(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
