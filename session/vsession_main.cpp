// vsession: one caller's session on one node, started by tarn with the
// name of the node's shared segment.
#include "session/core/startup.h"
#include "session/wiring.h"

int main(int argc, char** argv) {
  wire_session();
  return vsession_main(argc, argv);
}
