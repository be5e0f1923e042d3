/*
 * Passes on the arguments without the program name.
 */
#include "script/runner.h"

int main(int argc, char** argv) {
  return script::tarnexec(std::vector<std::string>(argv + 1, argv + argc));
}
