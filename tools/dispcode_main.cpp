/*
 * Passes the arguments after the program name to tools::dispcode and returns its exit code.
 */
#include <iostream>

#include "tools/dispcode.h"

int main(int argc, char** argv) {
  return tools::dispcode(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
