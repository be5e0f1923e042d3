#include <iostream>

#include "offline/rjeqil/rjeqil.h"

int main(int argc, char** argv) { return offline::rjeqil(std::vector<std::string>(argv + 1, argv + argc), std::cout); }
