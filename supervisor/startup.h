#pragma once
// tarn from its command line to the node loop, and from the end of the
// node loop to the exit.
#include <string>

#include "platform/file.h"
#include "platform/version.h"

struct node_config;

// The whole program; the exit code.
[[nodiscard]] int tarn_main(int argc, char** argv);

// Ends tarn: the exit colour, then the exit with `code`.
[[noreturn]] void fatal_exit(int code);

// The steps of the start-up, by their names.
void check_os_version();
// check_os_version's message for a host of that version; "" when it passes.
[[nodiscard]] std::string os_version_error(const platform::OsVersion& v);
void alloc_node_segs();
void init_node_configs();
void load_node_configs();
// 14523 bytes of the open file into the image: 1 when exactly so many
// were read, else 0.
[[nodiscard]] int read_node_config(int handle, node_config* image);

// The node loop: runs while a node is active and no stop is requested.
void run_node_loop();
// Wires the session control to the node table and the screen.
void wire_session_host();
