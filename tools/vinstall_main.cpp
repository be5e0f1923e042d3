/*
 * Hands the standard streams to vinstall and exits with its code.
 */
#include <iostream>

#include "tools/vinstall.h"

int main() { return tools::vinstall(std::cout, std::cerr); }
