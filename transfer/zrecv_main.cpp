// zrecv: the receiver a session runs for uploads on modem lines.
#include <string>
#include <vector>

#include "transfer/receiver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zrecv::Settings settings;
  if (int rc = zrecv::parse_options(args, settings)) return rc;
  return zrecv::run(settings);
}
