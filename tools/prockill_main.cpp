/*
 * Passes the command line to prockill and returns its exit code.
 */
#include <iostream>

#include "tools/prockill.h"

int main(int argc, char** argv) {
  return tools::prockill(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
