#pragma once
// The record loop, one for every database: each record of the open file
// read into the database's buffer, the block's lines run against it one by
// one (or passed over inside a branch not taken), and the record written
// back at its own position after every line that changed it.
#include "script/db.h"

namespace script {

struct exec_run;

// One pass of the block at the script position over DB.  Returns with the
// script behind the block's #STOP (or at its end) and the pass-finished
// flag set.  A record not read whole, or not written, ends the run with 1.
void run_pass(exec_run& run, database& db);

}  // namespace script
