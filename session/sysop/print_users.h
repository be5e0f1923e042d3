#pragma once
// The printout of the user database into a file of the node's SYSOUT_DIR:
// every field of every selected user, one field a line, or mailing labels
// of six lines, selected by level or the remote-mail accounts.  PASSWORD
// prints as a mask.
#include <string>
#include <string_view>

#include "common/record_file.h"
#include "common/user_rec.h"

void print_userdb();

// The selection questions and the records of the printout open in
// printout(): what userdb_editor runs in printout mode.
void print_user_records(const RecordFile<user_rec>& users);

// The path in SYSOUT_DIR for the file name the sysop typed; empty when
// NAME is no plain file name (a path, a drive, "." or "..").
[[nodiscard]] std::string sysout_target(std::string_view name);
