#pragma once
// "MAKETARN -x": a node configuration printed back as STARTUP text.
#include "common/node_config.h"
#include "config/report.h"
#include "platform/clock.h"

// Prints the record of node X as STARTUP lines; NOW is the time shown in
// the heading.  Every line reads back through the STARTUP reader into the
// same record.
void print_config(const node_config& c, int x, const platform::DateTime& now, report& out);

// Loads tarninit.X from the current directory and prints it; answers the
// exit code (1 with a message when the file is missing or unusable).
[[nodiscard]] int list_config(int x, report& out);
