/*
 * Hands the arguments after the program name to rjewatch and exits with its result.
 */
#include <iostream>

#include "tools/rjewatch.h"

int main(int argc, char** argv) {
  return tools::rjewatch(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
