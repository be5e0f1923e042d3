/*
 * Hands the arguments after the program name to rjepack and exits with its result.
 */
#include <iostream>

#include "tools/rjepack.h"

int main(int argc, char** argv) { return tools::rjepack(std::vector<std::string>(argv + 1, argv + argc), std::cout); }
