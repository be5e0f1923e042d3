/*
 * Hands the arguments after the program name to rjestop and exits with its result.
 */
#include <iostream>

#include "tools/stopflag.h"

int main(int argc, char** argv) {
  return tools::rjestop(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
