/*
 * Passes the arguments after the program's name to getqil, then flushes and exits with its code.
 */
#include <iostream>

#include "common/offline_text.h"
#include "offline/getqil/getqil.h"

int main(int argc, char** argv) {
  const int code = offline::getqil(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  close_and_exit(code);
}
