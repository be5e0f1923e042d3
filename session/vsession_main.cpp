// vsession: one caller's session on one node, started by tarn with the
// name of the node's shared segment.
#include "session/core/startup.h"

int main(int argc, char** argv) { return vsession_main(argc, argv); }
