/*
 * Passes the arguments after the program name to tools::keysplit and returns its exit code.
 */
#include <iostream>

#include "tools/keysplit.h"

int main(int argc, char** argv) {
  return tools::keysplit(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
