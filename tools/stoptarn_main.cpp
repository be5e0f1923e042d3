/*
 * Passes the command-line words after the program's name to tools::stoptarn, with standard output
 * for its text.
 */
#include <iostream>

#include "tools/stopflag.h"

int main(int argc, char** argv) {
  return tools::stoptarn(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
