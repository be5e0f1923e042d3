/*
 * Hands the words after the program's name to msgxport and ends with its result.
 */
#include <iostream>

#include "common/offline_text.h"
#include "offline/msgxport.h"

int main(int argc, char** argv) {
  close_and_exit(offline::msgxport(std::vector<std::string>(argv + 1, argv + argc), std::cout, platform::now_local()));
}
