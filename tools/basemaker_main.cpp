/*
 * Passes the arguments after the program name to tools::basemaker and returns its exit code.
 */
#include <iostream>

#include "tools/basemaker.h"

int main(int argc, char** argv) {
  return tools::basemaker(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
