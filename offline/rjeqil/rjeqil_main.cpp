/*
 * Passes the arguments without the program's name to rjeqil and exits with its code.
 */
#include <iostream>

#include "common/offline_text.h"
#include "offline/rjeqil/rjeqil.h"

int main(int argc, char** argv) {
  const int code = offline::rjeqil(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  close_and_exit(code);
}
