// zsend: the sender a session runs for downloads on modem lines.
#include <string>
#include <vector>

#include "transfer/sender.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zsend::Settings settings;
  if (int rc = zsend::parse_options(args, settings)) return rc;
  zsend::Sender sender(std::move(settings));
  return sender.run();
}
